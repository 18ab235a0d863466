// The bundle on disk: create, save and reopen, atomic replacement of the
// documents, run folders (also from two processes at once) and stored paths.

#include "project/project_bundle.h"

#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "project/document.h"
#include "project/testing_project.h"

namespace kestrow::project {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;
using toolkit::Language;

Timestamp::Seconds at(std::int64_t s) { return Timestamp::Seconds(std::chrono::seconds(s)); }
constexpr std::int64_t k20240501T100000 = 1714557600;

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

RunRecord record(const std::string& tool) {
  return RunRecord(RunRecord::Tool(tool, "1"), RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, tool, {}),
                   at(k20240501T100000), 1, RunRecord::Status::ok, {}, {}, {});
}

TEST(ProjectBundleTest, CreateSaveReopen) {
  TempFolder tmp;
  Project p("Study", at(k20240501T100000 - 3600));
  p.layouts = std::vector<std::string>{"layouts/layout1.json"};
  auto before = std::chrono::system_clock::now();
  ProjectBundle b = ProjectBundle::create(tmp.path() / "a" / "Study.kestrow/", p);
  EXPECT_EQ(b.url(), tmp.path() / "a" / "Study.kestrow");
  EXPECT_TRUE(fs::is_directory(b.runsFolder()));
  EXPECT_TRUE(fs::is_directory(b.layoutsFolder()));
  Project loaded = b.load();
  EXPECT_EQ(loaded.created, "2024-05-01T09:00:00Z");
  EXPECT_GE(*Timestamp::parse(loaded.modified), Timestamp::floor(before));

  b.save(p, std::chrono::system_clock::time_point(std::chrono::seconds(k20240501T100000)) +
                std::chrono::milliseconds(900));
  std::string text = readBytes(b.projectFile());
  EXPECT_NE(text.find("\"modified\": \"2024-05-01T10:00:00Z\""), std::string::npos);
  EXPECT_NE(text.find("\"layouts/layout1.json\""), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');

  // Three runs with records, reopened as written.
  std::vector<RunRecord> written;
  for (const char* tool : {"opgd", "gos", "opgd"}) {
    fs::path folder = b.makeRunFolder(tool, at(k20240501T100000));
    RunRecord r = record(tool);
    r.log = "log.txt";
    b.writeRun(r, folder);
    written.push_back(r);
  }
  ProjectBundle again(tmp.path() / "a" / "." / "Study.kestrow");
  EXPECT_EQ(again, b);
  EXPECT_EQ(again.runNames(), (std::vector<std::string>{"2024-05-01T10-00-00_opgd", "2024-05-01T10-00-01_gos",
                                                        "2024-05-01T10-00-02_opgd"}));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(again.readRun(again.runsFolder() / again.runNames()[i]), written[i]);
  Project expected = p;
  expected.modified = "2024-05-01T10:00:00Z";
  EXPECT_EQ(again.load(), expected);

  // Creating over the bundle keeps its runs.
  ProjectBundle::create(b.url(), p);
  EXPECT_EQ(b.runNames().size(), 3u);
}

// A run folder without its record is a stopped run's only while no run is
// under way: one holding nothing but folders goes from a bundle one session
// alone holds, one holding anything the run wrote stays and is named, a
// finished run is never touched.
TEST(ProjectBundleTest, StoppedRunsAreSettledOnlyWhileNoRunIsUnderWay) {
  TempFolder tmp;
  ProjectBundle b = ProjectBundle::create(tmp.path() / "Study.kestrow", Project("Study", at(k20240501T100000)));
  const fs::path done = b.makeRunFolder("gc", at(k20240501T100000));
  b.writeRun(record("gc"), done);
  const fs::path empty = b.makeRunFolder("gc", at(k20240501T100000));
  const fs::path wrote = b.makeRunFolder("gc", at(k20240501T100000));
  writeBytes(wrote / "outputs" / "part.csv", "id\n1\n");
  const fs::path linked = b.makeRunFolder("gc", at(k20240501T100000));
  fs::create_symlink(tmp.path(), linked / "outputs" / "elsewhere");
  // Not a name a run gives its folder: the user's own.
  fs::create_directories(b.runsFolder() / "notes");
  writeBytes(b.runsFolder() / "notes" / "mine.txt", "kept");
  fs::create_directories(b.runsFolder() / "empty of mine");
  const std::vector<std::string> before = entries(b.runsFolder());
  {
    const ProjectBundle::RunUnderWay underWay(b);
    EXPECT_EQ(b.settleStoppedRuns(true), std::vector<std::string>{}) << "another run may be writing its folder";
    EXPECT_EQ(entries(b.runsFolder()), before);
  }
  // A saved project may be another host's too, one that takes no lock: what
  // holds nothing yet may be its run starting, and stays.
  EXPECT_EQ(b.settleStoppedRuns(false),
            (std::vector<std::string>{wrote.filename().string(), linked.filename().string()}));
  EXPECT_EQ(entries(b.runsFolder()), before);
  const std::vector<std::string> kept = b.settleStoppedRuns(true);
  EXPECT_EQ(kept, (std::vector<std::string>{wrote.filename().string(), linked.filename().string()}));
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_EQ(readBytes(done / "run.json").empty(), false);
  EXPECT_EQ(readBytes(wrote / "outputs" / "part.csv"), "id\n1\n");
  EXPECT_TRUE(fs::is_directory(tmp.path()));
  EXPECT_EQ(readBytes(b.runsFolder() / "notes" / "mine.txt"), "kept");
  EXPECT_TRUE(fs::is_directory(b.runsFolder() / "empty of mine"));
  EXPECT_EQ(b.runNames(), std::vector<std::string>{done.filename().string()});
}

TEST(ProjectBundleTest, SaveWithoutFolderFails) {
  TempFolder tmp;
  ProjectBundle b(tmp.path() / "missing.kestrow");
  EXPECT_THROW(b.save(Project("x", at(0)), at(0)), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(b.url()));
}

TEST(ProjectBundleTest, FailedSaveLeavesTheOldDocumentWhole) {
  TempFolder tmp;
  ProjectBundle b = ProjectBundle::create(tmp.path() / "S.kestrow", Project("S", at(0)));
  std::string old = readBytes(b.projectFile());
  // Running as root, permission bits stop nothing: a rename onto a folder does.
  RunRecord r = record("opgd");
  fs::path run = b.makeRunFolder("opgd", at(0));
  b.writeRun(r, run);
  std::string oldRun = readBytes(run / "run.json");
  fs::remove(run / "run.json");
  fs::create_directories(run / "run.json" / "inside");
  EXPECT_THROW(b.writeRun(r, run), fs::filesystem_error);
  EXPECT_EQ(entries(run), (std::vector<std::string>{"outputs", "run.json"}));

  fs::path other = tmp.path() / "T.kestrow";
  fs::create_directories(other / "project.json" / "x");
  EXPECT_THROW(ProjectBundle(other).save(Project("T", at(0)), at(1)), fs::filesystem_error);
  EXPECT_EQ(entries(other), (std::vector<std::string>{"project.json"}));
  EXPECT_EQ(readBytes(b.projectFile()), old);
  EXPECT_EQ(entries(b.url()), (std::vector<std::string>{"layouts", "project.json", "runs"}));
}

TEST(ProjectBundleTest, ReplacedDocumentKeepsItsModeAndNewOnesFollowTheUmask) {
  TempFolder tmp;
  ProjectBundle b = ProjectBundle::create(tmp.path() / "S.kestrow", Project("S", at(0)));
  struct stat st {};
  ::chmod(b.projectFile().c_str(), 0644);
  b.save(Project("S", at(0)), at(5));
  ASSERT_EQ(::stat(b.projectFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ::chmod(b.projectFile().c_str(), 0640);
  b.save(Project("S", at(0)), at(6));
  ASSERT_EQ(::stat(b.projectFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  mode_t old = ::umask(027);
  fs::remove(b.projectFile());
  b.save(Project("S", at(0)), at(7));
  ::umask(old);
  ASSERT_EQ(::stat(b.projectFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ProjectBundleTest, AReaderProcessOnlySeesWholeDocuments) {
  TempFolder tmp;
  Project small("S", at(0));
  Project large = small;
  for (int i = 0; i < 200; ++i) {
    large.layers.emplace_back("id" + std::to_string(i), "Layer " + std::to_string(i),
                              LayerSource("../data/p" + std::to_string(i) + ".csv", std::nullopt, std::nullopt), true,
                              0.5);
  }
  ProjectBundle b = ProjectBundle::create(tmp.path() / "S.kestrow", small);
  int stop[2], report[2];
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(stop[1]);
    ::close(report[0]);
    long reads = 0, broken = 0;
    for (;;) {
      try {
        Project p = Project::fromJSON(readDocument(b.projectFile()));
        if (p.layers.size() != 0 && p.layers.size() != 200) ++broken;
      } catch (...) {
        ++broken;
      }
      ++reads;
      pollfd pfd{stop[0], POLLIN, 0};
      if (::poll(&pfd, 1, 0) > 0) break;
    }
    long out[2] = {reads, broken};
    (void)!::write(report[1], out, sizeof out);
    ::_exit(0);
  }
  ::close(stop[0]);
  ::close(report[1]);
  for (int i = 0; i < 1000; ++i) b.save(i % 2 ? small : large, at(i));
  ::close(stop[1]);
  long result[2] = {0, -1};
  ASSERT_EQ(::read(report[0], result, sizeof result), static_cast<ssize_t>(sizeof result));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_GT(result[0], 0);
  EXPECT_EQ(result[1], 0);
  for (const auto& name : entries(b.url())) EXPECT_NE(name.front(), '.') << name;
}

TEST(ProjectBundleTest, RunFolderTimeStamps) {
  TempFolder tmp;
  ProjectBundle b(tmp.path() / "S.kestrow");
  auto t = std::chrono::system_clock::time_point(std::chrono::seconds(k20240501T100000)) +
           std::chrono::milliseconds(400);
  // A bundle without runs/ lists nothing and gets one on the first run.
  EXPECT_TRUE(b.runNames().empty());
  fs::create_directories(b.runsFolder() / "2024-05-01T10-00-00_opgd");
  fs::path first = b.makeRunFolder("opgd", t);
  EXPECT_EQ(first.filename(), "2024-05-01T10-00-01_opgd");
  EXPECT_TRUE(fs::is_directory(first / "outputs"));

  TempFolder tmp2;
  ProjectBundle c(tmp2.path() / "S.kestrow");
  fs::create_directories(c.runsFolder() / "2024-05-01T10-00-00_opgd");
  fs::create_directories(c.runsFolder() / "2024-05-01T10-00-01_gos");
  writeBytes(c.runsFolder() / "2024-05-01T10-00-02_note.txt", "a plain file pushes the stamp too");
  EXPECT_EQ(c.makeRunFolder("opgd", t).filename(), "2024-05-01T10-00-03_opgd");
  EXPECT_EQ(c.makeRunFolder("gc", t).filename(), "2024-05-01T10-00-04_gc");
  // Only "<stamp>_" counts: a name that is the stamp alone does not.
  fs::create_directories(c.runsFolder() / "2024-05-01T10-00-05");
  EXPECT_EQ(c.makeRunFolder("gc", at(k20240501T100000 + 5)).filename(), "2024-05-01T10-00-05_gc");
}

TEST(ProjectBundleTest, RunNamesKeepRecordedRunsInOrder) {
  TempFolder tmp;
  ProjectBundle b(tmp.path() / "S.kestrow");
  for (const char* name : {"2024-05-02T08-00-00_gos", "2024-05-01T09-00-00_opgd", "2024-05-03T07-00-00_gc"}) {
    fs::create_directories(b.runsFolder() / name / "outputs");
  }
  b.writeRun(record("gos"), b.runsFolder() / "2024-05-02T08-00-00_gos");
  b.writeRun(record("opgd"), b.runsFolder() / "2024-05-01T09-00-00_opgd");
  writeBytes(b.runsFolder() / "stray.json", "{}");
  EXPECT_EQ(b.runNames(), (std::vector<std::string>{"2024-05-01T09-00-00_opgd", "2024-05-02T08-00-00_gos"}));
  EXPECT_THROW(b.readRun(b.runsFolder() / "2024-05-03T07-00-00_gc"), fs::filesystem_error);
  writeBytes(b.runsFolder() / "2024-05-03T07-00-00_gc" / "run.json", "{\"schema\": 1}");
  EXPECT_THROW(b.readRun(b.runsFolder() / "2024-05-03T07-00-00_gc"), toolkit::DecodingError);
}

// A project received from someone else may hold links to their folders: a
// run reached through one is not this project's, and none of its files is
// read (a link that stays in the bundle is only another way in).
TEST(ProjectBundleTest, RunsBehindLinksOutOfTheBundleAreNotListed) {
  TempFolder tmp;
  const fs::path outside = tmp.path() / "private";
  for (const char* name : {"2024-05-09T00-00-00_gc", "2024-05-08T00-00-00_gd"}) {
    fs::create_directories(outside / name / "outputs");
    writeBytes(outside / name / "run.json", "{}");
  }
  writeBytes(outside / "run.json", "{}");
  struct Case {
    const char* what;
    std::function<void(const ProjectBundle&)> plant;
    std::vector<std::string> listed;
  };
  const std::string own = "2024-05-01T09-00-00_opgd";
  const Case cases[] = {
      {"runs is a link out", [&](const ProjectBundle& b) { fs::create_symlink(outside, b.runsFolder()); }, {}},
      {"a run folder is a link out",
       [&](const ProjectBundle& b) {
         fs::create_directories(b.runsFolder() / own);
         b.writeRun(record("opgd"), b.runsFolder() / own);
         fs::create_symlink(outside / "2024-05-09T00-00-00_gc", b.runsFolder() / "2024-05-09T00-00-00_gc");
       },
       {own}},
      {"a run.json is a link out",
       [&](const ProjectBundle& b) {
         fs::create_directories(b.runsFolder() / own);
         fs::create_symlink(outside / "run.json", b.runsFolder() / own / "run.json");
       },
       {}},
      {"a run folder is a link inside",
       [&](const ProjectBundle& b) {
         fs::create_directories(b.runsFolder() / own);
         b.writeRun(record("opgd"), b.runsFolder() / own);
         fs::create_symlink(own, b.runsFolder() / "2024-05-02T00-00-00_opgd");
       },
       {own, "2024-05-02T00-00-00_opgd"}},
  };
  int i = 0;
  for (const Case& c : cases) {
    const ProjectBundle b(tmp.path() / ("S" + std::to_string(++i) + ".kestrow"));
    fs::create_directories(b.url());
    c.plant(b);
    EXPECT_EQ(b.runNames(), c.listed) << c.what;
  }
}

// A received project whose run's files lead elsewhere through a link in
// any of the four places on the way to them: the file, outputs/, the run
// folder or runs/. Neither the check of a run's readers nor the project's
// layer sources reach the outside copy, and no new run is written through a
// runs/ that leads out.
TEST(ProjectBundleTest, ARunsFilesBehindALinkOutAreNeitherReadNorWrittenThrough) {
  const std::string run = "2024-05-01T09-00-00_gc";
  const std::string stored = "runs/" + run + "/outputs/gc.gpkg";
  struct Case {
    const char* what;
    // Replaces one place of the bundle's run by a link to the outside copy
    // (`elsewhere` holds runs/<run>/outputs/gc.gpkg as the bundle does).
    std::function<void(const fs::path& bundle, const fs::path& elsewhere)> link;
    bool read;
  };
  const fs::path r = fs::path("runs") / run;
  const auto swap = [](const fs::path& place, const fs::path& target) {
    fs::remove_all(place);
    fs::create_symlink(target, place);
  };
  const Case cases[] = {
      {"no link", [](const fs::path&, const fs::path&) {}, true},
      {"the file, absolute", [&](const fs::path& b, const fs::path& e) { swap(b / r / "outputs/gc.gpkg", e / r / "outputs/gc.gpkg"); }, false},
      {"the file, relative",
       [&](const fs::path& b, const fs::path&) { swap(b / r / "outputs/gc.gpkg", "../../../../Theirs.kestrow/" + r.string() + "/outputs/gc.gpkg"); },
       false},
      {"outputs/", [&](const fs::path& b, const fs::path& e) { swap(b / r / "outputs", e / r / "outputs"); }, false},
      {"the run folder", [&](const fs::path& b, const fs::path& e) { swap(b / r, e / r); }, false},
      {"the run folder, relative", [&](const fs::path& b, const fs::path&) { swap(b / r, "../../Theirs.kestrow/" + r.string()); }, false},
      {"runs/", [&](const fs::path& b, const fs::path& e) { swap(b / "runs", e / "runs"); }, false},
      {"runs/, relative", [&](const fs::path& b, const fs::path&) { swap(b / "runs", "../Theirs.kestrow/runs"); }, false},
      // A link that stays in the bundle is only another way in.
      {"the file, to its neighbour", [&](const fs::path& b, const fs::path&) { swap(b / r / "outputs/gc.gpkg", "same.gpkg"); }, true},
  };
  for (const Case& c : cases) {
    TempFolder tmp;
    const fs::path bundle = tmp.path() / "Mine.kestrow";
    const fs::path elsewhere = tmp.path() / "Theirs.kestrow";
    for (const fs::path& b : {bundle, elsewhere}) {
      fs::create_directories(b / r / "outputs");
      writeBytes(b / r / "outputs/gc.gpkg", b == bundle ? "mine" : "theirs");
      writeBytes(b / r / "outputs/same.gpkg", "mine too");
      ProjectBundle(b).writeRun(record("gc"), b / r);
    }
    c.link(bundle, elsewhere);
    const ProjectBundle b(bundle);
    SCOPED_TRACE(c.what);

    const auto file = ProjectBundle::runFile(b.runsFolder() / run, "outputs/gc.gpkg");
    std::string source;
    try {
      source = b.dataSourcePath(stored);
    } catch (const ProjectError& e) {
      EXPECT_EQ(e.message().render(Language::en()),
                "The stored path “" + stored + "” is refused: it must be a relative path that stays inside its folder.");
    }
    if (c.read) {
      ASSERT_TRUE(file);
      EXPECT_EQ(*file, (bundle / stored).string());
      EXPECT_EQ(source, (bundle / stored).string());
      EXPECT_NE(readBytes(*file).find("mine"), std::string::npos);
      EXPECT_EQ(b.runNames(), std::vector<std::string>{run});
    } else {
      EXPECT_EQ(file, std::nullopt);
      EXPECT_EQ(source, "");
    }
    // The run's own files stay readable while the run folder is its own.
    const bool ownRun = !fs::is_symlink(bundle / r) && !fs::is_symlink(bundle / "runs");
    EXPECT_EQ(ProjectBundle::runFile(b.runsFolder() / run, "log.txt").has_value(), ownRun);

    // The new run of this project goes into its own runs/ or nowhere.
    try {
      const fs::path made = b.makeRunFolder("gc", at(k20240501T100000));
      EXPECT_EQ(fs::weakly_canonical(made).parent_path(), fs::weakly_canonical(bundle / "runs"));
    } catch (const ProjectError& e) {
      EXPECT_TRUE(fs::is_symlink(bundle / "runs"));
      EXPECT_EQ(e.message().render(Language::en()),
                "The runs folder of “Mine.kestrow” is a link that leads out of the project folder, so no run is "
                "written through it. Save the project under a new name (Save Project As…), then run the tool in the copy.");
      EXPECT_EQ(e.message().render(Language::zhHans()),
                "“Mine.kestrow”的 runs 文件夹是指向项目文件夹之外的链接，因此不会经由它写入任何运行。请用“项目另存为…”"
                "将项目保存为新名称，然后在副本中运行该工具。");
      EXPECT_TRUE(b.runNames().empty());
    }
    EXPECT_EQ(entries(elsewhere / "runs"), std::vector<std::string>{run}) << "written through a link";
  }
  // Data the project names outside its folder is the user's, read as named.
  TempFolder tmp;
  const ProjectBundle b(tmp.path() / "Mine.kestrow");
  EXPECT_EQ(b.dataSourcePath("../data/points.csv"), (tmp.path() / "data/points.csv").string());
}

TEST(ProjectBundleTest, AProjectDocumentBehindALinkOutOfTheBundleIsNotRead) {
  TempFolder tmp;
  const ProjectBundle elsewhere =
      ProjectBundle::create(tmp.path() / "Theirs.kestrow", Project("Theirs", std::chrono::system_clock::now()));
  const ProjectBundle b(tmp.path() / "Mine.kestrow");
  fs::create_directories(b.url());
  fs::create_symlink(elsewhere.projectFile(), b.projectFile());
  try {
    b.load();
    ADD_FAILURE() << "read through the link";
  } catch (const ProjectError& e) {
    EXPECT_EQ(e.message().render(Language::en()),
              "“Mine.kestrow” cannot be opened: its project.json is a link that leads out of the project folder.");
    EXPECT_EQ(e.message().render(Language::zhHans()), "无法打开“Mine.kestrow”：其 project.json 是指向项目文件夹之外的链接。");
  }
}

TEST(ProjectBundleTest, ToolIdsThatAreNoFolderNamesCreateNothing) {
  TempFolder tmp;
  ProjectBundle b(tmp.path() / "S.kestrow");
  for (const char* id : {"../x", "a/b", ".x", "", "a\\b", "..", "x y"}) {
    try {
      b.makeRunFolder(id, at(0));
      ADD_FAILURE() << id;
    } catch (const ProjectError& e) {
      EXPECT_NE(e.message().render(Language::en()).find("cannot name a run folder"), std::string::npos);
      EXPECT_NE(e.message().render(Language::zhHans()).find("运行文件夹"), std::string::npos);
    }
  }
  EXPECT_FALSE(fs::exists(b.url()));
  EXPECT_FALSE(fs::exists(tmp.path() / "x"));
  EXPECT_EQ(b.makeRunFolder("gcf.fields-2_x", at(0)).filename(), "1970-01-01T00-00-00_gcf.fields-2_x");
}

TEST(ProjectBundleTest, TwoProcessesNeverShareARunFolder) {
  TempFolder tmp;
  for (int round = 0; round < 50; ++round) {
    ProjectBundle b(tmp.path() / ("R" + std::to_string(round) + ".kestrow"));
    int go[2], names[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(names), 0);
    pid_t kids[2];
    for (pid_t& kid : kids) {
      kid = ::fork();
      ASSERT_GE(kid, 0);
      if (kid == 0) {
        ::close(go[1]);
        ::close(names[0]);
        char c;
        (void)!::read(go[0], &c, 1);  // released when the parent closes its end
        std::string name;
        try {
          name = b.makeRunFolder("opgd", at(k20240501T100000)).filename().string();
        } catch (...) {
          name = "failed";
        }
        name.resize(40, ' ');
        (void)!::write(names[1], name.data(), name.size());
        ::_exit(0);
      }
    }
    ::close(go[0]);
    ::close(names[1]);
    ::close(go[1]);
    std::set<std::string> got;
    char buf[40];
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(::read(names[0], buf, sizeof buf), 40);
      std::string n(buf, 40);
      n.erase(n.find_last_not_of(' ') + 1);
      got.insert(n);
      EXPECT_TRUE(fs::is_directory(b.runsFolder() / n / "outputs")) << n;
    }
    ::close(names[0]);
    for (pid_t kid : kids) ::waitpid(kid, nullptr, 0);
    EXPECT_EQ(got.size(), 2u) << "round " << round;
  }
}

TEST(ProjectBundleTest, StoredAndCheckedPaths) {
  ProjectBundle b("/home/u/work/Study.kestrow");
  EXPECT_EQ(b.storedPath("/home/u/work/Study.kestrow/layouts/layout1.json"), "layouts/layout1.json");
  EXPECT_EQ(b.storedPath("/home/u/work/data/points.csv"), "../data/points.csv");
  EXPECT_EQ(b.storedPath("/srv/x/../gis/nc.gpkg"), "/srv/gis/nc.gpkg");
  EXPECT_EQ(b.absolutePath("../data/points.csv"), "/home/u/work/data/points.csv");
  EXPECT_EQ(b.absolutePath("/srv/gis/./nc.gpkg"), "/srv/gis/nc.gpkg");
  EXPECT_EQ(ProjectBundle("C:/work/Study.kestrow").absolutePath("../data/points.csv"), "C:/work/data/points.csv");

  EXPECT_EQ(b.layoutPath("layouts/layout1.json"), "/home/u/work/Study.kestrow/layouts/layout1.json");
  EXPECT_EQ(ProjectBundle::runFilePath("/p/S.kestrow/runs/r1", "outputs/t.csv"), "/p/S.kestrow/runs/r1/outputs/t.csv");
  EXPECT_EQ(b.dataSourcePath("../data/points.csv"), "/home/u/work/data/points.csv");
  EXPECT_EQ(b.dataSourcePath("/srv/gis/nc.gpkg"), "/srv/gis/nc.gpkg");
  auto refused = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const ProjectError& e) {
      return e.message().render(Language::en()) + "|" + e.message().render(Language::zhHans());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(refused([&] { b.layoutPath("../../etc/passwd"); }),
            "The stored path “../../etc/passwd” is refused: it must be a relative path that stays inside its "
            "folder.|已拒绝存储的路径“../../etc/passwd”：它必须是留在其所在文件夹内的相对路径。");
  EXPECT_NE(refused([&] { b.layoutPath("/etc/passwd"); }), "accepted");
  EXPECT_NE(refused([&] { ProjectBundle::runFilePath("/p/r1", "outputs/../../x"); }), "accepted");
  EXPECT_NE(refused([&] { ProjectBundle::runFilePath("/p/r1", "/vsizip/x.zip/a"); }), "accepted");
  EXPECT_EQ(refused([&] { b.dataSourcePath("/vsicurl/https://example.com/a.tif"); }),
            "The data source “/vsicurl/https://example.com/a.tif” is refused: a project names data files only, not "
            "virtual file systems, URLs or connections.|已拒绝数据源“/vsicurl/https://example.com/a.tif”：项目只能指向数据"
            "文件，不能指向虚拟文件系统、网址或连接。");
  EXPECT_NE(refused([&] { b.dataSourcePath("PG:dbname=gis"); }), "accepted");
}

// A place kept from the bundle's folder that leads out of it is found only
// once every "." and ".." is applied in order: "./../x" and "data/../../x"
// leave it, "a/../b" and "data/./x" do not.
TEST(ProjectBundleTest, APlaceKeptFromTheBundleLeadsOutOfItAsItsPiecesSay) {
  struct Case {
    const char* stored;
    bool out;
  };
  const Case cases[] = {
      {"../data/p.csv", true},   {"./../x.csv", true},      {"data/../../x.csv", true}, {"a/b/../../../x", true},
      {".//../x", true},         {"..", true},              {"data/p.csv", false},      {"a/../b.csv", false},
      {"./data/./p.csv", false}, {"data/..", false},        {"", false},                {".", false},
      {"/srv/../x.csv", false},  {"/home/u/data/p.csv", false}, {"a/..x/p.csv", false},   {"..x/p.csv", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ProjectBundle::keptFromOutside(c.stored), c.out) << c.stored;
}

}  // namespace
}  // namespace kestrow::project
