// A host running tools on layers whose names a GeoPackage does not take as
// they are: each run either leaves its derived layer on the map, under the
// name the user reads, with its file in the run folder, or it fails and says
// which output and why. "Done" with an output lost is never an answer.
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_flow_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  for (const char* id : {"gc", "sie", "lisp", "dsi", "gos", "gcf", "sda", "sdo"}) copyProjectTool(tools, id);
}

namespace {

const std::string kMeuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";

// Names a user's data may carry: punctuation GDAL refuses first in a layer
// name, path and TeX look-alikes, blanks, Chinese, a prefix GeoPackage keeps
// for itself, and long names of one and of three bytes per character.
std::vector<std::string> names() {
  std::string chinese;
  for (int i = 0; i < 200; ++i) chinese += "名";
  return {"(2020) meuse", "-x", "#x", "[x", "..x", "../../x", "\\input{x}", "two  spaced words",
          "名 字", "gpkg_meuse", std::string(200, 'n'), chinese, "_meuse", "2020 meuse"};
}

std::string quotedSQL(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

// meuse as one GeoPackage layer per name, written by GDAL's own programs and
// renamed through SQL (GDAL would not create most of them), then added to the
// map through "add_data" and "add_items" as a user picks them.
void namedLayersOnMap(const std::vector<std::string>& wanted, const std::string& csv = kMeuse,
                      const std::string& srs = "EPSG:28992", const std::string& stem = "named",
                      const std::string& x = "x", const std::string& y = "y") {
  const fs::path file = testFolder("data") / (stem + ".gpkg");
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::string temp = "t" + std::to_string(i);
    std::vector<std::string> args = {"/usr/bin/ogr2ogr"};
    if (i == 0) {
      args.insert(args.end(), {"-f", "GPKG"});
    } else {
      args.push_back("-update");
    }
    args.insert(args.end(), {file.string(), csv, "-nln", temp, "-oo", "X_POSSIBLE_NAMES=" + x, "-oo",
                             "Y_POSSIBLE_NAMES=" + y, "-oo", "AUTODETECT_TYPE=YES", "-a_srs", srs});
    ASSERT_EQ(runProgram(args).status, 0) << wanted[i];
    const ProgramRun renamed = runProgram(
        {"/usr/bin/ogrinfo", "-q", file.string(), "-sql", "ALTER TABLE " + temp + " RENAME TO " + quotedSQL(wanted[i])});
    ASSERT_EQ(renamed.status, 0) << wanted[i];
  }
  const Reply plan = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(plan.value("ok", false), true) << plan.dump();
  std::vector<std::int64_t> all;
  for (std::size_t i = 0; i < wanted.size(); ++i) all.push_back(static_cast<std::int64_t>(i));
  send({{"op", "add_items"}, {"path", file.string()}, {"chosen", all}});
  const Reply s = send({{"op", "add_done"}});
  const std::vector<std::string> shown = layerNames(s);
  for (const std::string& name : wanted)
    EXPECT_NE(std::find(shown.begin(), shown.end(), name), shown.end()) << name << " not among the added layers";
}

// The layers GDAL finds in a GeoPackage, read by ogrinfo.
std::vector<std::string> layersIn(const fs::path& gpkg) {
  const ProgramRun run = runProgram({"/usr/bin/ogrinfo", "-q", "-ro", gpkg.string()});
  std::vector<std::string> found;
  for (const std::string& line : lines(run.out)) {
    // "1: name (Point)"
    const std::size_t colon = line.find(": ");
    const std::size_t kind = line.rfind(" (");
    if (colon != std::string::npos && kind != std::string::npos && kind > colon) {
      found.push_back(line.substr(colon + 2, kind - colon - 2));
    }
  }
  return found;
}

// A tool run on one of its layers: the response, the ticked lists and the
// chosen fields; its own data, whose layers carry each name and the suffix.
struct ToolCase {
  std::string tool;
  std::string output;  // the fields output that becomes a layer; none for a step of tables
  std::string y;       // the response, when the form has one
  std::vector<std::pair<std::string, std::vector<std::string>>> ticked;  // list label, names
  std::vector<std::pair<std::string, std::string>> chosen;               // parameter, item
  std::string suffix;
  std::string csv = kMeuse;
  std::string srs = "EPSG:28992";
  std::string x = "x";
  std::string yColumn = "y";
  // A toolset's step, filled as its flow asks (instead of the lists above),
  // and the step's tool name in the layer's title.
  std::function<void(const std::string& layer)> step = {};
  std::string name = tool;
  // What the derived layer's title puts between the named layer and the
  // step: a later step's layer is made from the layer of an earlier one.
  std::string through = "";
  // The derived layer is of a layer no name of the table is given (a later
  // step's prediction on the fixed grid): only its file is looked at.
  bool titled = true;
};

// Step 1 of an SD toolset on the samples and meuse's grid.
ToolCase sdField(const std::string& toolset, const std::string& buffers) {
  ToolCase tc{toolset + ".field", "variables", "", {}, {}, " " + toolset};
  tc.name = "field";
  tc.step = [toolset, buffers](const std::string& layer) {
    toStep(send({{"op", "tool"}, {"tool", toolset}}), 0);
    setParam("samples", layer);
    setParam("grid", "meuse_grid_points");
    tick("Covariates", {"dist", "part.a"});
    if (toolset == "sda") setParam("quantiles", "0, 0.5, 1");
    setParam("buffers", buffers);
  };
  return tc;
}

// Steps 2 and 3 of an SD toolset, on what step 1 of the same name filled in:
// its derived samples; the prediction is on the grid step 1 carried.
std::vector<ToolCase> sdLater(const std::string& toolset, const std::string& blockSize) {
  ToolCase select{toolset + ".select", "", "", {}, {}, " " + toolset};
  select.name = "select";
  select.step = [toolset, blockSize](const std::string&) {
    toStep(send({{"op", "tool"}, {"tool", toolset}}), 1);
    selectionSettings("zinc", blockSize, "4");
  };
  ToolCase cv{toolset + ".cv", "prediction", "", {}, {}, " " + toolset};
  cv.name = "cv";
  cv.titled = false;
  cv.step = [toolset](const std::string&) {
    toStep(send({{"op", "tool"}, {"tool", toolset}}), 2);
    predictionSettings();
  };
  return {select, cv};
}

// The three steps of gcf on a grid of each name: step 1 derives the
// candidates on it, step 2 selects on that layer, step 3 predicts on it.
std::vector<ToolCase> gcfSteps() {
  const std::string grid = KESTROW_SOURCE_DIR "/bridge/data/testdata/meuse_grid.csv";
  ToolCase field{"gcf.field", "candidates", "", {}, {}, " gcf", grid};
  field.name = "field";
  field.step = [](const std::string& layer) {
    toStep(send({{"op", "tool"}, {"tool", "gcf"}}), 0);
    setParam("grid", layer);
    tick("Covariates", {"dist", "part.a"});
    setParam("buffers", "80, 120, 200");
  };
  ToolCase select{"gcf.select", "", "", {}, {}, " gcf", grid};
  select.name = "select";
  select.step = [](const std::string&) {
    toStep(send({{"op", "tool"}, {"tool", "gcf"}}), 1);
    setParam("samples", "meuse_points");
    selectionSettings("zinc", "500", "3");
  };
  ToolCase predict{"gcf.predict", "prediction", "", {}, {}, " gcf", grid};
  predict.name = "predict";
  predict.through = "_field_candidates";
  predict.step = [](const std::string&) {
    toStep(send({{"op", "tool"}, {"tool", "gcf"}}), 2);
    predictionSettings();
  };
  return {field, select, predict};
}

// Without a grid, gos predicts the held-out samples on their own layer.
ToolCase gosOnSamples() {
  ToolCase tc{"gos", "holdout", "", {}, {}, ""};
  tc.step = [](const std::string& layer) {
    send({{"op", "tool"}, {"tool", "gos"}});
    setParam("samples", layer);
    setParam("y", "zinc");
    tick(paramLabel("gos", "x"), {"dist", "elev"});
  };
  return tc;
}

// The tools of one step each; the toolsets' steps are tables of their own.
std::vector<ToolCase> oneStepTools() {
  return {
      {"opgd", "strata", "zinc", {{"Continuous factors", {"dist", "elev"}}}, {}, ""},
      {"gc", "gc", "", {{paramLabel("gc", "vars"), {"zinc", "elev"}}}, {}, ""},
      gosOnSamples(),
      {"sie", "local", "zinc", {{paramLabel("sie", "pred"), {"m1", "m2"}}}, {{"fold", "fold"}}, " sie",
       KESTROW_SOURCE_DIR "/core/Sources/morvexworker/sie/testdata/meuse_sie.csv"},
      // Two measured metals stand in for two models' errors: the run, not the fit, is tested.
      {"dsi", "strata", "zinc",
       {{paramLabel("dsi", "models"), {"cadmium", "copper"}}, {paramLabel("dsi", "predictors"), {"dist", "elev"}}},
       {{"model_input", toolText("dsi", "errors")}}, " dsi"},
      {"lisp", "local", "zinc", {{paramLabel("lisp", "x"), {"dist", "elev"}}}, {}, " lisp",
       KESTROW_SOURCE_DIR "/core/Sources/morvexworker/dsi/testdata/meuse_lonlat.csv", "EPSG:4326", "lon", "lat"},
  };
}

std::vector<ToolCase> sdSteps(const std::string& toolset, const std::string& buffers, const std::string& blockSize) {
  std::vector<ToolCase> cases{sdField(toolset, buffers)};
  for (const ToolCase& tc : sdLater(toolset, blockSize)) cases.push_back(tc);
  return cases;
}

void fill(const ToolCase& tc, const std::string& layer) {
  if (tc.step) {
    tc.step(layer);
    return;
  }
  Reply s = send({{"op", "tool"}, {"tool", tc.tool}});
  const Reply* on = withID(nodes(s), "param:layer");
  s = act(action(on), indexOf(on, layer));
  if (!tc.y.empty()) {
    const Reply* y = withID(nodes(s), "param:y");
    act(action(y), indexOf(y, tc.y));
  }
  for (const auto& [label, names] : tc.ticked) tick(label, names);
  for (const auto& [param, item] : tc.chosen) {
    const Reply now = send({{"op", "state"}});
    const Reply* control = withID(nodes(now), "param:" + param);
    act(action(control), indexOf(control, item));
  }
}

// Every name through every tool of `cases`: the run is done, its derived
// layer is on the map as the input's name, the tool's and the output's, and
// the GeoPackage in the run folder holds it under a name GDAL took. A run that
// lost its output would have failed, naming the output and why.
void everyNameThrough(const std::vector<ToolCase>& cases) {
  const std::vector<std::string> all = names();
  const fs::path grid = testFolder("data") / "meuse_grid.csv";
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/meuse_grid.csv", grid);
  pointsOnMap(grid, "EPSG:28992");
  meuseOnMap();
  std::set<std::string> made;
  for (const ToolCase& tc : cases) {
    if (!made.insert(tc.suffix).second) continue;
    std::vector<std::string> named;
    for (const std::string& name : all) named.push_back(name + tc.suffix);
    namedLayersOnMap(named, tc.csv, tc.srs, tc.tool, tc.x, tc.yColumn);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Name by name, so that a toolset's later steps follow its step 1 on the same name.
  for (const std::string& given : all) {
    for (const ToolCase& tc : cases) {
      const std::string name = given + tc.suffix;
      SCOPED_TRACE(tc.tool + " on " + name);
      const std::size_t before = runFolders(tc.tool).size();
      fill(tc, name);
      const Reply done = pressRun(send({{"op", "state"}}));
      const Reply* status = withID(nodes(done), "status");
      ASSERT_NE(status, nullptr);
      const std::vector<fs::path> runs = runFolders(tc.tool);
      ASSERT_EQ(runs.size(), before + 1) << (*status)["text"];
      const nlohmann::json record = readJSON(runs.back() / "run.json");
      const fs::path file = runs.back() / "outputs" / (tc.output + ".gpkg");
      const std::string title = name + tc.through + "_" + tc.name + "_" + tc.output;
      const std::vector<std::string> shown = layerNames(done);
      if (record["status"] == "ok") {
        EXPECT_NE((*status)["style"], "red") << (*status)["text"];
        EXPECT_EQ((*status)["text"].get<std::string>().rfind("Done: computed in ", 0), 0u) << (*status)["text"];
        EXPECT_FALSE(record.contains("error")) << record["error"].dump();
        if (tc.output.empty()) continue;
        if (tc.titled) {
          EXPECT_NE(std::find(shown.begin(), shown.end(), title), shown.end()) << nlohmann::json(shown).dump();
        }
        ASSERT_TRUE(fs::is_regular_file(file));
        const std::vector<std::string> inFile = layersIn(file);
        ASSERT_EQ(inFile.size(), 1u) << nlohmann::json(inFile).dump();
        // The file keeps the name where GDAL takes it, else as little changed as it allows.
        if (tc.titled) {
          EXPECT_NE(inFile[0].find(title.substr(1)), std::string::npos) << inFile[0];
        }
        bool recorded = false;
        for (const auto& out : record["outputs"]) recorded = recorded || out["id"] == tc.output;
        EXPECT_TRUE(recorded);
      } else {
        // The only other verdict: failed, with the output named in both languages.
        EXPECT_EQ(record["status"], "failed");
        EXPECT_EQ((*status)["style"], "red");
        ASSERT_TRUE(record.contains("error"));
        for (const char* language : {"en", "zh"}) {
          const std::string text = record["error"][language];
          EXPECT_NE(text.find(tc.output + ": "), std::string::npos) << text;
          EXPECT_EQ(text.find("GDAL:"), std::string::npos) << text;
        }
        EXPECT_EQ(std::find(shown.begin(), shown.end(), title), shown.end());
      }
    }
  }
}

TEST(KestrowOutputNamesHostTest, EveryNameGivesEachToolItsDerivedLayerAndFileOrAFailureThatSaysWhy) {
  everyNameThrough(oneStepTools());
}

TEST(KestrowOutputNamesHostTest, EveryNameGivesEachGcfStepItsLayerAndFile) { everyNameThrough(gcfSteps()); }

TEST(KestrowOutputNamesHostTest, EveryNameGivesEachSdaStepItsLayerAndFile) {
  everyNameThrough(sdSteps("sda", "0.15, 0.3", "0.5"));
}

TEST(KestrowOutputNamesHostTest, EveryNameGivesEachSdoStepItsLayerAndFile) {
  everyNameThrough(sdSteps("sdo", "200, 600", "500"));
}

// Every name saved to every vector format through the export a user makes:
// the name proposed for the file is the layer's own (cut at whole characters
// where a file name cannot hold it), the files are written under it, and a
// GeoPackage holds its one layer under the name every writer gives it.
TEST(KestrowOutputNamesHostTest, EveryNameExportsToEveryVectorFormatUnderTheNameTheUserReads) {
  const std::vector<std::string> all = names();
  namedLayersOnMap(all, kMeuse, "EPSG:28992", "export");
  if (::testing::Test::HasFatalFailure()) return;
  const Reply state = send({{"op", "state"}});
  for (const std::string& name : all) {
    const std::string id = layerID(state, name);
    const Reply offered = send({{"op", "layer_export_choices"}, {"layer", id}});
    std::string proposed = offered["name"];
    SCOPED_TRACE(name);
    // The name as the user reads it, "/" as "_", "_" before a first dot (the
    // export refuses a hidden file), in 247 bytes of whole characters.
    std::string expected = name.front() == '.' ? "_" : "";
    for (std::size_t at = 0; at < name.size();) {
      const unsigned char lead = static_cast<unsigned char>(name[at]);
      const std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      if (expected.size() + width > 247) break;
      expected += name.substr(at, width);
      at += width;
    }
    std::replace(expected.begin(), expected.end(), '/', '_');
    EXPECT_EQ(proposed, expected);
    for (const char* format : {"geopackage", "shapefile", "geojson", "csv"}) {
      SCOPED_TRACE(format);
      const std::string ext = std::string(format) == "geopackage" ? "gpkg"
                              : std::string(format) == "shapefile" ? "shp"
                                                                   : format;
      const fs::path file = testFolder("exports") / ext / (proposed + "." + ext);
      fs::create_directories(file.parent_path());
      const Reply done = send({{"op", "layer_export"}, {"layer", id}, {"format", format}, {"path", file.string()}});
      EXPECT_TRUE(alerts(done).empty()) << done["effects"].dump();
      ASSERT_TRUE(fs::is_regular_file(file)) << file;
      // A shapefile's layer is its file, which GDAL reads its own way (a backslash as
      // a folder's end): the file's name is the claim there.
      if (std::string(format) == "csv" || std::string(format) == "shapefile") continue;
      const std::vector<std::string> inFile = layersIn(file);
      ASSERT_EQ(inFile.size(), 1u) << nlohmann::json(inFile).dump();
      if (std::string(format) == "geopackage") {
        EXPECT_NE(inFile[0].find(proposed.substr(1)), std::string::npos) << inFile[0];
      } else {
        EXPECT_EQ(inFile[0], proposed);
      }
    }
  }
}

// The issue's own path: a CSV named "(2020) meuse.csv" added as points, gc
// on zinc; the layer, the file, and both reports.
TEST(KestrowOutputNamesHostTest, ACSVNamedWithAParenthesisRunsToItsLayerAndReports) {
  const fs::path csv = testFolder("data") / "(2020) meuse.csv";
  fs::copy_file(kMeuse, csv);
  ASSERT_EQ(send({{"op", "add_data"}, {"paths", {csv.string()}}}).value("ok", false), true);
  send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
  const Reply added = send({{"op", "add_done"}});
  ASSERT_EQ(layerNames(added), std::vector<std::string>{"(2020) meuse"});
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* chosen = withID(nodes(s), "param:layer");
  s = act(action(chosen), indexOf(chosen, "(2020) meuse"));
  tick(paramLabel("gc", "vars"), {"zinc"});
  const Reply done = pressRun(send({{"op", "state"}}));
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 800);
  const nlohmann::json record = checkedRun("gc", done);
  EXPECT_EQ(record["status"], "ok");
  const std::vector<std::string> shown = layerNames(done);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "(2020) meuse_gc_gc"), shown.end()) << nlohmann::json(shown).dump();
  EXPECT_EQ(layersIn(runFolders("gc").back() / "outputs/gc.gpkg"), std::vector<std::string>{"_(2020) meuse_gc_gc"});
  for (const std::string& text : reportTexts("gc")) EXPECT_NE(text.find("zinc"), std::string::npos);
}

}  // namespace
}  // namespace kestrow::host_testing
