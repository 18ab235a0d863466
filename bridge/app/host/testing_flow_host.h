#pragma once
// Test support for hosts that lead a toolset through its steps from the tool
// panel: the project's manifest in the tools folder, meuse and its grid on the
// map, the step bar, form values set as a user sets them, the charts of a run
// drawn by "chart_svg", and the saved reports read back as their readers see
// them (the DOCX converted by LibreOffice, the LaTeX compiled by pdflatex).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_report_host.h"
#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

// meuse and a copy of its grid of 3103 cells on the map, as meuse_points and
// meuse_grid_points.
inline void meuseAndGridOnMap() {
  meuseOnMap();
  const fs::path grid = testFolder("data") / "meuse_grid.csv";
  if (!fs::exists(grid)) fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/meuse_grid.csv", grid);
  pointsOnMap(grid, "EPSG:28992");
}

inline const Reply* stepbar(const Reply& state) {
  return find(nodes(state), [](const Reply& n) { return n.value("k", "") == "stepbar"; });
}
inline std::vector<std::string> marks(const Reply& state) {
  std::vector<std::string> out;
  if (const Reply* bar = stepbar(state)) {
    for (const Reply& item : (*bar)["items"]) out.push_back(item["mark"]);
  }
  return out;
}
inline Reply toStep(const Reply& state, int step) { return act(action(stepbar(state)), step); }

// The panel with its advanced parameters shown.
inline Reply withAdvanced(const Reply& state) {
  const Reply* fold = withID(nodes(state), "advanced");
  if (!fold || fold->value("text", "").rfind("\u25BE", 0) == 0) return state;
  return act(action(fold));
}

// A parameter's control given a value: a pop-up takes the item with that text,
// any other control the value itself. Answers the state after it.
inline Reply setParam(const std::string& id, const Reply& value) {
  const Reply s = withAdvanced(send({{"op", "state"}}));
  const Reply* control = withID(nodes(s), "param:" + id);
  EXPECT_NE(control, nullptr) << id << " in " << nodes(s).dump().substr(0, 2000);
  if (!control) return s;
  if (control->value("k", "") == "popup" && value.is_string()) return act(action(control), indexOf(control, value));
  return act(action(control), value);
}

// A toolset's selection step given its response, block size and seed, with
// small resamples (10 of them, forests of 20 trees) so that a run takes
// seconds. Answers the state after the last.
inline Reply selectionSettings(const std::string& y, const std::string& blockSize, const std::string& seed) {
  setParam("y", y);
  setParam("blockSize", blockSize);
  setParam("B", "10");
  setParam("selectTrees", "20");
  return setParam("seed", seed);
}

// A toolset's prediction step with forests of 20 trees and three folds.
inline Reply predictionSettings() {
  setParam("trees", "20");
  return setParam("folds", "3");
}

// A box parameter ticked or cleared; its control is the box under its label.
inline Reply setBox(const std::string& label, bool on) {
  const Reply s = withAdvanced(send({{"op", "state"}}));
  const Reply* column = field(nodes(s), label);
  EXPECT_NE(column, nullptr) << label;
  if (!column) return s;
  return act(action(find(*column, [](const Reply& n) { return n.value("k", "") == "checkbox"; })), on);
}

// The problem link of the shown step, or the empty text.
// The label of the control `id` of the shown form.
inline std::string labelOf(const Reply& state, const std::string& id) {
  const Reply* column = find(nodes(state), [&](const Reply& n) {
    return n.value("k", "") == "column" && n.contains("items") && n["items"].size() >= 2 &&
           find(n["items"], [&](const Reply& item) { return item.value("id", "") == "param:" + id; }) != nullptr;
  });
  return column ? (*column)["items"][0].value("text", "") : "";
}

// The unit shown beside the box of the shown form's control `id`; the empty
// text when none is.
inline std::string unitBeside(const Reply& state, const std::string& id) {
  const Reply* row = find(nodes(state), [&](const Reply& n) {
    if (n.value("k", "") != "row" || !n.contains("items")) return false;
    for (const Reply& item : n["items"])
      if (item.value("id", "") == "param:" + id) return true;
    return false;
  });
  if (!row) return "";
  for (const Reply& item : (*row)["items"])
    if (item.value("k", "") == "label") return item.value("text", "");
  return "";
}

// The shown form's control `id` shows the unit its value is read in beside
// its box, in English (`en`) and in Chinese (`zh`), and its label names the
// setting alone: the unit is said once.
inline void expectUnitBeside(const std::string& id, const std::string& en, const std::string& zh) {
  for (const auto& [language, unit] : {std::pair{std::string("en"), en}, std::pair{std::string("zh-Hans"), zh}}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply s = withAdvanced(send({{"op", "state"}}));
    EXPECT_EQ(unitBeside(s, id), unit);
    const std::string label = labelOf(s, id);
    EXPECT_FALSE(label.empty());
    for (const char* open : {"(", "\uFF08"}) EXPECT_EQ(label.find(open), std::string::npos) << label;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// `layer` reprojected into `crs` with the data tool, as the layer `name`.
inline void reprojectedOnMap(const std::string& layer, const std::string& crs, const std::string& name) {
  Reply s = send({{"op", "tool"}, {"tool", "data.reproject"}});
  const Reply* popup = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
  s = act(action(popup), indexOf(popup, layer));
  s = act(action(withID(nodes(s), "data:crs")), crs);
  s = act(action(withID(nodes(s), "data:name")), name);
  act(action(withID(nodes(s), "run")));
  const std::vector<std::string> layers = layerNames(send({{"op", "state"}}));
  ASSERT_NE(std::find(layers.begin(), layers.end(), name), layers.end()) << crs;
}

// Meuse and its grid in other systems, reprojected from RD New with the data
// tool: the unit a length in their coordinates is in, en and zh, and whether
// they are in degrees, which sdo and gcf do not measure in.
struct SystemUnit {
  std::string crs, suffix, en, zh;
  bool degrees = false;
};
inline const std::vector<SystemUnit>& systemUnits() {
  const std::string rd = "+proj=sterea +lat_0=52.1561605555556 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 "
                         "+y_0=463000 +ellps=bessel +units=";
  static const std::vector<SystemUnit> units = {
      {"EPSG:28992", "", "m", "m"},
      {"EPSG:4326", "_ll", "\u00b0", "\u00b0", true},
      {"EPSG:2229", "_usft", "US ft", "US ft"},
      {rd + "ft", "_ft", "ft", "ft"},
      {rd + "km", "_km", "km", "km"},
      // A unit of no name: the form says where it comes from.
      {"+proj=sterea +lat_0=52.1561605555556 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
       "+ellps=bessel +to_meter=2",
       "_2m", "", ""},
  };
  return units;
}

// The form of `tool` on meuse and its grid in every system of systemUnits(),
// its layer parameters `layers` chosen: the length `id` shows its layers'
// unit beside its box (`unitWords`' words when the system names none); in
// degrees its empty box says why it is empty and what to do, and the line of
// the form's problem says the run's refusal of the layers first.
inline std::string meuseLayer(const std::string& param) {
  return param == "samples" ? "meuse_points" : "meuse_grid_points";
}
inline void expectLengthUnitInEverySystem(const std::string& tool, const std::vector<std::string>& layers,
                                          const std::string& id, const std::string& unitWords) {
  meuseAndGridOnMap();
  for (const SystemUnit& system : systemUnits()) {
    SCOPED_TRACE(system.crs);
    if (!system.suffix.empty()) {
      reprojectedOnMap("meuse_points", system.crs, "meuse_points" + system.suffix);
      reprojectedOnMap("meuse_grid_points", system.crs, "meuse_grid_points" + system.suffix);
    }
    send({{"op", "tool"}, {"tool", tool}});
    for (const std::string& layer : layers) setParam(layer, meuseLayer(layer) + system.suffix);
    expectUnitBeside(id, system.en.empty() ? wording(unitWords) : system.en,
                     system.zh.empty() ? wording(unitWords, {}, "zh-Hans") : system.zh);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      const Reply s = withAdvanced(send({{"op", "state"}}));
      const Reply* box = withID(nodes(s), "param:" + id);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->value("text", "").empty(), system.degrees) << box->dump();
      const std::string note = wording("morvex.toolpanel.no_length_in_degrees.0023ea",
                                       {{"name", meuseLayer(layers.front()) + system.suffix}}, language);
      EXPECT_EQ(withText(nodes(s), "label", note) != nullptr, system.degrees) << note;
      // The line of the problem before Run gives that reason first, not a
      // length or list left to fill: the run refuses the layers themselves.
      if (system.degrees) {
        std::string refusal = wording(tool == "gcf" ? "runkit.runengine.layer_is_in_longitude_and_latitude_gcf.3b9e50"
                                                    : "runkit.runengine.layer_is_in_longitude_and_latitude.7d41a2",
                                      {{"name", meuseLayer(layers.front()) + system.suffix}}, language);
        for (const std::string stop : {".", "\u3002"})
          if (refusal.ends_with(stop)) refusal.erase(refusal.size() - stop.size());
        const Reply* missing = withID(nodes(s), "missing");
        ASSERT_NE(missing, nullptr);
        EXPECT_TRUE(missing->value("text", "").starts_with(refusal)) << missing->value("text", "");
      }
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

inline std::string problem(const Reply& state) {
  const Reply* link = withID(nodes(state), "missing");
  return link ? link->value("text", "") : "";
}

// The field list of the shown step.
inline const Reply* fieldList(const Reply& state) {
  return field(nodes(state), wording("toolkitcore.fieldlist.variables.4174b7"));
}
// The folded heading of the field list's generated section with all n ticked.
inline std::string allGeneratedTicked(const std::string& n) {
  return "\u25B8 " + wording("morvex.toolpanel.of_selected.4f14a3",
                             {{"title", wording("toolkitcore.fieldlist.generated_variables.e088c2")}, {"on", n}, {"of", n}});
}
// The boxes of the field list shown (the generated section's only when it is
// open), each as its text and whether it is ticked.
inline std::vector<std::pair<std::string, bool>> boxesInList(const Reply& state) {
  std::vector<std::pair<std::string, bool>> out;
  const Reply* list = fieldList(state);
  if (!list) return out;
  std::function<void(const Reply&)> walk = [&](const Reply& n) {
    if (n.is_array()) {
      for (const Reply& e : n) walk(e);
    } else if (n.is_object()) {
      if (n.value("k", "") == "checkbox") out.emplace_back(n.value("text", ""), n.value("on", false));
      if (n.contains("items")) walk(n["items"]);
    }
  };
  walk(*list);
  return out;
}
// The names ticked in the field list (its generated section opened first).
inline std::vector<std::string> tickedInList(const Reply& state) {
  std::vector<std::string> out;
  for (const auto& [text, on] : boxesInList(state)) {
    if (on) out.push_back(text);
  }
  return out;
}

// The texts of the panel's notes after a run, in order.
inline std::vector<std::string> notesOf(const Reply& state) {
  std::vector<std::string> out;
  const Reply* box = withID(nodes(state), "results");
  if (!box) box = find(nodes(state), [](const Reply& n) { return n.value("style", "") == "results"; });
  if (!box) return out;
  for (const Reply& n : (*box)["items"]) {
    if (n.value("k", "") == "label" && n.value("style", "") == "body") out.push_back(n.value("text", ""));
  }
  return out;
}

// What the shown step tells a reader: the notes after a run, then the tips
// of the form's lines, where a line's count is explained. Each as often as
// the panel says it: a warning said twice is told twice.
inline std::vector<std::string> toldOf(const Reply& state) {
  std::vector<std::string> out = notesOf(state);
  find(nodes(state), [&](const Reply& n) {
    if (n.value("k", "") == "label" && n.contains("tip") && n["tip"].is_string()) out.push_back(n["tip"]);
    return false;
  });
  return out;
}

inline std::string statusText(const Reply& state) {
  const Reply* status = withID(nodes(state), "status");
  return status ? status->value("text", "") : "";
}
// The shown panel in Chinese: its status and notes as a Chinese user reads
// them; the language is English again after.
struct ShownText {
  std::string status;
  std::vector<std::string> notes;
  std::vector<std::string> told;  // as `toldOf` gives them
};
inline ShownText shownInChinese() {
  EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
  const Reply s = send({{"op", "state"}});
  ShownText out{statusText(s), notesOf(s), toldOf(s)};
  send({{"op", "set_language"}, {"lang", "en"}});
  return out;
}

// The state after running the shown step, which must succeed.
inline Reply ranOK(const Reply& state) {
  const Reply s = runFrom(state);
  const Reply* status = withID(nodes(s), "status");
  EXPECT_EQ(status ? status->value("style", "") : "", "note") << statusText(s);
  return s;
}

// With all three steps done: a value of step 1 changed marks step 1 stale and
// step 2 names it as the step to run again; the value set back makes it done.
// Answers the state after.
inline Reply expectFirstStepChangeIsStale(Reply s, const std::string& id, const std::string& changed,
                                          const Reply& original, const std::string& titleKey) {
  s = toStep(s, 0);
  s = setParam(id, changed);
  // The later steps ran on step 1's old results: none of them is done.
  EXPECT_EQ(marks(s), (std::vector<std::string>{"stale", "stale", "stale"}));
  EXPECT_EQ((*stepbar(s))["items"][0]["note"], wording("morvex.toolpanel.settings_changed_results_not_updated.be300b"));
  s = toStep(s, 1);
  EXPECT_EQ(problem(s), wording("morvex.toolpanel.the_settings_of_step_changed.5b87be",
                                {{"at", "1"}, {"name", wording(titleKey)}}));
  s = toStep(s, 0);
  s = setParam(id, original);
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
  return s;
}

// With all three steps done: a value of step 2, which steps 2 and 3 share,
// changed marks both stale (step 3 naming step 2's change), and running them
// again clears the marks; once
// step 2 ran with it, step 3, whose own settings are as it ran them, says
// that step 2 was run again. The last run of step 3's tool took the new value.
inline void expectSharedChangeStalesStepsTwoAndThree(Reply s, const std::string& id, const std::string& value,
                                                     const std::string& lastTool, const nlohmann::json& recorded) {
  s = toStep(s, 1);
  s = setParam(id, value);
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "stale", "stale"}));
  const std::string stale = wording("morvex.toolpanel.settings_changed_results_not_updated.be300b");
  // Changed on step 2's form, it is step 2's change to step 3, as the problem
  // link under step 3's form says.
  EXPECT_EQ((*stepbar(s))["items"][2]["note"],
            wording("morvex.toolpanel.the_settings_of_step_changed.5b87be",
                    {{"at", "2"}, {"name", (*stepbar(s))["items"][1]["title"]}}));
  s = ranOK(s);
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "stale"}));
  s = toStep(s, 2);
  const std::string again = wording("morvex.toolpanel.step_was_run_again_run.855c97",
                                    {{"again", "2"},
                                     {"title", (*stepbar(s))["items"][1]["title"]},
                                     {"at", "3"},
                                     {"name", (*stepbar(s))["items"][2]["title"]}});
  EXPECT_EQ(withText(nodes(s), "label", stale), nullptr);
  EXPECT_NE(withText(nodes(s), "label", again), nullptr) << again;
  s = ranOK(s);
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
  EXPECT_EQ(withText(nodes(s), "label", stale), nullptr);
  const std::vector<fs::path> runs = runFolders(lastTool);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(readJSON(runs.back() / "run.json")["params"][id], recorded);
}

// Values at the ends of what a step's form allows, and the choices it
// offers, each run from that step and then set back: the worker runs them, or
// refuses one that the data cannot bear with its own message, never with an
// internal error. The earlier steps must have run.
struct Edge {
  std::string id;
  Reply value, back;
  std::string refusal;  // the worker's message, empty when it runs
};
inline void expectEdgesTaken(int step, const std::vector<Edge>& edges) {
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.id + " = " + e.value.dump());
    toStep(send({{"op", "state"}}), step);
    Reply s = setParam(e.id, e.value);
    ASSERT_EQ(problem(s), "") << "the form allows it";
    s = runFrom(s);
    if (e.refusal.empty()) {
      EXPECT_EQ(withID(nodes(s), "status")->value("style", ""), "note") << statusText(s);
    } else {
      EXPECT_EQ(statusText(s), e.refusal);
    }
    setParam(e.id, e.back);
  }
}

// The run folder of the tool's newest run and its record.
inline fs::path lastRun(const std::string& tool) {
  const std::vector<fs::path> found = runFolders(tool);
  EXPECT_FALSE(found.empty()) << tool;
  return found.empty() ? fs::path() : found.back();
}
// The record's outputs by id.
inline std::map<std::string, nlohmann::json> outputsOf(const nlohmann::json& record) {
  std::map<std::string, nlohmann::json> out;
  for (const auto& o : record["outputs"]) out.emplace(o["id"].get<std::string>(), o);
  return out;
}

// Every chart of a run drawn by "chart_svg"; answers the chart ids, in the
// record's order, after checking each drew an SVG page.
inline std::vector<std::string> drawnCharts(const fs::path& run) {
  std::vector<std::string> ids;
  const nlohmann::json record = readJSON(run / "run.json");
  for (const auto& o : record["outputs"]) {
    if (o["type"] != "chart") continue;
    const std::string id = o["id"];
    const Reply drawn = send({{"op", "chart_svg"}, {"path", (run / o["path"].get<std::string>()).string()}});
    EXPECT_EQ(drawn.value("ok", false), true) << id << ": " << drawn.dump().substr(0, 400);
    const std::string svg = drawn.value("svg", "");
    EXPECT_EQ(svg.rfind("<svg", 0) == 0 || svg.find("<svg") != std::string::npos, true) << id;
    EXPECT_GT(svg.size(), 1000u) << id;
    ids.push_back(id);
  }
  return ids;
}

// The select step's record beside the field step's: the catalogue file it
// read, its two tables and its chart; answers the rows of its selected
// variables.
inline std::vector<std::vector<std::string>> selectStepTables(const fs::path& selectRun,
                                                              const nlohmann::json& selectRecord,
                                                              const fs::path& fieldRun,
                                                              const std::map<std::string, nlohmann::json>& fieldOutputs) {
  EXPECT_EQ(selectRecord["params"]["catalog"],
            (fieldRun / fieldOutputs.at("catalog")["path"].get<std::string>()).string());
  const auto selectOutputs = outputsOf(selectRecord);
  for (const char* id : {"selection", "selected_vars"}) EXPECT_EQ(selectOutputs.at(id)["type"], "table") << id;
  EXPECT_EQ(drawnCharts(selectRun), (std::vector<std::string>{"selectedplot"}));
  return csvRows(selectRun / selectOutputs.at("selected_vars")["path"].get<std::string>());
}

// ---- the host's side of a report: figures rendered as PNG, files read back ----

// Saves the report behind the export button of that file name, with every
// figure it asks for rendered at the asked size, in the interface's
// `language`; answers the figure keys.
inline std::vector<std::string> saveReport(const Reply& state, const std::string& name, const fs::path& file,
                                           const std::string& language = "en") {
  const Reply figures = reportFigures(saveTo(state, name, file));
  std::vector<std::string> keys;
  for (const Reply& f : figures["figures"]) keys.push_back(f["key"]);
  const Reply finished = send({{"op", "report_finish"}, {"job", figures["job"]}, {"pngs", rendered(figures)}});
  EXPECT_NE(withText(nodes(finished), "label", wording("morvex.exportresults.saved.a85029", {}, language)), nullptr)
      << nodes(finished).dump().substr(0, 2000);
  EXPECT_TRUE(fs::exists(file)) << file;
  return keys;
}

// A report read back holds each of `lines` ("Setting = value unit;"), read as
// one paragraph: the page breaks its lines where it must.
inline void expectReportSays(std::string read, const std::vector<std::string>& lines) {
  std::replace(read.begin(), read.end(), '\n', ' ');
  for (const std::string& line : lines) EXPECT_NE(read.find(line), std::string::npos) << line << " in " << read;
}

// The LaTeX zip unpacked with Python's zipfile and compiled by pdflatex, read
// by pdftotext; empty when it does not compile.
inline std::string latexAsRead(const fs::path& zip) {
  const fs::path src = zip.parent_path() / "latex-src";
  const ProgramRun unzip = runProgram({"/usr/bin/python3", "-c",
                                       "import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])",
                                       zip.string(), src.string()});
  EXPECT_EQ(unzip.status, 0) << unzip.out;
  std::string tex;
  for (const auto& e : fs::directory_iterator(src)) {
    if (e.path().extension() == ".tex") tex = e.path().filename().string();
  }
  EXPECT_FALSE(tex.empty());
  const ProgramRun compile =
      runProgram({"/usr/bin/env", "HOME=" + src.string(), "sh", "-c",
                  "cd \"$0\" && pdflatex -no-shell-escape -halt-on-error -interaction=nonstopmode \"$1\"",
                  src.string(), tex});
  EXPECT_EQ(compile.status, 0) << compile.out.substr(compile.out.size() > 3000 ? compile.out.size() - 3000 : 0);
  if (compile.status != 0) return {};
  const ProgramRun text =
      runProgram({"/usr/bin/pdftotext", (src / (fs::path(tex).stem().string() + ".pdf")).string(), "-"});
  EXPECT_EQ(text.status, 0);
  return text.out;
}

// The accuracy table of a selection report read back: its caption promises
// each figure's mean with its standard deviation over the folds, and the
// notes below it claim changes of the RMSE and compare them with that
// spread. Each partition of the run's cv.csv (`cv`, header first) is checked
// for its RMSE of the baseline and of the model (`key`: "gcf", "sdo", "sda")
// printed with its fold SD, and for the change between the two. The page
// wraps a cell ("2.384 ±" over "0.269", below the row's other cells): each
// figure is looked for in the table, between its caption and the heading
// that follows it.
inline void expectAccuracyTableShowsTheFolds(std::string read, const std::vector<std::vector<std::string>>& cv,
                                             const std::string& key) {
  std::replace(read.begin(), read.end(), '\n', ' ');
  ASSERT_FALSE(cv.empty());
  const auto column = [&](const std::string& name) {
    const auto at = std::find(cv[0].begin(), cv[0].end(), name);
    EXPECT_NE(at, cv[0].end()) << name;
    return static_cast<std::size_t>(at - cv[0].begin());
  };
  const auto printed = [](const char* format, double value) {
    char digits[64];
    std::snprintf(digits, sizeof digits, format, value);
    std::string text(digits);
    // The writers print a minus sign, not a hyphen.
    if (text.starts_with('-')) text.replace(0, 1, "\u2212");
    return text;
  };
  const std::size_t at = read.find("Cross-validated accuracy (mean");
  ASSERT_NE(at, std::string::npos) << read;
  const std::string table = read.substr(at, read.find("Interpretation", at) - at);
  for (std::size_t i = 1; i < cv.size(); ++i) {
    const double base = std::stod(cv[i].at(column("RMSE_base"))), model = std::stod(cv[i].at(column("RMSE_" + key)));
    const std::vector<std::string> shown = {
        printed("%.3f", base) + " \u00b1",  printed("%.3f", std::stod(cv[i].at(column("RMSE_base_sd")))),
        printed("%.3f", model) + " \u00b1", printed("%.3f", std::stod(cv[i].at(column("RMSE_" + key + "_sd")))),
        printed("%+.1f", (model / base - 1) * 100) + "%"};
    for (const std::string& figure : shown)
      EXPECT_NE(table.find(figure), std::string::npos) << cv[i][0] << ": " << figure << " in " << table;
  }
}

}  // namespace kestrow::host_testing
