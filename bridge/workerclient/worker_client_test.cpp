#include "workerclient/worker_client.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/paths.h"
#include "workerclient/test_support.h"
#include "workerclient/wire.h"

namespace kestrow::workerclient {
namespace {

using testing::argumentsOf;
using testing::hex;
using testing::keyOf;
using testing::record;
using Args = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

const BridgeOptions kOptions(1, BridgeOptions::Mode::fast);

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string okResultLine() {
  const BridgeResult ok(0, std::nullopt, {{"o", BridgeResult::OutputKind::table, "", BridgeTable("o", {}, 2)}});
  return "result " + hex(Wire::result(ok)) + "\n";
}

struct Call {
  double fraction;
  std::optional<std::string> message;
  bool operator==(const Call&) const = default;
};

// Records every progress call; asks to cancel once `cancelWhen` says so.
struct Recorder {
  std::vector<Call> calls;
  std::function<bool(const Call&)> cancelWhen = [](const Call&) { return false; };
  WorkerClient::Progress function() {
    return [this](double f, const std::optional<std::string>& m) {
      calls.push_back({f, m});
      return cancelWhen(calls.back());
    };
  }
};

int openDescriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n - 1;  // the directory's own descriptor
}

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
  return names;
}

class WorkerClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestrow-wc-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    cacheHome_ = tmpl;
    ::setenv("XDG_CACHE_HOME", cacheHome_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CACHE_HOME");
    std::error_code ec;
    std::filesystem::remove_all(cacheHome_, ec);
  }
  std::string privateFolder() const { return cacheHome_ + "/kestrow"; }

  static BridgeResult fake(const std::string& script, const WorkerClient::Progress& progress = {}) {
    return WorkerClient(FAKE_WORKER_PATH).run("fake", script, {}, kOptions, progress);
  }
  static BridgeResult real(const std::string& method, const std::string& params,
                           const std::vector<BridgeTable>& tables = {}, const WorkerClient::Progress& progress = {}) {
    return WorkerClient(MORVEXWORKER_PATH).run(method, params, tables, kOptions, progress);
  }

  std::string cacheHome_;
};

void expectFailure(const BridgeResult& r, BridgeStatus status, const std::string& key, const Args& args = {}) {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.statusCode, rawValue(status));
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(keyOf(*r.error), key);
  EXPECT_EQ(argumentsOf(*r.error), args);
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_TRUE(r.logs.empty());
}

// ---- the progress relay, with the stand-in worker ----------------------------

// Records of one stage read at once show only the newest; a stage begun
// and left between two polls is still told, in order: a stage of sie that
// finished as the next began was never heard.
TEST_F(WorkerClientTest, RecordsInOneReadShowTheNewestAndEveryStagePassed) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<Call> heard;
  };
  const std::vector<Case> cases = {
      {"one stage", concat(record(0.25, "first"), record(0.5, "first")), {{0.5, "first"}}},
      {"two stages", concat(record(0.25, "first"), record(0.5, "second")), {{0.25, "first"}, {0.5, "second"}}},
      {"a stage between",
       concat(concat(record(0.25, "first"), record(0.3, "between")), record(0.5, "second")),
       {{0.25, "first"}, {0.3, "between"}, {0.5, "second"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    const BridgeResult r = fake("progress " + hex(c.bytes) + "\nsleep 120\n" + okResultLine(), rec.function());
    EXPECT_TRUE(r.isOK());
    std::vector<Call> heard;
    for (const Call& call : rec.calls) {
      if (call.message && (heard.empty() || heard.back() != call)) heard.push_back(call);
    }
    EXPECT_EQ(heard, c.heard);
  }
}

TEST_F(WorkerClientTest, SplitRecordArrivesWhenComplete) {
  Recorder rec;
  const auto bytes = record(0.75, "split");
  const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 7), tail(bytes.begin() + 7, bytes.end());
  const BridgeResult r =
      fake("progress " + hex(head) + "\nsleep 150\nprogress " + hex(tail) + "\nsleep 120\n" + okResultLine(),
           rec.function());
  EXPECT_TRUE(r.isOK());
  // Before the rest arrives the function sees the starting values, after it the record.
  size_t before = 0;
  while (before < rec.calls.size() && rec.calls[before] == Call{0.0, std::nullopt}) ++before;
  EXPECT_GE(before, 2u);
  ASSERT_LT(before, rec.calls.size());
  for (size_t i = before; i < rec.calls.size(); ++i) EXPECT_EQ(rec.calls[i], (Call{0.75, "split"}));
}

TEST_F(WorkerClientTest, MessagesWithoutTextOrWithInvalidUtf8) {
  const struct {
    std::vector<uint8_t> bytes;
    Call expected;
  } cases[] = {
      {record(0.3, ""), {0.3, std::nullopt}},
      {record(0.4, "bad \xFF"), {0.4, "bad \xEF\xBF\xBD"}},
      {record(0.6, "\xE8\xAE\xA1\xE7\xAE"), {0.6, "\xE8\xAE\xA1\xEF\xBF\xBD"}},  // cut inside a character
      // A length the worker never writes: the stream has lost its framing and is ignored.
      {record(0.9, "x", 0xFFFFFFF0u), {0.0, std::nullopt}},
  };
  for (const auto& c : cases) {
    Recorder rec;
    const BridgeResult r = fake("progress " + hex(c.bytes) + "\nsleep 100\n" + okResultLine(), rec.function());
    EXPECT_TRUE(r.isOK());
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(rec.calls.back(), c.expected);
  }
}

TEST_F(WorkerClientTest, ProgressIsCalledBeforeTheFirstRecord) {
  Recorder rec;
  const BridgeResult r = fake(okResultLine(), rec.function());
  EXPECT_TRUE(r.isOK());
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0].table.rowCount, 2);
  ASSERT_FALSE(rec.calls.empty());
  EXPECT_EQ(rec.calls[0], (Call{0.0, std::nullopt}));
}

TEST_F(WorkerClientTest, WithoutProgressFunctionTheRunCompletes) {
  EXPECT_TRUE(fake("progress " + hex(record(0.5, "x")) + "\n" + okResultLine()).isOK());
}

// ---- outcomes -------------------------------------------------------------

TEST_F(WorkerClientTest, ExitCodesMapToOutcomes) {
  expectFailure(fake("exit 0"), BridgeStatus::worker, "morvexbridgecore.workerclient.the_worker_wrote_no_result.80f1a3");
  expectFailure(fake(okResultLine() + "exit 75"), BridgeStatus::worker,
                "morvexbridgecore.workerclient.the_computation_could_not_write.00deea");
  expectFailure(fake("exit 2"), BridgeStatus::workerCrashed,
                "morvexbridgecore.workerclient.the_computation_stopped_unexpectedly_exi.c6b7c8", {{"code", "2"}});
  expectFailure(fake("signal 9"), BridgeStatus::workerCrashed,
                "morvexbridgecore.workerclientwindows.the_computation_stopped_unexpectedly_exc.dc03a9",
                {{"hex", "SIGKILL"}});
  // A malformed result is the decoder's own error.
  expectFailure(fake("result 4d5658574952453102"), BridgeStatus::worker,
                "morvexbridgecore.wire.the_worker_s_data_could.66a844");
  // A failure inside a well-formed result comes back as the worker wrote it.
  const BridgeResult failed(6, toolkit::LocalizedText::pair("bad", "坏"));
  const BridgeResult r = fake("result " + hex(Wire::result(failed)));
  EXPECT_EQ(r.status, BridgeStatus::computation);
  EXPECT_EQ(r.error->en(), "bad");
}

TEST_F(WorkerClientTest, CancelWinsOverACompleteResult) {
  Recorder rec;
  rec.cancelWhen = [](const Call&) { return true; };
  const auto start = Clock::now();
  const BridgeResult r = fake(okResultLine() + "sleep 10000", rec.function());
  expectFailure(r, BridgeStatus::cancelled, "morvexbridgecore.workerclient.the_run_was_cancelled.5aeff2");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(rec.calls.size(), 1u);  // not asked again once cancelled
}

// The process whose id the stand-in's descendant wrote into the file.
pid_t descendantOf(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

// Whether the process has ended (gone, or a zombie waiting for its new parent).
bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST_F(WorkerClientTest, ADescendantHoldingThePipeDoesNotHoldTheRun) {
  // The worker ends with its result while a process it started keeps the pipe
  // open for a minute: the run is over when the worker is, not when the pipe is.
  const std::string path = cacheHome_ + "/descendant";
  const BridgeResult r = fake("descendant " + path + " 60000\nsleep 100\n" + okResultLine(), Recorder().function());
  EXPECT_TRUE(r.isOK());
  const pid_t pid = descendantOf(path);
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(processEnded(pid));  // still holding the pipe: nobody waited for it
  ::kill(pid, SIGKILL);
}

TEST_F(WorkerClientTest, CancelEndsTheWorkersProcessGroup) {
  const std::string path = cacheHome_ + "/descendant";
  Recorder rec;
  rec.cancelWhen = [&](const Call&) { return descendantOf(path) > 0; };
  const BridgeResult r = fake("descendant " + path + " 60000\nsleep 60000", rec.function());
  EXPECT_EQ(r.status, BridgeStatus::cancelled);
  const pid_t pid = descendantOf(path);
  ASSERT_GT(pid, 0);
  // SIGKILL has been sent to the group; the new parent reaps the descendant.
  for (int i = 0; i < 500 && !processEnded(pid); ++i) ::usleep(10000);
  EXPECT_TRUE(processEnded(pid));
  if (!processEnded(pid)) ::kill(pid, SIGKILL);
}

TEST_F(WorkerClientTest, ResultHeaderIsCheckedBeforeTheFileIsRead) {
  // 3 GiB, sparse: with a header that names another length it is refused at once;
  // with one that names its size it is mapped, and the records decode without the
  // zeros after them ever being read into memory.
  const uint64_t big = uint64_t{3} << 30;
  const BridgeResult ok(0, std::nullopt, {{"o", BridgeResult::OutputKind::table, "", BridgeTable("o", {}, 2)}});
  std::vector<uint8_t> image = Wire::result(ok);
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  expectFailure(fake("result " + hex(image) + "\nextend " + std::to_string(big)), BridgeStatus::worker,
                "morvexbridgecore.wire.the_worker_s_data_could.66a844");
  std::memcpy(image.data() + 16, &big, 8);
  const BridgeResult mapped = fake("result " + hex(image) + "\nextend " + std::to_string(big));
  EXPECT_TRUE(mapped.isOK());
  ASSERT_EQ(mapped.outputs.size(), 1u);
  EXPECT_EQ(mapped.outputs[0].table.rowCount, 2);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "KiB";
  // A file shorter than a header is no result either.
  expectFailure(fake("result 4d5658"), BridgeStatus::worker, "morvexbridgecore.wire.the_worker_s_data_could.66a844");
}

TEST_F(WorkerClientTest, AMissingWorkerIsAStartFailure) {
  const std::string path = cacheHome_ + "/no such/morvexworker";
  const BridgeResult r = WorkerClient(path).run("m", "{}", {}, kOptions);
  // The reason in words, not "error 2", and in the words of every file not
  // found (it said "there is no such file or folder" where a data file not
  // there is "File not found").
  ASSERT_EQ(r.status, BridgeStatus::worker);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error->en(), "The worker could not be started. File not found: “" + path + "”.");
  EXPECT_EQ(r.error->zh(), "无法启动计算进程。找不到文件：“" + path + "”。");
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// A folder named as the worker was said to be one "permission is denied"
// for: the system refuses it as it refuses a file it may not run.
TEST_F(WorkerClientTest, AWorkerPathThatIsAFolderIsSaidToBeOne) {
  const std::string folder = cacheHome_ + "/worker folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const BridgeResult r = WorkerClient(folder).run("m", "{}", {}, kOptions);
  expectFailure(r, BridgeStatus::worker, "morvexbridgecore.workerclient.the_worker_could_not_be_started_because.5b2e90",
                {{"what", folder}, {"reason", "it is a folder, not a file"}});
  EXPECT_EQ(r.error->zh(), "无法启动计算进程（" + folder + "）：这是文件夹，不是文件。");
  EXPECT_FALSE(r.started);
  // A file it may not run is still one permission is denied for.
  const std::string plain = cacheHome_ + "/not runnable";
  { std::ofstream(plain) << "x"; }
  ASSERT_EQ(::chmod(plain.c_str(), 0600), 0);
  expectFailure(WorkerClient(plain).run("m", "{}", {}, kOptions), BridgeStatus::worker,
                "morvexbridgecore.workerclient.the_worker_could_not_be_started_because.5b2e90",
                {{"what", plain}, {"reason", "permission is denied"}});
  // A character one cannot see in the path was quoted as it was ("wk\u200Bdir"
  // read "wkdir"): it is shown by its sign, as every echo shows it.
  for (const auto& [name, shown] : std::vector<std::pair<std::string, std::string>>{
           {"/wk\u200bdir", "/wk\\u200Bdir"}, {"/wk\u00a0dir ", "/wk\\u00A0dir\u2423"}, {"/wk\U000E0020", "/wk\\U000E0020"}}) {
    ASSERT_EQ(::mkdir((cacheHome_ + name).c_str(), 0700), 0);
    expectFailure(WorkerClient(cacheHome_ + name).run("m", "{}", {}, kOptions), BridgeStatus::worker,
                  "morvexbridgecore.workerclient.the_worker_could_not_be_started_because.5b2e90",
                  {{"what", cacheHome_ + shown}, {"reason", "it is a folder, not a file"}});
  }
}

// A worker at `path` that never starts, said in each language as given.
void expectStartRefused(const std::string& path, const std::string& en, const std::string& zh) {
  const BridgeResult r = WorkerClient(path).run("m", "{}", {}, kOptions);
  ASSERT_EQ(r.status, BridgeStatus::worker);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error->en(), en);
  EXPECT_EQ(r.error->zh(), zh);
}

TEST_F(WorkerClientTest, ARelativeOrEmptyWorkerPathIsAStartFailure) {
  // A bare name would start whatever lies under it in the working folder;
  // the file is there, so it is refused as no full path, not as missing.
  const std::string here = cacheHome_ + "/morvexworker";
  ASSERT_EQ(::symlink(MORVEXWORKER_PATH, here.c_str()), 0);
  ASSERT_EQ(::chdir(cacheHome_.c_str()), 0);
  const struct {
    std::string path, en, zh;
  } cases[] = {
      {"morvexworker", "The worker could not be started (morvexworker): it is not a full path.",
       "无法启动计算进程（morvexworker）：这不是完整路径。"},
      {"./morvexworker", "The worker could not be started (./morvexworker): it is not a full path.",
       "无法启动计算进程（./morvexworker）：这不是完整路径。"},
      {"", "The worker could not be started. File not found: the file name is empty, so it names no file.",
       "无法启动计算进程。找不到文件：文件名为空，不指向任何文件。"},
  };
  for (const auto& c : cases) {
    expectStartRefused(c.path, c.en, c.zh);
  }
  ASSERT_EQ(::chdir("/"), 0);
}

// A script whose interpreter is missing was said "File not found" though
// the file is there: the system gives the same error for the interpreter.
TEST_F(WorkerClientTest, AWorkerThatIsThereButCannotStartSaysWhy) {
  const std::string script = cacheHome_ + "/badinterp.sh";
  { std::ofstream(script) << "#!" << cacheHome_ << "/no-such-shell\nexit 0\n"; }
  ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
  const std::string garbage = cacheHome_ + "/not a program";
  { std::ofstream(garbage) << std::string(64, '\x7f') << "not an executable image"; }
  ASSERT_EQ(::chmod(garbage.c_str(), 0700), 0);
  const struct {
    std::string path, en, zh;
  } cases[] = {
      {script, "The worker could not be started (" + script + "): it is a script whose interpreter is missing.",
       "无法启动计算进程（" + script + "）：它是脚本，但找不到运行它的解释程序。"},
      {garbage, "The worker could not be started (" + garbage + "): it is not a program this system can run.",
       "无法启动计算进程（" + garbage + "）：它不是本系统能运行的程序。"},
  };
  for (const auto& c : cases) {
    expectStartRefused(c.path, c.en, c.zh);
  }
}

TEST_F(WorkerClientTest, AHostThatIgnoresChildSignalsStillGetsTheResult) {
  // Ignored SIGCHLD reaps children by itself: their exit code cannot be read, so the
  // result file decides.
  struct sigaction ignore{}, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &old), 0);
  const BridgeResult ok = fake(okResultLine());
  const BridgeResult none = fake("exit 3");
  ::sigaction(SIGCHLD, &old, nullptr);
  EXPECT_TRUE(ok.isOK());
  EXPECT_EQ(keyOf(*none.error), "morvexbridgecore.workerclient.the_worker_wrote_no_result.80f1a3");
  // Both began: a worker that wrote no result failed as a computation does.
  EXPECT_TRUE(ok.started);
  EXPECT_TRUE(none.started);
}

TEST_F(WorkerClientTest, AThrowingProgressFunctionEndsTheWorker) {
  const BridgeResult r = fake("sleep 10000", [](double, const std::optional<std::string>&) -> bool {
    throw std::runtime_error("host gave up");
  });
  expectFailure(r, BridgeStatus::worker, "morvexbridgecore.workerclient.the_worker_could_not_be.7ca035",
                {{"error", "host gave up"}});
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child left behind, not even a zombie
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(WorkerClientTest, TemporaryFilesNeverShowInThePrivateFolder) {
  std::vector<std::string> seen;
  Recorder rec;
  const BridgeResult r = fake("sleep 100\n" + okResultLine(), [&](double, const std::optional<std::string>&) {
    for (auto& e : entriesOf(privateFolder())) seen.push_back(e);
    return false;
  });
  EXPECT_TRUE(r.isOK());
  EXPECT_TRUE(seen.empty());
  struct stat st;
  ASSERT_EQ(::lstat(privateFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(WorkerClientTest, APrivateFolderThatIsALinkIsRefused) {
  const std::string elsewhere = cacheHome_ + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), privateFolder().c_str()), 0);
  const BridgeResult r = fake(okResultLine());
  EXPECT_EQ(r.status, BridgeStatus::worker);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(keyOf(*r.error), "morvexbridgecore.workerclient.the_worker_could_not_be_started_because.5b2e90");
  EXPECT_EQ(argumentsOf(*r.error).at("reason"), "the links in its path lead round in a circle");
  EXPECT_EQ(keyOf(r.error->arguments()->at("what")), "morvexbridgecore.workerclient.temporary_file.823121");
  EXPECT_TRUE(entriesOf(elsewhere).empty());
}

TEST_F(WorkerClientTest, NothingLeaksOverManyRuns) {
  const int before = openDescriptors();
  Recorder cancelling;
  cancelling.cancelWhen = [](const Call&) { return true; };
  for (int i = 0; i < 100; ++i) {
    switch (i % 4) {
      case 0:
        EXPECT_TRUE(fake(okResultLine()).isOK());
        break;
      case 1:
        EXPECT_EQ(fake("sleep 10000", cancelling.function()).status, BridgeStatus::cancelled);
        break;
      case 2:
        EXPECT_EQ(fake("signal 11").status, BridgeStatus::workerCrashed);
        break;
      default:
        EXPECT_EQ(fake("exit 0").status, BridgeStatus::worker);
        break;
    }
  }
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_TRUE(entriesOf(privateFolder()).empty());
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(WorkerClient, QuotingFollowsTheWindowsRules) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"with space", "\"with space\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"a\\\\b c", "\"a\\\\b c\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(WorkerClient::quoted(c.in), c.out) << c.in;
}

// ---- the real worker ------------------------------------------------------

BridgeTable inputOfAllKinds() {
  return BridgeTable("input", {
                                  BridgeColumn::numeric("d", {1.5, std::nullopt, 2.5, 5.0}),
                                  BridgeColumn::categorical("c", {"b", std::nullopt, "a", "b"}),
                                  BridgeColumn::integers("i", {1, std::nullopt, 2, 6}),
                                  BridgeColumn::logical("l", {true, false, std::nullopt, true}),
                                  BridgeColumn::strings("s", {"x", std::nullopt, "", "\xE4\xB8\xAD"}),
                              });
}

TEST_F(WorkerClientTest, ExampleMeanRoundTrips) {
  Recorder rec;
  const BridgeResult r = real("__example_mean", "{\"na_rm\":true}", {inputOfAllKinds()}, rec.function());
  ASSERT_TRUE(r.isOK()) << (r.error ? r.error->en() : "");
  const auto means = r.output("means");
  ASSERT_TRUE(means.has_value());
  const BridgeTable expected("means", {BridgeColumn::strings("column", {"d", "i"}),
                                       BridgeColumn::numeric("mean", {3.0, 3.0}),
                                       BridgeColumn::integers("n", {3, 3})});
  EXPECT_EQ(means->table.columns, expected.columns);
  EXPECT_EQ(means->table.rowCount, 2);
  ASSERT_TRUE(r.chart("means_chart").has_value());
  EXPECT_EQ(r.chart("means_chart")->json, "{\"type\":\"bar\",\"x\":[\"d\",\"i\"],\"y\":[3,3]}");
  ASSERT_EQ(r.logs.size(), 1u);
  EXPECT_EQ(r.logs[0].text.en(), "Computed 2 column means.");
  EXPECT_FALSE(rec.calls.empty());

  // Missing values travel as R's NA both ways.
  const BridgeResult withNA = real("__example_mean", "{\"na_rm\":false}", {inputOfAllKinds()});
  ASSERT_TRUE(withNA.isOK());
  const auto naMeans = withNA.output("means");
  ASSERT_TRUE(naMeans.has_value());
  const auto& m = std::get<BridgeColumn::Doubles>(naMeans->table.columns.at(1).data).values;
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(RNA::isNA(m[0]));
  EXPECT_TRUE(RNA::isNA(m[1]));
}

TEST_F(WorkerClientTest, WorkerFailuresComeBackAsDecoded) {
  const BridgeResult r = real("__example_mean", "{\"foo\":1}", {inputOfAllKinds()});
  EXPECT_EQ(r.status, BridgeStatus::invalidParams);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_FALSE(r.error->en().empty());
  EXPECT_EQ(real("no_such_method", "{}").status, BridgeStatus::unknownMethod);
}

TEST_F(WorkerClientTest, SleepReportsProgress) {
  Recorder rec;
  const BridgeResult r = real("__sleep", "{\"seconds\":0.3}", {}, rec.function());
  ASSERT_TRUE(r.isOK());
  bool sleeping = false;
  for (const Call& c : rec.calls) {
    if (c.message == "sleeping" && c.fraction > 0.0 && c.fraction < 1.0) sleeping = true;
  }
  EXPECT_TRUE(sleeping);
}

TEST_F(WorkerClientTest, CancellingSleepEndsTheWorkerQuickly) {
  Recorder rec;
  Clock::time_point asked{};
  rec.cancelWhen = [&](const Call& c) {
    if (c.message != "sleeping") return false;
    asked = Clock::now();
    return true;
  };
  const BridgeResult r = real("__sleep", "{\"seconds\":10}", {}, rec.function());
  const auto ended = Clock::now();
  expectFailure(r, BridgeStatus::cancelled, "morvexbridgecore.workerclient.the_run_was_cancelled.5aeff2");
  ASSERT_NE(asked, Clock::time_point{});
  EXPECT_LT(ended - asked, std::chrono::milliseconds(200));
}

TEST_F(WorkerClientTest, CrashesAreReportedWithTheirCause) {
  expectFailure(real("__crash", "{\"mode\":\"exit\"}"), BridgeStatus::workerCrashed,
                "morvexbridgecore.workerclient.the_computation_stopped_unexpectedly_exi.c6b7c8", {{"code", "3"}});
  expectFailure(real("__crash", "{\"mode\":\"segv\"}"), BridgeStatus::workerCrashed,
                "morvexbridgecore.workerclientwindows.the_computation_stopped_unexpectedly_exc.dc03a9",
                {{"hex", "SIGSEGV"}});
  expectFailure(real("__crash", "{\"mode\":\"abort\"}"), BridgeStatus::workerCrashed,
                "morvexbridgecore.workerclientwindows.the_computation_stopped_unexpectedly_exc.dc03a9",
                {{"hex", "SIGABRT"}});
}

TEST_F(WorkerClientTest, TheWorkerHoldsOnlyItsChannels) {
  // Descriptors of the host without close-on-exec, as a careless host leaves them.
  const int devnull = ::open("/dev/null", O_RDONLY);
  int loose[2];
  ASSERT_EQ(::pipe(loose), 0);
  std::vector<int32_t> expected;
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) expected.push_back(fd);
  }
  expected.insert(expected.end(), {3, 4, 5});
  const BridgeResult r = real("__fds", "{}");
  ::close(devnull);
  ::close(loose[0]);
  ::close(loose[1]);
  ASSERT_TRUE(r.isOK()) << (r.error ? r.error->en() : "");
  const auto fds = r.output("fds");
  ASSERT_TRUE(fds.has_value());
  EXPECT_EQ(std::get<BridgeColumn::Ints>(fds->table.columns.at(0).data).values, expected);
}

TEST_F(WorkerClientTest, AFullDiskIsAWorkerFailure) {
  // The real worker writing its result onto a full device.
  platform::UniqueFd request = WorkerClient::tempFile();
  WorkerClient::writeAll(request.get(), Wire::request("__example_mean", "{}", kOptions, {inputOfAllKinds()}));
  platform::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  platform::UniqueFd readEnd, writeEnd;
  ASSERT_EQ(platform::makePipe(readEnd, writeEnd), 0);
  platform::UniqueFd channels[3] = {WorkerClient::inheritable(request.get()), WorkerClient::inheritable(full.get()),
                                    WorkerClient::inheritable(writeEnd.get())};
  const int noStdio[3] = {-1, -1, -1};
  pid_t pid = -1;
  const auto started =
      platform::spawn(MORVEXWORKER_PATH,
                      {MORVEXWORKER_PATH, "--request-fd", "3", "--result-fd", "4", "--progress-fd", "5"}, noStdio,
                      {channels[0].get(), channels[1].get(), channels[2].get()}, pid);
  ASSERT_EQ(started.step, platform::SpawnFailure::Step::none);
  const platform::ExitStatus exit = platform::waitExit(pid);
  EXPECT_EQ(exit.code, 75);
  expectFailure(WorkerClient::outcome(exit, false, full.get()), BridgeStatus::worker,
                "morvexbridgecore.workerclient.the_computation_could_not_write.00deea");
}

// A full disk or a file size limit is named as such wherever a run meets
// it: a file of the run that cannot be made or written before the worker
// starts, or a worker ended by the limit (the signal a worker that does not
// ignore it dies of). Other numbers keep the general wording.
TEST(WorkerClient, AFullDiskIsNamedWhereverTheRunMeetsIt) {
  for (const int error : {ENOSPC, EDQUOT, EFBIG}) {
    const BridgeError e = WorkerClient::failure(toolkit::L("morvexbridgecore.workerclient.writing_the_request.3603de"), error);
    EXPECT_EQ(keyOf(e.message()), "morvexbridgecore.workerclient.the_computation_could_not_start.e5a1c4") << error;
  }
  for (const int error : {EACCES, EMFILE, ENOENT}) {
    const BridgeError e = WorkerClient::failure(toolkit::L("morvexbridgecore.workerclient.temporary_file.823121"), error);
    EXPECT_EQ(keyOf(e.message()), "morvexbridgecore.workerclient.the_worker_could_not_be_started_because.5b2e90") << error;
    EXPECT_EQ(e.message().en().find(std::to_string(error)), std::string::npos) << e.message().en();
  }
  platform::ExitStatus limit;
  limit.readable = limit.signalled = true;
  limit.signal = SIGXFSZ;
  expectFailure(WorkerClient::outcome(limit, false, -1), BridgeStatus::worker,
                "morvexbridgecore.workerclient.the_computation_could_not_write.00deea");
  // A cancel still wins.
  EXPECT_EQ(WorkerClient::outcome(limit, true, -1).status, BridgeStatus::cancelled);
}

}  // namespace
}  // namespace kestrow::workerclient
