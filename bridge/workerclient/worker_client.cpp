#include "workerclient/worker_client.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cxxabi.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/wire.h"
#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"
#include "toolkit/panel_text.h"
#include "toolkit/paths.h"
#include "workerclient/decimal.h"
#include "workerclient/utf8.h"
#include "workerclient/wire.h"

namespace kestrow::workerclient {

using toolkit::L;
using toolkit::LocalizedText;

namespace {

constexpr int kPollMs = 50;
constexpr std::size_t kReadBuffer = 4096;
constexpr int kChannels = 3;
constexpr int kAboveChildNumbers = platform::kFirstChannel + kChannels;

// The worker of a run: killed and reaped when the run is left early, so that no
// process outlives the call whatever happens.
struct Child {
  pid_t pid = -1;
  platform::UniqueFd handle;
  bool reaped = false;
  ~Child() {
    if (pid > 0 && !reaped) {
      platform::kill(pid, handle.get());
      platform::waitExit(pid);
    }
  }
};

// The state of the progress relay between polls.
class ProgressRelay {
 public:
  struct Report {
    double fraction;
    std::optional<std::string> message;
  };

  // Takes the complete records of the pending bytes; the newest of them
  // becomes current. A stage the worker began and left between two polls is
  // kept to be told: it was said, and a host shows every stage of a run.
  void take(const char* bytes, std::size_t n) {
    if (unreadable_) return;
    pending_.append(bytes, n);
    std::size_t at = 0, last = 0, lastLength = 0;
    bool took = false;
    while (pending_.size() - at >= morvex::wire::kProgressHeader) {
      uint32_t length;
      std::memcpy(&length, pending_.data() + at, 4);
      // Longer texts are cut by the worker: such a length means the stream has
      // lost its framing, and waiting for 4 GiB of "message" would only grow memory.
      if (length > morvex::wire::kMaxProgressText) {
        unreadable_ = true;
        pending_.clear();
        return;
      }
      if (pending_.size() - at - morvex::wire::kProgressHeader < length) break;
      if (took) keepIfNewStage(last, lastLength);
      last = at;
      lastLength = length;
      took = true;
      at += morvex::wire::kProgressHeader + length;
    }
    if (took) {
      Report newest = record(last, lastLength);
      // The stage still current is told by its newest record alone.
      while (!passed_.empty() && passed_.back().message == newest.message) passed_.pop_back();
      fraction_ = newest.fraction;
      message_ = std::move(newest.message);
    }
    pending_.erase(0, at);
  }

  double fraction() const { return fraction_; }
  const std::optional<std::string>& message() const { return message_; }
  // The stages passed since the last call, oldest first.
  std::vector<Report> passedStages() { return std::exchange(passed_, {}); }

 private:
  Report record(std::size_t at, std::size_t length) const {
    Report r{0.0, std::nullopt};
    std::memcpy(&r.fraction, pending_.data() + at + 4, 8);
    if (length) r.message = utf8Repaired(std::string_view(pending_).substr(at + morvex::wire::kProgressHeader, length));
    return r;
  }

  void keepIfNewStage(std::size_t at, std::size_t length) {
    Report r = record(at, length);
    const std::optional<std::string>& before = passed_.empty() ? message_ : passed_.back().message;
    if (!r.message || r.message == before) return;
    // A worker names a few stages a run; a bound keeps a worker that names
    // a stage a record from growing the relay.
    if (passed_.size() >= kMaxPassedStages) passed_.erase(passed_.begin());
    passed_.push_back(std::move(r));
  }

  static constexpr std::size_t kMaxPassedStages = 64;
  std::vector<Report> passed_;
  std::string pending_;
  double fraction_ = 0.0;
  std::optional<std::string> message_;
  bool unreadable_ = false;
};

BridgeResult readResult(int fd) {
  uint64_t size = 0;
  if (platform::fileSize(fd, size) != 0 || size == 0) {
    throw BridgeError(L("morvexbridgecore.workerclient.the_worker_wrote_no_result.80f1a3"));
  }
  const auto unreadable = [] { return BridgeError(L("morvexbridgecore.workerclient.the_worker_s_result_could.c9b94c")); };
  // The header first: a file that is not a result of exactly its own size is
  // refused before any memory or time goes into it.
  std::array<uint8_t, morvex::wire::kHeaderSize> head{};
  if (size < head.size()) throw Wire::corrupt();
  if (platform::readAllAt(fd, head.data(), head.size(), 0) != 0) throw unreadable();
  const auto expected = Wire::header(Wire::Kind::result, 0);
  uint64_t total = 0;
  std::memcpy(&total, head.data() + 16, 8);
  if (!std::equal(head.begin(), head.begin() + 12, expected.begin()) || total != size) throw Wire::corrupt();
  if (size > SIZE_MAX) throw std::bad_alloc();
  platform::MappedFile image;
  if (platform::mapReadOnly(fd, static_cast<std::size_t>(size), image) != 0) throw unreadable();
  return Wire::decodeResult(std::span<const uint8_t>(image.data(), image.size()));
}

BridgeResult failed(int32_t code, LocalizedText error) { return BridgeResult(code, std::move(error)); }

// A worker path that leads to nothing is a file not found, named by the
// path the host gave; a file that is there but cannot start (a script whose
// interpreter is missing) is said so, not missing. Any other cause of a
// refused start is said as the start's step.
BridgeError startRefused(const std::string& workerPath, int error) {
  if (workerPath.empty() || (error == ENOENT && toolkit::FileFailure::blankRefusal(workerPath, toolkit::FileUse::read)))
    return BridgeError(L("morvexbridgecore.workerclient.the_worker_could_not_be_started_not_found.3c8e51",
                         {{"why", toolkit::FileFailure::text(toolkit::FileUse::read, workerPath, ENOENT)}}));
  if (workerPath.front() != '/')
    return BridgeError(L("morvexbridgecore.workerclient.the_worker_path_is_not_a_full_path.2b7d40",
                         {{"path", toolkit::echoedPath(workerPath)}}));
  if (error == ENOENT || error == ENOTDIR) {
    struct stat named {};
    const bool there = error == ENOENT && ::stat(workerPath.c_str(), &named) == 0 && S_ISREG(named.st_mode);
    return BridgeError(L(there ? "morvexbridgecore.workerclient.the_worker_s_interpreter_is_missing.6c0e18"
                               : "morvexbridgecore.workerclient.the_worker_file_is_not_found.9a4f63",
                         {{"path", toolkit::echoedPath(workerPath)}}));
  }
  return WorkerClient::failure(LocalizedText::same(toolkit::echoedPath(workerPath)), error);
}

}  // namespace

BridgeError WorkerClient::failure(const LocalizedText& what, int error) {
  // A full disk (or a file size limit) is the one cause a user can mend
  // before the next run, whichever of the run's files met it first.
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
    return BridgeError(L("morvexbridgecore.workerclient.the_computation_could_not_start.e5a1c4"));
  }
  return BridgeError(L("morvexbridgecore.workerclient.the_worker_could_not_be_started_because.5b2e90",
                       {{"what", what}, {"reason", toolkit::FileFailure::reason(error)}}));
}

platform::UniqueFd WorkerClient::tempFile() {
  std::string folder;
  platform::UniqueFd file;
  int e = platform::privateFolder(folder);
  if (e == 0) e = platform::anonymousFile(folder, file);
  if (e != 0) throw failure(L("morvexbridgecore.workerclient.temporary_file.823121"), e);
  return file;
}

void WorkerClient::writeAll(int fd, std::span<const uint8_t> bytes) {
  if (const int e = platform::writeAll(fd, bytes.data(), bytes.size())) {
    throw failure(L("morvexbridgecore.workerclient.writing_the_request.3603de"), e);
  }
}

platform::UniqueFd WorkerClient::inheritable(int fd) {
  platform::UniqueFd copy;
  if (const int e = platform::duplicate(fd, kAboveChildNumbers, copy)) {
    throw failure(L("morvexbridgecore.workerclientwindows.handle.73e242"), e);
  }
  return copy;
}

std::string WorkerClient::quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, '\\');
  out.push_back('"');
  return out;
}

BridgeResult WorkerClient::outcome(const platform::ExitStatus& exit, bool cancelled, int resultFd) {
  if (cancelled) return failed(5, L("morvexbridgecore.workerclient.the_run_was_cancelled.5aeff2"));
  // A worker ended by a file size limit met it writing its result: the
  // reason is the one it gives when the write is refused instead.
  if (exit.readable && exit.signalled && exit.signal == SIGXFSZ) {
    return failed(9, L("morvexbridgecore.workerclient.the_computation_could_not_write.00deea"));
  }
  if (exit.readable && exit.signalled) {
    return failed(8, L("morvexbridgecore.workerclientwindows.the_computation_stopped_unexpectedly_exc.dc03a9",
                       {{"hex", platform::signalName(exit.signal)}}));
  }
  // An end the system could not report counts as a clean exit: the result file decides.
  const int code = exit.readable ? exit.code : 0;
  if (code == 75) return failed(9, L("morvexbridgecore.workerclient.the_computation_could_not_write.00deea"));
  if (code == 0) return readResult(resultFd);
  return failed(8, L("morvexbridgecore.workerclient.the_computation_stopped_unexpectedly_exi.c6b7c8",
                     {{"code", decimal(code)}}));
}

BridgeResult WorkerClient::runWith(const std::function<int(int fd)>& writeRequest, const Progress& progress,
                                   bool& began) const {
  // The program is started by its path alone: a relative one would name
  // whatever lies under that name in the host's working folder.
  if (workerPath.empty() || workerPath.front() != '/') throw startRefused(workerPath, ENOENT);
  // The standard descriptors are taken before any of ours can occupy a free low number.
  platform::UniqueFd stdCopies[3];
  int stdio[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    if (platform::isOpen(stdHandles[i]) &&
        platform::duplicate(stdHandles[i], kAboveChildNumbers, stdCopies[i]) == 0) {
      stdio[i] = stdCopies[i].get();
    }
  }

  platform::UniqueFd request = tempFile();
  if (const int e = writeRequest(request.get())) {
    throw failure(L("morvexbridgecore.workerclient.writing_the_request.3603de"), e);
  }
  platform::UniqueFd result = tempFile();
  platform::UniqueFd readEnd, writeEnd;
  if (const int e = platform::makePipe(readEnd, writeEnd)) {
    throw failure(L("morvexbridgecore.workerclient.pipe.5bf69c"), e);
  }

  Child child;
  {
    platform::UniqueFd requestCopy = inheritable(request.get());
    platform::UniqueFd resultCopy = inheritable(result.get());
    platform::UniqueFd progressCopy = inheritable(writeEnd.get());
    // After the start only the worker may hold a writing end, so its end breaks the pipe.
    writeEnd.reset();
    const std::vector<std::string> arguments = {
        workerPath,    "--request-fd",  decimal(platform::kFirstChannel), "--result-fd",
        decimal(platform::kFirstChannel + 1), "--progress-fd", decimal(platform::kFirstChannel + 2)};
    const auto started = platform::spawn(workerPath, arguments, stdio,
                                         {requestCopy.get(), resultCopy.get(), progressCopy.get()}, child.pid);
    for (auto& c : stdCopies) c.reset();
    if (started.step == platform::SpawnFailure::Step::attributes) {
      throw failure(L("morvexbridgecore.workerclientwindows.process_attributes.803e09"), started.error);
    }
    if (started.step == platform::SpawnFailure::Step::start) {
      // The system refuses to run a folder as it refuses a file it may not
      // run; the user mends a path there, not a permission.
      struct stat named {};
      const bool folder = started.error == EACCES && ::stat(workerPath.c_str(), &named) == 0 && S_ISDIR(named.st_mode);
      throw startRefused(workerPath, folder ? EISDIR : started.error);
    }
  }

  began = true;
  child.handle = platform::processHandle(child.pid);

  ProgressRelay relay;
  bool cancelled = false;
  char buffer[kReadBuffer];
  // Reads what the pipe holds; false once it is broken.
  const auto readSome = [&]() {
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n > 0) {
      relay.take(buffer, static_cast<std::size_t>(n));
      return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
  };
  for (;;) {
    bool broken = false, ended = false;
    const int ready = platform::waitReadable(readEnd.get(), child.handle.get(), kPollMs, ended);
    if (ready < 0) {
      broken = true;
    } else if (ready > 0) {
      broken = !readSome();
    }
    if (ended && !broken) {
      // The worker is gone; a descendant may still hold the pipe open. What the
      // worker wrote is read (at most a pipe's worth), and the relay ends.
      for (int i = 0; i < 16 && !broken && platform::readableNow(readEnd.get()); ++i) broken = !readSome();
      broken = true;
    }
    if (progress && !cancelled) {
      bool stop = false;
      for (const ProgressRelay::Report& stage : relay.passedStages())
        stop = stop || progress(stage.fraction, stage.message);
      if (stop || progress(relay.fraction(), relay.message())) {
        // The relay goes on until the pipe breaks or the worker has ended, so the end
        // is always waited for.
        platform::kill(child.pid, child.handle.get());
        cancelled = true;
      }
    }
    if (broken) break;
  }

  const platform::ExitStatus exit = platform::waitExit(child.pid);
  child.reaped = true;
  return outcome(exit, cancelled, result.get());
}

BridgeResult WorkerClient::runChecked(std::span<const uint8_t> request, const Progress& progress) const {
  bool began = false;
  return runWith([request](int fd) { return platform::writeAll(fd, request.data(), request.size()); }, progress,
                 began);
}

BridgeResult WorkerClient::run(const std::string& method, const std::string& params,
                               const std::vector<BridgeTable>& tables, const BridgeOptions& options,
                               const Progress& progress) const {
  const auto unexpected = [](const std::string& description) {
    return failed(9, L("morvexbridgecore.workerclient.the_worker_could_not_be.7ca035", {{"error", description}}));
  };
  bool began = false;
  BridgeResult result = [&] {
    try {
      // The request goes straight from the tables into its file: no image of
      // it is ever held in memory.
      return runWith([&](int fd) { return Wire::writeRequest(fd, method, params, options, tables); }, progress,
                     began);
    } catch (const BridgeError& e) {
      return failed(9, e.message());
    } catch (const toolkit::BilingualError& e) {
      return unexpected(e.description());
    } catch (const std::exception& e) {
      return unexpected(e.what());
    } catch (const abi::__forced_unwind&) {
      throw;
    } catch (...) {
      return unexpected("unknown error");
    }
  }();
  result.started = began;
  return result;
}

}  // namespace kestrow::workerclient
