// A project received from someone else whose run leads out of it through a
// link: in place of an output file (named absolutely or relatively), of the
// run's outputs/, of the run folder or of runs/, to an outside copy whose
// derived layer is another data set and whose tables hold other words. The
// host opens it, looks at the map and the tables, follows the run's result
// links, draws its charts, runs a tool and saves a copy; nothing it reads or
// writes is the outside copy's. Each case is a process of its own with fresh
// XDG folders and the real worker.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

// opgd's tutorial as it ships, for the self-check of a received tutorial
// project.
void writeHostTools(const fs::path& tools) {
  fs::copy(fs::path(KESTROW_SOURCE_DIR) / "tools/opgd/tutorial", tools / "opgd/tutorial", fs::copy_options::recursive);
}

namespace {

// 100 North Carolina counties: what the outside copy's derived layer holds.
const fs::path kCounties = KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg";
// The text of every table of the outside copy.
const std::string kTheirTable = "secretword,n\nhidden,1\n";

Reply open(const fs::path& bundle) { return send({{"op", "open_project"}, {"path", bundle.string()}}); }

Reply saveAs(const fs::path& bundle) { return send({{"op", "save_project_as"}, {"path", bundle.string()}}); }

// The project the sender made: opgd on meuse, saved with its derived layer
// on the map. Made once per case, as each case has a host and folders of its
// own; each of its places opens a copy of it.
struct Sent {
  fs::path bundle;
  std::string run;        // the run folder's name
  std::string derived;    // the derived layer's name on the map
  std::vector<std::string> tables;  // the run's table files, below outputs/
};

const Sent& sent() {
  static fs::path madeIn;
  static Sent made;
  if (madeIn == RunHost::shared().root) return made;
  madeIn = RunHost::shared().root;
  made = [] {
    Sent s;
    meuseOnMap();
    const Reply ran = opgdRun();
    s.bundle = testFolder("places") / "sent.kestrow";
    EXPECT_EQ(saveAs(s.bundle)["saved"], true);
    const nlohmann::json project = readJSON(s.bundle / "project.json");
    for (const nlohmann::json& layer : project["layers"]) {
      if (layer.contains("derived") && !layer["derived"].is_null()) s.derived = layer["name"];
    }
    for (const auto& e : fs::directory_iterator(s.bundle / "runs")) s.run = e.path().filename().string();
    for (const auto& e : fs::directory_iterator(s.bundle / "runs" / s.run / "outputs")) {
      if (e.path().extension() == ".csv") s.tables.push_back(e.path().filename().string());
    }
    std::sort(s.tables.begin(), s.tables.end());
    send({{"op", "new_project"}});
    return s;
  }();
  return made;
}

// A copy of the sent project, and beside it the outside copy the links lead
// to: the same run, whose derived layer is the counties and whose tables
// hold other words.
struct Received {
  fs::path bundle;
  fs::path theirs;
  std::string name;                 // the run folder's name
  std::vector<std::string> tables;  // the run's table files, below outputs/
  fs::path run() const { return bundle / "runs" / name; }
  fs::path theirRun() const { return theirs / "runs" / name; }
};

Received receive(const std::string& name, const fs::path& from = sent().bundle) {
  Received r{testFolder("received") / (name + ".kestrow"), testFolder("outside") / (name + ".kestrow"), "", {}};
  fs::copy(from, r.bundle, fs::copy_options::recursive);
  fs::copy(from, r.theirs, fs::copy_options::recursive);
  for (const auto& e : fs::directory_iterator(r.bundle / "runs")) r.name = e.path().filename().string();
  for (const auto& e : fs::directory_iterator(r.run() / "outputs")) {
    if (e.path().extension() == ".csv") r.tables.push_back(e.path().filename().string());
  }
  std::sort(r.tables.begin(), r.tables.end());
  fs::copy_file(kCounties, r.theirRun() / "outputs" / "strata.gpkg", fs::copy_options::overwrite_existing);
  for (const std::string& table : r.tables) writeFile(r.theirRun() / "outputs" / table, kTheirTable);
  return r;
}

void replaceByLink(const fs::path& place, const fs::path& target) {
  fs::remove_all(place);
  fs::create_symlink(target, place);
}

struct Place {
  const char* what;
  std::function<void(const Received&)> link;
  bool runListed;     // the run itself is still the project's
  bool chartsInside;  // its chart files are still the project's
};

const std::vector<Place>& places() {
  static const std::vector<Place> all = {
      {"the output files, absolute",
       [](const Received& r) {
         replaceByLink(r.run() / "outputs/strata.gpkg", r.theirRun() / "outputs/strata.gpkg");
         for (const std::string& t : r.tables) replaceByLink(r.run() / "outputs" / t, r.theirRun() / "outputs" / t);
       },
       true, true},
      {"the output files, relative",
       [](const Received& r) {
         const fs::path up = fs::relative(r.theirRun() / "outputs", r.run() / "outputs");
         replaceByLink(r.run() / "outputs/strata.gpkg", up / "strata.gpkg");
         for (const std::string& t : r.tables) replaceByLink(r.run() / "outputs" / t, up / t);
       },
       true, true},
      {"outputs/", [](const Received& r) { replaceByLink(r.run() / "outputs", r.theirRun() / "outputs"); }, true, false},
      {"the run folder", [](const Received& r) { replaceByLink(r.run(), r.theirRun()); }, false, false},
      {"runs/", [](const Received& r) { replaceByLink(r.bundle / "runs", r.theirs / "runs"); }, false, false},
  };
  return all;
}

// The runs of the open project in the history, by folder.
std::vector<std::string> projectRuns(const Reply& state, const fs::path& bundle) {
  std::vector<std::string> out;
  for (const Reply& group : state["history"]) {
    for (const Reply& run : group["runs"]) {
      const std::string folder = run.value("folder", "");
      if (folder.starts_with(bundle.string() + "/")) out.push_back(folder);
    }
  }
  return out;
}

// The number of rows of each vector layer on the map, as its attribute table
// shows them.
std::vector<std::pair<std::string, int>> shownRows(const Reply& state) {
  std::vector<std::pair<std::string, int>> out;
  for (const Reply& layer : state["layers"]) {
    if (layer.value("raster", false)) continue;
    const Reply t = send({{"op", "layer_table"}, {"layer", layer.at("id")}});
    out.emplace_back(layer.value("name", ""), t.contains("table") ? t["table"].value("rowCount", -1) : -1);
  }
  return out;
}

// Every run of the session off the chart page, so that it draws only what
// the project opened next shows.
void hideEveryRun() {
  const Reply state = send({{"op", "state"}});
  for (const Reply& group : state["history"]) {
    for (const Reply& run : group["runs"]) send({{"op", "history_check"}, {"folder", run.at("folder")}, {"on", false}});
  }
}

const Reply* resultLink(const Reply& state, const std::string& part) {
  return find(nodes(state), [&](const Reply& n) {
    return n.value("style", "") == "link" && n.value("text", "").find(part) != std::string::npos;
  });
}

TEST(KestrowRunLinksHostTest, TheSentProjectOpensWholeAsItWasSaved) {
  const Received r = receive("untouched");
  const Reply s = open(r.bundle);
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  const auto rows = shownRows(s);
  ASSERT_EQ(rows.size(), 2u) << s["layers"].dump();
  for (const auto& [name, count] : rows) EXPECT_EQ(count, 155) << name;
  EXPECT_EQ(layerNames(s).at(0), sent().derived);
  ASSERT_EQ(projectRuns(s, r.bundle).size(), 1u);
  const Reply shown = send({{"op", "history_select"}, {"folder", r.run().string()}});
  const Reply* link = resultLink(shown, "Table: ");
  ASSERT_NE(link, nullptr) << nodes(shown).dump().substr(0, 2000);
  EXPECT_EQ(act(action(link))["page"], 2);
}

// Opening it: the derived layer is not loaded from the outside copy (the map
// names it among the layers that could not be loaded), the links are named,
// and a run reached through a link out is no run of the project.
TEST(KestrowRunLinksHostTest, OpeningReadsNothingOfTheOutsideCopy) {
  for (const Place& place : places()) {
    SCOPED_TRACE(place.what);
    const Received r = receive(std::string("open-") + std::to_string(&place - places().data()));
    place.link(r);
    const Reply s = open(r.bundle);
    EXPECT_EQ(s["projectLabel"], r.bundle.stem().string());
    const Reply now = send({{"op", "state"}});
    for (const auto& [name, count] : shownRows(now)) {
      EXPECT_EQ(count, 155) << name << " shows rows of the outside copy";
    }
    const std::vector<std::string> names = layerNames(s);
    EXPECT_EQ(std::count(names.begin(), names.end(), sent().derived), 0) << s["layers"].dump();
    const std::vector<Reply> shown = alerts(s);
    ASSERT_EQ(shown.size(), 2u) << s["effects"].dump();
    EXPECT_EQ(shown[0]["title"], wording("morvex.workspace.some_links_were_not_followed.2b6f0d"));
    EXPECT_EQ(shown[1]["title"], wording("kestrowbridge.appproject.a_layer_could_not_be_loaded.7a0e53"));
    EXPECT_NE(shown[1]["text"].get<std::string>().find(
                  wording("kestrowbridge.appproject.layer_and_what_is_said.5f3a0c", {{"layer", sent().derived}, {"what", ""}})),
              std::string::npos)
        << shown[1].dump();
    EXPECT_EQ(projectRuns(s, r.bundle).size(), place.runListed ? 1u : 0u) << s["history"].dump();
    EXPECT_EQ(s.dump().find("secretword"), std::string::npos);
  }
}

// The run's result links, its tables and its charts: a table behind a link
// out is neither shown nor handed to the host, a chart behind one not drawn.
TEST(KestrowRunLinksHostTest, TheRunsLinksTablesAndChartsShowNothingOfTheOutsideCopy) {
  for (const Place& place : places()) {
    SCOPED_TRACE(place.what);
    const Received r = receive(std::string("links-") + std::to_string(&place - places().data()));
    place.link(r);
    hideEveryRun();
    open(r.bundle);
    const Reply shown = send({{"op", "history_select"}, {"folder", r.run().string()}});
    if (const Reply* link = resultLink(shown, "Table: ")) {
      EXPECT_TRUE(place.runListed);
      const Reply s = act(action(link));
      EXPECT_NE(s["page"], 2);
      EXPECT_EQ(s.dump().find("secretword"), std::string::npos);
      EXPECT_EQ(s.dump().find(r.theirs.string()), std::string::npos) << "handed to the host";
    } else {
      EXPECT_FALSE(place.runListed) << nodes(shown).dump().substr(0, 2000);
    }
    const Reply page = send({{"op", "page"}, {"page", 3}});
    const Reply* list = withID(page["chart"]["bar"], "chart-list");
    const bool drawn = list && page["chart"].contains("svg") && selected(list).starts_with("opgd");
    EXPECT_EQ(drawn, place.chartsInside) << (list ? list->dump() : "");
    EXPECT_EQ(page.dump().find("secretword"), std::string::npos);
  }
}

// A tool run in it and a copy saved of it: nothing is written into the
// outside copy, and no byte of it reaches the saved copy.
TEST(KestrowRunLinksHostTest, ANewRunAndASavedCopyWriteNothingThroughALink) {
  for (const Place& place : places()) {
    SCOPED_TRACE(place.what);
    const std::string name = std::string("runs-") + std::to_string(&place - places().data());
    const Received r = receive(name);
    place.link(r);
    const auto before = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::recursive_directory_iterator(r.theirs)) names.push_back(e.path().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> theirs = before();
    open(r.bundle);
    const Reply ran = opgdRun();
    EXPECT_EQ(before(), theirs) << "written into the outside copy";
    const Reply* status = withID(nodes(ran), "status");
    ASSERT_NE(status, nullptr) << nodes(ran).dump().substr(0, 3000);
    const std::string refusal =
        wording("projectcore.project.the_runs_folder_of_is.d83f25", {{"name", r.bundle.filename().string()}});
    if (fs::is_symlink(r.bundle / "runs")) {
      EXPECT_EQ((*status)["text"], refusal);
      EXPECT_EQ(projectRuns(send({{"op", "state"}}), r.bundle).size(), 0u);
    } else {
      EXPECT_NE((*status)["text"], refusal);
      EXPECT_EQ(projectRuns(ran, r.bundle).size(), place.runListed ? 2u : 1u) << ran["history"].dump();
    }

    const fs::path copy = testFolder("saved") / (name + ".kestrow");
    EXPECT_EQ(saveAs(copy)["saved"], true);
    const std::string counties = readText(kCounties);
    for (const auto& e : fs::recursive_directory_iterator(copy)) {
      if (!e.is_regular_file()) continue;
      const std::string bytes = readText(e.path());
      EXPECT_NE(bytes, counties) << e.path();
      EXPECT_EQ(bytes.find("secretword"), std::string::npos) << e.path();
    }
  }
}

// opgd's tutorial run to its end on its example and saved: a received
// tutorial project, whose self-check runs when it opens. Its run folder has
// the name of the sent project's run when both ran in one second; the
// tutorial's own is looked up.
const fs::path& tutorialProject() {
  return madeForThisCasesHost([] {
    Reply s = send({{"op", "tutorial"}, {"tool", "opgd"}});
    s = act(action(withID(nodes(s), "load-example")));
    for (int guard = 0; guard < 10; ++guard) {
      if (withID(nodes(s), "run")) s = runFrom(s);
      const Reply* next = withID(nodes(s), "next");
      if (!next) break;
      s = act(action(next));
    }
    const fs::path saved = testFolder("places") / "tutorial.kestrow";
    EXPECT_EQ(saveAs(saved)["saved"], true);
    send({{"op", "new_project"}});
    return saved;
  });
}

std::string selfCheck(const Reply& state) {
  const Reply* check = withID(nodes(state), "self-check");
  return check ? check->value("style", "") + ": " + check->value("text", "") : std::string("none");
}

// The self-check of the reopened tutorial compares the run's own tables: a
// table padded to 1 GiB with NUL bytes is refused at once by its line, as
// the table import refuses it, and never counted as rows.
TEST(KestrowRunLinksHostTest, TheSelfCheckRefusesANulPaddedTableAtOnce) {
  const fs::path bundle = tutorialProject();
  const Reply green = open(bundle);
  ASSERT_EQ(selfCheck(green).rfind("green: ", 0), 0u) << selfCheck(green);
  send({{"op", "new_project"}});
  const fs::path runs = bundle / "runs";
  fs::path best;
  for (const auto& e : fs::directory_iterator(runs)) best = e.path() / "outputs" / "best.csv";
  const std::string text = readText(best);
  const auto lines = std::count(text.begin(), text.end(), '\n');
  fs::resize_file(best, std::uintmax_t{1} << 30);
  const Reply s = open(bundle);
  const std::string check = selfCheck(s);
  EXPECT_NE(check.find(wording("datakit.sourcetext.line_of_holds_a_nul.0b9f3d",
                               {{"file", "best.csv"}, {"line", std::to_string(lines + 1)}})),
            std::string::npos)
      << check;
  fs::resize_file(best, text.size());
}

// The self-check of a received tutorial project whose run leads out through
// a link compares nothing of the outside copy's tables.
TEST(KestrowRunLinksHostTest, TheSelfCheckComparesNothingOfTheOutsideCopy) {
  for (const Place& place : places()) {
    SCOPED_TRACE(place.what);
    const Received r = receive(std::string("check-") + std::to_string(&place - places().data()), tutorialProject());
    place.link(r);
    const std::string check = selfCheck(open(r.bundle));
    EXPECT_EQ(check.rfind("green: ", 0), std::string::npos) << check;
    EXPECT_EQ(check.find("rows 1 vs"), std::string::npos) << check;
    EXPECT_EQ(check.find("secretword"), std::string::npos) << check;
  }
}

// A named pipe among the run's outputs is no link: Save As leaves it out and
// names it for what it is, apart from the links.
TEST(KestrowRunLinksHostTest, ANamedPipeAmongTheOutputsIsNamedApartFromTheLinks) {
  const Received r = receive("piped");
  ASSERT_EQ(::mkfifo((r.run() / "outputs" / "pipe.csv").c_str(), 0600), 0);
  replaceByLink(r.run() / "outputs" / "best.csv", r.theirRun() / "outputs" / "best.csv");
  open(r.bundle);
  const Reply saved = saveAs(testFolder("saved") / "piped.kestrow");
  EXPECT_EQ(saved["saved"], true);
  const std::vector<Reply> shown = alerts(saved);
  ASSERT_EQ(shown.size(), 2u) << saved["effects"].dump();
  const std::string run = "runs/" + r.name + "/outputs/";
  EXPECT_EQ(shown[0]["title"], wording("morvex.workspace.some_links_were_not_followed.2b6f0d"));
  EXPECT_EQ(shown[0]["text"], wording("morvex.workspace.these_entries_are_links_that.4c7e19", {{"names", run + "best.csv"}}));
  EXPECT_EQ(shown[1]["title"], wording("morvex.workspace.some_entries_were_not_copied.6e20b4"));
  EXPECT_EQ(shown[1]["text"], wording("morvex.workspace.these_entries_are_neither_files.d51c7a", {{"names", run + "pipe.csv"}}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(testFolder("saved") / "piped.kestrow" / run / "pipe.csv")));
}

}  // namespace
}  // namespace kestrow::host_testing
