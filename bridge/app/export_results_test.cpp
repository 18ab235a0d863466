// The results export in this process: which runs feed a report, the section
// they give, the figures drawn from run folders made by the project store,
// the report's input facts and the PDF block description.
#include "app/export_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "app/app.h"
#include "app/bridge.h"
#include "app/testing_app.h"
#include "app/testing_nodes.h"
#include "app/tool_panel.h"
#include "data/csv_import.h"
#include "project/testing_project.h"
#include "toolkit/paths.h"
#include "property.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using project::OutputRecord;
using project::RunRecord;
using project::testing::TempFolder;
using report::ReportRun;
using toolkit::Json;
using toolkit::L;
using toolkit::Language;
using toolkit::OutputType;
using toolkit::ToolManifest;
using Status = RunRecord::Status;

// Exercises ExportResults on run folders written under a temporary home, from choosing the runs of
// a report to describing its PDF blocks. Most tests follow the same path: write records through
// the project bundle, expire the workspace's run list, pass a shown outcome to runs, then judge
// the result with status. Jobs and section lines live in static members (pending, earlier, shown),
// so the fixture resets them around each test. The last test repeats the choice of runs on random
// histories and compares it with the tool panel's step bar.
constexpr const char* kChart =
    R"({"schema":"kestrow.chart/1","kind":"histogram","title":{"en":"Zinc: all"},)"
    R"("size":{"width":120,"height":90},"data":{"columns":[{"name":"zinc","numbers":)"
    R"([113,150,198,210,250,320,406,553,640,832,1022,1839]}]},"series":[{"x":"zinc"}]})";

// A method of two steps, kit.one and kit.two, whose manifest plans no figures of its own. The
// title "Two" matters: the note about a missing step is expected to end with it.
ToolManifest kit() {
  // Holds the tail of a tool object, closing brace included, so it has to come last when a step is
  // put together below.
  const std::string member = R"("engine":{"kind":"morvexcore","entry":"__sleep"},"params":[]})";
  return ToolManifest::decode(R"({"schema":"kestrow.tool/1","id":"kit","name":"kit","title":{"en":"Kit"},)"
                              R"("engine":{"kind":"morvexcore","entry":"__sleep"},"tools":[)"
                              R"({"id":"kit.one","name":"one","title":{"en":"One"},)" +
                              member + "," + R"({"id":"kit.two","name":"two","title":{"en":"Two"},)" + member + "]}");
}

// Every record gets the same start time, the clock's epoch. The order of runs therefore comes from
// the folder time given to writeRun, not from the record.
RunRecord record(const std::string& tool, Status status, std::vector<OutputRecord> outputs = {}) {
  return RunRecord({tool, ""}, {}, std::chrono::system_clock::time_point(), 0, status, {}, {}, std::move(outputs));
}

// Members are destroyed in reverse order, so the App goes before the mutex it was built on, and
// the temporary home goes last. Keep app below lock and home_.
class ExportResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useTestHome(home_.path());
    // The jobs and lines are static and would otherwise carry over from a test that ran earlier in
    // this process.
    ExportResults::resetForTesting();
    app = std::make_unique<App>(lock, [](bool) {});
  }
  void TearDown() override {
    // The App is destroyed first, so nothing it does on the way out can leave state behind after
    // the reset.
    app.reset();
    ExportResults::resetForTesting();
  }

  // A run written into `bundle` by the project store, `seconds` after a
  // fixed time so the run names sort by it.
  fs::path writeRun(const project::ProjectBundle& bundle, RunRecord r, int seconds) {
    const auto at = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000 + seconds));
    const fs::path folder = bundle.makeRunFolder(r.tool.id, at);
    bundle.writeRun(r, folder);
    return folder;
  }
  // Reads the record back from disk through the open project, so it suits runs of that project. A
  // test about another project's run builds its Outcome from that project's bundle instead.
  Runner::Outcome outcome(const fs::path& folder) {
    return Runner::Outcome{folder, app->workspace.bundle().readRun(folder), std::nullopt, {}, {}};
  }
  // Buttons described through this UI register in the fixture's actions, which is what lets a test
  // fire them by the id found in a node.
  UI ui() { return UI{actions}; }

  TempFolder home_;
  std::mutex lock;
  UIActions actions;
  std::unique_ptr<App> app;
};

// Feeds status directly with runs listed newest first. The cases show that the newest run of a
// step decides, and a success below a newer failure or cancellation does not stand in for it.
TEST_F(ExportResultsTest, EachStepTakesItsNewestRunOnly) {
  const ToolManifest solo = ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"solo","name":"solo","title":{"en":"Solo"},)"
      R"("engine":{"kind":"morvexcore","entry":"__sleep"},"params":[]})");
  struct Case {
    std::string name;
    ToolManifest method;
    std::vector<std::pair<std::string, Status>> newestFirst;
    std::vector<std::string> runs;
    std::vector<std::string> missing;
  };
  const std::vector<Case> cases = {
      {"a tool without steps is its own method", solo, {{"solo", Status::ok}}, {"solo"}, {}},
      {"an older success under a newer failure", kit(),
       {{"kit.two", Status::failed}, {"kit.two", Status::ok}, {"kit.one", Status::ok}}, {"kit.one"}, {"kit.two"}},
      {"a cancelled newest run", kit(), {{"kit.one", Status::cancelled}}, {}, {"kit.one", "kit.two"}},
      {"an older failure under a newer success", kit(),
       {{"kit.two", Status::ok}, {"kit.one", Status::ok}, {"kit.one", Status::failed}}, {"kit.one", "kit.two"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<ReportRun> runs;
    // The folders do not exist: status works from the records alone, so no project is needed here.
    for (const auto& [tool, status] : c.newestFirst) runs.emplace_back("/r/" + tool, record(tool, status));
    const ExportResults::Status s = ExportResults::status(c.method, runs);
    std::vector<std::string> got, missing;
    for (const auto& [tool, run] : s.runs) {
      got.push_back(tool);
      EXPECT_EQ(run.record.status, Status::ok) << c.name;
    }
    // Missing tools are expected in the order of the method's steps. With kit this looks
    // alphabetical, but the gdflow cases further on list zones before detect.
    for (const ToolManifest& m : s.missing) missing.push_back(m.id);
    EXPECT_EQ(got, c.runs) << c.name;
    EXPECT_EQ(missing, c.missing) << c.name;
  }
  EXPECT_EQ(ExportResults::method("opgd")->id, "opgd");
  // Leading dots and a further part after the id still lead to the method, while a longer word
  // that merely starts with the id, as below, finds none.
  EXPECT_EQ(ExportResults::method("..opgd.x")->id, "opgd");
  EXPECT_EQ(ExportResults::method("opgdx"), std::nullopt);
}

// The section looks only for its method's tools and stops once each has its
// newest run: the report it offers is the one the whole history gives.
TEST_F(ExportResultsTest, TheMethodsToolsAreFoundWithoutWalkingTheWholeHistory) {
  struct Case {
    std::string name;
    // Oldest first; the run at `shown` is the one whose results show.
    std::vector<std::pair<std::string, Status>> oldestFirst;
    // An index into oldestFirst, and so into the folders written from it.
    std::size_t shown;
    // Per tool of the report, the index of its run; the missing tools.
    std::map<std::string, std::size_t> runs;
    std::vector<std::string> missing;
    // Where the method's runs differ from the whole history's: a failure
    // changes nothing the step bar marks, so its older success stays.
    std::optional<std::map<std::string, std::size_t>> methodRuns = std::nullopt;
  };
  // In the second case kit.two succeeded as run 0 and failed as run 1, with run 3 of kit.one
  // shown. The whole history sees the failure first and reports kit.two missing; the search by the
  // method's tools keeps run 0. This is the one case that fills methodRuns.
  const std::vector<Case> cases = {
      {"the other step long before many runs of the shown one",
       {{"kit.two", Status::ok}, {"kit.one", Status::ok}, {"kit.one", Status::ok}, {"kit.one", Status::ok},
        {"kit.one", Status::ok}},
       4, {{"kit.one", 4}, {"kit.two", 0}}, {}},
      {"a newer failure of the other step hides its older success",
       {{"kit.two", Status::ok}, {"kit.two", Status::failed}, {"kit.one", Status::ok}, {"kit.one", Status::ok}},
       3, {{"kit.one", 3}}, {"kit.two"}, std::map<std::string, std::size_t>{{"kit.one", 3}, {"kit.two", 0}}},
      {"an older run shown, with newer runs of both steps",
       {{"kit.one", Status::ok}, {"kit.two", Status::ok}, {"kit.one", Status::ok}, {"kit.two", Status::ok}},
       0, {{"kit.one", 0}, {"kit.two", 3}}, {}},
      {"runs of a tool of no step are passed over",
       {{"kit.two", Status::ok}, {"other", Status::ok}, {"other", Status::failed}, {"kit.one", Status::ok},
        {"other", Status::ok}},
       3, {{"kit.one", 3}, {"kit.two", 0}}, {}},
      {"a step that never ran", {{"kit.one", Status::ok}, {"kit.one", Status::ok}}, 1, {{"kit.one", 1}}, {"kit.two"}},
  };
  const ToolManifest method = kit();
  for (const Case& c : cases) {
    // A new untitled project per case keeps the runs of the case before out of this history.
    app->workspace.startUntitled();
    std::vector<fs::path> folders;
    for (std::size_t i = 0; i < c.oldestFirst.size(); ++i) {
      const auto& [tool, status] = c.oldestFirst[i];
      // The index serves as the number of seconds, so the folders sort in the order of the list.
      folders.push_back(writeRun(app->workspace.bundle(), record(tool, status), static_cast<int>(i)));
    }
    // The runs were written through the bundle and not through the workspace, so its run list is
    // expired before anything reads it.
    app->workspace.expireRuns();
    const Runner::Outcome shown = outcome(folders[c.shown]);
    // A null pointer asks for the whole history and &method for the method's tools. The cast is
    // needed because a braced list of nullptr and a pointer has no single type to deduce.
    for (const ToolManifest* of : {static_cast<const ToolManifest*>(nullptr), &method}) {
      const ExportResults::Status s = ExportResults::status(method, ExportResults::runs(shown, app->workspace, of));
      std::map<std::string, std::size_t> got;
      for (const auto& [tool, run] : s.runs) {
        // Turns a folder back into its index. A folder that was not written by this case gives
        // folders.size(), which no case expects, so the comparison fails.
        const auto at = std::find(folders.begin(), folders.end(), run.folder);
        got.emplace(tool, static_cast<std::size_t>(at - folders.begin()));
      }
      std::vector<std::string> missing;
      for (const ToolManifest& m : s.missing) missing.push_back(m.id);
      const std::string how = of ? " (the method's tools)" : " (the whole history)";
      // When the two searches are meant to differ, the one by tools must also leave nothing
      // missing; the other cases expect the same answer from both.
      if (of && c.methodRuns) {
        EXPECT_EQ(got, *c.methodRuns) << c.name << how;
        EXPECT_EQ(missing, std::vector<std::string>{}) << c.name << how;
        continue;
      }
      EXPECT_EQ(got, c.runs) << c.name << how;
      EXPECT_EQ(missing, c.missing) << c.name << how;
    }
  }
}

// Histories of the three steps of a chain, and the run whose results show:
// the steps a report of it leaves still to run. Among them the property's
// shrunk cases.
TEST_F(ExportResultsTest, AReportLeavesOutRunsNotMadeOnItsOtherRuns) {
  // The flow has three steps in a chain, zones, detect and vars, where a later step reads the
  // newest success of the steps before it.
  const ToolManifest method = ToolManifest::load(fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/gdflow/tool.json");
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, Status>> oldestFirst;
    std::size_t shown;
    std::vector<std::string> missing;
  };
  // Take zones, detect, zones as runs 0, 1, 2. With run 1 shown, the report pairs it with run 0,
  // which it was made on, and lacks vars. With run 2 shown, detect is missing too, since run 1 was
  // made on run 0. In the first case even the shown detect counts as missing, for it had no zones
  // to be made on.
  const std::vector<Case> cases = {
      {"a later step that never had an earlier run to be made on", {{"gdflow.detect", Status::ok}}, 0,
       {"gdflow.zones", "gdflow.detect", "gdflow.vars"}},
      {"a step whose earlier step ran again since, reported with the run it was made on",
       {{"gdflow.zones", Status::ok}, {"gdflow.detect", Status::ok}, {"gdflow.zones", Status::ok}}, 1,
       {"gdflow.vars"}},
      {"the newest first step, whose later step ran on an older one",
       {{"gdflow.zones", Status::ok}, {"gdflow.detect", Status::ok}, {"gdflow.zones", Status::ok}}, 2,
       {"gdflow.detect", "gdflow.vars"}},
      {"an older first step, the later ones made on a newer one",
       {{"gdflow.zones", Status::ok}, {"gdflow.zones", Status::ok}, {"gdflow.detect", Status::ok},
        {"gdflow.vars", Status::ok}},
       0, {"gdflow.detect", "gdflow.vars"}},
      {"the newest of each, made on one another",
       {{"gdflow.zones", Status::ok}, {"gdflow.zones", Status::ok}, {"gdflow.detect", Status::ok},
        {"gdflow.vars", Status::ok}},
       3, {}},
      {"an older last step made on the same runs", 
       {{"gdflow.zones", Status::ok}, {"gdflow.detect", Status::ok}, {"gdflow.vars", Status::ok},
        {"gdflow.vars", Status::ok}},
       2, {}},
      {"a failure since of an earlier step leaves the runs the shown one was made on",
       {{"gdflow.zones", Status::ok}, {"gdflow.detect", Status::ok}, {"gdflow.vars", Status::ok},
        {"gdflow.zones", Status::failed}},
       2, {}},
      {"a later step's failure since on the same runs leaves its success the bar marks done",
       {{"gdflow.zones", Status::ok}, {"gdflow.detect", Status::ok}, {"gdflow.vars", Status::ok},
        {"gdflow.vars", Status::failed}},
       1, {}},
      {"a later step's failure on the same runs, then its success on others",
       {{"gdflow.zones", Status::ok}, {"gdflow.detect", Status::ok}, {"gdflow.vars", Status::ok},
        {"gdflow.vars", Status::failed}, {"gdflow.zones", Status::ok}, {"gdflow.vars", Status::ok}},
       0, {}},
      {"an older last step made on the shown run, a newer one on another",
       {{"gdflow.zones", Status::ok}, {"gdflow.detect", Status::ok}, {"gdflow.vars", Status::ok},
        {"gdflow.detect", Status::ok}, {"gdflow.vars", Status::ok}},
       1, {}},
  };
  for (const Case& c : cases) {
    app->workspace.startUntitled();
    std::vector<fs::path> folders;
    for (std::size_t i = 0; i < c.oldestFirst.size(); ++i)
      folders.push_back(
          writeRun(app->workspace.bundle(), record(c.oldestFirst[i].first, c.oldestFirst[i].second), static_cast<int>(i)));
    app->workspace.expireRuns();
    // The outcome is read after the whole history is on disk, so an older run is judged with the
    // later ones already present.
    const ExportResults::Status s =
        ExportResults::status(method, ExportResults::runs(outcome(folders[c.shown]), app->workspace, &method));
    std::vector<std::string> missing;
    for (const ToolManifest& m : s.missing) missing.push_back(m.id);
    EXPECT_EQ(missing, c.missing) << c.name;
  }
}

TEST_F(ExportResultsTest, AMissingStepDisablesTheButtonsAndHidesAnEarlierSave) {
  const project::ProjectBundle& bundle = app->workspace.bundle();
  const fs::path one = writeRun(bundle, record("kit.one", Status::ok), 0);
  const fs::path older = writeRun(bundle, record("kit.two", Status::ok), 1);
  writeRun(bundle, record("kit.two", Status::failed), 2);
  const Runner::Outcome shown = outcome(one);
  // Called without a method, runs gives the shown run first and then the newest run of each other
  // tool. The failed kit.two is therefore taken and its older success is not.
  const std::vector<ReportRun> runs = ExportResults::runs(shown, app->workspace);
  ASSERT_EQ(runs.size(), 2u) << "the shown run and the newest of the other tool";
  EXPECT_EQ(runs[1].record.status, Status::failed);
  const ExportResults::Status s = ExportResults::status(kit(), runs);
  // The section is keyed by the run's standardized folder, and the line is stored under that key
  // and passed to section with it.
  const std::string key = toolkit::standardizedFile(one).string();
  // Planted by hand to stand for an earlier save. It must stay out of sight while a step is
  // missing and come back once the report is complete.
  ExportResults::shown[key] = {toolkit::LocalizedText::same("Saved."), "/tmp/earlier.docx"};

  const std::vector<Node> nodes = ExportResults::section(s, key, *app, ui());
  const std::string note = L("morvex.exportresults.a_report_covers_all_the.0e891c").text() + "Two";
  // Heading, button row and note: the planted line and its open button would have made more.
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]["text"], L("morvex.exportresults.export_results.44156c").text());
  ASSERT_EQ(nodes[1]["items"].size(), 4u);
  // The first three items are the ones checked as disabled, and their tip repeats the note, so the
  // reason can be read on the button as well as under it.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(nodes[1]["items"][i]["enabled"], false);
    EXPECT_EQ(nodes[1]["items"][i]["tip"], note);
  }
  EXPECT_EQ(nodes[1]["items"][0]["name"], "Kestrow-report-KIT.docx");
  EXPECT_EQ(nodes[2]["k"], "label");
  EXPECT_EQ(nodes[2]["style"], "note");
  EXPECT_EQ(nodes[2]["text"], note);

  // Complete, the same entry shows its line and the open button.
  const ExportResults::Status complete =
      ExportResults::status(kit(), {runs[0], ReportRun(older, app->workspace.bundle().readRun(older))});
  const std::vector<Node> saved = ExportResults::section(complete, key, *app, ui());
  // Heading, buttons, saved line and the row with the open button. The note is gone, because
  // nothing is missing.
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[2]["text"], "Saved.");
  EXPECT_EQ(saved[3]["spacing"], 8.0);
  EXPECT_EQ(saved[3]["items"][0]["text"], L("morvex.exportresults.open.767885").text());
  // A line without saved path has no open button.
  ExportResults::shown[key] = {toolkit::LocalizedText::same("Writing."), std::nullopt};
  EXPECT_EQ(ExportResults::section(complete, key, *app, ui()).size(), 3u);
}

TEST_F(ExportResultsTest, OnlyAChosenPathStartsAJob) {
  const fs::path one = writeRun(app->workspace.bundle(), record("kit.one", Status::ok), 0);
  const fs::path two = writeRun(app->workspace.bundle(), record("kit.two", Status::ok), 1);
  const ExportResults::Status s = ExportResults::status(kit(), ExportResults::runs(outcome(two), app->workspace));
  ASSERT_TRUE(s.missing.empty());
  const std::vector<Node> nodes = ExportResults::section(s, "A", *app, ui());
  // The node carries the id of the action and not the callback; firing that id with a value plays
  // the host's answer to the button.
  const std::string docx = nodes[1]["items"][0]["action"];
  // An empty string, a number and a null value are all answers without a path. None may start a
  // job, leave a line or queue an effect, which the checks after the loop confirm.
  for (const toolkit::JSONValue& answer : {toolkit::JSONValue(""), toolkit::JSONValue(5.0), toolkit::JSONValue()}) {
    actions.fire(docx, answer);
    EXPECT_FALSE(ExportResults::pending) << answer.jsonText();
  }
  EXPECT_TRUE(ExportResults::shown.empty());
  EXPECT_TRUE(app->effects.empty());
  actions.fire(docx, toolkit::JSONValue((home_.path() / "r.docx").string()));
  ASSERT_TRUE(ExportResults::pending);
  // The job keeps the key of the section it was started from, so that its result can be written to
  // that section's line.
  EXPECT_EQ(ExportResults::pending->section, "A");
  EXPECT_EQ(ExportResults::pending->job.status.runs.size(), 2u);
  ASSERT_EQ(app->effects.size(), 1u);
  // The kit's runs hold no charts, so the host gets an empty list. The effect is still sent, with
  // the job's number, because the report is written when the host answers.
  EXPECT_EQ(app->effects[0]["reportFigures"]["figures"], Json::array());
  EXPECT_EQ(app->effects[0]["reportFigures"]["job"], ExportResults::pending->number);
  EXPECT_EQ(ExportResults::shown["A"].message.text(), L("morvex.exportresults.writing_the_report.2acf06").text());
  // The host's answers write project files: refused while a tool computes.
  EXPECT_FALSE(Bridge::servedWhileComputing("report_finish"));
  EXPECT_FALSE(Bridge::servedWhileComputing("report_pdf_failed"));
  static_cast<void>(one);
}

// A report saved in a Chinese session said "已保存。" still after
// set_language en: the line kept the text of the language it was made in.
// Every line of the section is kept as its wording, the one being written
// as the saved one.
TEST_F(ExportResultsTest, AReportsLineReadsInTheLanguageInForce) {
  writeRun(app->workspace.bundle(), record("kit.one", Status::ok), 0);
  const fs::path two = writeRun(app->workspace.bundle(), record("kit.two", Status::ok), 1);
  const ExportResults::Status s = ExportResults::status(kit(), ExportResults::runs(outcome(two), app->workspace));
  // Set before start, so the line is made in a Chinese session and then read in an English one.
  Language::setCurrent(Language::zhHans());
  ExportResults::start(report::ReportFormat::docx, (home_.path() / "saved.docx").string(), s, "Z", *app);
  const std::string zh = ExportResults::shown["Z"].message.text();
  // English is restored before the ASSERT, which leaves the test at once on failure and would
  // otherwise leave Chinese set for the tests after it.
  Language::setCurrent(Language::en());
  ASSERT_EQ(zh, L("morvex.exportresults.writing_the_report.2acf06")(Language::zhHans()));
  EXPECT_EQ(ExportResults::shown["Z"].message.text(), L("morvex.exportresults.writing_the_report.2acf06")(Language::en()));
  // Stored as the localized wording L returns, not as its text(). A plain string would stay in one
  // language and fail the two readings below.
  ExportResults::shown["Z"] = {L("morvex.exportresults.saved.a85029"), "/tmp/saved.docx"};
  Language::setCurrent(Language::zhHans());
  EXPECT_EQ(ExportResults::shown["Z"].message.text(), "\u5df2\u4fdd\u5b58\u3002");
  Language::setCurrent(Language::en());
  EXPECT_EQ(ExportResults::shown["Z"].message.text(), "Saved.");
}

TEST_F(ExportResultsTest, ReplacedJobsWaitForTheirAnswersUpToALimit) {
  writeRun(app->workspace.bundle(), record("kit.one", Status::ok), 0);
  const fs::path two = writeRun(app->workspace.bundle(), record("kit.two", Status::ok), 1);
  const ExportResults::Status s = ExportResults::status(kit(), ExportResults::runs(outcome(two), app->workspace));
  // One job pending, kEarlierJobs waiting and one too many, so that job 0 has to give way. Jobs 3
  // and 4 are used below as waiting ones, which needs kEarlierJobs to be at least 4.
  const std::size_t jobs = ExportResults::kEarlierJobs + 2;
  std::vector<std::int64_t> numbers;
  for (std::size_t i = 0; i < jobs; ++i) {
    // Each start has a section of its own, since a second start from the same section would
    // replace the first instead of letting it wait.
    ExportResults::start(report::ReportFormat::docx, (home_.path() / ("r" + std::to_string(i) + ".docx")).string(), s,
                         "S" + std::to_string(i), *app);
    numbers.push_back(ExportResults::pending->number);
  }
  // The oldest gave its place up and says so; the others still write.
  EXPECT_EQ(ExportResults::earlier.size(), ExportResults::kEarlierJobs);
  EXPECT_EQ(ExportResults::shown["S0"].message.text(), L("morvex.exportresults.a_newer_report_took_the_place.0076d2").text());
  const std::string writing = L("morvex.exportresults.writing_the_report.2acf06").text();
  for (std::size_t i = 1; i < jobs; ++i) EXPECT_EQ(ExportResults::shown["S" + std::to_string(i)].message.text(), writing) << i;
  // The dropped job is no longer known, so its late answer writes nothing and its line keeps
  // saying why.
  EXPECT_FALSE(ExportResults::finish(Json::object(), *app, numbers[0]));
  EXPECT_EQ(ExportResults::shown["S0"].message.text(), L("morvex.exportresults.a_newer_report_took_the_place.0076d2").text());
  // An earlier job's answer leaves the pending one pending; no number answers the pending one.
  ExportResults::finish(Json::object(), *app, numbers[3]);
  // The line is checked only for having changed, so this holds whether the report was written or
  // failed.
  EXPECT_NE(ExportResults::shown["S3"].message.text(), writing);
  EXPECT_EQ(ExportResults::shown["S" + std::to_string(jobs - 1)].message.text(), writing);
  ASSERT_TRUE(ExportResults::pending);
  // Without a number the answer goes to the pending job and not to one that waits.
  ExportResults::finish(Json::object(), *app);
  EXPECT_FALSE(ExportResults::pending);
  EXPECT_NE(ExportResults::shown["S" + std::to_string(jobs - 1)].message.text(), writing);
  // A new start from a section drops that section's waiting job.
  ExportResults::start(report::ReportFormat::docx, (home_.path() / "again.docx").string(), s, "S4", *app);
  EXPECT_FALSE(ExportResults::earlier.contains(numbers[4]));
  // Of the waiting jobs, number 3 was answered and number 4 dropped by the new start. The pending
  // place was empty at that point, so nothing moved into the waiting list.
  EXPECT_EQ(ExportResults::earlier.size(), ExportResults::kEarlierJobs - 2);
}

TEST_F(ExportResultsTest, AReplacedReportOfTheSameRunIsNamedToTheUser) {
  writeRun(app->workspace.bundle(), record("kit.one", Status::ok), 0);
  const fs::path two = writeRun(app->workspace.bundle(), record("kit.two", Status::ok), 1);
  const ExportResults::Status s = ExportResults::status(kit(), ExportResults::runs(outcome(two), app->workspace));
  // Returns the alerts queued since the last call and clears the effects, so a step is compared
  // with its own alerts and not with those of earlier steps.
  const auto alerts = [this] {
    std::vector<Json> out;
    for (const Json& e : app->effects)
      if (e.contains("alert")) out.push_back(e["alert"]);
    app->effects.clear();
    return out;
  };
  const std::string docx = (home_.path() / "first.docx").string();
  const std::string zip = (home_.path() / "first-LaTeX.zip").string();
  // Spelled out instead of looked up, so the test also fixes the wording and the file name the
  // user is shown.
  const Json told{{"title", "A report was not written"},
                  {"text", "first.docx was not written: another report of this run was saved before it was finished "
                           "and took its place. Save it again to write it."},
                  {"info", true}};
  struct Step {
    std::string what;
    report::ReportFormat format;
    std::string path;
    std::string section;
    std::vector<Json> alerts;
  };
  // Saving to the same path again loses no file, so nothing is said. Another path in section A
  // gives up first.docx, which the alert names. A start from section B takes nothing from A: the
  // zip's job moves to the waiting list, where the start after the loop finds it.
  const std::vector<Step> steps = {
      {"the first report", report::ReportFormat::docx, docx, "A", {}},
      {"the same file again, nothing lost", report::ReportFormat::docx, docx, "A", {}},
      {"another file of the same run", report::ReportFormat::latex, zip, "A", {told}},
      {"another run's report waits for its answer", report::ReportFormat::docx, docx, "B", {}},
  };
  for (const Step& step : steps) {
    ExportResults::start(step.format, step.path, s, step.section, *app);
    EXPECT_EQ(alerts(), step.alerts) << step.what;
  }
  // The job of section A that replaced the waiting one gives way to a new
  // start there: the LaTeX zip is named, in the interface language.
  Language::setCurrent(Language::zhHans());
  ExportResults::start(report::ReportFormat::docx, docx, s, "A", *app);
  // English is back before the alert is read, yet the Chinese text is expected: an alert is put
  // into words when it is queued, unlike a section's line.
  Language::setCurrent(Language::en());
  EXPECT_EQ(alerts(), (std::vector<Json>{Json{{"title", "有报告未写出"},
                                              {"text", "first-LaTeX.zip 未写出：在它完成之前，又保存了此运行的另一份报告并取而代之。"
                                                       "请再次保存以写出它。"},
                                              {"info", true}}}));
}

TEST_F(ExportResultsTest, ARunOfAnEarlierProjectIsReportedWithThatProjectsRuns) {
  const fs::path earlier = home_.path() / "Earlier.kestrow";
  const project::ProjectBundle e = project::ProjectBundle::create(earlier, project::Project("Earlier", std::chrono::system_clock::now()));
  const fs::path one = writeRun(e, record("kit.one", Status::ok), 0);
  const fs::path two = writeRun(e, record("kit.two", Status::ok), 1);
  // The earlier project is opened and then left for a new one, so its runs are no longer those of
  // the open project when they are reported.
  app->workspace.open(earlier, false);
  app->workspace.startUntitled();
  // Newer than both runs of the earlier project, and failed. Had it been paired with the old
  // kit.one, kit.two would be missing from the report.
  const fs::path newer = writeRun(app->workspace.bundle(), record("kit.two", Status::failed), 5);
  const fs::path current = writeRun(app->workspace.bundle(), record("kit.one", Status::ok), 6);

  // Read through the earlier bundle, since outcome() would look in the open project.
  const Runner::Outcome old{one, e.readRun(one), std::nullopt, {}, {}};
  const std::vector<ReportRun> runs = ExportResults::runs(old, app->workspace);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].folder, two);
  const ExportResults::Status s = ExportResults::status(kit(), runs);
  EXPECT_TRUE(s.missing.empty());
  // The job takes the bundle that owns the runs, because stored paths of inputs are resolved
  // against it when the report is built.
  EXPECT_EQ(ExportResults::prepare(s, *app).bundle.url(), toolkit::standardizedFile(earlier));

  // The open project's run pairs with the open project's runs.
  const std::vector<ReportRun> now = ExportResults::runs(outcome(current), app->workspace);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[1].folder, newer);
  EXPECT_EQ(ExportResults::prepare(ExportResults::status(kit(), now), *app).bundle, app->workspace.bundle());
}

TEST_F(ExportResultsTest, TheLaterOfTwoLayersWithOneSourceGivesTheFacts) {
  const fs::path file = home_.path() / "meuse.csv";
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/meuse.csv", file);
  // The same file is added twice with different reference systems, which makes the two layers tell
  // apart by their coordinates alone.
  for (const char* crs : {"EPSG:28992", "EPSG:4326"}) {
    app->document.add(data::CSVImport::load(file, "x", "y", data::CRS::fromUserInput(crs), std::nullopt), false);
  }
  // A status without runs is enough: the known facts come from the document's layers.
  const ExportResults::Job job = ExportResults::prepare(ExportResults::status(kit(), {}), *app);
  // Two layers with one file and no sublayer share a key, so a single entry is left and one
  // layer's facts have to win.
  ASSERT_EQ(job.known.size(), 1u);
  // The key ends in a null character with no sublayer after it, as the facts callback builds it.
  // It is made with the count constructor, because the literal "\0" would append nothing.
  EXPECT_EQ(job.known.begin()->first, file.string() + std::string(1, '\0'));
  // Later in the document's order, whichever was added last.
  const auto& layers = app->document.layers();
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_NE(*layers.front()->crs(), *layers.back()->crs());
  EXPECT_EQ(job.known.begin()->second.coordinates, report::InputFacts::describe(*layers.back()->crs()));
  EXPECT_EQ(job.known.begin()->second.rows, 155);
}

TEST_F(ExportResultsTest, CommonTitlesSplitAtTheFirstColon) {
  using Titles = std::vector<std::optional<std::string>>;
  using Common = std::optional<std::pair<std::string, std::vector<std::string>>>;
  // In the second case " Head\t:A: x" splits at its first colon: the head is trimmed to "Head" and
  // the rest keeps its own colon as "A: x". The third shows that a line break survives the
  // trimming. The failing cases are another head, no colon, no title and an empty list.
  const std::vector<std::pair<Titles, Common>> cases = {
      {{"Head: A", "Head: B"}, Common({"Head", {"A", "B"}})},
      {{" Head\t:A: x", "Head :  B "}, Common({"Head", {"A: x", "B"}})},
      {{"Head: A\n", "Head: B"}, Common({"Head", {"A\n", "B"}})},
      {{"Head: A", "Other: B"}, std::nullopt},
      {{"Head: A", "Head B"}, std::nullopt},
      {{"Head: A", std::nullopt}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [titles, common] : cases) EXPECT_EQ(ExportResults::commonTitle(titles), common);
}

TEST_F(ExportResultsTest, SvgMillimetresBecomePixelsAt300Dpi) {
  struct Case {
    std::string svg;
    double width, height;
  };
  // In the second case stroke-width comes first and a rect has a width too, yet 10 is found: the
  // name must follow a space, and the first match counts. The value 1.2.3 matches the pattern but
  // is no number, and a lone dot is none either, so both give 0.
  const std::vector<Case> cases = {
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="160mm" height="100mm">)", 160, 100},
      {R"(<svg stroke-width="3mm" height="2.5mm" width="10mm"><rect width="1mm"/>)", 10, 2.5},
      {R"(<svg width="160px" height="1.2.3mm">)", 0, 0},
      {R"(<svg width="160" height=".mm">)", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExportResults::svgSizeMM(c.svg), std::make_pair(c.width, c.height)) << c.svg;
  }
  // 160 mm = 1889.76 px, 100 mm = 1181.10 px.
  EXPECT_EQ(ExportResults::pixels(160), 1890);
  EXPECT_EQ(ExportResults::pixels(100), 1181);
  // 0.05 mm is 0.59 pixels and rounds up to 1, the smallest size allowed. 0.04 mm is 0.47, rounds
  // to 0 and is refused.
  EXPECT_EQ(ExportResults::pixels(0.05), 1);
  EXPECT_EQ(ExportResults::pixels(0), std::nullopt);
  EXPECT_EQ(ExportResults::pixels(0.04), std::nullopt);
  EXPECT_EQ(ExportResults::pixels(1e30), std::nullopt);
  // 2147483645.67 px fits an int; 2147483651.57 px does not.
  EXPECT_EQ(ExportResults::pixels(181820282.0), 2147483646);
  EXPECT_EQ(ExportResults::pixels(181820282.5), std::nullopt);
}

TEST_F(ExportResultsTest, FiguresFollowThePlanOverTheRunsChartFiles) {
  const project::ProjectBundle& bundle = app->workspace.bundle();
  // The path is kept apart from the id, since some cases need a file that is absent or a path that
  // leads out of the folder.
  auto chart = [](const std::string& id, const std::string& path) {
    return OutputRecord(id, OutputType::chart, path, std::nullopt);
  };
  // Page 2 of the selected maps is recorded before page 1 on purpose, to show that these pages
  // follow the record and are not sorted.
  const fs::path folder = writeRun(bundle,
                                   record("lisp", Status::ok,
                                          {chart("pairmaps", "outputs/pairmaps.json"), chart("qmaps", "outputs/qmaps.json"),
                                           chart("selectedmaps_2", "outputs/s2.json"), chart("selectedmaps_1", "outputs/s1.json"),
                                           OutputRecord("selectedmaps_table", OutputType::table, "outputs/t.csv", std::nullopt),
                                           chart("gone", "outputs/gone.json"), chart("away", "../outside.json"),
                                           OutputRecord("nopath", OutputType::chart, std::nullopt, std::nullopt)}),
                                   0);
  // No file is written for "gone", which makes its loading fail.
  for (const char* name : {"pairmaps", "qmaps", "s2", "s1"}) project::testing::writeBytes(folder / "outputs" / (std::string(name) + ".json"), kChart);
  // This file exists, so the failure expected for "away" comes from the rule on stored paths and
  // not from a missing file.
  project::testing::writeBytes(folder / ".." / "outside.json", kChart);
  // Put together by hand: the tool with the charts is no step of kit, and collect looks only at
  // the runs and the plan it is given.
  ExportResults::Status s{kit(), {}, {}};
  s.runs.emplace("lisp", ReportRun(folder, bundle.readRun(folder)));
  const ExportResults::Job job{s, bundle, std::nullopt, {}};

  struct Case {
    std::string name;
    std::vector<report::PlannedFigure> plan;
    std::vector<std::string> requests;
    std::map<std::string, std::string> placeholders;
  };
  // Taken in English whatever the interface speaks, because the reason is printed in the report.
  const std::string escaped = L("projectcore.project.the_stored_path_leaves_its.91b0e5", {{"path", "../outside.json"}})(Language::en());
  // The first two cases differ in order alone. Quantile maps are skipped when pair maps of the
  // same tool are already drawn, and kept when they come first. The last case shows that an output
  // which was never made, has no path or belongs to no run leaves no trace, not even a
  // placeholder.
  const std::vector<Case> cases = {
      {"pair maps first leave the quantile maps out", {{"lisp", "pairmaps"}, {"lisp", "qmaps"}}, {"lisp/pairmaps"}, {}},
      {"quantile maps first keep both", {{"lisp", "qmaps"}, {"lisp", "pairmaps"}}, {"lisp/qmaps", "lisp/pairmaps"}, {}},
      // The table of that name is no chart: it becomes no page.
      {"map pages in record order", {{"lisp", "selectedmaps"}}, {"lisp/selectedmaps_2", "lisp/selectedmaps_1"}, {}},
      {"a missing chart file", {{"lisp", "gone"}}, {}, {{"lisp/gone", "the chart could not be read."}}},
      {"a stored path out of the run folder", {{"lisp", "away"}}, {}, {{"lisp/away", escaped}}},
      {"no chart, no path, no run", {{"lisp", "nothing"}, {"lisp", "nopath"}, {"other", "pairmaps"}}, {}, {}},
  };
  for (const Case& c : cases) {
    const ExportResults::Collected got = ExportResults::collect(job, c.plan);
    std::vector<std::string> keys;
    for (const Json& r : got.requests) {
      keys.push_back(r["key"]);
      // The size is worked out again from the SVG in the request, so the pixels sent to the host
      // are tied to the drawing sent with them.
      const auto [w, h] = ExportResults::svgSizeMM(r["svg"].get<std::string>());
      EXPECT_EQ(r["width"], *ExportResults::pixels(w));
      EXPECT_EQ(r["height"], *ExportResults::pixels(h));
      EXPECT_TRUE(got.figures.contains(r["key"]));
    }
    std::map<std::string, std::string> reasons;
    for (const auto& [key, image] : got.placeholders) reasons[key] = image.unavailable.value_or("");
    EXPECT_EQ(keys, c.requests) << c.name;
    EXPECT_EQ(reasons, c.placeholders) << c.name;
    // Figures must match the requests in number, so nothing that ended as a placeholder is also
    // kept as a figure awaiting an image.
    EXPECT_EQ(got.figures.size(), c.requests.size()) << c.name;
  }
}

TEST_F(ExportResultsTest, InstancesOfOneOutputFormAGridInInstanceOrder) {
  const project::ProjectBundle& bundle = app->workspace.bundle();
  auto titled = [](const std::string& title) {
    std::string chart = kChart;
    // Replaces the nine characters of "Zinc: all"; a change to the title in kChart has to be
    // followed here.
    chart.replace(chart.find("Zinc: all"), 9, title);
    return chart;
  };
  struct Case {
    std::string name;
    std::vector<std::string> titles;  // of breakplot_3, _1, _2 in record order
    std::string gridTitle;
    std::vector<std::string> panels;
  };
  // The titles belong to instances 3, 1 and 2, and the panels come out as 1, 2, 3. In the second
  // case "Head A" has no colon, so no head is shared: the panels keep their full titles and the
  // grid takes the one declared for the output.
  const std::vector<Case> cases = {
      {"a shared head", {"Head: C", "Head: A", "Head:B"}, "Head", {"A", "B", "C"}},
      {"a title without a colon", {"Head: C", "Head A", "Head: B"}, "Optimal intervals", {"Head A", "Head: B", "Head: C"}},
  };
  int second = 0;
  for (const Case& c : cases) {
    const std::vector<std::string> ids = {"breakplot_3", "breakplot_1", "breakplot_2"};
    std::vector<OutputRecord> outputs;
    for (const std::string& id : ids) outputs.emplace_back(id, OutputType::chart, "outputs/" + id + ".json", std::nullopt);
    // The counter gives the two runs different times and so folders of their own.
    const fs::path folder = writeRun(bundle, record("opgd", Status::ok, outputs), ++second);
    for (std::size_t i = 0; i < ids.size(); ++i) project::testing::writeBytes(folder / "outputs" / (ids[i] + ".json"), titled(c.titles[i]));
    // "breakplot" is no recorded id. It is resolved through the manifest of opgd, which is why the
    // run is recorded under that tool and not under kit.
    const auto figure = ExportResults::figure(ReportRun(folder, bundle.readRun(folder)), "breakplot", std::nullopt);
    ASSERT_TRUE(figure) << c.name;
    EXPECT_EQ(figure->panels, c.panels) << c.name;
    ASSERT_EQ(figure->specs.size(), 3u);
    // Looks for the title as the whole content of an element, so a panel title that merely begins
    // with the same word does not pass.
    EXPECT_NE(figure->svg.find(">" + c.gridTitle + "<"), std::string::npos) << c.name;
    // An exact id is drawn alone.
    const auto one = ExportResults::figure(ReportRun(folder, bundle.readRun(folder)), "breakplot_1", std::nullopt);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->specs.size(), 1u);
    // Panels are listed for a grid, or for a chart that has panels of its own; this one has
    // neither.
    EXPECT_TRUE(one->panels.empty());
  }
}

TEST_F(ExportResultsTest, InputFactsNameATutorialsDataInEnglish) {
  const fs::path file = home_.path() / "meuse.csv";
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/meuse.csv", file);
  // The data file has an id and two titles. Only the titles are matched against an input's name,
  // and the English one is the answer.
  const project::Tutorial tutorial = project::Tutorial::decode(
      R"({"schema":"kestrow.tutorial/1","tool":"kit","title":{"en":"Zinc","zh":"锌"},"estimatedSeconds":1,)"
      R"("guide":{"en":"g.md","zh":"g.md"},"data":[{"id":"meuse","path":"data/meuse.csv",)"
      R"("title":{"en":"Meuse river","zh":"默兹河"}}],"runs":[{"tool":"kit.one","params":{}}],)"
      R"("steps":[{"text":{"en":"Go."}}],"expected":[],"tolerance":{"relative":1e-6}})");
  ExportResults::Job job{ExportResults::status(kit(), {}), app->workspace.bundle(), std::nullopt, {}};
  // This file is never written, so its facts can come from job.known alone.
  const fs::path known = home_.path() / "known.csv";
  job.known[known.string() + std::string(1, '\0')] = report::InputFacts(std::string("dropped"), 7);
  // A named map, because the sources keep a reference to it and a temporary would be gone after
  // the call.
  const std::map<std::string, report::ReportImage> images;
  const report::ReportSources sources = ExportResults::sources(job, images, tutorial);
  const toolkit::CSVPoints csv{"x", "y", "EPSG:28992"};

  const report::InputFacts chinese = sources.facts(project::InputRecord("layer", "默兹河", file.string(), std::nullopt, csv, {}));
  EXPECT_EQ(chinese.name, "Meuse river");
  EXPECT_EQ(chinese.rows, 155);
  // The file was loaded for the first input and its facts are kept, but the name is worked out per
  // input, so the calls on this one file can differ in name.
  EXPECT_EQ(sources.facts(project::InputRecord("layer", "Meuse river", file.string(), std::nullopt, csv, {})).name,
            "Meuse river");
  EXPECT_EQ(sources.facts(project::InputRecord("layer", "meuse", file.string(), std::nullopt, csv, {})).name,
            std::nullopt);
  // The map's facts come first, their name replaced; an unreadable input
  // still gives facts.
  const report::InputFacts fromMap = sources.facts(project::InputRecord("layer", std::nullopt, known.string(), std::nullopt, std::nullopt, {}));
  // 7 is the count planted in the job, which shows that the map's facts were used instead of a
  // load.
  EXPECT_EQ(fromMap.rows, 7);
  // The planted name "dropped" is gone: the input has no name of its own, and the name is replaced
  // even when there is nothing to put in its place.
  EXPECT_EQ(fromMap.name, std::nullopt);
  const report::InputFacts none =
      sources.facts(project::InputRecord("layer", "默兹河", "/vsicurl/http://example.com/x.csv", std::nullopt, std::nullopt, {}));
  EXPECT_EQ(none.rows, std::nullopt);
  // The name depends on the tutorial and not on the file, so it is there even though the layer
  // gave no facts.
  EXPECT_EQ(none.name, "Meuse river");
}

TEST_F(ExportResultsTest, TheBlockDescriptionMapsEveryBlock) {
  report::Report r;
  r.title = "T";
  r.subtitle = "S";
  r.info = {{"Data", "meuse"}};
  r.method = {"m"};
  r.steps = {"s"};
  r.references = {"ref"};
  // One block of each kind, in the order the checks below index them. The figure is 1000 by 500
  // pixels: its width becomes 16 cm and its height 16 * 500 / 1000 = 8 cm.
  r.results = {report::Report::Heading{"h"},
               report::Report::Bullet{"b"},
               report::Report::Note{"n"},
               report::Report::NoFigure{"gone"},
               report::Report::Table{"cap", {"Variable", "q"}, {{"dist", "0.5"}}},
               report::Report::Figure{"fig", report::makePng("\x89PNG"), 1000, 500}};
  const Json d = ExportResults::json(r);
  // json describes the report alone; finish adds the path when the host is to lay out a PDF.
  EXPECT_FALSE(d.contains("path"));
  EXPECT_EQ(d["info"], Json::parse(R"([["Data","meuse"]])"));
  EXPECT_EQ(d["headings"].size(), 5u);
  const Json& b = d["results"];
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(b[0], (Json{{"kind", "heading"}, {"text", "h"}}));
  EXPECT_EQ(b[1], (Json{{"kind", "bullet"}, {"text", "b"}}));
  EXPECT_EQ(b[2], (Json{{"kind", "note"}, {"text", "n"}}));
  EXPECT_EQ(b[3], (Json{{"kind", "note"}, {"text", "gone"}}));
  EXPECT_EQ(b[4]["kind"], "table");
  // Only the sum is fixed, 16 cm as for the figure's width, so the split between the two columns
  // may change with their contents.
  EXPECT_DOUBLE_EQ(b[4]["widths"][0].get<double>() + b[4]["widths"][1].get<double>(), 16.0);
  // python3 -c "import base64; print(base64.b64encode(b'\x89PNG'))"
  EXPECT_EQ(b[5], (Json{{"kind", "figure"}, {"caption", "fig"}, {"png", "iVBORw=="}, {"widthCm", 16.0}, {"heightCm", 8.0}}));
}

// A run chosen from the history shows the runs it was made on and those made
// on it, which a report of it covers: a step its bar marks done is one the
// report keeps; a step with no run made on the shown ones it marks stale and
// the report leaves out (among them the report runs' property's shrunk case).
TEST_F(ExportResultsTest, ARunChosenFromTheHistoryIsReportedAsItsStepBarMarksIt) {
  const ToolManifest method = ToolManifest::load(fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/gdflow/tool.json");
  struct Case {
    const char* why;
    std::vector<std::string> oldestFirst;
    std::size_t shown;
    // One mark per step of the flow, in its order: "done" for a run the report covers, "stale" for
    // a step whose runs were made on others, "none" for one that has not run.
    std::vector<std::string> marks;
  };
  // In the last three cases the runs are 0 zones, 1 detect, 2 vars, 3 zones, 4 detect. Showing 1
  // or 2 gives the set 0, 1, 2, made on one another. Showing 4 gives 3 and 4, and the variables,
  // made on detection 1, are stale.
  const std::vector<Case> cases{
      {"the zones shown had a detection made on it, though the zones ran again since",
       {"gdflow.zones", "gdflow.detect", "gdflow.zones"}, 0, {"done", "done", "none"}},
      {"the newest zones, which no detection was made on", {"gdflow.zones", "gdflow.detect", "gdflow.zones"}, 2,
       {"done", "stale", "none"}},
      {"the old variables were made on the old detection", {"gdflow.zones", "gdflow.detect", "gdflow.vars", "gdflow.zones",
                                                           "gdflow.detect"}, 2, {"done", "done", "done"}},
      {"the old detection, and the variables made on it", {"gdflow.zones", "gdflow.detect", "gdflow.vars", "gdflow.zones",
                                                           "gdflow.detect"}, 1, {"done", "done", "done"}},
      {"the newest detection", {"gdflow.zones", "gdflow.detect", "gdflow.vars", "gdflow.zones", "gdflow.detect"}, 4,
       {"done", "done", "stale"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Home, mutex and App are made anew per case, so a history starts empty and the panel is tied
    // to this App's runner. The App is declared last and so destroyed before the other two.
    TempFolder home;
    testing::useTestHome(home.path());
    ExportResults::resetForTesting();
    std::mutex own;
    App runs(own, [](bool) {});
    std::vector<fs::path> folders;
    for (const std::string& tool : c.oldestFirst)
      folders.push_back(writeRun(runs.workspace.bundle(), record(tool, Status::ok), static_cast<int>(folders.size())));
    runs.workspace.expireRuns();
    const std::shared_ptr<ToolPanel> panel = ToolPanel::makeFlow(method, runs.runner, {});
    ASSERT_NE(panel, nullptr);
    const Runner::Outcome shown{folders[c.shown], runs.workspace.bundle().readRun(folders[c.shown]), std::nullopt, {}, {}};
    panel->show(shown, std::nullopt);
    // Building the page registers actions in the fixture's list, so those of the case before are
    // cleared first.
    actions.removeAll();
    std::vector<std::string> marks;
    for (const Node& bar : testing::all(panel->describe(ui()), [](const Node& n) { return n.value("k", "") == "stepbar"; }))
      for (const Node& item : bar["items"]) marks.push_back(item["mark"]);
    EXPECT_EQ(marks, c.marks);
    const ExportResults::Status s = ExportResults::status(method, ExportResults::runs(shown, runs.workspace, &method));
    // Compares step by step in both directions: a done step must be in the report, and a stale or
    // missing one must not.
    for (std::size_t k = 0; k < marks.size() && k < method.flow->size(); ++k)
      EXPECT_EQ(s.runs.contains(*(*method.flow)[k].run), marks[k] == "done") << k;
  }
}

// Steps run, run again and failing, the project saved under other names and
// opened again, and a report asked from any successful run, old or new, as
// its results showed it then: every run a report covers was made on the
// report's runs of the steps it needs (the newest success of each before
// it). Runs chosen from the history one after another, in any order: the
// report of the run shown keeps a step exactly where the step bar the user
// reads beside it marks that step done, a failed or cancelled run among
// them or chosen changing neither, and a run made on runs made on one
// another shows them all done.
KESTROW_PROPERTY(ExportResultsProperty, AReportsRunsWereMadeOnOneAnotherAsTheStepBarSays, 40,
                 (const std::vector<std::uint8_t>& actions, const std::vector<std::uint8_t>& picks)) {
  TempFolder home;
  testing::useTestHome(home.path());
  ExportResults::resetForTesting();
  std::mutex lock;
  App app(lock, [](bool) {});
  const ToolManifest method = ToolManifest::load(fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/gdflow/tool.json");
  const std::vector<std::string> tools{"gdflow.zones", "gdflow.detect", "gdflow.vars"};
  // The runs oldest first: the tool's index, success, and the folder its
  // results were shown from when it ended.
  struct Ran {
    std::size_t tool;
    bool ok;
    // Kept as it was when the run ended. Saving the project under another name may change the
    // parent folder later, which is why runs are matched by folder name below.
    fs::path shownFrom;
  };
  std::vector<Ran> ran;
  int saves = 0;
  for (const std::uint8_t a : actions) {
    // The low three bits choose the action: 0 to 4 a successful run, 5 one that fails or is
    // cancelled, 6 a save under a new name, 7 opening the last save. For 13 the kind is 5 and 13 /
    // 8 = 1 is odd, so gdflow.vars (5 % 3 = 2) is cancelled.
    const int kind = a % 8;
    if (kind < 6) {
      const auto at = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000 + static_cast<int>(ran.size())));
      const Status ended = kind < 5 ? Status::ok : (a / 8) % 2 ? Status::cancelled : Status::failed;
      const RunRecord r = record(tools[static_cast<std::size_t>(kind % 3)], ended);
      // The bundle is asked for anew, since a save or an opening between two runs may have changed
      // the open project.
      const fs::path folder = app.workspace.bundle().makeRunFolder(r.tool.id, at);
      app.workspace.bundle().writeRun(r, folder);
      ran.push_back({static_cast<std::size_t>(kind % 3), r.status == Status::ok, folder});
    } else if (kind == 6) {
      app.workspace.save(home.path() / ("Saved" + std::to_string(++saves) + ".kestrow"));
    } else if (saves > 0) {
      app.workspace.open(home.path() / ("Saved" + std::to_string(saves) + ".kestrow"), false);
    }
    app.workspace.expireRuns();
  }
  RC_TAG(ran.size(), saves);
  // The steps a tool needs are those before it in the chain.
  const auto newestOkBefore = [&](std::size_t tool, std::size_t at) -> std::optional<std::size_t> {
    // The decrement sits in the condition, so an unsigned index runs from at - 1 down to 0 and
    // stops without wrapping round.
    for (std::size_t i = at; i-- > 0;)
      if (ran[i].tool == tool && ran[i].ok) return i;
    return std::nullopt;
  };
  const auto indexOf = [&](const fs::path& folder) {
    for (std::size_t i = 0; i < ran.size(); ++i)
      if (ran[i].shownFrom.filename() == folder.filename()) return i;
    // A folder that is not among the runs gives the size of the list, which the caller asserts
    // against.
    return ran.size();
  };
  const std::shared_ptr<ToolPanel> panel = ToolPanel::makeFlow(method, app.runner, {});
  RC_ASSERT(panel != nullptr);
  for (std::size_t shown = 0; shown < ran.size(); ++shown) {
    if (!ran[shown].ok) continue;
    // Uses the folder the results were first shown from, even if the project was saved elsewhere
    // since, as a page left open would.
    const Runner::Outcome outcome{ran[shown].shownFrom, record(tools[ran[shown].tool], Status::ok), std::nullopt, {}, {}};
    const ExportResults::Status s = ExportResults::status(method, ExportResults::runs(outcome, app.workspace, &method));
    // Keyed by position in the chain and not by tool id, so that "the steps before it" is a plain
    // comparison of numbers.
    std::map<std::size_t, std::size_t> covered;
    for (const auto& [tool, run] : s.runs) {
      const std::size_t i = indexOf(run.folder);
      RC_ASSERT(i < ran.size());
      covered.emplace(ran[i].tool, i);
    }
    for (const auto& [tool, i] : covered) {
      for (std::size_t p = 0; p < tool; ++p) {
        // Newer than every success of a step it needs, and made on the one
        // the report holds (a failure since leaves that step out).
        RC_ASSERT(newestOkBefore(p, i).has_value());
        // The earlier step must be the very run this one read. For zones 0, detect 1, zones 2, a
        // report holding 1 and 2 together fails here, since the newest zones before 1 is 0.
        if (covered.contains(p)) RC_ASSERT(newestOkBefore(p, i) == std::optional<std::size_t>(covered.at(p)));
      }
    }
  }
  // Chosen from the history as the user does: the panel shows the run, and
  // its bar is read from the page it builds.
  if (std::none_of(ran.begin(), ran.end(), [](const Ran& r) { return r.ok; })) return;
  // Taken once, since choosing runs writes none. The entry pointers below point into this list, so
  // it must live as long as the loop.
  const Workspace::RunList listed = app.workspace.runs();
  UIActions uiActions;
  const auto barOf = [&] {
    uiActions.removeAll();
    const std::vector<Node> page = panel->describe(UI{uiActions});
    std::vector<std::string> marks;
    for (const Node& bar : testing::all(page, [](const Node& n) { return n.value("k", "") == "stepbar"; }))
      for (const Node& item : bar["items"]) marks.push_back(item["mark"]);
    return marks;
  };
  // The last success shown: a failed or cancelled run chosen after it
  // leaves the bar and the report as they were.
  std::optional<std::size_t> lastShown;
  std::vector<std::string> lastMarks;
  for (const std::uint8_t pick : picks) {
    // The list is not empty here: the test returned above if no run succeeded, which covers a
    // history without runs, so the remainder has a divisor.
    const std::size_t chosen = pick % ran.size();
    const Workspace::RunEntry* entry = nullptr;
    // Matched by folder name, for the project may have been saved to another place since the run.
    for (std::size_t i = 0; i < listed.size(); ++i)
      if (listed[i].folder.filename() == ran[chosen].shownFrom.filename()) entry = &listed[i];
    RC_ASSERT(entry != nullptr);
    panel->show(app.runner.recorded(entry->folder, entry->record, false), std::nullopt);
    if (!ran[chosen].ok) {
      RC_TAG(chosen, "not a success");
      // Before a first success has been shown there is no earlier bar to compare with, so only
      // later failures are checked.
      if (lastShown) RC_ASSERT(barOf() == lastMarks);
      continue;
    }
    const std::size_t shown = chosen;
    lastShown = shown;
    const Runner::Outcome outcome{ran[shown].shownFrom, record(tools[ran[shown].tool], Status::ok), std::nullopt, {}, {}};
    const std::vector<std::string> marks = barOf();
    lastMarks = marks;
    RC_ASSERT(marks.size() == method.flow->size());
    // The runs the shown one read, each made on the others it read.
    bool madeOnOneAnother = true;
    // Works out from the model whether the runs read by the shown one fit together. It stops at
    // the first step that has no run to read.
    for (std::size_t p = 0; p < ran[shown].tool && madeOnOneAnother; ++p) {
      const std::optional<std::size_t> read = newestOkBefore(p, shown);
      madeOnOneAnother = read.has_value();
      // Take zones 0, detect 1, zones 2, vars 3. Run 3 read zones 2 and detect 1, but detect 1
      // read zones 0, so the set does not fit and the bar is not required to show it done.
      for (std::size_t q = 0; q < p && madeOnOneAnother; ++q)
        madeOnOneAnother = newestOkBefore(q, *read) == newestOkBefore(q, shown);
    }
    if (madeOnOneAnother) {
      // Covers the steps up to the shown one. Later steps may be done, stale or not yet run, and
      // the comparison with the report below judges those.
      for (std::size_t k = 0; k <= ran[shown].tool; ++k) {
        RC_TAG(shown, k, marks[k]);
        RC_ASSERT(marks[k] == "done");
      }
    }
    const ExportResults::Status s = ExportResults::status(method, ExportResults::runs(outcome, app.workspace, &method));
    for (std::size_t k = 0; k < marks.size(); ++k) {
      const std::optional<std::string>& tool = (*method.flow)[k].run;
      // A step of the flow that runs no tool has nothing in the report to compare with.
      if (!tool) continue;
      RC_TAG(shown, k, marks[k]);
      // An equality, so it fails both when the report keeps a step the bar does not mark done and
      // when it drops one that the bar does.
      RC_ASSERT(s.runs.contains(*tool) == (marks[k] == "done"));
    }
  }
}

}  // namespace
}  // namespace kestrow::app
