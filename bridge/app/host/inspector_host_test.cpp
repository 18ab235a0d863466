// A host that only sends commands: meuse on the map through the CSV-points
// data tool, the opgd form filled and run through the real worker, runs
// cancelled, crashed and seeded at random. Each test is a process of its own
// with fresh XDG folders and a tools folder of its own.
#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

// The panels' own tools: a sleeper, a crasher, toolsets, and the gdflow toolset.
void writeHostTools(const fs::path& tools) {
  fs::create_directories(tools / "gdflow");
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/gdflow/tool.json", tools / "gdflow/tool.json");
  writeFile(tools / "sleeper/tool.json",
            R"({"schema":"kestrow.tool/1","id":"sleeper","name":"sleeper","title":{"en":"Sleeper"},)"
            R"("engine":{"kind":"morvexcore","entry":"__sleep"},"params":[)"
            R"({"id":"seconds","type":"number","label":{"en":"Seconds"},"default":0},)"
            R"({"id":"seed","type":"seed","label":{"en":"Seed"},"default":42,"randomizable":true}]})");
  writeCrasherTool(tools);
  // A toolset of two tools and one whose list runs nothing.
  const std::string member = R"("engine":{"kind":"morvexcore","entry":"__sleep"},"params":[)"
                             R"({"id":"seconds","type":"number","label":{"en":"Seconds"},"default":0}]})";
  writeFile(tools / "kit/tool.json",
            R"({"schema":"kestrow.tool/1","id":"kit","name":"kit","title":{"en":"Kit"},)"
            R"("engine":{"kind":"morvexcore","entry":"__sleep"},"tools":[)"
            R"({"id":"kit.one","name":"one","title":{"en":"One"},)" + member + "," +
            R"({"id":"kit.two","name":"two","title":{"en":"Two"},)" + member + "]}");
  // A flow whose two tools share one id cannot make a panel.
  writeFile(tools / "twice/tool.json",
            R"({"schema":"kestrow.tool/1","id":"twice","name":"twice","title":{"en":"Twice"},"tools":[)"
            R"({"id":"twice.one","name":"one","title":{"en":"One"},)" + member + "," +
            R"({"id":"twice.one","name":"two","title":{"en":"Two"},)" + member + "]," +
            R"("flow":[{"id":"s","title":{"en":"S"},"params":["seconds"],"run":"twice.one"}]})");
  writeFile(tools / "empty/tool.json",
            R"({"schema":"kestrow.tool/1","id":"empty","name":"empty","title":{"en":"Empty"},)"
            R"("engine":{"kind":"morvexcore","entry":"__sleep"},"tools":[]})");
}

namespace {

fs::path onlyRun(const std::string& tool) {
  const std::vector<fs::path> found = runFolders(tool);
  EXPECT_FALSE(found.empty());
  return found.empty() ? fs::path() : found.back() / "run.json";
}


TEST(KestrowInspectorHostTest, FirstStateShowsNothingWithItsHint) {
  const Reply s = send({{"op", "state"}});
  EXPECT_EQ(s["inspector"]["kind"], "nothing");
  EXPECT_EQ(s["inspector"]["title"], wording("morvex.inspector.inspector.05af38"));
  ASSERT_EQ(nodes(s).size(), 1u);
  EXPECT_EQ(nodes(s)[0]["text"], wording("morvex.inspector.select_a_layer_to_see.386b6d"));
  EXPECT_EQ(s["running"], false);
  EXPECT_EQ(s["page"], 0);
}

fs::path writtenFile(const std::string& fileName) {
  for (const auto& e : fs::recursive_directory_iterator(RunHost::shared().root)) {
    if (e.path().filename() == fileName) return e.path();
  }
  return {};
}

// An expression that comes out infinite for some features leaves those
// features empty and counts them in the note, as a missing result does; no
// infinity reaches the field.
TEST(KestrowInspectorHostTest, TheFieldCalculatorWritesAnInfiniteResultAsAnEmptyValueAndCountsIt) {
  struct Case {
    std::string field, expression;
    int empty;  // meuse's zinc: 155 values, 113 and 117 once, 119 twice; 80 above 308
  };
  const std::vector<Case> cases = {
      {"over0", "zinc / 0", 155},           {"minus", "-zinc / 0", 155},
      {"logzero", "log(zinc - zinc)", 155}, {"near", "1 / (zinc - 119)", 2},
      {"logmix", "log(zinc - 119)", 4},     {"nan", "0 / 0", 155},
      {"twice", "zinc * 2", 0},             {"huge", "10 ^ zinc", 80},
  };
  meuseOnMap();
  for (const Case& c : cases) {
    Reply s = send({{"op", "tool"}, {"tool", "data.calculate"}});
    const Reply* input = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
    s = act(action(input), indexOf(input, "meuse_points"));
    s = act(action(withID(nodes(s), "data:field")), c.field);
    s = act(action(withID(nodes(s), "data:expr")), c.expression);
    s = act(action(withID(nodes(s), "run")));
    const Reply* status = withID(nodes(s), "status");
    ASSERT_NE(status, nullptr) << c.expression;
    const std::string text = status->value("text", "");
    const std::string note = c.empty == 155 ? "No value could be computed: all 155 values are NA."
                                            : std::to_string(c.empty) + " of 155 values are NA.";
    EXPECT_EQ(text.find(note) != std::string::npos, c.empty > 0) << c.expression << ": " << text;
    EXPECT_EQ(status->value("style", ""), c.empty == 155 ? "orange" : "note") << c.expression;
    const std::vector<double> values = gpkgNumbers(writtenFile("meuse_points_" + c.field + ".gpkg"), c.field);
    ASSERT_EQ(values.size(), 155u) << c.expression;
    EXPECT_EQ(std::count_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), c.empty)
        << c.expression;
    EXPECT_EQ(std::count_if(values.begin(), values.end(), [](double v) { return std::isinf(v); }), 0)
        << c.expression;
  }
}

// The field calculator's status says how many values are NA in the count's
// own number, in either language, and a result without a single value is a
// warning that says so, not a plain success.
TEST(KestrowInspectorHostTest, TheFieldCalculatorCountsNAValuesInTheirNumberAndWarnsWhenNoneIsComputed) {
  const fs::path one = RunHost::shared().root / "one.csv";
  writeFile(one, "x,y,zinc\n181072,333611,1022\n");
  struct Case {
    std::string layer, expression, lang;
    std::string note;  // empty: no note
    std::string style;
  };
  // meuse's zinc: 155 values, 113 once, 119 twice.
  const std::vector<Case> cases = {
      {"meuse_points", "zinc * 2", "en", "", "note"},
      {"meuse_points", "1 / (zinc - 113)", "en", "1 of 155 values is NA.", "note"},
      {"meuse_points", "1 / (zinc - 113)", "zh-Hans", "155 个值中有 1 个为 NA。", "note"},
      {"meuse_points", "1 / (zinc - 119)", "en", "2 of 155 values are NA.", "note"},
      {"meuse_points", "1 / (zinc - 119)", "zh-Hans", "155 个值中有 2 个为 NA。", "note"},
      {"meuse_points", "zinc / 0", "en", "No value could be computed: all 155 values are NA.", "orange"},
      {"meuse_points", "zinc / 0", "zh-Hans", "未能算出任何值：全部 155 个值均为 NA。", "orange"},
      {"one_points", "zinc / 0", "en", "No value could be computed: the only value is NA.", "orange"},
      {"one_points", "zinc / 0", "zh-Hans", "未能算出任何值：唯一的值为 NA。", "orange"},
      {"one_points", "zinc", "zh-Hans", "", "note"},
  };
  meuseOnMap();
  pointsOnMap(one, "EPSG:28992");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer + ": " + c.expression + " (" + c.lang + ")");
    send({{"op", "set_language"}, {"lang", c.lang}});
    Reply s = send({{"op", "tool"}, {"tool", "data.calculate"}});
    const Reply* input = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
    s = act(action(input), indexOf(input, c.layer));
    s = act(action(withID(nodes(s), "data:field")), "v");
    s = act(action(withID(nodes(s), "data:expr")), c.expression);
    s = act(action(withID(nodes(s), "run")));
    const Reply* status = withID(nodes(s), "status");
    ASSERT_NE(status, nullptr);
    const std::string text = status->value("text", "");
    const auto lines = std::count(text.begin(), text.end(), '\n');
    if (c.note.empty()) {
      EXPECT_EQ(lines, 0) << text;
    } else {
      EXPECT_NE(text.find("\n" + c.note), std::string::npos) << text;
      EXPECT_EQ(text.find(" of 1 values"), std::string::npos) << text;
    }
    EXPECT_EQ(status->value("style", ""), c.style) << text;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The panel keeps the map's descriptions and its pop-ups' order from one
// reply to the next: each change they are made of shows on the next reply,
// and a reply after nothing changed is the one before, byte for byte.
TEST(KestrowInspectorHostTest, TheToolFormFollowsTheMapAndTheLanguageBetweenReplies) {
  const auto layerItems = [](const Reply& s) {
    const Reply* popup = withID(nodes(s), "param:layer");
    return popup ? popup->value("items", Reply::array()) : Reply::array();
  };
  const std::string choose = wording("morvex.datatoolpanel.choose.9d0be9");
  EXPECT_EQ(layerItems(send({{"op", "tool"}, {"tool", "opgd"}})), Reply::array({choose}));
  const Reply loaded = meuseOnMap();
  Reply s = send({{"op", "tool"}, {"tool", "opgd"}});
  EXPECT_EQ(layerItems(s), Reply::array({choose, "meuse_points"})) << "a layer added after the form was shown";
  const std::string before = nodes(s).dump();
  EXPECT_EQ(nodes(send({{"op", "state"}})).dump(), before);

  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  s = send({{"op", "state"}});
  EXPECT_EQ(layerItems(s), Reply::array({wording("morvex.datatoolpanel.choose.9d0be9", {}, "zh-Hans"), "meuse_points"}));
  send({{"op", "set_language"}, {"lang", "en"}});
  EXPECT_EQ(nodes(send({{"op", "state"}})).dump(), before);

  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_points"));
  const Reply* y = withID(nodes(s), "param:y");
  ASSERT_NE(y, nullptr);
  EXPECT_NE(indexOf(y, "zinc"), -1);
  send({{"op", "layer_remove"}, {"layer", layerID(loaded, "meuse_points")}});
  s = send({{"op", "state"}});
  EXPECT_EQ(layerItems(s), Reply::array({choose})) << "a removed layer is no longer offered";
  const Reply* left = withID(nodes(s), "param:y");
  ASSERT_NE(left, nullptr);
  EXPECT_FALSE(left->dump().find("zinc") != std::string::npos) << "nor are its fields";
}

// The filled opgd form keeps its pop-ups' items, its citation box and the
// map's descriptions between replies: each thing they are made of, changed
// through the host, shows on the next reply, and undoing it gives the form
// before byte for byte.
TEST(KestrowInspectorHostTest, TheFilledFormFollowsEveryChangeItIsMadeOf) {
  const auto items = [](const Reply& s, const std::string& id) {
    const Reply* popup = withID(nodes(s), "param:" + id);
    return popup ? popup->value("items", Reply::array()) : Reply::array();
  };
  const auto boxes = [](const Reply& s, const std::string& label) {
    std::vector<std::string> names;
    if (const Reply* column = field(nodes(s), label)) {
      find(*column, [&](const Reply& n) {
        if (n.value("k", "") == "checkbox") names.push_back(n.value("text", ""));
        return false;
      });
    }
    return names;
  };
  const auto citationHead = [](const Reply& s) {
    const Reply* box = find(nodes(s), [](const Reply& n) { return n.value("style", "") == "citation"; });
    return box ? (*box)["items"][0].value("text", "") : std::string();
  };
  const std::string choose = wording("morvex.datatoolpanel.choose.9d0be9");
  meuseOnMap();
  Reply s = opgdFilled();
  const std::string form = nodes(s).dump();
  EXPECT_EQ(nodes(send({{"op", "state"}})).dump(), form) << "nothing changed";
  EXPECT_EQ(items(s, "layer"), Reply::array({choose, "meuse_points"}));
  EXPECT_EQ(citationHead(s), wording("morvex.toolpanel.to_cite_model_in_publications.b056fd",
                                     {{"name", wording("tools.opgd.title.69ab3c") + " (opgd)"}}));

  // The language.
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  s = send({{"op", "state"}});
  EXPECT_EQ(items(s, "layer"), Reply::array({wording("morvex.datatoolpanel.choose.9d0be9", {}, "zh-Hans"), "meuse_points"}));
  EXPECT_EQ(citationHead(s), wording("morvex.toolpanel.to_cite_model_in_publications.b056fd",
                                     {{"name", wording("tools.opgd.title.69ab3c", {}, "zh-Hans") + "（opgd）"}},
                                     "zh-Hans"));
  send({{"op", "set_language"}, {"lang", "en"}});
  EXPECT_EQ(nodes(send({{"op", "state"}})).dump(), form) << "back in English";

  // A setting of the form, and the fold that shows the advanced ones.
  s = send({{"op", "state"}});
  const Reply* y = withID(nodes(s), "param:y");
  s = act(action(y), indexOf(y, "copper"));
  EXPECT_EQ(selected(withID(nodes(s), "param:y")), "copper");
  y = withID(nodes(s), "param:y");
  s = act(action(y), indexOf(y, "zinc"));
  EXPECT_EQ(nodes(s).dump(), form) << "the response chosen again";
  s = act(action(withID(nodes(s), "advanced")));
  EXPECT_EQ(items(s, "boundary"), Reply::array({choose})) << "no polygon layer to offer";
  s = act(action(withID(nodes(s), "advanced")));
  EXPECT_EQ(nodes(s).dump(), form) << "folded again";

  // A layer with a field the calculate tool added.
  s = send({{"op", "tool"}, {"tool", "data.calculate"}});
  const Reply* input = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
  s = act(action(input), indexOf(input, "meuse_points"));
  s = act(action(withID(nodes(s), "data:field")), "zinc2");
  s = act(action(withID(nodes(s), "data:expr")), "zinc * 2");
  s = act(action(withID(nodes(s), "run")));
  EXPECT_EQ(withID(nodes(s), "status")->value("style", ""), "note") << nodes(s).dump();
  s = send({{"op", "tool"}, {"tool", "opgd"}});
  EXPECT_EQ(items(s, "layer"), Reply::array({choose, "meuse_points", "meuse_points_zinc2"}));
  EXPECT_EQ(selected(withID(nodes(s), "param:layer")), "meuse_points");
  const std::vector<std::string> own = boxes(s, "Continuous factors");
  EXPECT_EQ(std::find(own.begin(), own.end(), "zinc2"), own.end());
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_points_zinc2"));
  EXPECT_NE(indexOf(withID(nodes(s), "param:y"), "zinc2"), -1);
  const std::vector<std::string> offered = boxes(s, "Continuous factors");
  EXPECT_NE(std::find(offered.begin(), offered.end(), "zinc2"), offered.end()) << nlohmann::json(offered).dump();

  // That layer removed again.
  send({{"op", "layer_remove"}, {"layer", layerID(s, "meuse_points_zinc2")}});
  s = send({{"op", "state"}});
  EXPECT_EQ(items(s, "layer"), Reply::array({choose, "meuse_points"}));
  EXPECT_EQ(selected(withID(nodes(s), "param:layer")), choose);
  EXPECT_EQ(nodes(s).dump().find("zinc2"), std::string::npos);

  // A new run: its layer is offered and its results shown; its folder
  // deleted: the notes of its log go with it.
  s = opgdFilled();
  EXPECT_EQ(nodes(s).dump(), form) << "the same form filled again";
  s = runFrom(s);
  const Reply offeredAfterRun = items(s, "layer");
  ASSERT_EQ(offeredAfterRun.size(), 3u) << offeredAfterRun.dump();
  EXPECT_EQ(offeredAfterRun[1], "meuse_points");
  EXPECT_NE(containing(nodes(s), "label", "Rows used"), nullptr);
  // Its field output's link selects the layer the run left on the map.
  const Reply clicked = act(action(withText(nodes(s), "label", wording("tools.opgd.strata.0b63e1"))));
  EXPECT_EQ(clicked.value("selectedLayer", Reply()), layerID(s, offeredAfterRun[2])) << clicked["layers"].dump();
  const std::vector<fs::path> ran = runFolders("opgd");
  ASSERT_EQ(ran.size(), 1u);
  fs::remove_all(ran.front());
  s = send({{"op", "state"}});
  EXPECT_EQ(containing(nodes(s), "label", "Rows used"), nullptr) << nodes(s).dump();
  EXPECT_EQ(items(s, "layer"), offeredAfterRun) << "the run's layer stays on the map";
}

TEST(KestrowInspectorHostTest, MeuseRunsThroughOpgdWithProgressNotesAndOutputLinks) {
  Reply s = meuseOnMap();
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  EXPECT_EQ(s["page"], 4);
  s = opgdFilled();
  EXPECT_EQ(withID(nodes(s), "param:layer")->value("selected", 0), 1);

  const Reply ran = act(action(withID(nodes(s), "run")));
  EXPECT_EQ(ran.value("run", false), true);
  EXPECT_EQ(ran["running"], true);
  EXPECT_NE(withID(nodes(ran), "progress"), nullptr);
  EXPECT_NE(withID(nodes(ran), "cancel"), nullptr);
  EXPECT_EQ(withID(nodes(ran), "run")->value("enabled", true), false);
  const Reply busy = send({{"op", "state"}});
  EXPECT_EQ(busy["running"], true);
  EXPECT_NE(withID(nodes(busy), "progress"), nullptr);

  Reports reports;
  const Reply done = RunHost::shared().send({{"op", "panel_run"}}, record, &reports);
  EXPECT_EQ(done["running"], false);
  ASSERT_FALSE(reports.fractions.empty());
  // A call that only asks for the stop (while the worker starts) carries
  // no share; every share told lies in [0, 1].
  for (double f : reports.fractions) {
    if (std::isnan(f)) continue;
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
  }
  for (const std::string& m : reports.messages) EXPECT_EQ(m.find(RunHost::shared().root.string()), std::string::npos) << m;

  const Reply& n = nodes(done);
  const Reply* status = withID(n, "status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ((*status)["style"], "note");
  EXPECT_EQ((*status)["text"].get<std::string>().rfind("Done: computed in ", 0), 0u) << *status;
  EXPECT_NE(containing(n, "label", "Rows used"), nullptr);
  EXPECT_NE(withText(n, "label", wording("morvex.toolpanel.warnings_and_notes.341295")), nullptr);
  const Reply* table = containing(n, "label", "Table: ");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ((*table)["style"], "link");
  EXPECT_EQ((*table)["md"], true);
  // One grouped row per repeated chart output.
  std::map<std::string, int> links;
  find(n, [&](const Reply& node) {
    if (node.value("style", "") == "link") ++links[node.value("text", "")];
    return false;
  });
  for (const auto& [text, count] : links) EXPECT_EQ(count, 1) << text;
  EXPECT_NE(find(n, [](const Reply& node) {
              return node.value("style", "") == "link" && node.value("text", "").find(" (") != std::string::npos &&
                     node.value("text", "").rfind("Figure: ", 0) == 0;
            }),
            nullptr);
  // The field output "strata" links by its title alone.
  EXPECT_TRUE(links.contains(wording("tools.opgd.strata.0b63e1"))) << nlohmann::json(links).dump();

  const Reply again = RunHost::shared().send({{"op", "panel_run"}}, record, &reports);
  EXPECT_EQ(withID(nodes(again), "status")->value("text", ""), (*status)["text"]);

  const nlohmann::json recorded = readJSON(onlyRun("opgd"));
  EXPECT_EQ(recorded["status"], "ok");
  EXPECT_EQ(recorded["params"]["y"], "zinc");
  EXPECT_EQ(recorded["params"]["cont"], nlohmann::json({"elev", "dist", "om"}));
  EXPECT_EQ(recorded["params"]["cat"], nlohmann::json({"ffreq", "soil", "landuse"}));
}

TEST(KestrowInspectorHostTest, BothPanelsKeepTheirValuesAcrossToolSwitches) {
  meuseOnMap();
  opgdFilled();
  Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
  const Reply* csv = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
  ASSERT_NE(csv, nullptr);
  EXPECT_EQ((*csv)["items"][(*csv)["selected"].get<std::size_t>()], "meuse.csv");
  EXPECT_EQ(withID(nodes(s), "data:crs")->value("text", ""), "EPSG:28992");
  s = send({{"op", "tool"}, {"tool", "opgd"}});
  const Reply* y = withID(nodes(s), "param:y");
  EXPECT_EQ((*y)["items"][(*y)["selected"].get<std::size_t>()], "zinc");
  EXPECT_EQ(withText(*field(nodes(s), "Categorical factors"), "checkbox", "landuse")->value("on", false), true);
}

TEST(KestrowInspectorHostTest, CancelBetweenActAndPanelRunEndsCancelled) {
  meuseOnMap();
  const Reply s = opgdFilled();
  const Reply ran = act(action(withID(nodes(s), "run")));
  ASSERT_EQ(ran.value("run", false), true);
  act(action(withID(nodes(ran), "cancel")));
  const Reply done = send({{"op", "panel_run"}});
  EXPECT_EQ(withID(nodes(done), "status")->value("text", ""), wording("morvex.toolpanel.cancelled.f13437"));
  EXPECT_EQ(done["running"], false);
  EXPECT_EQ(readJSON(onlyRun("opgd"))["status"], "cancelled");
}

TEST(KestrowInspectorHostTest, ACrashedWorkerGivesARedStatusWithoutPathsOrExport) {
  Reply s = send({{"op", "tool"}, {"tool", "crasher"}});
  s = act(action(withID(nodes(s), "run")));
  ASSERT_EQ(s.value("run", false), true);
  const Reply done = send({{"op", "panel_run"}});
  const Reply* status = withID(nodes(done), "status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ((*status)["style"], "red");
  const std::string text = (*status)["text"];
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find(RunHost::shared().root.string()), std::string::npos) << text;
  EXPECT_EQ(text.find(MORVEXWORKER_PATH), std::string::npos) << text;
  EXPECT_EQ(readJSON(onlyRun("crasher"))["status"], "failed");
}

// A run whose worker could not start fails its "panel_run" request, with the
// state showing the red status; a worker that began and failed (the crasher)
// is a run's own outcome and answers as one that finished.
TEST(KestrowInspectorHostTest, ARunWhoseWorkerCouldNotStartFailsTheRequest) {
  const fs::path folder = testFolder("worker-folder");
  const std::string missing = (RunHost::shared().root / "no-worker").string();
  // A script whose interpreter is missing was said not found, though it is there.
  const fs::path script = folder.parent_path() / "badinterp.sh";
  writeFile(script, "#!" + (folder.parent_path() / "no-such-shell").string() + "\nexit 0\n");
  fs::permissions(script, fs::perms::owner_all);
  struct Case {
    std::string name, worker, tool;
    // What the error says, in each language, as the panel shows a path (by
    // its file's name); none for a worker that began.
    std::string en, zh;
  };
  const std::vector<Case> cases = {
      {"a missing program", missing, "sleeper", "The worker could not be started. File not found: “no-worker”.",
       "无法启动计算进程。找不到文件：“no-worker”。"},
      {"a script without its interpreter", script.string(), "sleeper",
       "The worker could not be started (badinterp.sh): it is a script whose interpreter is missing.",
       "无法启动计算进程（badinterp.sh）：它是脚本，但找不到运行它的解释程序。"},
      {"a folder", folder.string(), "sleeper", "The worker could not be started (worker-folder): it is a folder, not a file.",
       "无法启动计算进程（worker-folder）：这是文件夹，不是文件。"},
      {"the worker, crashing", MORVEXWORKER_PATH, "crasher", "", ""},
      {"the worker, finishing", MORVEXWORKER_PATH, "sleeper", "", ""},
  };
  for (const std::string lang : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", lang}});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " (" + lang + ")");
      setenv("MORVEX_WORKER", c.worker.c_str(), 1);
      Reply s = send({{"op", "tool"}, {"tool", c.tool}});
      s = act(action(withID(nodes(s), "run")));
      ASSERT_EQ(s.value("run", false), true);
      const Reply done = send({{"op", "panel_run"}});
      setenv("MORVEX_WORKER", MORVEXWORKER_PATH, 1);
      const bool started = c.en.empty();
      EXPECT_EQ(done.value("ok", !started), started) << done.dump();
      const Reply* status = withID(nodes(done), "status");
      ASSERT_NE(status, nullptr) << done.dump();
      EXPECT_EQ(done["running"], false);
      if (!started) {
        EXPECT_EQ((*status)["style"], "red");
        EXPECT_EQ(done["error"]["text"], (*status)["text"]);
        EXPECT_EQ(done["error"]["text"], lang == "en" ? c.en : c.zh);
        EXPECT_EQ(readJSON(onlyRun(c.tool))["status"], "failed");
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A run that fails keeps in its log what the panel told the user, in both
// languages as a finished run's notes are (English, then Chinese), whichever
// the user read; a run that finishes writes no such line.
TEST(KestrowInspectorHostTest, AFailedRunsLogHoldsTheMessageTheUserWasShown) {
  struct Case {
    std::string tool, lang;
    bool failed;
  };
  const std::vector<Case> cases = {
      {"crasher", "en", true}, {"crasher", "zh-Hans", true}, {"sleeper", "en", false}, {"sleeper", "zh-Hans", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " (" + c.lang + ")");
    send({{"op", "set_language"}, {"lang", c.lang}});
    Reply s = send({{"op", "tool"}, {"tool", c.tool}});
    s = act(action(withID(nodes(s), "run")));
    ASSERT_EQ(s.value("run", false), true);
    const Reply done = send({{"op", "panel_run"}});
    const Reply* status = withID(nodes(done), "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ((*status)["style"], c.failed ? "red" : "note");
    const std::string told = (*status)["text"];
    ASSERT_FALSE(told.empty());
    const std::string log = readText(onlyRun(c.tool).parent_path() / "log.txt");
    if (c.failed) {
      ASSERT_EQ(log.rfind("ERROR ", 0), 0u) << log;
      const std::size_t cut = log.find('\n');
      ASSERT_NE(cut, std::string::npos) << log;
      const std::string en = log.substr(6, cut - 6), zh = log.substr(cut + 1, log.size() - cut - 2);
      EXPECT_EQ(log.back(), '\n');
      EXPECT_EQ(c.lang == "en" ? en : zh, told) << log;
      EXPECT_NE(en, zh) << log;
      EXPECT_EQ(zh.find('\n'), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("ERROR "), std::string::npos) << log;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(KestrowInspectorHostTest, RandomSeedsAreDrawnPerRunAndRecorded) {
  Reply s = send({{"op", "tool"}, {"tool", "sleeper"}});
  const Reply* mode = find(nodes(s), [](const Reply& n) {
    return n.value("k", "") == "popup" && n["items"].size() == 2 && n["items"][1] == "Random";
  });
  s = act(action(mode), 1);
  std::vector<double> drawn;
  for (int run = 0; run < 2; ++run) {
    s = act(action(withID(nodes(s), "run")));
    ASSERT_EQ(s.value("run", false), true);
    s = send({{"op", "panel_run"}});
    const nlohmann::json recorded = readJSON(onlyRun("sleeper"));
    EXPECT_EQ(recorded["randomSeeds"], nlohmann::json({"seed"}));
    const double seed = recorded["params"]["seed"];
    EXPECT_GE(seed, 1);
    EXPECT_LE(seed, 2147483647);
    EXPECT_EQ(seed, std::floor(seed));
    EXPECT_NE(containing(nodes(s), "label", "(drawn at random)"), nullptr);
    drawn.push_back(seed);
    // The form keeps the user's setting: random, not the drawn number.
    const Reply* shown = find(nodes(s), [](const Reply& n) {
      return n.value("k", "") == "popup" && n["items"].size() == 2 && n["items"][1] == "Random";
    });
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ((*shown)["selected"], 1);
  }
  ASSERT_EQ(drawn.size(), 2u);
}

TEST(KestrowInspectorHostTest, HistorySelectReopensAnOpgdRunInItsPanelUnlessARunIsPrepared) {
  meuseOnMap();
  Reply s = opgdRun();
  const std::vector<fs::path> runs = runFolders("opgd");
  ASSERT_EQ(runs.size(), 1u);
  const std::string zinc = runs[0].string();
  // A picked run reports the time its record holds, not the clock's.
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", readJSON(runs[0] / "run.json")["elapsedSeconds"].get<double>());
  const std::string done =
      "Done: computed in " + (std::string(seconds) == "0.0" ? "less than 0.1 s" : std::string(seconds) + " s") + ".";

  // Another response, prepared and not started: picking the zinc run only
  // brings up the tool's view, which keeps the prepared form.
  const Reply* y = withID(nodes(s), "param:y");
  s = act(action(y), indexOf(y, "lead"));
  tick("Categorical factors", {"landuse"});
  ASSERT_EQ(act(action(withID(nodes(send({{"op", "state"}})), "run"))).value("run", false), true);
  send({{"op", "tool"}, {"tool", "data.csv-points"}});
  s = send({{"op", "history_select"}, {"folder", zinc}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  EXPECT_EQ(s["page"], 4);
  EXPECT_EQ(selected(withID(nodes(s), "param:y")), "lead");
  act(action(withID(nodes(s), "cancel")));
  s = send({{"op", "panel_run"}});
  EXPECT_EQ(runFolders("opgd").size(), 2u);

  // Now the run comes back with its values, status and outputs.
  s = send({{"op", "history_select"}, {"folder", zinc}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  EXPECT_EQ(selected(withID(nodes(s), "param:y")), "zinc");
  EXPECT_EQ(withText(*field(nodes(s), "Categorical factors"), "checkbox", "landuse")->value("on", false), true);
  EXPECT_EQ(withID(nodes(s), "status")->value("text", ""), done);
  EXPECT_NE(withText(nodes(s), "label", wording("tools.opgd.strata.0b63e1")), nullptr) << nodes(s).dump();

  // A folder of no run of this session changes nothing; no folder fails.
  const Reply before = nodes(s);
  s = send({{"op", "history_select"}, {"folder", zinc + "/outputs"}});
  EXPECT_EQ(nodes(s), before);
  s = send({{"op", "history_select"}});
  EXPECT_EQ(s.value("ok", true), false);
}

// The seconds the run history shows for a run's folder, the text after the
// middle dot of its entry without " s".
std::string historySeconds(const Reply& state, const fs::path& folder) {
  for (const Reply& group : state["history"]) {
    for (const Reply& run : group["runs"]) {
      if (run.value("folder", "") != folder.string()) continue;
      const std::string date = run.value("date", "");
      const std::size_t dot = date.find("\u00B7 ");
      if (dot == std::string::npos) return date;
      return date.substr(dot + 3);
    }
  }
  ADD_FAILURE() << folder << " is not in the history: " << state["history"].dump();
  return "";
}

// A finished run's time reads the same in the status line, in the run
// history and when the run is picked again: the duration its record holds,
// with one decimal.
TEST(KestrowInspectorHostTest, AFinishedRunShowsOneDurationInItsStatusAndInTheHistory) {
  struct Case {
    std::string tool;
    double seconds;  // the sleeper's setting
  };
  const std::vector<Case> cases = {{"sleeper", 0}, {"sleeper", 0.04}, {"sleeper", 0.3}, {"opgd", 0}};
  meuseOnMap();
  for (const Case& c : cases) {
    Reply s;
    if (c.tool == "opgd") {
      s = opgdRun();
    } else {
      s = send({{"op", "tool"}, {"tool", c.tool}});
      s = act(action(withID(nodes(s), "param:seconds")), std::to_string(c.seconds));
      s = runShownTool();
    }
    const fs::path run = runFolders(c.tool).back();
    const double elapsed = readJSON(run / "run.json")["elapsedSeconds"].get<double>();
    EXPECT_GE(elapsed, c.seconds) << c.tool;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", elapsed);
    const std::string recorded = std::string(seconds) == "0.0" ? "less than 0.1 s" : std::string(seconds) + " s";
    const std::string done = "Done: computed in " + recorded + ".";
    EXPECT_EQ(withID(nodes(s), "status")->value("text", ""), done) << c.tool << " " << c.seconds;
    EXPECT_EQ(historySeconds(s, run), recorded) << c.tool << " " << c.seconds;
    s = send({{"op", "history_select"}, {"folder", run.string()}});
    EXPECT_EQ(withID(nodes(s), "status")->value("text", ""), done) << c.tool << " " << c.seconds;
  }
}

TEST(KestrowInspectorHostTest, HistorySelectBringsBackARunsRandomSeeds) {
  Reply s = send({{"op", "tool"}, {"tool", "sleeper"}});
  const auto mode = [](const Reply& state) {
    return find(nodes(state), [](const Reply& n) {
      return n.value("k", "") == "popup" && n["items"].size() == 2 && n["items"][1] == "Random";
    });
  };
  s = act(action(mode(s)), 1);
  s = runShownTool();
  const std::vector<fs::path> runs = runFolders("sleeper");
  ASSERT_EQ(runs.size(), 1u);
  const double seed = readJSON(runs[0] / "run.json")["params"]["seed"];
  // The user turns the seed back to fixed; the run still knows it drew one.
  s = act(action(mode(s)), 0);
  EXPECT_EQ((*mode(s))["selected"], 0);
  s = send({{"op", "history_select"}, {"folder", runs[0].string()}});
  EXPECT_EQ((*mode(s))["selected"], 1);
  const Reply* line = containing(nodes(s), "label", "(drawn at random)");
  ASSERT_NE(line, nullptr) << nodes(s).dump();
  EXPECT_NE((*line)["text"].get<std::string>().find(std::to_string(static_cast<std::int64_t>(seed))), std::string::npos);
}

TEST(KestrowInspectorHostTest, TheStepPopupOfAToolsetKeepsEachStepsPanel) {
  Reply s = send({{"op", "tool"}, {"tool", "kit"}});
  EXPECT_EQ(s["inspector"]["title"], "Kit (kit)");
  const auto stepPopup = [](const Reply& state) {
    return find(nodes(state), [](const Reply& n) { return n.value("k", "") == "popup" && n["items"].size() == 2 && n["items"][0] == "One"; });
  };
  ASSERT_NE(stepPopup(s), nullptr);
  EXPECT_EQ((*stepPopup(s))["selected"], 0);
  s = act(action(withID(nodes(s), "param:seconds")), "5");
  s = act(action(stepPopup(s)), 1);
  EXPECT_EQ((*stepPopup(s))["selected"], 1);
  EXPECT_EQ(withID(nodes(s), "param:seconds")->value("text", ""), "0");
  // An index outside the items changes nothing.
  s = act(action(stepPopup(s)), 2);
  EXPECT_EQ((*stepPopup(s))["selected"], 1);
  // The method id shows the step chosen last; the first step kept its value.
  s = send({{"op", "tool"}, {"tool", "kit"}});
  EXPECT_EQ((*stepPopup(s))["selected"], 1);
  s = send({{"op", "tool"}, {"tool", "kit.one"}});
  EXPECT_EQ((*stepPopup(s))["selected"], 0);
  EXPECT_EQ(withID(nodes(s), "param:seconds")->value("text", ""), "5");
  EXPECT_EQ((*stepPopup(s))["tips"], Reply::array());
  // A step that names no tool is not remembered: the toolset keeps its steps.
  s = send({{"op", "tool"}, {"tool", "kit.zzz"}});
  s = send({{"op", "tool"}, {"tool", "kit"}});
  ASSERT_NE(stepPopup(s), nullptr) << nodes(s).dump();
  EXPECT_EQ((*stepPopup(s))["selected"], 0);
  EXPECT_EQ(withID(nodes(s), "param:seconds")->value("text", ""), "5");
  // A list that runs nothing shows like a missing tool.
  s = send({{"op", "tool"}, {"tool", "empty"}});
  EXPECT_EQ(s["inspector"]["title"], "empty");
  EXPECT_TRUE(nodes(s).empty());
}

TEST(ConcurrencyInspectorHostTest, RunCancelFromAnotherThreadStopsASleepingRunQuickly) {
  Reply s = send({{"op", "tool"}, {"tool", "sleeper"}});
  s = act(action(withID(nodes(s), "param:seconds")), "30");
  s = act(action(withID(nodes(s), "run")));
  ASSERT_EQ(s.value("run", false), true);
  const std::string runAction = action(withID(nodes(s), "run"));
  ComputingRun computing;
  EXPECT_EQ(computing.state()["running"], true);
  // Neither a second run nor a picked past run or a tutorial takes the
  // inspector from the run: each gets the busy alert.
  for (const Reply& request : {Reply{{"op", "act"}, {"action", runAction}},
                               Reply{{"op", "history_select"}, {"folder", "/nowhere/runs/r1"}},
                               Reply{{"op", "tutorial"}, {"tool", "gdflow"}}}) {
    const Reply refused = send(request);
    const std::vector<Reply> shown = alerts(refused);
    ASSERT_EQ(shown.size(), 1u) << refused.dump().substr(0, 300);
    EXPECT_EQ(shown[0]["title"], wording("morvex.mainwindow.a_tool_is_running.0aceb8")) << request.dump();
    EXPECT_EQ(refused["running"], true) << request.dump();
  }
  const auto asked = std::chrono::steady_clock::now();
  send({{"op", "run_cancel"}});
  const Reply done = computing.finished();
  // Stopped, not waited for: far less than the thirty seconds the run sleeps,
  // however loaded the machine (how quickly is the benchmark's to measure).
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(15));
  EXPECT_EQ(withID(nodes(done), "status")->value("text", ""), wording("morvex.toolpanel.cancelled.f13437"));
  EXPECT_EQ(readJSON(onlyRun("sleeper"))["status"], "cancelled");
}


// ---- the three steps of the "gdflow" toolset ----

const Reply* stepbar(const Reply& state) {
  return find(nodes(state), [](const Reply& n) { return n.value("k", "") == "stepbar"; });
}
std::vector<std::string> marks(const Reply& state) {
  std::vector<std::string> out;
  if (const Reply* bar = stepbar(state)) {
    for (const Reply& item : (*bar)["items"]) out.push_back(item["mark"]);
  }
  return out;
}
Reply toStep(const Reply& state, int step) { return act(action(stepbar(state)), step); }

// meuse on the map and step 1 of gdflow filled for zinc over two continuous
// factors; answers the state.
Reply zonesFilled() {
  meuseOnMap();
  Reply s = send({{"op", "tool"}, {"tool", "gdflow"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_points"));
  const Reply* y = withID(nodes(s), "param:y");
  s = act(action(y), indexOf(y, "zinc"));
  tick("Continuous factors", {"dist", "elev"});
  return send({{"op", "state"}});
}

// Step 2 filled from step 1's strata layer with one strata field ticked.
Reply detectFilled(Reply s) {
  s = toStep(s, 1);
  const Reply* cat = field(nodes(s), "Categorical factors");
  EXPECT_NE(cat, nullptr);
  const Reply* strata = cat ? containing(*cat, "checkbox", "strata") : nullptr;
  EXPECT_NE(strata, nullptr) << (cat ? cat->dump() : "");
  return act(action(strata), true);
}

TEST(KestrowInspectorHostTest, AFlowLeadsThroughItsStepsWithMarksFillsAndEarlierStepChecks) {
  Reply s = send({{"op", "tool"}, {"tool", "gdflow"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  EXPECT_EQ(marks(s), (std::vector<std::string>{"none", "none", "none"}));
  EXPECT_EQ((*stepbar(s))["selected"], 0);

  // Step 2 before step 1 ran: the link leads to step 1 and Run is grey.
  s = toStep(s, 1);
  EXPECT_EQ((*stepbar(s))["selected"], 1);
  const Reply* link = withID(nodes(s), "missing");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ((*link)["text"], wording("morvex.toolpanel.run_step_first_this_run.8e0f24", {{"at", "1"}, {"name", "Zones"}}));
  EXPECT_EQ(withID(nodes(s), "run")->value("grey", false), true);
  EXPECT_EQ(withID(nodes(s), "run")->value("enabled", false), true);
  const Reply pressed = act(action(withID(nodes(s), "run")));
  EXPECT_FALSE(pressed.value("run", false));
  EXPECT_EQ((*stepbar(pressed))["selected"], 0);
  EXPECT_EQ(pressed["running"], false);
  s = toStep(pressed, 1);
  s = act(action(withID(nodes(s), "missing")));
  EXPECT_EQ((*stepbar(s))["selected"], 0);
}


TEST(KestrowInspectorHostTest, StepsRunThroughTheWorkerAndTurnStaleWhenTheirFormChanges) {
  Reply s = runFrom(zonesFilled());
  EXPECT_EQ(withID(nodes(s), "status")->value("style", ""), "note");
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "none", "none"}));
  EXPECT_EQ(readJSON(onlyRun("gdflow.zones"))["status"], "ok");

  // Step 2 is filled from the strata layer, with y carried.
  s = toStep(s, 1);
  const std::string strataLayer = selected(withID(nodes(s), "param:layer"));
  EXPECT_NE(strataLayer, "meuse_points");
  EXPECT_NE(strataLayer, wording("morvex.datatoolpanel.choose.9d0be9"));
  EXPECT_EQ(selected(withID(nodes(s), "param:y")), "zinc");
  // Only a factor is missing now, on this very step.
  EXPECT_EQ(withID(nodes(s), "missing")->value("text", "").find("Zones"), std::string::npos);

  // Changing a value of step 1 makes it stale, and step 2's check says so.
  s = toStep(s, 0);
  const Reply* y = withID(nodes(s), "param:y");
  s = act(action(y), indexOf(y, "lead"));
  EXPECT_EQ(marks(s)[0], "stale");
  const std::string stale = wording("morvex.toolpanel.settings_changed_results_not_updated.be300b");
  EXPECT_EQ((*stepbar(s))["items"][0]["note"], stale);
  const Reply* orange = withText(nodes(s), "label", stale);
  ASSERT_NE(orange, nullptr);
  EXPECT_EQ((*orange)["style"], "orange");
  s = toStep(s, 1);
  EXPECT_EQ(withID(nodes(s), "missing")->value("text", ""),
            wording("morvex.toolpanel.the_settings_of_step_changed.5b87be", {{"at", "1"}, {"name", "Zones"}}));
  s = toStep(s, 0);
  y = withID(nodes(s), "param:y");
  s = act(action(y), indexOf(y, "zinc"));
  EXPECT_EQ(marks(s)[0], "done");
  EXPECT_EQ(withText(nodes(s), "label", stale), nullptr);

  // Steps 1, 2 and then 1 again: step 3 must wait for step 2 to run again.
  s = runFrom(detectFilled(s));
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "none"}));
  s = runFrom(toStep(s, 0));
  s = toStep(s, 2);
  const Reply* link = withID(nodes(s), "missing");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ((*link)["text"], wording("morvex.toolpanel.step_was_run_again_run.855c97",
                                     {{"again", "1"}, {"title", "Zones"}, {"at", "2"}, {"name", "Detect"}}));
  s = act(action(link));
  EXPECT_EQ((*stepbar(s))["selected"], 1);
}

TEST(KestrowInspectorHostTest, AFlowWhoseToolsRepeatAnIdShowsLikeAMissingTool) {
  const Reply s = send({{"op", "tool"}, {"tool", "twice"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  EXPECT_EQ(s["inspector"]["title"], "twice");
  EXPECT_TRUE(nodes(s).empty());
}

TEST(KestrowInspectorHostTest, NextButtonsAndStepSelectionStayWithinTheFlow) {
  Reply s = send({{"op", "tool"}, {"tool", "gdflow"}});
  EXPECT_NE(withID(nodes(s), "next"), nullptr);
  s = act(action(withID(nodes(s), "next")));
  EXPECT_EQ((*stepbar(s))["selected"], 1);
  EXPECT_NE(withID(nodes(s), "next"), nullptr);
  s = act(action(withID(nodes(s), "next")));
  EXPECT_EQ((*stepbar(s))["selected"], 2);
  EXPECT_EQ(withID(nodes(s), "next"), nullptr);
  EXPECT_NE(withID(nodes(s), "run"), nullptr);
  for (int step : {-1, 2, 3}) {
    s = toStep(s, step);
    EXPECT_EQ((*stepbar(s))["selected"], 2) << step;
  }
  // The step tool's id shows the toolset's panel on the step running it.
  s = send({{"op", "tool"}, {"tool", "gdflow.detect"}});
  EXPECT_EQ((*stepbar(s))["selected"], 1);
}

TEST(KestrowInspectorHostTest, TheVariablesListTakesItsCatalogueThroughTheFileControl) {
  meuseOnMap();
  Reply s = send({{"op", "tool"}, {"tool", "gdflow.vars"}});
  EXPECT_EQ((*stepbar(s))["selected"], 2);
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_points"));
  const Reply* y = withID(nodes(s), "param:y");
  s = act(action(y), indexOf(y, "zinc"));
  const std::string title = wording("toolkitcore.fieldlist.variables.4174b7");
  const Reply* list = field(nodes(s), title);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(containing(*list, "checkbox", "zinc"), nullptr) << "the response is left out";
  EXPECT_NE(withText(*list, "checkbox", "lead"), nullptr);
  EXPECT_EQ(containing(*list, "button", "\u25B8 "), nullptr) << "no generated section yet";

  const fs::path catalogue = RunHost::shared().root / "catalogue.csv";
  writeFile(catalogue, "category,feature\nA,lead\nX,copper\nx,cadmium\n");
  const Reply* chooser = find(nodes(s), [](const Reply& n) { return n.value("dialog", "") == "open"; });
  s = act(action(chooser), catalogue.string());
  EXPECT_NE(withText(nodes(s), "label", "catalogue.csv"), nullptr);
  list = field(nodes(s), title);
  ASSERT_NE(list, nullptr);
  const Reply* fold = containing(*list, "button", "\u25B8 ");
  ASSERT_NE(fold, nullptr);
  EXPECT_EQ(
      (*fold)["text"],
      "\u25B8 " +
          wording("morvex.toolpanel.of_selected.4f14a3",
                  {{"title", wording("toolkitcore.fieldlist.generated_variables.e088c2")}, {"on", "0"}, {"of", "2"}}));
  EXPECT_NE(withText(*list, "checkbox", "copper"), nullptr) << "an \"X\" row is no variable";
  s = act(action(fold));
  list = field(nodes(s), title);
  ASSERT_NE(withText(*list, "checkbox", "cadmium"), nullptr);
  s = act(action(withText(*list, "checkbox", "cadmium")), true);
  list = field(nodes(s), title);
  EXPECT_EQ(withText(*list, "checkbox", "cadmium")->value("on", false), true);
  EXPECT_NE(containing(*list, "button", "1 of 2"), nullptr) << list->dump();
}

TEST(ConcurrencyInspectorHostTest, WhileAStepRunsOnlyThatStepShowsProgressAndCancel) {
  // Runs of both earlier steps in the project let step 3 run.
  Reply s = runFrom(zonesFilled());
  s = runFrom(detectFilled(s));
  s = toStep(s, 2);
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_points"));
  const Reply* y = withID(nodes(s), "param:y");
  s = act(action(y), indexOf(y, "zinc"));
  s = act(action(withID(nodes(s), "param:seconds")), "30");
  s = act(action(withID(nodes(s), "run")));
  ASSERT_EQ(s.value("run", false), true) << nodes(s).dump();
  EXPECT_NE(withID(nodes(s), "progress"), nullptr);
  EXPECT_NE(withID(nodes(s), "cancel"), nullptr);
  EXPECT_EQ(withID(nodes(s), "run")->value("enabled", true), false);
  // Another step of the prepared run: a disabled Run, no progress, no status
  // line (actions are refused once the worker computes).
  const Reply other = toStep(s, 0);
  EXPECT_EQ(withID(nodes(other), "progress"), nullptr);
  EXPECT_EQ(withID(nodes(other), "cancel"), nullptr);
  EXPECT_EQ(withID(nodes(other), "status"), nullptr);
  EXPECT_EQ(withID(nodes(other), "run")->value("enabled", true), false);
  toStep(other, 2);

  ComputingRun computing;
  const Reply& state = computing.state();
  EXPECT_EQ(state["running"], true);
  EXPECT_NE(withID(nodes(state), "progress"), nullptr);
  EXPECT_NE(withID(nodes(state), "status"), nullptr);
  send({{"op", "run_cancel"}});
  const Reply done = computing.finished();
  EXPECT_EQ(withID(nodes(done), "status")->value("text", ""), wording("morvex.toolpanel.cancelled.f13437"));
  EXPECT_EQ(marks(done)[2], "none") << "a cancelled run leaves the mark";
}

}  // namespace
}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// The words of one language that the other says differently: the catalogue's
// wordings and the shipped opgd manifest's texts. A wording with placeholders
// is kept as its literal pieces, which a shown text holds in order.
struct OtherWords {
  std::vector<std::vector<std::string>> patterns;
};

std::vector<std::string> pieces(const std::string& wording) {
  std::vector<std::string> out;
  std::string piece;
  for (std::size_t i = 0; i < wording.size(); ++i) {
    if (wording[i] == '{') {
      const std::size_t close = wording.find('}', i);
      if (close != std::string::npos) {
        out.push_back(piece);
        piece.clear();
        i = close;
        continue;
      }
    }
    piece += wording[i];
  }
  out.push_back(piece);
  return out;
}

// Whether the text is the wording with its placeholders filled somehow.
bool fits(const std::vector<std::string>& pattern, const std::string& text) {
  // A wording without placeholders may open a longer text: "title (name)".
  if (pattern.size() == 1) {
    if (!text.starts_with(pattern[0])) return false;
    const std::size_t n = pattern[0].size();
    return n == text.size() || !std::isalnum(static_cast<unsigned char>(text[n]));
  }
  if (!text.starts_with(pattern.front()) || !text.ends_with(pattern.back())) return false;
  std::size_t at = pattern.front().size();
  for (std::size_t i = 1; i + 1 < pattern.size(); ++i) {
    at = text.find(pattern[i], at);
    if (at == std::string::npos) return false;
    at += pattern[i].size();
  }
  return at <= text.size() - pattern.back().size();
}

// A pattern whose literal words are too few to tell a language by is left out.
bool telling(const std::vector<std::string>& pattern) {
  std::size_t letters = 0;
  for (const std::string& p : pattern) {
    for (char c : p) letters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
  }
  return letters >= 4;
}

void manifestTexts(const nlohmann::json& j, const std::string& from, const std::string& to,
                   std::vector<std::vector<std::string>>& out) {
  if (j.is_object()) {
    if (j.contains("en") && j["en"].is_string() && j.contains("zh") && j["zh"].is_string() && j["en"] != j["zh"]) {
      const std::string shown = j[from == "en" ? "en" : "zh"].get<std::string>();
      if (telling({shown})) out.push_back({shown});
    }
    for (const auto& [_, v] : j.items()) manifestTexts(v, from, to, out);
  } else if (j.is_array()) {
    for (const auto& v : j) manifestTexts(v, from, to, out);
  }
}

OtherWords wordsOf(const std::string& language) {
  const std::string other = language == "en" ? "zh" : "en";
  OtherWords words;
  const nlohmann::json& mine = catalogue(language);
  const nlohmann::json& theirs = catalogue(other);
  for (const auto& [key, wording] : mine.items()) {
    if (!wording.is_string() || !theirs.contains(key) || theirs[key] == wording) continue;
    auto pattern = pieces(wording.get<std::string>());
    if (telling(pattern)) words.patterns.push_back(std::move(pattern));
  }
  manifestTexts(readJSON(fs::path(KESTROW_SOURCE_DIR) / "tools/opgd/tool.json"), language, other, words.patterns);
  return words;
}

// Every text of the reply a host would show (pictures left out) that is in
// the language `old`.
std::vector<std::string> inLanguage(const Reply& reply, const std::string& old) {
  static const OtherWords en = wordsOf("en"), zh = wordsOf("zh");
  const OtherWords& words = old == "en" ? en : zh;
  std::vector<std::string> found;
  const std::function<void(const Reply&, const std::string&)> walk = [&](const Reply& j, const std::string& key) {
    if (j.is_object()) {
      for (const auto& [k, v] : j.items()) {
        // Names, ids and styles are the host's, not texts it shows.
        static const std::set<std::string> kNotShown = {"k", "style", "id", "action", "mark", "dialog", "color",
                                                         "symbol", "kind", "filters", "svg", "png", "legend", "path",
                                                         "folder", "lang", "gdal", "selectedTool", "selectedRun"};
        if (!kNotShown.count(k)) walk(v, k);
      }
    } else if (j.is_array()) {
      for (const auto& v : j) walk(v, key);
    } else if (j.is_string()) {
      const std::string& text = j.get_ref<const std::string&>();
      if (text.size() > 4000) return;
      for (const auto& pattern : words.patterns) {
        if (fits(pattern, text)) {
          found.push_back(key + ": " + text);
          return;
        }
      }
    }
  };
  walk(reply, "");
  return found;
}

Reply inLanguageNow(const std::string& language) {
  const Reply set = send({{"op", "set_language"}, {"lang", language}});
  EXPECT_EQ(set.value("ok", false), true) << set.dump();
  return send({{"op", "state"}});
}

// After a switch of language the next reply shows every text in the new
// language, whatever page or panel was made in the old one; and back again.
TEST(KestrowInspectorHostTest, ALanguageSwitchShowsEveryTextOfTheNextReplyInTheNewLanguage) {
  inLanguageNow("en");
  // A run made in English: its status, history and charts were worded then.
  meuseOnMap();
  opgdRun();
  const std::string run = runFolders("opgd").back().string();
  const struct Page {
    const char* what;
    std::function<void()> show;
  } pages[] = {
      {"the map with a layer's view", [] { send({{"op", "page"}, {"page", 0}}); }},
      {"the tool form with its run's status", [] {
         send({{"op", "page"}, {"page", 4}});
         send({{"op", "tool"}, {"tool", "opgd"}});
       }},
      {"the chart page of the run", [] { send({{"op", "page"}, {"page", 3}}); }},
      {"the run chosen in the history", [run] { send({{"op", "history_select"}, {"folder", run}}); }},
      {"the tutorial view", [] { send({{"op", "tutorial"}, {"tool", "opgd"}}); }},
      {"a data tool", [] { send({{"op", "tool"}, {"tool", "data.join"}}); }},
      {"the attribute table", [] { send({{"op", "page"}, {"page", 2}}); }},
      {"an unknown tool's tutorial", [] { send({{"op", "tutorial"}, {"tool", "nosuch"}}); }},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.what);
    for (const auto& [from, to] : {std::pair{"en", "zh"}, std::pair{"zh", "en"}}) {
      inLanguageNow(from);
      page.show();
      EXPECT_EQ(inLanguage(send({{"op", "state"}}), to), std::vector<std::string>{}) << "before the switch, in " << from;
      EXPECT_EQ(inLanguage(inLanguageNow(to), from), std::vector<std::string>{}) << "after the switch to " << to;
    }
  }
  inLanguageNow("en");
}

}  // namespace
}  // namespace kestrow::host_testing
