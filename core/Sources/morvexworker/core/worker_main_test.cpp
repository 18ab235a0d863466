// The real worker program started on three descriptors, as the bridge starts it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/morvex.h"
#include "core/wire.h"
#include "core/worker_process_testing.h"

namespace morvex {
namespace {

using testing::channel_arguments;
using testing::run_request;
using testing::spawn_worker;
using testing::temp_fd;
using testing::WorkerRun;
using Decoded = testing::DecodedResult;

// Fields a (numeric 1, 2, NA), b (integer 4, NA) and c (string).
struct MeanFixture {
  double a[3] = {1, 2, morvex_na_real()};
  int32_t b[3] = {4, MORVEX_NA_INTEGER, MORVEX_NA_INTEGER};
  const char* c[3] = {"x", nullptr, "z"};
  morvex_column cols[3];
  morvex_table table;
  MeanFixture(int64_t nb = 3) {
    // The columns point into this object's own arrays and the table points at its columns, so a
    // copied fixture would still refer to the first one. Keep the fixture alive while its table is
    // in use.
    cols[0] = {"a", 0, 3, a, nullptr, nullptr, nullptr, 0};
    cols[1] = {"b", 1, nb, nullptr, b, nullptr, nullptr, 0};
    cols[2] = {"c", 4, 3, nullptr, nullptr, c, nullptr, 0};
    table = {"data", cols, 3, 3};
  }
};

TEST(WorkerEndToEnd, ExampleMeanWithAndWithoutNaRm) {
  MeanFixture f;
  {
    // Empty parameters leave na_rm off, so the single NA in a and the two in b make both means
    // missing.
    WorkerRun run = run_request("__example_mean", "{}", {f.table});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Decoded d(run.result);
    ASSERT_EQ(d->status, 0) << d->message_en;
    EXPECT_STREQ(d->message_en, "");
    ASSERT_EQ(d->n_outputs, 1);
    const morvex_table& t = d->outputs[0].table;
    EXPECT_STREQ(t.name, "means");
    ASSERT_EQ(t.ncol, 3);
    EXPECT_STREQ(t.cols[0].name, "column");
    EXPECT_STREQ(t.cols[0].strings[0], "a");
    EXPECT_STREQ(t.cols[0].strings[1], "b");
    EXPECT_TRUE(std::isnan(t.cols[1].values[0]));
    // isnan alone would accept any NaN; morvex_is_na also demands that the missing value came
    // through the result file as NA.
    EXPECT_EQ(morvex_is_na(t.cols[1].values[1]), 1);
    // Without na_rm the counts take in the missing rows: 3 for both fields, against 2 and 1 in the
    // run below.
    EXPECT_EQ(t.cols[2].ints[0], 3);
    EXPECT_EQ(t.cols[2].ints[1], 3);
    ASSERT_EQ(d->n_logs, 1);
    EXPECT_STREQ(d->logs[0].text_en, "Computed 2 column means.");
    EXPECT_STREQ(d->logs[0].text_zh, "已计算 2 个字段的均值。");
    ASSERT_EQ(d->n_charts, 1);
    EXPECT_STREQ(d->charts[0].id, "means_chart");
    // JSON has no NaN, so a missing mean is drawn as null.
    EXPECT_STREQ(d->charts[0].json, R"({"type":"bar","x":["a","b"],"y":[null,null]})");
    // Progress: one record per field, then 1 with no text.
    ASSERT_GE(run.progress.size(), 12u);
  }
  {
    WorkerRun run = run_request("__example_mean", R"({"na_rm": true})", {f.table});
    Decoded d(run.result);
    ASSERT_EQ(d->status, 0);
    const morvex_table& t = d->outputs[0].table;
    // With the NAs skipped, a gives (1 + 2) / 2 = 1.5 from 2 rows and b gives 4 / 1 = 4 from 1
    // row.
    EXPECT_EQ(t.cols[1].values[0], 1.5);
    EXPECT_EQ(t.cols[1].values[1], 4);
    EXPECT_EQ(t.cols[2].ints[0], 2);
    EXPECT_EQ(t.cols[2].ints[1], 1);
    EXPECT_STREQ(d->charts[0].json, R"({"type":"bar","x":["a","b"],"y":[1.5,4]})");
  }
}

TEST(WorkerEndToEnd, ExampleMeanErrors) {
  MeanFixture f;
  MeanFixture short_b(2);
  // Status 2 goes with trouble in the data or its fields, status 1 with parameters that are
  // malformed or unknown. An empty columns list is an error, whereas leaving columns out takes the
  // numeric fields a and b.
  struct Case {
    const char* params;
    std::vector<morvex_table> tables;
    int status;
    const char* en;
    const char* zh;
  } cases[] = {
      {R"({"columns": ["c"]})", {f.table}, 2, "Field 'c' must be numeric (it is string).", "字段“c”必须是数值型（实际为文本）。"},
      {R"({"columns": ["zz"]})", {f.table}, 2, "Field 'zz' not found in 'data'.", "在“data”中找不到字段“zz”。"},
      {R"({"columns": []})", {f.table}, 2, "The input has no numeric field.", "输入数据没有数值型字段。"},
      {R"({"foo": 1})", {f.table}, 1, "Unknown parameter 'foo'.", "未知参数 'foo'。"},
      {"{}", {}, 2, "No input data.", "没有输入数据。"},
      {"[1]", {f.table}, 1, "Parameters must be a JSON object.", "参数必须是一个 JSON 对象。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    WorkerRun run = run_request("__example_mean", c.params, c.tables);
    // A method's error is still a delivered result: the worker exits with 0 and the status travels
    // in the result file.
    ASSERT_EQ(run.exit_code, 0);
    Decoded d(run.result);
    EXPECT_EQ(d->status, c.status);
    EXPECT_STREQ(d->message_en, c.en);
    EXPECT_STREQ(d->message_zh, c.zh);
    EXPECT_EQ(d->n_outputs, 0);
  }
  // A bare string stands for a list of one name, so the means table has a single row.
  WorkerRun one = run_request("__example_mean", R"({"columns": "b"})", {f.table});
  Decoded d(one.result);
  ASSERT_EQ(d->status, 0);
  EXPECT_EQ(d->outputs[0].table.nrow, 1);
}

TEST(WorkerEndToEnd, SleepReportsProgressAndReturnsRequestedSeconds) {
  WorkerRun run = run_request("__sleep", R"({"seconds": 0.05})", {});
  ASSERT_EQ(run.exit_code, 0);
  Decoded d(run.result);
  ASSERT_EQ(d->status, 0);
  // Exact equality holds because the method hands back the number it was asked for, not a measured
  // time.
  EXPECT_EQ(d->outputs[0].table.cols[0].values[0], 0.05);
  ASSERT_GE(run.progress.size(), 12u + 8u);
  uint32_t n = 0;
  // A progress record opens with 12 bytes, the first four of them the text's length, and the text
  // follows. "sleeping" is 8 bytes, so the first record takes 20.
  std::memcpy(&n, run.progress.data(), 4);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(run.progress.substr(12, 8), "sleeping");
}

TEST(WorkerEndToEnd, CrashModes) {
  {
    WorkerRun run = run_request("__crash", R"({"mode": "throw"})", {});
    ASSERT_EQ(run.exit_code, 0);
    Decoded d(run.result);
    EXPECT_EQ(d->status, 7);
    EXPECT_STREQ(d->message_en, "Internal error: deliberate failure");
    EXPECT_STREQ(d->message_zh, "内部错误：deliberate failure");
    // The log written before the exception survives into the error result; after bad_alloc below,
    // no log is kept.
    ASSERT_EQ(d->n_logs, 1);
    EXPECT_STREQ(d->logs[0].text_en, "About to crash: throw");
  }
  {
    WorkerRun run = run_request("__crash", R"({"mode": "bad_alloc"})", {});
    Decoded d(run.result);
    EXPECT_EQ(d->status, 7);
    EXPECT_STREQ(d->message_en, "Out of memory.");
    EXPECT_STREQ(d->message_zh, "内存不足。");
    EXPECT_EQ(d->n_logs, 0);
  }
  {
    WorkerRun run = run_request("__crash", R"({"mode": "exit"})", {});
    // Ending the process inside the method skips the writing of the result, so the caller has only
    // the exit code and an empty file to go by.
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_TRUE(run.result.empty());
  }
  // A signal leaves exit_code at -1, so the signal number is what tells these two endings apart.
  for (auto [mode, sig] : {std::pair{"abort", SIGABRT}, std::pair{"segv", SIGSEGV}}) {
    WorkerRun run = run_request("__crash", std::string(R"({"mode": ")") + mode + "\"}", {});
    EXPECT_EQ(run.signal, sig) << mode;
    EXPECT_TRUE(run.result.empty());
  }
  // An empty parameter text is accepted and the mode falls back to abort, while an unknown mode is
  // refused with status 1.
  WorkerRun defaulted = run_request("__crash", "", {});
  EXPECT_EQ(defaulted.signal, SIGABRT);
  WorkerRun oops = run_request("__crash", R"({"mode": "oops"})", {});
  Decoded d(oops.result);
  EXPECT_EQ(d->status, 1);
}

// The host starts the worker and dies while it computes: the worker ends
// with it instead of computing on for no one. The test's own process adopts
// the orphan, so it sees how the worker ended.
TEST(WorkerEndToEnd, AWorkerEndsWhenTheProcessThatStartedItDies) {
  const int req = temp_fd();
  wire::Writer w(req);
  const std::string method = "__sleep", params = R"({"seconds": 60})";
  morvex_options options{1, 0};
  wire::write_request(w, method.data(), method.size(), params.data(), params.size(), options, nullptr, 0);
  // The writer buffers, so the request must be flushed to the file before the fork and before any
  // worker reads it.
  ASSERT_EQ(w.flush(), 0);
  const int res = temp_fd();
  int pids[2];
  ASSERT_EQ(pipe2(pids, O_CLOEXEC), 0);
  // This must be set before the host dies. Otherwise the orphan would go to another reaper, and
  // waitpid on it here would fail.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  // This branch is a copy of the test process, so it leaves through _exit alone: returning would
  // run the rest of the test program a second time. A failure shows up in the parent as a missing
  // pid.
  if (host == 0) {
    // The host: starts the worker on its channels, says which it is, dies.
    int progress[2];
    if (pipe2(progress, O_CLOEXEC) != 0) _exit(1);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, req, 3);
    posix_spawn_file_actions_adddup2(&fa, res, 4);
    posix_spawn_file_actions_adddup2(&fa, progress[1], 5);
    posix_spawn_file_actions_addclosefrom_np(&fa, 6);
    std::vector<std::string> all{MORVEXWORKER_PATH};
    all.insert(all.end(), channel_arguments().begin(), channel_arguments().end());
    // argv borrows the strings' buffers, so the vector of strings must not change from here until
    // the spawn.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t worker = 0;
    if (posix_spawn(&worker, MORVEXWORKER_PATH, &fa, nullptr, argv.data(), environ) != 0) _exit(1);
    // Once the worker reports, it has set itself up.
    char first = 0;
    // Blocks until the worker's first progress byte. Dying sooner could come before the worker has
    // tied its life to the host's, and the test would then depend on timing.
    if (read(progress[0], &first, 1) != 1) _exit(1);
    if (write(pids[1], &worker, sizeof worker) != sizeof worker) _exit(1);
    _exit(0);
  }
  // With the parent's write end closed, a host that fails before sending the pid gives end of file
  // here instead of a read that blocks for good.
  close(pids[1]);
  pid_t worker = 0;
  const bool told = read(pids[0], &worker, sizeof worker) == sizeof worker;
  close(pids[0]);
  int status = 0;
  // The host is reaped first: once it has ended, the worker is this process's child and can be
  // waited for.
  ASSERT_EQ(waitpid(host, &status, 0), host);
  ASSERT_TRUE(told);
  // Computing on, the worker would sleep a minute; ended, it is reaped at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t reaped = 0;
  // waitpid gives 0 while the worker runs. Its pid or -1 ends the loop, and the assertion on
  // reaped below rejects -1.
  while ((reaped = waitpid(worker, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A worker that outlived the deadline is killed and reaped so that it does not linger past the
  // test. reaped stays 0, so its SIGKILL cannot pass for the expected one.
  if (reaped == 0) {
    kill(worker, SIGKILL);
    waitpid(worker, &status, 0);
    ADD_FAILURE() << "the worker computed on after its host died";
  }
  // Restored before the next assertion, which may leave the test early.
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  close(req);
  close(res);
  ASSERT_EQ(reaped, worker);
  // SIGKILL sets this ending apart from a SIGPIPE, which writing to the dead host's progress pipe
  // could also cause.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST(WorkerEndToEnd, FdsListsExactlyTheStandardAndThreeChannels) {
  WorkerRun run = run_request("__fds", "", {});
  ASSERT_EQ(run.exit_code, 0);
  Decoded d(run.result);
  ASSERT_EQ(d->status, 0);
  const morvex_column& fd = d->outputs[0].table.cols[0];
  std::vector<int32_t> got(fd.ints, fd.ints + fd.n);
  // 0 to 2 are the standard streams, 3 the request, 4 the result and 5 the progress pipe. A
  // further number would be a descriptor leaked into the worker.
  EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(WorkerEndToEnd, BusyParallelUsesThePool) {
  WorkerRun run = run_request("__busy", R"({"seconds": 0.2, "parallel": true})", {}, {4, 0});
  ASSERT_EQ(run.exit_code, 0);
  Decoded d(run.result);
  ASSERT_EQ(d->status, 0);
  const double seconds = d->outputs[0].table.cols[0].values[0];
  // Only a lower bound is checked, since a loaded machine may take longer.
  EXPECT_GE(seconds, 0.2);
  // Which threads ran its chunks is shown in process by the test methods' tests.
}

TEST(WorkerEndToEnd, UnknownMethodAndRunMode) {
  {
    WorkerRun run = run_request("GCF", "", {});
    Decoded d(run.result);
    EXPECT_EQ(d->status, 3);
    EXPECT_STREQ(d->message_en, "Unknown method 'GCF'.");
  }
  {
    // The method exists and runs under mode 0 elsewhere, so the second option alone causes this
    // error.
    WorkerRun run = run_request("__fds", "", {}, {1, 2});
    Decoded d(run.result);
    EXPECT_EQ(d->status, 1);
    EXPECT_STREQ(d->message_en, "Unknown run mode.");
  }
}

TEST(WorkerEntry, UsageErrors) {
  const std::string usage =
      "usage: morvexworker --request-fd N --result-fd N --progress-fd N\n"
      "(started by the Kestrow app; not meant to be run by hand)\n";
  ASSERT_EQ(usage.size(), 123u);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--request-fd"},
      {"--request-handle", "0", "--result-fd", "4", "--progress-fd", "5"},
      {"--request-fd", "3", "--result-fd", "4", "--progress-fd"},
  };
  for (const auto& args : cases) {
    // The arguments are refused before a channel is used, so standard input serves as the request
    // and descriptor 4 stays closed.
    WorkerRun run = spawn_worker(args, 0, -1);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, usage);
  }
}

TEST(WorkerEntry, UnreadableAndCorruptRequests) {
  {
    const int req = temp_fd();  // empty
    const int res = temp_fd();
    WorkerRun run = spawn_worker(channel_arguments(), req, res);
    EXPECT_EQ(run.exit_code, 2);
    // rfind from position 0 tests for a prefix; the reason in the brackets is left open.
    EXPECT_EQ(run.err.rfind("morvexworker: cannot read the request (", 0), 0u) << run.err;
    close(req);
    close(res);
  }
  {
    const int req = temp_fd();
    const std::string m = "__fds";
    wire::Writer w(req);
    wire::write_request(w, m.data(), m.size(), "", 0, {1, 0}, nullptr, 0);
    // Flushed before the raw write, so that the extra byte lands after the request and not ahead
    // of it.
    w.flush();
    const char extra = 0;
    ASSERT_EQ(write(req, &extra, 1), 1);  // the length field is now one byte off
    const int res = temp_fd();
    WorkerRun run = spawn_worker(channel_arguments(), req, res);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "morvexworker: The worker's data could not be read (corrupt or truncated).\n");
    EXPECT_TRUE(run.result.empty());
    close(req);
    close(res);
  }
}

// Writes a request without tables and returns its descriptor, which the caller must close; the
// file has no name any more, so closing it also frees it.
int request_file(const std::string& method, const std::string& params) {
  const int req = temp_fd();
  wire::Writer w(req);
  wire::write_request(w, method.data(), method.size(), params.data(), params.size(), {1, 0}, nullptr, 0);
  EXPECT_EQ(w.flush(), 0);
  return req;
}

TEST(WorkerEntry, ChannelsOnStandardOutputAreUsed) {
  {
    // The result file is descriptor 1.
    const int req = request_file("__fds", "");
    const int res = temp_fd();
    // Descriptor 4 stays closed and run.result stays empty, so the result has to be read back from
    // res itself.
    WorkerRun run = spawn_worker({"--request-fd", "3", "--result-fd", "1", "--progress-fd", "5"}, req, -1, false, res);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string bytes = testing::read_all(res, true);
    ASSERT_FALSE(bytes.empty());
    Decoded d(bytes);
    EXPECT_EQ(d->status, 0);
    close(req);
    close(res);
  }
  {
    // The progress pipe is descriptor 1: the records reach it.
    const int req = request_file("__sleep", R"({"seconds": 0.01})");
    const int res = temp_fd();
    const int out = temp_fd();
    WorkerRun run = spawn_worker({"--request-fd", "3", "--result-fd", "4", "--progress-fd", "1"}, req, res, false, out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string progress = testing::read_all(out, true);
    ASSERT_GE(progress.size(), 20u);
    EXPECT_EQ(progress.substr(12, 8), "sleeping");
    // The pipe on descriptor 5 is open but was not named, so nothing may arrive there.
    EXPECT_TRUE(run.progress.empty());
    close(req);
    close(res);
    close(out);
  }
}

TEST(WorkerEntry, DescriptorTextsMustBeWholeNumbers) {
  const int req = request_file("__fds", "");
  const int res = temp_fd();
  // A lenient parser would take each of these for the valid descriptor 4: 4294967300 is 2^32 + 4
  // and wraps to 4 in 32 bits.
  for (const char* bad : {"4x", "4294967300", " 4", "+4"}) {
    WorkerRun run = spawn_worker({"--request-fd", "3", "--result-fd", bad, "--progress-fd", "5"}, req, res);
    EXPECT_EQ(run.exit_code, 2) << bad;
    EXPECT_EQ(run.err.rfind("usage: morvexworker", 0), 0u) << bad;
    EXPECT_TRUE(run.result.empty()) << bad;
  }
  close(req);
  close(res);
}

TEST(WorkerEntry, ResultReplacesALongerOldFile) {
  const int req = request_file("__fds", "");
  const int res = temp_fd();
  const std::string junk(100000, 'j');
  ASSERT_EQ(write(res, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  // The worker's descriptor shares this file offset, so it is put back to the start, where the old
  // bytes lie.
  lseek(res, 0, SEEK_SET);
  WorkerRun run = spawn_worker(channel_arguments(), req, res);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_GE(run.result.size(), 24u);
  uint64_t total = 0;
  // Bytes 16 to 23 hold the result's total length. Any of the 100000 old bytes left behind would
  // make the file longer than that.
  std::memcpy(&total, run.result.data() + 16, 8);
  EXPECT_EQ(run.result.size(), total);
  Decoded d(run.result);
  EXPECT_EQ(d->status, 0);
  close(req);
  close(res);
}

TEST(WorkerEntry, FullResultDeviceExits75) {
  // The last argument puts /dev/full on descriptor 4, where writes fail for lack of space.
  WorkerRun run = run_request("__fds", "", {}, {1, 0}, true);
  EXPECT_EQ(run.exit_code, 75);
  EXPECT_EQ(run.err, "morvexworker: cannot write the result (No space left on device)\n");
}

TEST(WorkerEntry, RepeatedAndUnknownOptions) {
  const int req = temp_fd();
  const std::string m = "__fds";
  wire::Writer w(req);
  wire::write_request(w, m.data(), m.size(), "", 0, {1, 0}, nullptr, 0);
  w.flush();
  const int res = temp_fd();
  // The last --request-fd wins: 9 is closed in the worker, so using it would fail. The unknown
  // option is skipped together with its value.
  WorkerRun run = spawn_worker({"--request-fd", "9", "--colour", "blue", "--request-fd", "3", "--result-fd", "4",
                          "--progress-fd", "5"},
                         req, res);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(run.result.empty());
  close(req);
  close(res);
}

}  // namespace
}  // namespace morvex
