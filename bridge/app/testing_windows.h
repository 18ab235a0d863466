#pragma once
// Test support for the window commands: a tools folder of welcome cards, fresh
// settings and private folders per test, and test commands that put a layer,
// a run or a cancel box into the session's application state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "app/app.h"
#include "app/bridge.h"
#include "app/testing_app.h"
#include "data/layer.h"
#include "project/testing_project.h"

namespace kestrow::app::testing {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  project::testing::writeBytes(path, bytes);
}

inline std::string tutorialJSON(const std::string& tool, double seconds, bool guide = true) {
  return R"({"schema":"kestrow.tutorial/1","tool":")" + tool + R"(","title":{"en":"T"},"estimatedSeconds":)" +
         std::to_string(seconds) + (guide ? R"(,"guide":{"en":"g.en.md","zh":"g.zh.md"})" : "") +
         R"(,"data":[],"runs":[],"steps":[],"expected":[],"tolerance":{"relative":1e-6}})";
}

// Tools of every category and none, with a good tutorial, a missing one, one
// that leaves the tool folder and one that does not decode, and a tool
// without any.
inline const fs::path& windowTools() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "kestrow-windows-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    const fs::path tools = fs::path(pattern) / "Tools";
    auto manifest = [&](const std::string& id, const std::string& extra) {
      writeFile(tools / id / "tool.json", R"({"schema":"kestrow.tool/1","id":")" + id + R"(","name":")" + id +
                                              R"(","title":{"en":"Tool )" + id + R"(","zh":"工具)" + id +
                                              R"("},"engine":{"kind":"morvexcore","entry":"opgd"},)" + extra +
                                              R"("params":[]})");
    };
    manifest("a_het",
             R"("category":"heterogeneity","summary":{"en":"Strata","zh":"分层"},"tutorial":"tutorial/t.json",)");
    writeFile(tools / "a_het" / "tutorial" / "t.json", tutorialJSON("a_het", 90.5));
    manifest("b_pattern", R"("category":"pattern","tutorial":"tutorial/none.json",)");
    manifest("c_prediction", R"("category":"prediction","tutorial":"../../x.json",)");
    // What the escaping path would reach: never read.
    writeFile(fs::path(pattern) / "x.json", tutorialJSON("c_prediction", 77));
    manifest("d_evaluation", R"("category":"evaluation","tutorial":"t.json",)");
    writeFile(tools / "d_evaluation" / "t.json", tutorialJSON("d_evaluation", 12, false));
    manifest("e_data", R"("category":"data","tutorial":"t.json",)");
    writeFile(tools / "e_data" / "t.json", tutorialJSON("e_data", 1e6));
    manifest("f_none", R"("tutorial":"/etc/passwd",)");
    manifest("g_plain", R"("category":"data",)");
    return tools;
  }();
  static const struct Remover {
    ~Remover() {
      std::error_code ec;
      fs::remove_all(folder.parent_path(), ec);
    }
  } remover;
  return folder;
}

inline void useWindowTools() { ::setenv("MORVEX_TOOLS", windowTools().c_str(), 1); }

// "test.layer" adds a point layer, "test.run" records a run in the bundle and
// "test.box" puts a cancel box into the runner ("clear": true takes the run or
// the box away).
inline void installStateCommands() {
  static std::once_flag once;
  std::call_once(once, [] {
    useCheckoutCatalogue();
    Bridge::addForTesting("test.layer", [](const Json&, const Progress&) -> Json {
      App& app = Bridge::session().app();
      auto content = std::make_shared<data::VectorData>(
          data::GeometryKind::point, std::vector<data::Field>{}, std::vector<data::Feature>{},
          std::vector<std::vector<std::string>>{}, std::vector<std::optional<std::vector<double>>>{});
      app.document.add(
          data::Layer::make("pts", "/nowhere/pts.csv", std::nullopt, "CSV", std::nullopt, content, data::Rect{}), true);
      return Json::object();
    });
    Bridge::addForTesting("test.run", [](const Json& request, const Progress&) -> Json {
      App& app = Bridge::session().app();
      const fs::path folder = app.workspace.bundle().url() / "runs" / "r1";
      if (request.value("clear", false)) {
        fs::remove_all(folder);
      } else {
        writeFile(folder / "run.json", "{}");
      }
      return Json::object();
    });
    Bridge::addForTesting("test.box", [](const Json& request, const Progress&) -> Json {
      App& app = Bridge::session().app();
      if (request.value("clear", false)) {
        app.runner.cancelFlag.reset();
      } else {
        app.runner.cancelFlag = std::make_shared<GenerationBox>(0);
      }
      return Json::object();
    });
  });
}

// Fresh settings and private folders; the window tools and the checkout's
// catalogue, system language English.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    ::setenv("LANGUAGE", "en", 1);
    useWindowTools();
    installStateCommands();
  }
  static Json reply(const std::string& request) { return Json::parse(call(request)); }
  fs::path settingsFile() const { return home_.path() / "config" / "kestrow" / "settings.json"; }
  bool settingsOnDiskHas(const std::string& key) const {
    std::ifstream in(settingsFile());
    return in && Json::parse(in).contains(key);
  }
  project::testing::TempFolder home_;
};

}  // namespace kestrow::app::testing
