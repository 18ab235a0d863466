/*
 * Starts the built cpuprobe as a child process and checks its exit code and its output. Every case
 * goes through run_cpuprobe, which builds the environment and arguments, collects both output
 * streams through one pipe and waits for the child. An expected 0 holds only on a machine where
 * AVX2 and FMA are usable.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ProbeRun {
  // Stays -1, which no exit status can be, when the child did not start or was ended by a signal.
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// Runs the real cpuprobe with this process's environment, except that
// KESTROW_TEST_NO_AVX2 is removed or set to `no_avx2`.
ProbeRun run_cpuprobe(const std::optional<std::string>& no_avx2, const std::vector<std::string>& args = {}) {
  const std::string prefix = "KESTROW_TEST_NO_AVX2=";
  std::vector<std::string> env_texts;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env_texts.emplace_back(*e);
  }
  if (no_avx2) env_texts.push_back(prefix + *no_avx2);
  // The pointers reach into env_texts, so they are taken only once it has stopped growing.
  std::vector<char*> envp;
  for (auto& t : env_texts) envp.push_back(t.data());
  envp.push_back(nullptr);

  std::string path = CPUPROBE_PATH;
  std::vector<std::string> arg_texts{path};
  arg_texts.insert(arg_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& t : arg_texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  ProbeRun run;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Actions run in the order added: the copies must exist before fds[1] is closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With this write end left open, the read loop would never see end of file.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    ADD_FAILURE() << "posix_spawn " << path << ": " << std::strerror(spawned);
    return run;
  }
  // Drained before waitpid, since a child blocked on a full pipe would never exit.
  char buffer[256];
  for (;;) {
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.output.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  } else {
    ADD_FAILURE() << "cpuprobe did not exit normally, status " << status;
  }
  return run;
}

TEST(Cpuprobe, ExitsZeroOnThisMachine) {
  const ProbeRun run = run_cpuprobe(std::nullopt);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "");
}

TEST(Cpuprobe, NoAvx2VariableGivesOne) {
  const ProbeRun run = run_cpuprobe("1");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "");
}

TEST(Cpuprobe, OtherVariableValuesLeaveTheAnswerToTheProcessor) {
  for (const char* value : {"", "0", "11", "1 ", "10", "1111"}) {
    // An empty string sets the variable to nothing, unlike nullopt, which removes it.
    const ProbeRun run = run_cpuprobe(std::string(value));
    EXPECT_EQ(run.exit_code, 0) << '"' << value << '"';
    EXPECT_EQ(run.output, "") << '"' << value << '"';
  }
}

TEST(Cpuprobe, IgnoresItsCommandLine) {
  EXPECT_EQ(run_cpuprobe(std::nullopt, {"--help", "1"}).exit_code, 0);
  EXPECT_EQ(run_cpuprobe("1", {"--force"}).exit_code, 1);
}

}  // namespace
