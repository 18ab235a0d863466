#pragma once
// Test support: the real worker program started on three descriptors as the bridge
// starts it (request 3, result 4, progress 5, nothing else inherited), with the
// request written by the wire encoder and the result decoded by its reader.
// Test programs that include it define MORVEXWORKER_PATH.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/morvex.h"
#include "core/wire.h"

extern char** environ;

namespace morvex::testing {

struct WorkerRun {
  int exit_code = -1;      // -1 when the worker ended by a signal
  int signal = 0;
  double cpu_seconds = 0;  // user time of the worker process
  double peak_mb = 0;      // the worker's largest resident size, MiB
  std::string err;         // what it wrote to standard error
  std::string result;      // the result file's bytes
  std::string progress;    // the progress pipe's bytes
};

inline int temp_fd() {
  char path[] = "/tmp/morvex-worker-test-XXXXXX";
  const int fd = mkostemp(path, O_CLOEXEC);
  unlink(path);
  return fd;
}

inline std::string read_all(int fd, bool rewind) {
  if (rewind) lseek(fd, 0, SEEK_SET);
  std::string s;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Starts the worker with the given arguments after its name; request_fd and
// result_fd land on descriptors 3 and 4 (a negative result_fd puts /dev/full there
// when full_result is set, else leaves 4 closed), the progress pipe on 5;
// stdout_fd, when given, becomes descriptor 1.
inline WorkerRun spawn_worker(const std::vector<std::string>& args, int request_fd, int result_fd,
                              bool full_result = false, int stdout_fd = -1) {
  int progress[2];
  int errpipe[2];
  EXPECT_EQ(pipe2(progress, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(errpipe, O_CLOEXEC), 0);
  const int full = full_result ? open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // First, before the channel placements can overwrite the descriptor it names.
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
  posix_spawn_file_actions_adddup2(&fa, request_fd, 3);
  if (full_result || result_fd >= 0) posix_spawn_file_actions_adddup2(&fa, full_result ? full : result_fd, 4);
  posix_spawn_file_actions_adddup2(&fa, progress[1], 5);
  posix_spawn_file_actions_adddup2(&fa, errpipe[1], 2);
  // Whatever the test runner inherited stays out of the worker.
  posix_spawn_file_actions_addclosefrom_np(&fa, 6);
  std::vector<std::string> all{MORVEXWORKER_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, MORVEXWORKER_PATH, &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(progress[1]);
  close(errpipe[1]);
  if (full >= 0) close(full);
  WorkerRun run;
  run.progress = read_all(progress[0], false);
  run.err = read_all(errpipe[0], false);
  close(progress[0]);
  close(errpipe[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  if (result_fd >= 0) run.result = read_all(result_fd, true);
  return run;
}

inline const std::vector<std::string>& channel_arguments() {
  static const std::vector<std::string> args = {"--request-fd", "3", "--result-fd", "4", "--progress-fd", "5"};
  return args;
}

inline WorkerRun run_request(const std::string& method, const std::string& params,
                             const std::vector<morvex_table>& tables, morvex_options options = {2, 0},
                             bool full_result = false) {
  const int req = temp_fd();
  wire::Writer w(req);
  wire::write_request(w, method.data(), method.size(), params.data(), params.size(), options, tables.data(),
                      static_cast<int32_t>(tables.size()));
  EXPECT_EQ(w.flush(), 0);
  const int res = full_result ? -1 : temp_fd();
  WorkerRun r = spawn_worker(channel_arguments(), req, res, full_result);
  close(req);
  if (res >= 0) close(res);
  return r;
}

// A decoded result file, released with the object.
struct DecodedResult {
  morvex_result* r = nullptr;
  explicit DecodedResult(const std::string& bytes) { r = wire::read_result(bytes.data(), bytes.size()); }
  ~DecodedResult() { morvex_free_result(r); }
  DecodedResult(const DecodedResult&) = delete;
  DecodedResult& operator=(const DecodedResult&) = delete;
  const morvex_result* operator->() const { return r; }
};

}  // namespace morvex::testing
