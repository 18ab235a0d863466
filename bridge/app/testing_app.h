#pragma once
// Test support: kestrow_call in this process, with commands of the tests' own
// added to the real session's table once. Every case starts from the state a
// new process has (see freshProcess), run alone or beside the others.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/bridge.h"
#include "app/kestrow.h"
#include "data/class_breaks.h"
#include "run/tool_catalog.h"
#include "toolkit/defaults.h"
#include "toolkit/localized_text.h"
#include "toolkit/settings_store.h"

extern char** environ;

namespace kestrow::app::testing {

// The environment and working folder the program started with.
struct ProcessStart {
  std::vector<std::string> environment;
  std::filesystem::path folder;
  static const ProcessStart& taken() {
    static const ProcessStart start = [] {
      ProcessStart s;
      for (char** e = environ; *e; ++e) s.environment.emplace_back(*e);
      s.folder = std::filesystem::current_path();
      return s;
    }();
    return start;
  }
};

// The catalogue of the checkout, before anything renders a text.
inline void useCheckoutCatalogue() { setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1); }

// What a case finds as a new process would: the environment and working
// folder the program started with (and the checkout's catalogue, which the
// process reads once), no application state, the English interface, the
// settings of the file the environment names, and the tool catalogue and
// class breaks read afresh at their next use.
inline void freshProcess() {
  const ProcessStart& start = ProcessStart::taken();
  ::clearenv();
  for (const std::string& entry : start.environment) {
    const std::size_t equals = entry.find('=');
    if (equals != std::string::npos) ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
  useCheckoutCatalogue();
  std::filesystem::current_path(start.folder);
  Bridge::resetForTesting();
  toolkit::Language::setCurrent(toolkit::Language::en());
  toolkit::SettingsStore::resetStandardForTesting();
  run::ToolCatalog::resetForTesting();
  data::ClassBreaks::resetForTesting();
  toolkit::DefaultFunctions::resetForTesting();
}

// freshProcess before every case of the program, whatever its fixture.
struct FreshCases : ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { freshProcess(); }
};
inline const bool kFreshCases = [] {
  ProcessStart::taken();
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshCases);
  return true;
}();

// The checkout's tools folder, before anything reads the tool catalogue.
inline void useCheckoutTools() { setenv("MORVEX_TOOLS", KESTROW_SOURCE_DIR "/tools", 1); }

// A test's caches and settings inside `home`, away from the user's and other
// tests'; texts from the checkout's catalogue in English, tools from its folder.
inline void useTestHome(const std::filesystem::path& home) {
  useCheckoutCatalogue();
  useCheckoutTools();
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  toolkit::Language::setCurrent(toolkit::Language::en());
}

// A catalogue text in the current language.
inline std::string text(std::string key, const toolkit::TextArguments& arguments = {}) {
  return toolkit::L(std::move(key), arguments).text();
}

// The reply text of one request, released.
inline std::string call(const char* request, kestrow_progress progress = nullptr, void* context = nullptr) {
  useCheckoutCatalogue();
  char* reply = kestrow_call(request, progress, context);
  EXPECT_NE(reply, nullptr);
  std::string out = reply ? reply : "";
  kestrow_free(reply);
  return out;
}
inline std::string call(const std::string& request) { return call(request.c_str()); }

}  // namespace kestrow::app::testing
