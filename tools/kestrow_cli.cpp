// kestrow-cli: a stand-in host. Loads the bridge library with dlopen, sends each
// JSON argument (or, without any, each line of standard input, empty ones too:
// a host that counts replies gets one for every line, and a line holding a NUL
// is refused whole) as one request, prints
// each reply on one line and progress on standard error. Ctrl-C during a
// request asks the running command to stop, as a host's cancel button does.
// Once "quit" has answered, the host ends: the requests after it are not read,
// so a host whose pipe stays open gets its exit as a window's close gives one.
//
//   kestrow-cli [--lib PATH] [--] [REQUEST...]
//
// Exit status: 0 when every reply says "ok", 1 otherwise, 2 on usage errors.
#include <algorithm>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/kestrow.h"
#include "reply_check.h"
#include "toolkit/echoed.h"

namespace {

using CallFn = char* (*)(const char*, kestrow_progress, void*);
using FreeFn = void (*)(char*);

CallFn callFn = nullptr;
FreeFn freeFn = nullptr;

int interruptPipe[2] = {-1, -1};
std::atomic<bool> running{false};
std::atomic<bool> stopAsked{false};

void onInterrupt(int) {
  const char byte = 1;
  // Nothing else is safe in a signal handler; the watcher does the work.
  if (write(interruptPipe[1], &byte, 1) < 0) {
  }
}

int32_t progress(void*, double fraction, const char* message) {
  // Not a number only asks for the stop: there is no progress to print.
  if (!std::isnan(fraction)) std::fprintf(stderr, "progress %.3f %s\n", fraction, message);
  return stopAsked.load() ? 1 : 0;
}

// Serves Ctrl-C from its own thread: the request thread is inside the library,
// and a cancel must be a request of its own from another thread.
void watchInterrupts() {
  for (;;) {
    char byte = 0;
    const ssize_t n = read(interruptPipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == 0) return;
    if (!running.load()) _exit(130);
    stopAsked.store(true);
    char* reply = callFn("{\"op\":\"run_cancel\"}", nullptr, nullptr);
    if (reply) std::fprintf(stderr, "cancel %s\n", reply);
    freeFn(reply);
  }
}

// Checks each reply on its own thread once the host has it, beside the next
// request: a host that sends its next request the moment it has read a line
// waits neither for the check nor for the reply's release. One reply waits
// at most, so a long session holds no more than two.
class ReplyChecker {
 public:
  ReplyChecker() : thread_([this] { serve(); }) {}
  ReplyChecker(const ReplyChecker&) = delete;
  ReplyChecker& operator=(const ReplyChecker&) = delete;

  // Takes the reply (null for none) and frees it once checked.
  void add(char* reply) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_; });
    reply_ = reply;
    waiting_ = true;
    changed_.notify_all();
  }

  // Whether every reply said "ok", once the last is checked.
  bool finish() {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !waiting_; });
      done_ = true;
      changed_.notify_all();
    }
    thread_.join();
    return allOK_;
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return waiting_ || done_; });
      if (!waiting_) return;
      char* reply = reply_;
      lock.unlock();
      const bool ok = reply && kestrow::cli::replyIsOK(reply);
      freeFn(reply);
      lock.lock();
      allOK_ = ok && allOK_;
      waiting_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  char* reply_ = nullptr;
  bool waiting_ = false;
  bool done_ = false;
  bool allOK_ = true;
  std::thread thread_;
};

// Whether the library's session speaks Chinese: its answer to a request
// that names no command, which changes nothing, gives its "text" in the
// session's language beside its English and Chinese ones.
bool sessionSpeaksChinese() {
  char* reply = callFn(R"({"op":""})", nullptr, nullptr);
  if (!reply) return false;
  const std::string_view text(reply);
  constexpr std::string_view zhMember = R"("zh":")", end = R"("},"ok":false})";
  bool chinese = false;
  const std::size_t at = text.rfind(zhMember);
  if (at != std::string_view::npos && text.ends_with(end)) {
    const std::string_view zh = text.substr(at + zhMember.size(), text.size() - end.size() - at - zhMember.size());
    const std::string said = R"("text":")" + std::string(zh) + R"(")";
    chinese = text.find(said) != std::string_view::npos && text.find(R"("en":")" + std::string(zh) + R"(")") == std::string_view::npos;
  }
  freeFn(reply);
  return chinese;
}

// In the form of every other failure the library answers: both languages
// and "text" in the session's.
std::string nulRefusal(std::size_t position) {
  const std::string at = std::to_string(position);
  const std::string en =
      "The request is not a JSON object: its byte " + at + " is a NUL, which no request may hold, so nothing of the line was run.";
  const std::string zh = "请求不是 JSON 对象：其第 " + at + " 个字节是 NUL，请求中不得含有 NUL，因此这一行的任何部分都未执行。";
  return R"({"error":{"en":")" + en + R"(","text":")" + (sessionSpeaksChinese() ? zh : en) + R"(","zh":")" + zh +
         R"("},"ok":false})";
}

// Whether the reply answers a "quit" that the session carried out. Only
// "quit" answers with no member but "ok" (and the note of members it did
// not read), so the request, which the library has read already and found
// no deeper than it allows, is parsed only then; of repeated members both
// readers keep the last, so the op read here is the one the library ran.
bool endsTheSession(const std::string& request, std::string_view reply) {
  if (!reply.starts_with(R"({"ok":true)")) return false;
  const nlohmann::json answered = nlohmann::json::parse(reply, nullptr, false);
  if (!answered.is_object()) return false;
  for (const auto& [member, value] : answered.items()) {
    if (member != "ok" && member != "unknown") return false;
  }
  const nlohmann::json parsed = nlohmann::json::parse(request, nullptr, false);
  return parsed.is_object() && parsed.contains("op") && parsed["op"] == "quit";
}

// The library's path as these messages quote it, as the library's replies
// quote a path: a character one cannot see shown by its sign.
std::string shownPath(const std::string& library) { return kestrow::toolkit::echoedPath(library); }

// A path that is empty or only blanks names no file: dlopen would take ""
// for the program itself and report it as lacking the entry points.
std::string namesNoLibrary(const std::string& library) {
  if (library.empty()) {
    return "kestrow-cli: the library path after --lib is empty. Name the bridge library with --lib PATH.\n"
           "kestrow-cli：--lib 之后的库路径为空。请用 --lib PATH 指明桥接库。\n";
  }
  const std::string shown = shownPath(library);
  return "kestrow-cli: the library path “" + shown +
         "” is only blank space. Name the bridge library with --lib PATH.\n"
         "kestrow-cli：库路径“" + shown + "”只有空白。请用 --lib PATH 指明桥接库。\n";
}

bool isBlankPath(const std::string& library) {
  return std::all_of(library.begin(), library.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; });
}

// Why the library could not be loaded, in this program's words in both
// languages (no session speaks yet): the loader's own text names none of
// the causes a user can mend.
std::string unloaded(const std::string& libraryAsGiven) {
  const std::string library = shownPath(libraryAsGiven);
  struct stat st {};
  const bool missing = ::stat(libraryAsGiven.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
  if (!missing && S_ISDIR(st.st_mode)) {
    return "kestrow-cli: “" + library + "” is a folder, not the bridge library. Name the bridge library with --lib PATH.\n"
           "kestrow-cli：“" + library + "”是文件夹，不是桥接库。请用 --lib PATH 指明桥接库。\n";
  }
  const bool unreadable = !missing && ::access(libraryAsGiven.c_str(), R_OK) != 0;
  // A library not there is a file not found, in the words the library's
  // replies give every missing file.
  const std::string en = missing ? "File not found: “" + library + "”. Name the bridge library with --lib PATH."
                         : unreadable ? "“" + library + "” may not be read. Name a bridge library this user may read."
                                      : "“" + library +
                                            "” cannot be loaded as the bridge library: it is no shared library this "
                                            "system can load, or one it needs is missing. Build or install Kestrow again.";
  const std::string zh = missing ? "找不到文件：“" + library + "”。请用 --lib PATH 指明桥接库。"
                         : unreadable ? "无权读取“" + library + "”。请指明当前用户可读取的桥接库。"
                                      : "无法把“" + library + "”作为桥接库加载：它不是本系统可加载的共享库，或缺少它所需的库。请重新构建或安装 Kestrow。";
  return "kestrow-cli: " + en + "\nkestrow-cli：" + zh + "\n";
}

// The reason in English and in Chinese, then the usage line in both: a
// host's user may read either.
int usage(const std::string& en, const std::string& zh) {
  std::fprintf(stderr,
               "kestrow-cli: %s\nusage: kestrow-cli [--lib PATH] [--] [REQUEST...]\n"
               "kestrow-cli：%s\n用法：kestrow-cli [--lib PATH] [--] [REQUEST...]\n",
               en.c_str(), zh.c_str());
  return 2;
}

// The lines a host had already written after "quit", which no session
// answers: those its input holds now, read without waiting, since a host
// may keep its end open (a terminal is not read at all, its user sees what
// was typed).
std::size_t linesLeftOnInput() {
  if (::isatty(STDIN_FILENO)) return 0;
  const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
  if (flags < 0 || ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK) != 0) return 0;
  std::size_t left = 0;
  std::string line;
  // Blank lines too: before "quit" each was sent and answered.
  while (std::getline(std::cin, line)) ++left;
  // The flag belongs to the input as the host shares it: it is given back.
  ::fcntl(STDIN_FILENO, F_SETFL, flags);
  return left;
}

// That `left` requests after "quit" were not sent, in both languages.
void sayUnsent(std::size_t left, bool lines) {
  if (left == 0) return;
  const std::string n = std::to_string(left);
  const char* what = lines ? (left == 1 ? "line" : "lines") : (left == 1 ? "request" : "requests");
  std::fprintf(stderr,
               "kestrow-cli: “quit” ended the session, so the %s %s after it %s not sent.\n"
               "kestrow-cli：“quit”已结束会话，因此其后的 %s %s未发送。\n",
               n.c_str(), what, left == 1 ? "was" : "were", n.c_str(), lines ? "行" : "个请求");
}

// An installed stand-in host lies beside the library it drives; in the build
// tree the library is the one it was built with.
std::string defaultLibrary() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside(self, static_cast<std::size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + "libKestrowBridge.so";
    if (::access(beside.c_str(), R_OK) == 0) return beside;
  }
  return KESTROW_BRIDGE_LIBRARY;
}

}  // namespace

int main(int argc, char** argv) {
  std::string library = defaultLibrary();
  std::vector<std::string> requests;
  bool options = true;
  // A second library named would replace the first without a word: the host
  // meant one of them, and which is not known.
  std::optional<std::string> named;
  const auto name = [&named, &library](const std::string& path) -> bool {
    if (named && *named != path) return false;
    named = path;
    library = path;
    return true;
  };
  const auto twice = [&named](const std::string& path) {
    const std::string first = shownPath(*named), second = shownPath(path);
    return usage("--lib is given twice, as “" + first + "” and as “" + second + "”. Name one bridge library.",
                 "--lib 给出了两次：“" + first + "”和“" + second + "”。请只指明一个桥接库。");
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!options) {
      requests.push_back(a);
    } else if (a == "--") {
      // What follows is requests, whatever they begin with.
      options = false;
    } else if (a == "--lib") {
      if (i + 1 >= argc)
        return usage("--lib needs the path of the bridge library after it.", "--lib 之后需要桥接库的路径。");
      const std::string path = argv[++i];
      if (!name(path)) return twice(path);
    } else if (a.rfind("--lib=", 0) == 0) {
      if (!name(a.substr(6))) return twice(a.substr(6));
    } else if (a == "--help" || a == "-h") {
      usage("sends JSON requests to the bridge library, one a line or one an argument.",
            "向桥接库发送 JSON 请求，每行一个或每个参数一个。");
      return 0;
    } else if (a.rfind("--", 0) == 0) {
      // Quoted as a reply quotes a name: cut, and what cannot be seen in it
      // shown by its sign.
      const std::string shown = kestrow::toolkit::echoed(a);
      return usage("“" + shown + "” is no option of this program.", "“" + shown + "”不是本程序的选项。");
    } else {
      requests.push_back(a);
    }
  }

  if (isBlankPath(library)) {
    std::fputs(namesNoLibrary(library).c_str(), stderr);
    return 1;
  }
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fputs(unloaded(library).c_str(), stderr);
    return 1;
  }
  callFn = reinterpret_cast<CallFn>(dlsym(handle, "kestrow_call"));
  freeFn = reinterpret_cast<FreeFn>(dlsym(handle, "kestrow_free"));
  if (!callFn || !freeFn) {
    const std::string shown = shownPath(library);
    std::fprintf(stderr,
                 "kestrow-cli: “%s” is a shared library but no bridge library: it has not the functions a host "
                 "calls. Name the Kestrow bridge library with --lib PATH.\n"
                 "kestrow-cli：“%s”是共享库，但不是桥接库：它没有宿主调用的函数。请用 --lib PATH 指明 Kestrow 桥接库。\n",
                 shown.c_str(), shown.c_str());
    return 1;
  }

  if (pipe2(interruptPipe, O_CLOEXEC) != 0) {
    std::perror("kestrow-cli: pipe");
    return 1;
  }
  struct sigaction sa = {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  std::thread watcher(watchInterrupts);

#ifdef F_SETPIPE_SZ
  // A state reply of a long project is hundreds of kilobytes: through a pipe
  // of the default 64 KB, this program and the host take turns several times
  // for each one. A pipe that cannot grow keeps its size.
  struct stat out {};
  if (fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode)) fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif

  ReplyChecker checker;
  auto print = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  // Whether the request just answered was a "quit".
  auto send = [&](const std::string& request) {
    // The library takes a request up to its first NUL, so it never sees one:
    // a line holding one is refused here, whole and with one reply.
    if (const std::size_t nul = request.find('\0'); nul != std::string::npos) {
      const std::string refusal = nulRefusal(nul + 1);
      print(refusal);
      checker.add(nullptr);
      return false;
    }
    stopAsked.store(false);
    running.store(true);
    char* reply = callFn(request.c_str(), progress, nullptr);
    running.store(false);
    print(reply ? std::string_view(reply) : std::string_view("null"));
    const bool quit = reply && endsTheSession(request, reply);
    checker.add(reply);
    return quit;
  };
  if (!requests.empty()) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (!send(requests[i])) continue;
      // "quit" ends the session: what follows it has no session to go to.
      sayUnsent(requests.size() - i - 1, false);
      break;
    }
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!send(line)) continue;
      sayUnsent(linesLeftOnInput(), true);
      break;
    }
  }

  const char stop = 0;
  if (write(interruptPipe[1], &stop, 1) < 0) {
  }
  watcher.join();
  return checker.finish() ? 0 : 1;
}
