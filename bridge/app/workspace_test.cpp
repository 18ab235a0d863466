#include "app/workspace.h"
#include "data/layer_style.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include "app/testing_app.h"
#include "property.h"
#include "project/project_error.h"
#include "project/project_paths.h"
#include "project/testing_project.h"
#include "toolkit/notification_center.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using project::Project;
using project::ProjectBundle;
using project::ProjectError;
using project::RunRecord;
using project::testing::readBytes;
using project::testing::TempFolder;
using project::testing::writeBytes;

// Every case gets its own private and settings folders.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useCheckoutCatalogue();
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
  }
  fs::path root() const { return home_.path() / "cache/kestrow/Kestrow"; }
  fs::path path(const std::string& name) const { return home_.path() / name; }

  TempFolder home_;
};

void setAge(const fs::path& p, std::chrono::seconds age) {
  const auto when = std::chrono::system_clock::now() - age;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ns / 1000000000;
  times[0].tv_nsec = times[1].tv_nsec = ns % 1000000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

fs::file_time_type dayAgo() { return fs::file_time_type::clock::now() - std::chrono::seconds(86400); }

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::shared_ptr<data::Layer> pointLayer(const std::string& name, const fs::path& source,
                                       std::optional<data::CRS> crs = std::nullopt) {
  auto content = std::make_shared<data::VectorData>(data::GeometryKind::point, std::vector<data::Field>{},
                                                    std::vector<data::Feature>{},
                                                    std::vector<std::vector<std::string>>{},
                                                    std::vector<std::optional<std::vector<double>>>{});
  return data::Layer::make(name, source, std::nullopt, "CSV", std::move(crs), content, data::Rect{});
}

RunRecord record(RunRecord::Status status, std::vector<project::InputRecord> inputs = {}) {
  return RunRecord(RunRecord::Tool("opgd", "1"),
                   RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "opgd", std::nullopt),
                   project::Timestamp::floor(std::chrono::system_clock::now()), 1.5, status, {}, std::move(inputs),
                   {});
}

// A run of the open bundle, `seconds` after a fixed start so that names sort.
fs::path addRun(Workspace& w, int seconds, RunRecord::Status status, std::vector<project::InputRecord> inputs = {}) {
  const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000 + seconds));
  const fs::path folder = w.bundle().makeRunFolder("opgd", date);
  w.writeRun(record(status, std::move(inputs)), folder);
  return folder;
}

// Every entry below `folder`: kind and bytes or link target.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), folder).string();
    if (it->is_symlink()) {
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "dir";
    } else {
      out[rel] = "file:" + readBytes(it->path());
    }
  }
  return out;
}

std::vector<std::string> temporaryLeftovers(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().find(".saving-") != std::string::npos) out.push_back(e.path().string());
  }
  return out;
}

// A bundle whose session is gone goes at any age unless it holds a run or
// layers; a held lock keeps any bundle; a lock file alone goes once old.
TEST_F(WorkspaceTest, CleanupDeletesUnlockedUntitledEntriesThatHoldNoWork) {
  data::MapDocument document;
  Workspace live(document);  // makes the root and a live bundle of its own
  const fs::path r = root();
  struct Case {
    std::string name;
    std::chrono::seconds age;
    std::string work;  // "", "run", "layers", "unreadable"
    bool survives;
  };
  const std::vector<Case> cases = {
      {"Untitled-aaaaaaaa.kestrow", std::chrono::hours(25), "", false},
      {"Untitled-bbbbbbbb.kestrow", std::chrono::seconds(5), "", false},
      {"Other-cccccccc.kestrow", std::chrono::hours(25), "", true},
      {"Untitled-run00000.kestrow", std::chrono::hours(25), "run", true},
      {"Untitled-run00001.kestrow", std::chrono::seconds(5), "run", true},
      {"Untitled-layers00.kestrow", std::chrono::hours(25), "layers", true},
      {"Untitled-damaged0.kestrow", std::chrono::hours(25), "unreadable", true},
      // What a session writes before any save: a data tool's output, a
      // layout, a run stopped before its record; a fresh bundle holds none.
      {"Untitled-dataout0.kestrow", std::chrono::hours(25), "data", true},
      {"Untitled-layout00.kestrow", std::chrono::seconds(5), "layout", true},
      {"Untitled-stopped0.kestrow", std::chrono::hours(25), "stopped", true},
      {"Untitled-fresh000.kestrow", std::chrono::hours(25), "fresh", false},
  };
  for (const auto& c : cases) {
    fs::create_directories(r / c.name / "runs");
    if (c.work == "run") {
      fs::create_directories(r / c.name / "runs/opgd_1");
      writeBytes(r / c.name / "runs/opgd_1/run.json", "{}");
    }
    if (c.work == "layers") {
      ProjectBundle::create(r / c.name, Project("Untitled", std::chrono::system_clock::now()));
      writeBytes(r / c.name / "project.json",
                 R"({"schema":"kestrow.project/1","name":"Untitled","created":"2026-01-02T03:04:05Z",)"
                 R"("modified":"2026-01-02T03:04:05Z","layers":[{"id":"l1","name":"nc","source":{"path":"/x/nc.gpkg"},)"
                 R"("visible":true,"opacity":1}]})");
      ASSERT_EQ(ProjectBundle(r / c.name).load().layers.size(), 1u);
    }
    if (c.work == "unreadable") writeBytes(r / c.name / "project.json", "{not json");
    if (c.work == "fresh" || c.work == "data" || c.work == "layout" || c.work == "stopped")
      ProjectBundle::create(r / c.name, Project("Untitled", std::chrono::system_clock::now()));
    if (c.work == "data") {
      fs::create_directories(r / c.name / "data");
      writeBytes(r / c.name / "data/nc_clip.gpkg", "SQLite format 3");
    }
    if (c.work == "layout") writeBytes(r / c.name / "layouts/page-1.json", "{}");
    if (c.work == "stopped") {
      fs::create_directories(r / c.name / "runs/opgd_2");
      writeBytes(r / c.name / "runs/opgd_2/log.txt", "started");
    }
    setAge(r / c.name, c.age);
  }
  fs::create_directory_symlink(r / "nowhere", r / "Untitled-dangling.kestrow");
  writeBytes(r / "Untitled-orphan.kestrow.lock", "");
  setAge(r / "Untitled-orphan.kestrow.lock", std::chrono::hours(25));
  writeBytes(r / "Untitled-young.kestrow.lock", "");

  // Another open file description holds this bundle's lock: the bundle is live.
  const fs::path held = r / "Untitled-dddddddd.kestrow";
  fs::create_directories(held);
  setAge(held, std::chrono::hours(25));
  const int fd = ::open((held.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  setAge(live.bundle().url(), std::chrono::hours(25));

  Workspace::removeOldUntitled(r, dayAgo());
  for (const auto& c : cases) EXPECT_EQ(present(r / c.name), c.survives) << c.name;
  std::vector<std::string> left;
  for (const auto& l : Workspace::leftUntitled(r)) left.push_back(l.folder.filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"Untitled-damaged0.kestrow", "Untitled-dataout0.kestrow",
                                            "Untitled-layers00.kestrow", "Untitled-layout00.kestrow",
                                            "Untitled-run00000.kestrow", "Untitled-run00001.kestrow",
                                            "Untitled-stopped0.kestrow"}))
      << "neither the live bundles nor what holds no work";
  EXPECT_FALSE(present(r / "Untitled-dangling.kestrow"));
  EXPECT_FALSE(present(r / "Untitled-orphan.kestrow.lock"));
  EXPECT_TRUE(present(r / "Untitled-young.kestrow.lock"));
  EXPECT_FALSE(present(r / "Untitled-aaaaaaaa.kestrow.lock"));
  EXPECT_TRUE(present(held));
  EXPECT_TRUE(present(live.bundle().url())) << "this process's own bundle is locked";

  ::close(fd);
  Workspace::removeOldUntitled(r, dayAgo());
  EXPECT_FALSE(present(held));
  EXPECT_FALSE(present(held.string() + ".lock"));
  EXPECT_TRUE(present(live.bundle().url()));
}

// A child process with a workspace of its own, which cleans the root again on
// each byte it reads and then answers one byte.
TEST_F(WorkspaceTest, WorkspacesOfTwoProcessesNeverDeleteEachOthersBundles) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    data::MapDocument document;
    Workspace child(document);
    const std::string path = child.bundle().url().string() + "\n";
    if (::write(fromChild[1], path.data(), path.size()) < 0) ::_exit(2);
    char c;
    while (::read(toChild[0], &c, 1) == 1) {
      Workspace::removeOldUntitled(root(), dayAgo());
      if (::write(fromChild[1], "x", 1) != 1) ::_exit(2);
    }
    ::_exit(0);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  std::string childBundle;
  char c;
  while (::read(fromChild[0], &c, 1) == 1 && c != '\n') childBundle += c;
  ASSERT_FALSE(childBundle.empty());
  setAge(childBundle, std::chrono::hours(30));

  data::MapDocument document;
  Workspace parent(document);  // its start-up clean-up meets the child's bundle
  EXPECT_TRUE(present(childBundle));
  setAge(parent.bundle().url(), std::chrono::hours(30));
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  ASSERT_EQ(::read(fromChild[0], &c, 1), 1);
  EXPECT_TRUE(present(parent.bundle().url()));

  ::close(toChild[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(fromChild[0]);
  // With the child gone its lock is free, and the old bundle goes.
  Workspace::removeOldUntitled(root(), dayAgo());
  EXPECT_FALSE(present(childBundle));
  EXPECT_TRUE(present(parent.bundle().url()));
}

TEST_F(WorkspaceTest, StartMakesALockedUntitledBundleInThePrivateRoot) {
  // Leftover blanked CSV copies of the private folder go at start as well.
  const fs::path copies = home_.path() / "cache/kestrow/morvex-na-OLD";
  fs::create_directories(copies);
  setAge(copies, std::chrono::hours(48));
  data::MapDocument document;
  int posts = 0;
  toolkit::ScopedObserver watch(std::string(Workspace::runsChanged), [&](const toolkit::Notification&) { ++posts; });
  Workspace w(document);
  EXPECT_TRUE(w.isUntitled());
  EXPECT_EQ(w.bundle().url().parent_path(), root());
  EXPECT_TRUE(w.bundle().url().filename().string().starts_with("Untitled-"));
  EXPECT_EQ(w.bundle().url().filename().string().size(), std::string("Untitled-12345678.kestrow").size());
  EXPECT_EQ(w.bundle().load().name, "Untitled");
  EXPECT_TRUE(present(w.bundle().url().string() + ".lock"));
  EXPECT_EQ(w.temporaries(), std::vector<fs::path>{w.bundle().url()});
  EXPECT_EQ(posts, 0);
  EXPECT_FALSE(present(copies));
  EXPECT_EQ(w.projectLabel(), "Untitled project");
  w.exampleTitle = "Meuse";
  EXPECT_EQ(w.projectLabel(), "Meuse");
  struct stat st {};
  ASSERT_EQ(::stat(root().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(WorkspaceTest, RunsAreNewestFirstSkipCorruptRecordsAndOnlyOkRunsStartShown) {
  data::MapDocument document;
  Workspace w(document);
  int posts = 0;
  toolkit::ScopedObserver watch(std::string(Workspace::runsChanged), [&](const toolkit::Notification&) { ++posts; });
  const fs::path first = addRun(w, 1, RunRecord::Status::ok);
  const fs::path corrupt = addRun(w, 2, RunRecord::Status::ok);
  const fs::path failed = addRun(w, 3, RunRecord::Status::failed);
  EXPECT_EQ(posts, 3);
  writeBytes(corrupt / "run.json", "{not json");
  const auto runs = w.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].folder, failed);
  EXPECT_EQ(runs[1].folder, first);
  EXPECT_FALSE(runs[0].earlierProject);
  EXPECT_EQ(w.shownRuns(), (std::set<std::string>{first.string(), corrupt.string()}));
  w.setShown(runs[1], false);
  w.setShown(runs[0], true);
  EXPECT_EQ(w.shownRuns(), (std::set<std::string>{corrupt.string(), failed.string()}));

  // A write that fails reaches the caller and posts nothing.
  EXPECT_ANY_THROW(w.writeRun(record(RunRecord::Status::ok), path("missing/run")));
  EXPECT_EQ(posts, 3);
}

// The records are kept between listings; a changed file is read again once
// the listing expired (as every host request expires it), and a change the
// workspace makes itself shows at once.
TEST_F(WorkspaceTest, RunRecordsAreReadAgainWhenTheirFileChanged) {
  data::MapDocument document;
  Workspace w(document);
  const fs::path first = addRun(w, 1, RunRecord::Status::ok);
  const fs::path second = addRun(w, 2, RunRecord::Status::ok);
  ASSERT_EQ(w.runs().size(), 2u);
  w.writeRun(record(RunRecord::Status::failed), first);
  auto runs = w.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].record.status, RunRecord::Status::failed);
  EXPECT_EQ(runs[0].record.status, RunRecord::Status::ok);
  // Spoiled in place by another program, then mended.
  std::ifstream in(second / "run.json", std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  writeBytes(second / "run.json", "{not json");
  EXPECT_EQ(w.runs().size(), 2u) << "one listing serves until it expires";
  w.expireRuns();
  ASSERT_EQ(w.runs().size(), 1u);
  writeBytes(second / "run.json", kept);
  w.expireRuns();
  EXPECT_EQ(w.runs().size(), 2u);
  fs::remove_all(first);
  w.expireRuns();
  const auto held = runs;
  runs = w.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].folder, second);
  EXPECT_EQ(held.size(), 2u) << "a listing held stays whole";
}

// Another program changes the runs folder between two replies, each of which
// expires the listing: every change shows in the next listing, however it was
// made, and a change beside the records leaves the records as they were.
TEST_F(WorkspaceTest, AListingFollowsWhatOtherProgramsChangeInTheRunsFolder) {
  data::MapDocument document;
  Workspace w(document);
  const fs::path first = addRun(w, 1, RunRecord::Status::ok);
  const fs::path second = addRun(w, 2, RunRecord::Status::ok);
  const fs::path runs = first.parent_path();
  const std::string okBytes = readBytes(first / "run.json");
  w.writeRun(record(RunRecord::Status::failed), second);
  const std::string failedBytes = readBytes(second / "run.json");
  w.writeRun(record(RunRecord::Status::ok), second);
  const auto statuses = [&] {
    w.expireRuns();
    std::vector<std::pair<std::string, RunRecord::Status>> out;
    for (const auto& entry : w.runs()) out.emplace_back(entry.folder.filename().string(), entry.record.status);
    return out;
  };
  using S = RunRecord::Status;
  const std::string a = first.filename().string(), b = second.filename().string();
  ASSERT_EQ(statuses(), (std::vector<std::pair<std::string, S>>{{b, S::ok}, {a, S::ok}}));
  EXPECT_EQ(statuses(), (std::vector<std::pair<std::string, S>>{{b, S::ok}, {a, S::ok}})) << "nothing changed";

  writeBytes(first / "log.txt", "beside the record");
  EXPECT_EQ(statuses(), (std::vector<std::pair<std::string, S>>{{b, S::ok}, {a, S::ok}}));
  // Replaced by a rename, as a careful writer does.
  writeBytes(first / "run.json.new", failedBytes);
  fs::rename(first / "run.json.new", first / "run.json");
  EXPECT_EQ(statuses(), (std::vector<std::pair<std::string, S>>{{b, S::ok}, {a, S::failed}}));
  // A run folder copied in from elsewhere, then its record made a link to a
  // record inside the bundle.
  const fs::path third = runs / "opgd_2099-01-01_00-00-00";
  fs::create_directories(third);
  writeBytes(third / "run.json", okBytes);
  const std::string c = third.filename().string();
  EXPECT_EQ(statuses(), (std::vector<std::pair<std::string, S>>{{c, S::ok}, {b, S::ok}, {a, S::failed}}));
  fs::remove(third / "run.json");
  fs::create_symlink(first / "run.json", third / "run.json");
  EXPECT_EQ(statuses(), (std::vector<std::pair<std::string, S>>{{c, S::failed}, {b, S::ok}, {a, S::failed}}));
  // The link's target rewritten in place: seen through the link too.
  writeBytes(first / "run.json", okBytes);
  EXPECT_EQ(statuses(), (std::vector<std::pair<std::string, S>>{{c, S::ok}, {b, S::ok}, {a, S::ok}}));
  fs::remove_all(third);
  EXPECT_EQ(statuses(), (std::vector<std::pair<std::string, S>>{{b, S::ok}, {a, S::ok}}));
  // The whole bundle moved away under the open project: its runs are gone
  // from where the project looks, yet still the user's; the listing keeps
  // them until the bundle is back or saved elsewhere.
  const fs::path bundle = w.bundle().url();
  fs::rename(bundle, bundle.string() + ".away");
  EXPECT_EQ(statuses(), (std::vector<std::pair<std::string, S>>{{b, S::ok}, {a, S::ok}}));
  fs::rename(bundle.string() + ".away", bundle);
  EXPECT_EQ(statuses(), (std::vector<std::pair<std::string, S>>{{b, S::ok}, {a, S::ok}}));
}

TEST_F(WorkspaceTest, ProjectModelPutsMissingLayersBackAtTheirIndexes) {
  data::MapDocument document;
  Workspace w(document);
  const fs::path data = path("data");
  fs::create_directories(data);
  // Map order is drawing order (top first); the project lists bottom first.
  // The display system counts once a layer has a system of its own.
  document.presetDisplayCRS(data::CRS::fromUserInput("EPSG:28992"));
  for (const char* name : {"e", "d", "c"}) {
    writeBytes(data / (std::string(name) + ".csv"), "x,y\n");
    std::optional<data::CRS> crs;
    if (std::string(name) == "d") crs = data::CRS::fromUserInput("EPSG:28992");
    document.add(pointLayer(name, data / (std::string(name) + ".csv"), crs), false);
  }
  document.layers()[0]->setAssignedCRS("EPSG:3857");
  project::ProjectLayer b("B", "b", project::LayerSource("gone/b.shp", std::nullopt, std::nullopt), true, 1);
  project::ProjectLayer h("H", "h", project::LayerSource("gone/h.shp", std::nullopt, std::nullopt), false, 0.5);
  w.missingLayers = {{1, b}, {7, h}};
  w.recentDisplayCRS = {"EPSG:28992"};

  data::LayerStyle unwritable = document.layers()[1]->style();
  unwritable.midpoint = std::nan("");
  document.layers()[1]->setStyle(unwritable);

  const Project p = w.projectModel();
  std::vector<std::string> names;
  for (const auto& l : p.layers) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"e", "b", "d", "c", "h"}));
  EXPECT_EQ(p.layers[0].source.path.substr(0, 3), "../");
  EXPECT_EQ(p.layers[0].id, document.layers()[2]->id().text());
  ASSERT_TRUE(p.layers[0].style);
  EXPECT_EQ(data::LayerStyle::fromJSON(p.layers[0].style->toJSON()), document.layers()[2]->style());
  EXPECT_FALSE(p.layers[2].style);  // "d", whose style holds a NaN
  ASSERT_TRUE(p.layers[3].source.csv);
  EXPECT_EQ(p.layers[3].source.csv->crs, "EPSG:3857");
  EXPECT_EQ(p.layers[3].source.csv->x, "");
  EXPECT_EQ(p.displayCRS, std::optional<std::string>("EPSG:28992"));
  EXPECT_EQ(p.recentDisplayCRS, std::optional<std::vector<std::string>>({"EPSG:28992"}));
  EXPECT_EQ(p.name, w.bundle().url().stem().string());
  EXPECT_TRUE(p.appVersion.has_value());
  EXPECT_FALSE(p.layouts);
  writeBytes(w.bundle().layoutsFolder() / "layout1.json", "{}");
  EXPECT_EQ(w.projectModel().layouts, std::optional<std::vector<std::string>>({"layouts/layout1.json"}));
}

TEST_F(WorkspaceTest, OpenDropsTheOpenedProjectsEarlierGroupAndShowsOnlyTheNewestOkRun) {
  data::MapDocument document;
  Workspace w(document);
  const fs::path saved = path("Saved.kestrow");
  ProjectBundle::create(saved, Project("Saved", std::chrono::system_clock::now()));

  w.open(saved, false);
  addRun(w, 1, RunRecord::Status::ok);
  const fs::path newestOk = addRun(w, 2, RunRecord::Status::ok);
  addRun(w, 3, RunRecord::Status::failed);
  w.startUntitled();
  ASSERT_EQ(w.earlier().size(), 1u);
  EXPECT_EQ(w.earlier()[0].label, "Saved");
  EXPECT_EQ(w.sessionRuns().size(), 3u);
  EXPECT_EQ(w.sessionRuns()[0].earlierProject, std::optional<std::string>("Saved"));

  // A fresh session state: only the newest ok run is shown on opening.
  data::MapDocument otherDocument;
  Workspace other(otherDocument);
  auto [project, layers] = other.open(saved, false);
  EXPECT_EQ(project.name, "Saved");
  EXPECT_EQ(other.shownRuns(), std::set<std::string>{newestOk.string()});
  EXPECT_FALSE(other.isUntitled());
  EXPECT_EQ(other.projectLabel(), "Saved");

  w.open(saved, false);
  EXPECT_TRUE(w.earlier().empty()) << "its own group is dropped";
  EXPECT_EQ(w.runs().size(), 3u);
  w.open(saved, false);
  EXPECT_TRUE(w.earlier().empty()) << "reopening retires and drops it again";

  // A load failure changes nothing.
  EXPECT_THROW(w.open(path("nothing.kestrow"), false), ProjectError);
  EXPECT_EQ(w.bundle().url(), saved);
}

// Every reply lists the session's runs: while neither the open project's
// runs nor the earlier projects change, each holder gets the listing it got
// last, so that what it made from that listing stands.
TEST_F(WorkspaceTest, TheSessionsRunsStayOneListingUntilARunOrAProjectChangesThem) {
  data::MapDocument document;
  Workspace w(document);
  addRun(w, 1, RunRecord::Status::ok);
  w.startUntitled();
  addRun(w, 2, RunRecord::Status::ok);
  const Workspace::RunList first = w.sessionRuns();
  ASSERT_EQ(first.size(), 2u);
  w.expireRuns();
  EXPECT_EQ(&w.sessionRuns().entries(), &first.entries());

  const fs::path third = addRun(w, 3, RunRecord::Status::ok);
  const Workspace::RunList afterRun = w.sessionRuns();
  EXPECT_NE(&afterRun.entries(), &first.entries());
  ASSERT_EQ(afterRun.size(), 3u);
  EXPECT_EQ(afterRun[0].folder, third);
  EXPECT_EQ(first.size(), 2u) << "a listing held stays whole";

  w.startUntitled();
  const Workspace::RunList afterRetire = w.sessionRuns();
  EXPECT_NE(&afterRetire.entries(), &afterRun.entries());
  ASSERT_EQ(afterRetire.size(), 3u);
  EXPECT_EQ(afterRetire[0].earlierProject, std::optional<std::string>("Untitled project"));
  EXPECT_EQ(&w.sessionRuns().entries(), &afterRetire.entries());
}

// A holder of the shown runs as of a version learns which folders changed
// since, each once, as long as the changes are known one by one.
TEST_F(WorkspaceTest, TheShownRunsTellWhichFoldersChangedSinceAVersion) {
  data::MapDocument document;
  Workspace w(document);
  const fs::path a = addRun(w, 1, RunRecord::Status::ok);
  const fs::path b = addRun(w, 2, RunRecord::Status::ok);
  const auto entryOf = [&](const fs::path& folder) {
    for (const auto& e : w.runs()) {
      if (e.folder == folder) return e;
    }
    ADD_FAILURE() << folder;
    return w.runs().front();
  };
  const std::uint64_t start = w.shownVersion();
  w.setShown(entryOf(a), false);
  w.setShown(entryOf(a), false);  // already hidden: no change
  w.setShown(entryOf(b), false);
  w.setShown(entryOf(a), true);
  const std::string pa = a.string(), pb = b.string();
  struct Case {
    std::uint64_t since;
    std::optional<std::vector<std::string>> changed;
  };
  const std::vector<Case> cases = {
      {start + 3, std::vector<std::string>{}},
      {start + 2, std::vector<std::string>{pa}},
      {start + 1, std::vector<std::string>{pb, pa}},
      {start, std::vector<std::string>{pa, pb}},
      {start + 4, std::nullopt},  // a version not yet reached
  };
  ASSERT_EQ(w.shownVersion(), start + 3);
  for (const Case& c : cases) EXPECT_EQ(w.shownChangesSince(c.since), c.changed) << c.since;

  // Beyond the few changes kept, the holder is told to look at the whole set.
  for (int i = 0; i < 100; ++i) w.setShown(entryOf(b), i % 2 == 0);
  EXPECT_EQ(w.shownChangesSince(start), std::nullopt);
  EXPECT_EQ(w.shownChangesSince(w.shownVersion() - 1), std::vector<std::string>{pb});
}

TEST_F(WorkspaceTest, OpeningAnUntitledBundleInTheRootLocksIt) {
  data::MapDocument document;
  Workspace w(document);
  const fs::path other = root() / "Untitled-eeeeeeee.kestrow";
  ProjectBundle::create(other, Project("Untitled", std::chrono::system_clock::now()));
  w.open(other, true);
  EXPECT_TRUE(w.isUntitled());
  EXPECT_EQ(w.temporaries().size(), 2u);
  setAge(other, std::chrono::hours(25));
  Workspace::removeOldUntitled(root(), dayAgo());
  EXPECT_TRUE(present(other));
}

// Another window's start looking at the root over and over (its clean-up and
// the list of bundles it offers back) while this one opens bundles a killed
// session left with work: no open is refused as another session's, and none
// of them is removed.
TEST_F(WorkspaceTest, AnotherStartsLooksNeverMakeAnOpenRefused) {
  data::MapDocument document;
  Workspace w(document);
  std::vector<fs::path> left;
  for (int k = 0; k < 150; ++k) {
    const fs::path b = root() / ("Untitled-left" + std::to_string(1000 + k) + ".kestrow");
    ProjectBundle::create(b, Project("Untitled", std::chrono::system_clock::now()));
    // Files enough that a look at what it holds takes a while.
    for (int f = 0; f < 20; ++f) writeBytes(b / "layouts" / ("page-" + std::to_string(f) + ".json"), "{}");
    left.push_back(b);
  }
  int stop[2], looking[2];
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::pipe(looking), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(stop[1]);
    ::close(looking[0]);
    ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
    bool told = false;
    for (char c; ::read(stop[0], &c, 1) != 0;) {
      Workspace::removeOldUntitled(root(), dayAgo());
      static_cast<void>(Workspace::leftUntitled(root()));
      if (!told && ::write(looking[1], "x", 1) == 1) told = true;
    }
    ::_exit(0);
  }
  ::close(stop[0]);
  ::close(looking[1]);
  char c;
  ASSERT_EQ(::read(looking[0], &c, 1), 1);
  std::vector<std::string> refused;
  for (const fs::path& b : left) {
    try {
      w.open(b, true);
    } catch (const ProjectError&) {
      refused.push_back(b.filename().string());
    }
  }
  ::close(stop[1]);
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  ::close(looking[0]);
  EXPECT_EQ(refused, std::vector<std::string>{});
  for (const fs::path& b : left) EXPECT_TRUE(present(b)) << b;
  EXPECT_EQ(Workspace::leftUntitled(root()).size(), 0u) << "every one is held by this process now";
}

// Where no lock can be had (a process with no descriptor left), a new
// project fails and the open one stays, with no bundle made that another
// window's start would take for a killed session's; a start works in a
// bundle that is never made, and says why.
TEST_F(WorkspaceTest, ANewBundleWhoseLockCannotBeHadIsNotMade) {
  data::MapDocument document;
  Workspace w(document);
  const fs::path open = w.bundle().url();
  std::set<fs::path> was;
  for (const auto& e : fs::directory_iterator(root())) was.insert(e.path());
  struct Refused {
    Refused() { Workspace::untitledLockRefusedForTesting = EMFILE; }
    ~Refused() { Workspace::untitledLockRefusedForTesting = 0; }
  };
  std::optional<toolkit::LocalizedText> refusal;
  std::optional<Workspace> started;
  data::MapDocument later;
  {
    const Refused refused;
    try {
      w.startUntitled();
    } catch (const ProjectError& e) {
      refusal = e.message();
    }
    started.emplace(later);
  }
  ASSERT_TRUE(refusal.has_value()) << "the new project was started without its lock";
  EXPECT_NE(refusal->en().find("lock file cannot be held"), std::string::npos) << refusal->en();
  EXPECT_EQ(w.bundle().url(), open) << "the open project changed";
  EXPECT_TRUE(w.isUntitled());
  EXPECT_EQ(w.temporaries().size(), 1u);
  EXPECT_TRUE(started->untitledRefused.has_value()) << "a start without a lock says nothing";
  EXPECT_EQ(started->bundle().url().parent_path(), "/dev/null") << "a start without a lock made its bundle in the root";
  std::set<fs::path> now;
  for (const auto& e : fs::directory_iterator(root())) now.insert(e.path());
  EXPECT_EQ(now, was) << "something was made in the root";
}

// The destinations of a save, with what must happen to each.
TEST_F(WorkspaceTest, SaveAcceptsOnlyAbsentEmptyOrBundleDestinations) {
  data::MapDocument document;
  Workspace w(document);
  const fs::path source = w.bundle().url();
  writeBytes(source / "runs/note.txt", "kept");

  // Its own folder: project.json only.
  const auto before = snapshot(source);
  w.save(source);
  EXPECT_FALSE(w.isUntitled());
  auto after = snapshot(source);
  EXPECT_NE(after["project.json"], before.at("project.json"));
  after["project.json"] = before.at("project.json");
  EXPECT_EQ(after, before);

  struct Refused {
    std::string what;
    fs::path destination;
    std::string key;
  };
  fs::create_directories(path("busy"));
  writeBytes(path("busy/keep.txt"), "unrelated");
  writeBytes(path("plain.kestrow"), "a file");
  const std::vector<Refused> refused = {
      {"inside the bundle", source / "runs/inner.kestrow", "morvex.workspace.a_project_cannot_be_saved.25e537"},
      {"unrelated content", path("busy"), "morvex.workspace.the_destination_is_not_an.3f7a1c"},
      {"a file", path("plain.kestrow"), "morvex.workspace.the_destination_is_not_an.3f7a1c"},
      // Replacing it would delete the project being saved, whatever it is.
      {"the bundle's parent", source.parent_path(), "morvex.workspace.holds_the_open_project.4a8d17"},
  };
  for (const auto& c : refused) {
    const auto tree = snapshot(home_.path());
    try {
      w.save(c.destination);
      ADD_FAILURE() << c.what << ": saved";
    } catch (const ProjectError& e) {
      EXPECT_EQ(e.message().id(), std::optional<std::string>(c.key)) << c.what;
    }
    EXPECT_EQ(snapshot(home_.path()), tree) << c.what;
    EXPECT_EQ(w.bundle().url(), source) << c.what;
  }

  // An empty folder, then an existing bundle, are replaced.
  fs::create_directories(path("empty.kestrow"));
  w.save(path("empty.kestrow"));
  EXPECT_EQ(readBytes(path("empty.kestrow/runs/note.txt")), "kept");
  EXPECT_EQ(w.bundle().url(), path("empty.kestrow"));
  const fs::path existing = path("Existing.kestrow");
  ProjectBundle::create(existing, Project("Existing", std::chrono::system_clock::now()));
  writeBytes(existing / "old.txt", "old");
  w.save(existing);
  EXPECT_FALSE(present(existing / "old.txt"));
  EXPECT_EQ(readBytes(existing / "runs/note.txt"), "kept");
  EXPECT_EQ(w.bundle().load().name, "Existing");
  EXPECT_TRUE(temporaryLeftovers(home_.path()).empty());
  EXPECT_TRUE(present(source)) << "the source stays in place";
}

TEST_F(WorkspaceTest, AFailedCopyLeavesTheDestinationAndNoTemporaryFolder) {
  data::MapDocument document;
  Workspace w(document);
  const fs::path existing = path("Existing.kestrow");
  ProjectBundle::create(existing, Project("Existing", std::chrono::system_clock::now()));
  writeBytes(existing / "old.txt", "old");
  const auto tree = snapshot(existing);
  Workspace::copyForTesting = [](const fs::path& from, const fs::path& to) {
    fs::create_directories(to / "runs");
    fs::copy_file(from / "project.json", to / "project.json");
    throw fs::filesystem_error("disk full", to, std::make_error_code(std::errc::no_space_on_device));
  };
  EXPECT_THROW(w.save(existing), ProjectError);
  Workspace::copyForTesting = nullptr;
  EXPECT_EQ(snapshot(existing), tree);
  EXPECT_TRUE(temporaryLeftovers(home_.path()).empty());
  EXPECT_TRUE(w.isUntitled());
  EXPECT_NE(w.bundle().url(), existing);
}

// A link inside the bundle stays a link; one that leads out of it is
// neither followed nor copied, and the save names it.
TEST_F(WorkspaceTest, SaveCopiesLinksInsideAsLinksAndLeavesOutLinksOut) {
  data::MapDocument document;
  Workspace w(document);
  fs::create_directory_symlink("/", w.bundle().url() / "root-link");
  fs::create_directory_symlink("layouts", w.bundle().url() / "inside-link");
  w.save(path("Linked.kestrow"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(path("Linked.kestrow/root-link"))));
  EXPECT_EQ(w.linksLeft, std::vector<std::string>{"root-link"});
  EXPECT_TRUE(fs::is_symlink(path("Linked.kestrow/inside-link")));
  EXPECT_EQ(fs::read_symlink(path("Linked.kestrow/inside-link")), fs::path("layouts"));
}

TEST_F(WorkspaceTest, SavedBundleCarriesLayersRunInputsAndShownRuns) {
  data::MapDocument document;
  Workspace w(document);
  const fs::path source = w.bundle().url();
  fs::create_directories(path("elsewhere"));
  writeBytes(path("elsewhere/meuse.csv"), "x,y\n");
  project::InputRecord outside("data", std::nullopt, project::ProjectPaths::relative(path("elsewhere/meuse.csv").string(), source.string()),
                               std::nullopt, std::nullopt, {});
  const fs::path run = addRun(w, 1, RunRecord::Status::ok, {});
  writeBytes(run / "outputs/result.gpkg", "gpkg");
  project::InputRecord inside("data", std::nullopt, "runs/" + run.filename().string() + "/outputs/result.gpkg",
                              std::nullopt, std::nullopt, {});
  const fs::path second = addRun(w, 2, RunRecord::Status::ok, {outside, inside});
  document.add(pointLayer("result", run / "outputs/result.gpkg"), false);
  document.add(pointLayer("meuse", path("elsewhere/meuse.csv")), false);
  int posts = 0;
  toolkit::ScopedObserver watch(std::string(Workspace::runsChanged), [&](const toolkit::Notification&) { ++posts; });

  const fs::path saved = path("Meuse study.kestrow");
  w.save(saved);
  EXPECT_EQ(posts, 1);
  EXPECT_FALSE(w.isUntitled());
  EXPECT_EQ(w.projectLabel(), "Meuse study");
  EXPECT_FALSE(present(saved.string() + ".lock"));
  EXPECT_FALSE(present(saved / (source.filename().string() + ".lock")));

  const ProjectBundle back(saved);
  const Project p = back.load();
  EXPECT_EQ(p.name, "Meuse study");
  ASSERT_EQ(p.layers.size(), 2u);
  EXPECT_EQ(p.layers[0].source.path, "runs/" + run.filename().string() + "/outputs/result.gpkg");
  EXPECT_EQ(back.absolutePath(p.layers[1].source.path), path("elsewhere/meuse.csv").string());
  EXPECT_EQ(document.layers()[1]->source(), saved / "runs" / run.filename() / "outputs/result.gpkg");

  const RunRecord r = back.readRun(saved / "runs" / second.filename());
  ASSERT_EQ(r.inputs.size(), 2u);
  EXPECT_EQ(r.inputs[0].path, "../elsewhere/meuse.csv");
  EXPECT_EQ(r.inputs[1].path, "runs/" + run.filename().string() + "/outputs/result.gpkg");
  EXPECT_EQ(w.shownRuns(), (std::set<std::string>{(saved / "runs" / run.filename()).string(),
                                                   (saved / "runs" / second.filename()).string()}));
  EXPECT_EQ(w.runs().size(), 2u);
}


// ---- sessions that end without closing their untitled projects ----

// One session in a process of its own: its start, its untitled bundles (a
// run and layers in those `withRuns` and `withLayers` name, by bundle), then
// its end. A killed session is killed at `moment` of its last bundle: once
// its layers are kept, before its run; once its run is recorded; or while
// that bundle is being saved under a name of its own, its copy half made.
struct SessionPlan {
  enum class End { quit, killed, live } end;
  enum class Moment { afterAdd, afterRun, duringSave } moment;
  int bundles;
  unsigned withRuns;    // bit k: the k-th bundle holds a run
  unsigned withLayers;  // bit k: the k-th bundle holds layers
};

struct SessionProcess {
  pid_t pid = -1;
  int command = -1;  // sent a byte: the session quits
  SessionPlan plan;
  std::vector<fs::path> bundles;
};

bool killedAt(const SessionPlan& plan, SessionPlan::Moment moment) {
  return plan.end == SessionPlan::End::killed && plan.moment == moment;
}

// The layers the k-th bundle of a session holds: two, of files that need not
// be there, as a reopen lists a layer whose file is missing.
std::vector<std::string> layerNamesOf(int k) { return {"points" + std::to_string(k), "outline" + std::to_string(k)}; }

// Whether the k-th bundle of the plan's session holds a run once it ended.
bool runMade(const SessionPlan& plan, int k) {
  if (!(plan.withRuns & (1u << k))) return false;
  return !(k == plan.bundles - 1 && killedAt(plan, SessionPlan::Moment::afterAdd));
}

bool holdsWork(const SessionPlan& plan, int k) { return runMade(plan, k) || (plan.withLayers & (1u << k)); }

// Reports each bundle on a line and then a line "." once its work is made (or
// its save under way); then waits for a byte to quit, unless killed first.
SessionProcess startSession(const SessionPlan& plan, const fs::path& saved) {
  int toChild[2], fromChild[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe");
  SessionProcess session;
  session.plan = plan;
  session.pid = ::fork();
  if (session.pid < 0) throw std::runtime_error("fork");
  if (session.pid == 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    const auto say = [&](const std::string& line) {
      if (::write(fromChild[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(2);
    };
    data::MapDocument document;
    Workspace w(document);
    for (int k = 0; k < plan.bundles; ++k) {
      const bool last = k == plan.bundles - 1;
      if (k > 0) {
        // As a new project does: the map emptied, a new bundle started.
        for (const auto& layer : std::vector(document.layers())) document.remove(*layer);
        w.startUntitled();
      }
      say(w.bundle().url().string() + "\n");
      if (plan.withLayers & (1u << k)) {
        for (const std::string& name : layerNamesOf(k)) document.add(pointLayer(name, saved / (name + ".csv")), false);
        // What the application does after every command.
        w.keepUntitled();
      }
      if (runMade(plan, k)) addRun(w, k, RunRecord::Status::ok);
      if (last && killedAt(plan, SessionPlan::Moment::duringSave)) {
        Workspace::copyForTesting = [&](const fs::path& from, const fs::path& to) {
          fs::create_directories(to / "runs");
          fs::copy_file(from / "project.json", to / "project.json");
          say(".\n");
          for (;;) ::pause();
        };
        w.save(saved / ("kept" + std::to_string(k) + ".kestrow"));
      }
    }
    say(".\n");
    if (plan.end == SessionPlan::End::quit) {
      w.removeTemporaries();
      ::_exit(0);
    }
    char c;
    static_cast<void>(::read(toChild[0], &c, 1));
    w.removeTemporaries();
    ::_exit(0);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  session.command = toChild[1];
  std::string line;
  char c;
  while (::read(fromChild[0], &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line == ".") break;
    session.bundles.push_back(line);
    line.clear();
  }
  ::close(fromChild[0]);
  if (plan.end == SessionPlan::End::killed) ::kill(session.pid, SIGKILL);
  if (plan.end != SessionPlan::End::live) ::waitpid(session.pid, nullptr, 0);
  return session;
}

// A byte, not the end of its input: the sessions forked after it hold that
// pipe's end too.
void endSession(SessionProcess& session) {
  if (session.command >= 0) {
    if (session.plan.end == SessionPlan::End::live) static_cast<void>(::write(session.command, "q", 1));
    ::close(session.command);
  }
  session.command = -1;
  if (session.plan.end == SessionPlan::End::live) ::waitpid(session.pid, nullptr, 0);
}

std::string planText(const std::vector<SessionPlan>& plans) {
  std::string text;
  for (const SessionPlan& p : plans) {
    text += p.end == SessionPlan::End::quit ? "quit" : p.end == SessionPlan::End::killed ? "killed" : "live";
    if (p.end == SessionPlan::End::killed)
      text += p.moment == SessionPlan::Moment::afterAdd  ? " after add"
              : p.moment == SessionPlan::Moment::afterRun ? " after run"
                                                          : " during save";
    text += "(" + std::to_string(p.bundles) + ", runs " + std::to_string(p.withRuns) + ", layers " +
            std::to_string(p.withLayers) + ") ";
  }
  return text;
}

// Sessions killed with layers in their bundle and nothing run, once the
// layers were kept and while the bundle was being saved under a name (the
// property's shrunk case): the next start offers each back with its layers.
TEST_F(WorkspaceTest, ABundleOfLayersAloneIsOfferedBackWheneverItsSessionWasKilled) {
  const fs::path saved = home_.path() / "saved";
  fs::create_directories(saved);
  using End = SessionPlan::End;
  using Moment = SessionPlan::Moment;
  for (const Moment moment : {Moment::afterAdd, Moment::duringSave}) {
    SessionProcess session = startSession(SessionPlan{End::killed, moment, 1, 0u, 1u}, saved);
    ASSERT_EQ(session.bundles.size(), 1u);
    data::MapDocument document;
    Workspace start(document);
    const auto left = Workspace::leftUntitled(root());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].folder, session.bundles[0]);
    EXPECT_EQ(left[0].layers, 2u);
    std::vector<std::string> names;
    for (const project::ProjectLayer& l : start.open(session.bundles[0], true).second) names.push_back(l.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"outline0", "points0"}));
    start.removeTemporaries();
  }
}

// Sessions one after another, some still open while the next start, the
// killed ones killed after an add, after a run or during a save: after a
// start, no bundle of a gone session without work remains (nor its lock), a
// live session's bundles and locks are as it left them, and every bundle
// with work (a run, layers) is kept whole and offered, whatever ended its
// session and whenever, and reopens with every layer and run it held.
KESTROW_PROPERTY(UntitledSessionsProperty, AStartRemovesOnlyWhatNoSessionHoldsAndNothingMadeIsLost, 25, ()) {
  const auto plans = *rc::gen::container<std::vector<SessionPlan>>(rc::gen::build<SessionPlan>(
      rc::gen::set(&SessionPlan::end, rc::gen::element(SessionPlan::End::quit, SessionPlan::End::killed,
                                                        SessionPlan::End::live)),
      rc::gen::set(&SessionPlan::moment, rc::gen::element(SessionPlan::Moment::afterAdd, SessionPlan::Moment::afterRun,
                                                           SessionPlan::Moment::duringSave)),
      rc::gen::set(&SessionPlan::bundles, rc::gen::inRange(1, 4)),
      rc::gen::set(&SessionPlan::withRuns, rc::gen::inRange(0u, 8u)),
      rc::gen::set(&SessionPlan::withLayers, rc::gen::inRange(0u, 8u))));
  RC_PRE(plans.size() <= 6u);
  RC_TAG(plans.size());
  testing::useCheckoutCatalogue();
  TempFolder home;
  ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  const fs::path root = home.path() / "cache/kestrow/Kestrow";
  const fs::path saved = home.path() / "saved";
  fs::create_directories(saved);
  RC_LOG() << planText(plans) << "\n";
  // Live sessions quit however the case ends.
  struct Sessions : std::vector<SessionProcess> {
    ~Sessions() {
      for (SessionProcess& s : *this) endSession(s);
    }
  } sessions;
  for (const SessionPlan& plan : plans) sessions.push_back(startSession(plan, saved));
  // Each bundle as its session left it, before the start that meets it.
  std::map<fs::path, std::map<std::string, std::string>> before;
  for (const SessionProcess& s : sessions) {
    for (const fs::path& b : s.bundles) {
      if (present(b)) before[b] = snapshot(b);
    }
  }

  std::set<fs::path> offered;
  {
    data::MapDocument document;
    Workspace start(document);
    for (const auto& l : Workspace::leftUntitled(root)) offered.insert(l.folder);
    std::set<fs::path> expectedOffer;
    for (const SessionProcess& s : sessions) {
      RC_ASSERT(s.bundles.size() == static_cast<std::size_t>(s.plan.bundles));
      for (std::size_t k = 0; k < s.bundles.size(); ++k) {
        const fs::path& b = s.bundles[k];
        const bool work = holdsWork(s.plan, static_cast<int>(k));
        if (s.plan.end == SessionPlan::End::live || (work && s.plan.end == SessionPlan::End::killed)) {
          RC_ASSERT(present(b));
          RC_ASSERT(snapshot(b) == before.at(b));
        }
        if (s.plan.end == SessionPlan::End::live) RC_ASSERT(present(b.string() + ".lock"));
        if (s.plan.end == SessionPlan::End::quit) RC_ASSERT(!present(b));
        if (s.plan.end == SessionPlan::End::killed && !work) {
          RC_ASSERT(!present(b));
          RC_ASSERT(!present(b.string() + ".lock"));
        }
        if (s.plan.end == SessionPlan::End::killed && work) expectedOffer.insert(b);
      }
    }
    RC_ASSERT(offered == expectedOffer);
    // Each offered bundle reopens with what its session made in it.
    for (const SessionProcess& s : sessions) {
      for (std::size_t k = 0; k < s.bundles.size(); ++k) {
        if (!offered.count(s.bundles[k])) continue;
        const int at = static_cast<int>(k);
        const auto opened = start.open(s.bundles[k], true);
        std::set<std::string> names;
        for (const project::ProjectLayer& l : opened.second) {
          names.insert(l.name);
          RC_ASSERT(ProjectBundle(s.bundles[k]).absolutePath(l.source.path) == (saved / (l.name + ".csv")).string());
        }
        const std::vector<std::string> made = s.plan.withLayers & (1u << k) ? layerNamesOf(at) : std::vector<std::string>{};
        RC_ASSERT(names == std::set<std::string>(made.begin(), made.end()));
        RC_ASSERT(start.runs().size() == (runMade(s.plan, at) ? 1u : 0u));
      }
    }
    // Nothing else is in the root: the start's own bundle, and its lock.
    for (const auto& e : fs::directory_iterator(root)) {
      fs::path bundle = e.path();
      if (bundle.extension() == ".lock") bundle.replace_extension();
      if (bundle == start.bundle().url() || bundle == start.temporaries().front() || before.count(bundle)) continue;
      RC_FAIL("left in the root: " + e.path().filename().string());
    }
    start.removeTemporaries();
  }
}

}  // namespace
}  // namespace kestrow::app
