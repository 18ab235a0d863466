#pragma once
// Test support: kestrow_call in this process, with commands of the tests' own
// added to the real session's table once.
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/bridge.h"
#include "app/kestrow.h"
#include "toolkit/localized_text.h"

namespace kestrow::app::testing {

// The catalogue of the checkout, before anything renders a text.
inline void useCheckoutCatalogue() {
  static std::once_flag once;
  std::call_once(once, [] { setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1); });
}

// The checkout's tools folder, before anything reads the tool catalogue.
inline void useCheckoutTools() {
  static std::once_flag once;
  std::call_once(once, [] { setenv("MORVEX_TOOLS", KESTROW_SOURCE_DIR "/tools", 1); });
}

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
