#pragma once
// Test support: the shared library loaded as a host loads it, with the
// process's catalogue and tools folders pointed at fixtures before the first
// request, and a runner of the command-line host.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/kestrow.h"

extern char** environ;

namespace kestrow::host_testing {

namespace fs = std::filesystem;
using Reply = nlohmann::ordered_json;

inline void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A tools folder of three tools: "alpha" with a member no manifest knows and a
// tutorial, "beta" without one, and "gamma" whose tool.json is no manifest.
inline const fs::path& toolsFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "kestrow-host-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    const fs::path tools = fs::path(pattern) / "Tools";
    auto manifest = [](const std::string& id, const std::string& extra) {
      return R"({"schema":"kestrow.tool/1","id":")" + id + R"(","name":")" + id + R"(","title":{"en":")" + id +
             R"("},"engine":{"kind":"morvexcore","entry":"opgd"},)" + extra +
             R"("params":[{"id":"alpha_share","type":"number","label":{"en":"Share"},"default":0.25}]})";
    };
    writeFile(tools / "alpha" / "tool.json", manifest("alpha", R"("futureMember":{"kept":[1,2.5,"x"]},)"));
    writeFile(tools / "alpha" / "tutorial" / "tutorial.json", "not even JSON");
    writeFile(tools / "beta" / "tool.json", manifest("beta", ""));
    writeFile(tools / "gamma" / "tool.json", R"({"id":"gamma"})");
    return tools;
  }();
  static const struct Remover {
    ~Remover() {
      std::error_code ec;
      fs::remove_all(folder.parent_path(), ec);
    }
  } remover;
  return folder;
}

// The library's two entry points; loaded once the environment names the
// test's folders, as the library reads them on its first request.
struct BridgeExports {
  using CallFn = char* (*)(const char*, kestrow_progress, void*);
  using FreeFn = void (*)(char*);
  CallFn call = nullptr;
  FreeFn free = nullptr;
  // A library no earlier load has touched: the loader maps a file only once
  // per process, so each load maps a copy of its own, made beside the built
  // library (inside the build tree, so that it still finds its checkout) and
  // removed once mapped.
  static BridgeExports load() {
    const fs::path built = KESTROW_BRIDGE_LIBRARY;
    std::string pattern = (built.parent_path() / "kestrow-host-library-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    const fs::path copy = fs::path(pattern) / built.filename();
    fs::copy_file(built, copy);
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::error_code ec;
    fs::remove_all(pattern, ec);
    if (!handle) throw std::runtime_error(dlerror());
    BridgeExports out;
    out.call = reinterpret_cast<CallFn>(dlsym(handle, "kestrow_call"));
    out.free = reinterpret_cast<FreeFn>(dlsym(handle, "kestrow_free"));
    if (!out.call || !out.free) throw std::runtime_error("missing exports");
    return out;
  }
  // The reply text of one request, released.
  std::string text(const char* request, kestrow_progress progress = nullptr, void* context = nullptr) const {
    char* reply = call(request, progress, context);
    EXPECT_NE(reply, nullptr);
    std::string out = reply ? reply : "";
    this->free(reply);
    return out;
  }
};

// A host of its own folders: settings, cache and data under the root, the
// given tools and worker, and a fixed time zone for the start times shown.
inline void useHostHome(const fs::path& root, const fs::path& tools, const char* worker, const char* timeZone) {
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
  setenv("MORVEX_TOOLS", tools.c_str(), 1);
  setenv("MORVEX_WORKER", worker, 1);
  setenv("TZ", timeZone, 1);
  tzset();
}

// The number of the case that runs now, counted from the first call as cases
// start. Each case of a host program starts as it would in a process of its
// own: the hosts below load the library afresh for the first request of every
// case, so no map, project, settings, first-start flag, tool catalogue or
// cache of an earlier case reaches it, whatever the order the cases run in.
inline std::uint64_t caseNumber() {
  static std::atomic<std::uint64_t> started{0};
  static const bool counting = [] {
    struct Starts : ::testing::EmptyTestEventListener {
      void OnTestStart(const ::testing::TestInfo&) override { ++started; }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new Starts);
    return true;
  }();
  static_cast<void>(counting);
  return started.load();
}

// A host of the case that runs now, made for it when first asked for; a
// host of an earlier case is left loaded, unused (its library cannot go
// while its threads and handles may still be about).
template <class Host>
Host& hostOfThisCase() {
  static std::mutex lock;
  // Every host made, the last one the current case's: earlier ones stay
  // reachable, as their libraries stay loaded.
  static auto* hosts = new std::vector<Host*>();
  static std::uint64_t of = 0;
  const std::lock_guard<std::mutex> guard(lock);
  const std::uint64_t now = caseNumber();
  if (hosts->empty() || of != now) {
    if (!hosts->empty()) hosts->back()->leave();
    hosts->push_back(new Host());
    of = now;
  }
  return *hosts->back();
}

class Library {
 public:
  static Library& shared() { return hostOfThisCase<Library>(); }
  void leave() {}
  char* call(const char* request, kestrow_progress progress = nullptr, void* context = nullptr) const {
    return exports_.call(request, progress, context);
  }
  void release(char* reply) const { exports_.free(reply); }
  // The reply text, released.
  std::string text(const char* request) const { return exports_.text(request); }
  std::string text(const std::string& request) const { return text(request.c_str()); }

 private:
  friend Library& hostOfThisCase<Library>();
  Library() {
    setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
    setenv("MORVEX_TOOLS", toolsFolder().c_str(), 1);
    exports_ = BridgeExports::load();
  }
  BridgeExports exports_;
};

// Parses a reply and checks the reply format: one line, valid UTF-8 (the
// parser refuses anything else), members in ascending order at every depth.
inline void expectSorted(const Reply& j) {
  if (j.is_object()) {
    std::string last;
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!first) {
        EXPECT_LT(last, it.key());
      }
      last = it.key();
      first = false;
      expectSorted(it.value());
    }
  } else if (j.is_array()) {
    for (const auto& e : j) expectSorted(e);
  }
}

inline Reply parsedReply(const std::string& text) {
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  Reply j;
  try {
    j = Reply::parse(text);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what() << ": " << text;
    return Reply();
  }
  expectSorted(j);
  return j;
}

struct ProgramRun {
  int status = -1;
  std::string out;
};

// Runs a program with the arguments and the text on its standard input.
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::string& input = "") {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (rc != 0) throw std::runtime_error("posix_spawn");
  // Small inputs: the whole text fits the pipe before the program reads.
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) throw std::runtime_error("write");
  close(in[1]);
  ProgramRun run;
  char buffer[65536];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The saved layout of the first layout page under a host's folders (empty
// when none was saved).
inline fs::path layoutFile(const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().filename() == "layout1.json" && e.path().parent_path().filename() == "layouts") return e.path();
  }
  return {};
}

// The checkout catalogue's strings, in English ("en") or Simplified Chinese.
inline const nlohmann::json& catalogue(const std::string& language) {
  static const nlohmann::json en =
      nlohmann::json::parse(std::ifstream(KESTROW_SOURCE_DIR "/Resources/i18n/en.json"))["strings"];
  static const nlohmann::json zh =
      nlohmann::json::parse(std::ifstream(KESTROW_SOURCE_DIR "/Resources/i18n/zh-Hans.json"))["strings"];
  return language == "en" ? en : zh;
}

// A catalogue text (English unless told) with every placeholder of the named
// arguments filled.
inline std::string wording(const std::string& key,
                           const std::vector<std::pair<std::string, std::string>>& arguments = {},
                           const std::string& language = "en") {
  std::string out = catalogue(language).at(key).get<std::string>();
  for (const auto& [name, value] : arguments) {
    const std::string slot = "{" + name + "}";
    for (std::size_t at; (at = out.find(slot)) != std::string::npos;) out.replace(at, slot.size(), value);
  }
  return out;
}

}  // namespace kestrow::host_testing
