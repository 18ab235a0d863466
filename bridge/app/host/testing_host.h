#pragma once
// Test support: the shared library loaded as a host loads it, with the
// process's catalogue and tools folders pointed at fixtures before the first
// request, and a runner of the command-line host.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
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

// The thread a host's requests from the program's main thread run on, as a
// host's own thread would send them; requests from the threads a case starts
// run on those. The library's thread-local objects of a thread are destroyed
// only when the thread ends, and until then the loader keeps the library
// mapped: the main thread lives for the process, the host's thread ends with
// the host.
class HostThread {
 public:
  HostThread() : thread_([this] { serve(); }) {}
  ~HostThread() {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  // Runs the work on the host's thread when called from the main thread,
  // where it is otherwise, and returns once it has run.
  void run(const std::function<void()>& work) {
    if (static_cast<pid_t>(::syscall(SYS_gettid)) != ::getpid()) {
      work();
      return;
    }
    std::unique_lock<std::mutex> guard(lock_);
    work_ = &work;
    changed_.notify_all();
    changed_.wait(guard, [this] { return work_ == nullptr; });
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      changed_.wait(guard, [this] { return stop_ || work_ != nullptr; });
      if (work_) {
        (*work_)();
        work_ = nullptr;
        changed_.notify_all();
      } else {
        return;
      }
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  const std::function<void()>* work_ = nullptr;
  bool stop_ = false;
  std::thread thread_;
};

// The library's two entry points; loaded once the environment names the
// test's folders, as the library reads them on its first request.
class BridgeExports {
 public:
  // The library as built, where it finds its checkout, mapped afresh: the
  // loader maps a file once per process, so the load of an earlier case must
  // be gone (see unload), or this one would find that case's state.
  static BridgeExports load() {
    if (void* earlier = dlopen(KESTROW_BRIDGE_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
      dlclose(earlier);
      throw std::runtime_error("the bridge library of an earlier case is still loaded");
    }
    return opened(KESTROW_BRIDGE_LIBRARY);
  }
  // A second window of the case: the loader maps a file once per process, so
  // a library of its own is a copy in the case's own folder.
  static BridgeExports loadCopy(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / std::filesystem::path(KESTROW_BRIDGE_LIBRARY).filename();
    // A file of its own, never one written over while mapped.
    std::filesystem::remove(copy);
    std::filesystem::copy_file(KESTROW_BRIDGE_LIBRARY, copy);
    return opened(copy.string());
  }

 private:
  static BridgeExports opened(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    BridgeExports out;
    out.path_ = path;
    out.handle_ = handle;
    out.call_ = reinterpret_cast<CallFn>(dlsym(handle, "kestrow_call"));
    out.free_ = reinterpret_cast<FreeFn>(dlsym(handle, "kestrow_free"));
    if (!out.call_ || !out.free_) throw std::runtime_error("missing exports");
    out.thread_ = std::make_shared<HostThread>();
    return out;
  }

 public:
  // Closes the library once its case is over (no thread of the case calls it
  // any more): its state goes with it, and so does the memory it mapped.
  void unload() {
    if (!handle_) return;
    thread_.reset();
    keepWhatTheLibraryLoaded(handle_);
    dlclose(handle_);
    handle_ = nullptr;
    call_ = nullptr;
    free_ = nullptr;
    if (void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
      dlclose(still);
      ADD_FAILURE() << "The bridge library stayed loaded after its case: the next case would find its state.";
    }
  }
  char* call(const char* request, kestrow_progress progress = nullptr, void* context = nullptr) const {
    char* reply = nullptr;
    thread_->run([&] { reply = call_(request, progress, context); });
    return reply;
  }
  void free(char* reply) const {
    thread_->run([&] { free_(reply); });
  }
  // The reply text of one request, released.
  std::string text(const char* request, kestrow_progress progress = nullptr, void* context = nullptr) const {
    char* reply = call(request, progress, context);
    EXPECT_NE(reply, nullptr);
    std::string out = reply ? reply : "";
    this->free(reply);
    return out;
  }

 private:
  // The libraries loaded with or after the bridge library (ICU, pugixml,
  // SQLite and the like) stay for the process, as they do in a host: the
  // ones that stay anyway hold objects of theirs (ICU's common cache holds
  // collators of its i18n part), which would point into libraries unloaded
  // with the bridge.
  static void keepWhatTheLibraryLoaded(void* handle) {
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return;
    for (struct link_map* after = map->l_next; after; after = after->l_next) {
      if (!after->l_name || !*after->l_name) continue;
      if (void* kept = dlopen(after->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(kept);
    }
  }
  using CallFn = char* (*)(const char*, kestrow_progress, void*);
  using FreeFn = void (*)(char*);
  CallFn call_ = nullptr;
  FreeFn free_ = nullptr;
  void* handle_ = nullptr;
  std::string path_;
  std::shared_ptr<HostThread> thread_;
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

// A host of the case that runs now, made for it when first asked for. The
// host of an earlier case leaves (its folders go) and is destroyed, which
// unloads its library: the threads a case starts end with it.
template <class Host>
Host& hostOfThisCase() {
  static std::mutex lock;
  // The current case's host; the last one stays for the process.
  static Host* host = nullptr;
  static std::uint64_t of = 0;
  const std::lock_guard<std::mutex> guard(lock);
  const std::uint64_t now = caseNumber();
  if (!host || of != now) {
    if (host) {
      host->leave();
      delete host;
      host = nullptr;
    }
    host = new Host();
    of = now;
  }
  return *host;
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
  ~Library() { exports_.unload(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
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

// What a host does with the drawing of the chart page and of the print
// layout: the page sends its text only to a host that does not hold it yet,
// and names it by its key in every reply; the host shows the text it keeps
// under that key. The few drawings sent last are kept, as a host keeps the
// one it shows.
inline void showKeptDrawing(Reply& reply) {
  if (!reply.is_object()) return;
  static std::mutex lock;
  static std::vector<std::pair<std::string, std::string>> kept;
  for (const char* name : {"chart", "layout"}) {
    const auto page = reply.find(name);
    if (page == reply.end() || !page->is_object() || !page->contains("drawing")) continue;
    const std::string key = (*page)["drawing"].get<std::string>();
    const std::lock_guard<std::mutex> guard(lock);
    const auto held = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == key; });
    if (page->contains("svg")) {
      if (held != kept.end()) kept.erase(held);
      kept.emplace_back(key, (*page)["svg"].get<std::string>());
      if (kept.size() > 8) kept.erase(kept.begin());
    } else if (held != kept.end()) {
      (*page)["svg"] = held->second;
    }
  }
}

// The reply as the library wrote it.
inline Reply parsedReplyAsSent(const std::string& text) {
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

// The reply as a host shows it (`showKeptDrawing`).
inline Reply parsedReply(const std::string& text) {
  Reply j = parsedReplyAsSent(text);
  showKeptDrawing(j);
  return j;
}

struct ProgramRun {
  int status = -1;
  std::string out;
};

// A program started with its standard input and output as pipes this
// process holds (its standard error on the output too, with `errors`).
struct PipedProgram {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};
inline PipedProgram startPiped(const std::vector<std::string>& args, bool errors = false) {
  int in[2], out[2];
  // Closed on exec, so that no other program started meanwhile holds an end
  // open: the program's input ends when this process closes it.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (errors) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  PipedProgram program;
  const int rc = posix_spawn(&program.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    throw std::runtime_error("posix_spawn");
  }
  program.input = in[1];
  program.output = out[0];
  return program;
}

// Runs a program with the arguments and the text on its standard input;
// with `errors`, its standard error is read with its output.
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::string& input = "", bool errors = false) {
  const PipedProgram program = startPiped(args, errors);
  // Small inputs: the whole text fits the pipe before the program reads.
  if (!input.empty() && write(program.input, input.data(), input.size()) < 0) throw std::runtime_error("write");
  close(program.input);
  ProgramRun run;
  char buffer[65536];
  ssize_t n;
  while ((n = read(program.output, buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<std::size_t>(n));
  close(program.output);
  int status = 0;
  waitpid(program.pid, &status, 0);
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
// arguments filled. A name given with its article, as an argument "aFormat"
// ("an ESRI Shapefile"), is named bare in Chinese, which has none.
inline std::string wording(const std::string& key,
                           const std::vector<std::pair<std::string, std::string>>& arguments = {},
                           const std::string& language = "en") {
  std::string out = catalogue(language).at(key).get<std::string>();
  for (auto [name, value] : arguments) {
    const bool withArticle = name.size() > 1 && name[0] == 'a' && name[1] >= 'A' && name[1] <= 'Z';
    if (withArticle && language != "en") {
      for (const char* article : {"a ", "an "}) {
        if (value.starts_with(article)) value.erase(0, std::string(article).size());
      }
    }
    const std::string slot = "{" + name + "}";
    for (std::size_t at; (at = out.find(slot)) != std::string::npos;) out.replace(at, slot.size(), value);
  }
  return out;
}

// The words of a member sent as another kind than `kind` (a catalogue key of
// what it must be), `value` as a note quotes it: a text alone, in its
// quotes, has the wording that sets no blank before them in Chinese.
inline std::string anotherKindWording(const std::string& key, const std::string& value, const std::string& kind,
                                      const std::string& language = "en") {
  const char* is = value.starts_with("\u201c") ? "kestrowbridge.bridge.is_text_must_be.9c4e17"
                                               : "kestrowbridge.bridge.is_value_must_be.4f7d2a";
  return wording("kestrowbridge.bridge.request_member_must_be.8b2d41",
                 {{"problem", wording(is, {{"key", key}, {"value", value}, {"kind", wording(kind, {}, language)}}, language)}},
                 language);
}

}  // namespace kestrow::host_testing
