#pragma once
// The worker client's operating-system services, in one unit so that a port swaps
// only this file. Every descriptor made here is close-on-exec; failures answer
// with the system's error number.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrow::workerclient::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() noexcept;

 private:
  int fd_ = -1;
};

// The per-user folder for temporary files: $XDG_CACHE_HOME/kestrow, else
// ~/.cache/kestrow; made 0700 with its missing parents, and refused unless it
// is a real directory (not a link) owned by this user. When a folder cannot be
// made, `folder` names it.
int privateFolder(std::string& folder);

// A new file "morvex-XXXXXX" in the folder, mode 0600, whose name is removed at
// once: it lives exactly as long as its descriptors.
int anonymousFile(const std::string& folder, UniqueFd& file);

// A file in memory only.
int memoryFile(UniqueFd& file);

// Writes everything, in calls of at most 1 GiB; a write of 0 bytes is ENOSPC.
int writeAll(int fd, const void* bytes, std::size_t n);
// Reads exactly n bytes from offset; a short file is EIO.
int readAllAt(int fd, void* bytes, std::size_t n, uint64_t offset);
int fileSize(int fd, uint64_t& size);

// A read-only private view of a file's first `size` bytes, unmapped with the object.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}
  MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
  const uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};
int mapReadOnly(int fd, std::size_t size, MappedFile& map);

int makePipe(UniqueFd& readEnd, UniqueFd& writeEnd);
// A duplicate numbered at least `lowest`.
int duplicate(int fd, int lowest, UniqueFd& copy);
// Whether the descriptor is open.
bool isOpen(int fd) noexcept;

// The descriptor numbers the child receives: its standard descriptors keep 0 to 2,
// the channels follow from 3 on. Descriptors handed to spawn must be numbered
// above every child number (kFirstChannel + the number of channels), so that no
// placement in the child overwrites a descriptor still to be placed.
inline constexpr int kFirstChannel = 3;

struct SpawnFailure {
  enum class Step { none, attributes, start } step = Step::none;
  int error = 0;
};

// Starts `program` (no search of PATH) with the arguments (argv[0] included) and
// the environment of this process. In the child, stdio[i] (or nothing, when -1)
// becomes descriptor i, channels[k] becomes kFirstChannel + k, and every other
// descriptor is closed; signal dispositions and the signal mask start at their
// defaults. The child leads a process group of its own, so that whatever it
// starts can be ended with it.
SpawnFailure spawn(const std::string& program, const std::vector<std::string>& arguments, const int stdio[3],
                   const std::vector<int>& channels, pid_t& pid);

// A descriptor that refers to the process itself, not to its number, so that a
// signal never reaches another process that took the number over; none (-1) when
// the system has no such descriptors.
UniqueFd processHandle(pid_t pid) noexcept;

// Waits up to timeoutMs for the descriptor to have bytes or an end: 1 ready,
// 0 not yet, -1 failed (errno set; EINTR counts as not yet). With a process
// handle (else -1), `ended` tells whether that process has ended meanwhile.
int waitReadable(int fd, int timeoutMs);
int waitReadable(int fd, int process, int timeoutMs, bool& ended);

// Whether a read of the descriptor would return at once.
bool readableNow(int fd) noexcept;

// Ends the process (through its handle when there is one) and, while it is still
// this process's unreaped child, its process group.
void kill(pid_t pid, int process) noexcept;

struct ExitStatus {
  bool readable = false;  // false when the system could not report the end
  bool signalled = false;
  int code = 0;    // the exit code, when not signalled
  int signal = 0;  // the ending signal, when signalled
};
// Waits without a limit for the process to end and reaps it.
ExitStatus waitExit(pid_t pid) noexcept;

// "SIGSEGV" and the like; the number for a signal without a name.
std::string signalName(int signal);

// Tells whether anything changed in a folder and some of its subfolders since
// they were watched, from the kernel's change events, so that a caller need
// not look at every file again. Only file systems whose every change passes
// through this machine's kernel are watched (not network shares): elsewhere,
// and after any failure, it watches nothing and `changed` always says yes.
class FolderWatch {
 public:
  FolderWatch() = default;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Drops every watch, then watches `root` itself (its entries and its own
  // move or removal) when its file system allows; false when it does not.
  // Subfolders added later are watched for the file named `file` alone.
  bool start(const std::string& root, std::string file);
  // Also watches a subfolder of the root for its file (its creation, change,
  // replacement or removal) and for its own move or removal. A failure stops
  // all watching.
  void add(const std::string& folder);
  void stop() noexcept;
  bool watching() const noexcept { return static_cast<bool>(fd_); }
  // Whether something may have changed since the watches were set or last
  // asked; takes the waiting events. True while nothing is watched.
  bool changed();

 private:
  UniqueFd fd_;
  int rootWatch_ = -1;
  std::string file_;
};

}  // namespace kestrow::workerclient::platform
