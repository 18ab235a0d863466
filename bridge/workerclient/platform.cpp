/*
 * Wraps the Linux calls needed to run a worker program: temporary files, pipes, starting the
 * child, waiting for it, ending it, and watching folders for changes. Descriptors travel as
 * UniqueFd; duplicate can lift them above the child's numbers, spawn places them in the child, and
 * waitReadable, kill and waitExit then follow the process. The order matters at the end: waitExit
 * reaps the child and frees its number, so kill belongs before it. The file and pipe functions
 * return 0 or an errno value. FolderWatch stands apart, with an inotify descriptor of its own.
 */
#include "workerclient/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <utility>

#include "workerclient/decimal.h"

extern char** environ;

namespace kestrow::workerclient::platform {

namespace {

// 1 GiB stays below the limit Linux sets on one read or write; the loops that use it take short
// counts anyway.
constexpr std::size_t kMaxCall = std::size_t{1} << 30;

// A folder that must be ours: a real directory, not a link, owned by this user.
int checkOwnFolder(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, where stat would follow it and report the target as a real
  // directory.
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != ::geteuid()) return EPERM;
  return 0;
}

// EEXIST counts as success whatever has the name, even a plain file; privateFolder checks the last
// folder afterwards.
int makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

// The folder with every missing parent, each made 0700 as the XDG rules ask
// of the folders they name; `failed` names the first that could not be made.
int makeFolders(const std::string& path, std::string& failed) {
  // Walks the path one slash at a time, parents first: "/a/b" makes "/a", then "/a/b". The search
  // starts at 1 to step over the root's slash, and a part that ends in a slash (from "//" or a
  // trailing one) is skipped because the part before it was already made.
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (!part.empty() && part.back() != '/') {
      if (const int e = makeFolder(part)) {
        failed = part;
        return e;
      }
    }
    if (at == std::string::npos) return 0;
  }
}

// An absolute HOME wins, then the password entry of the effective user. An empty result means
// neither gave an absolute path, which privateFolder turns into ENOENT.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no fixed limit, so a size of 16384 stands in.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return std::string();
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the new one is taken; without the self check, a move
    // onto itself would close the descriptor it should keep.
    reset();
    fd_ = other.release();
  }
  return *this;
}

void UniqueFd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int privateFolder(std::string& folder) {
  std::string base;
  // A relative XDG_CACHE_HOME is invalid and ignored, as the XDG rules ask.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
    base = cache;
  } else {
    const std::string home = homeFolder();
    if (home.empty()) return ENOENT;
    base = home + "/.cache";
  }
  // With HOME=/home/u and no XDG_CACHE_HOME this gives /home/u/.cache/kestrow.
  folder = base + "/kestrow";
  std::string failed;
  if (const int e = makeFolders(folder, failed)) {
    folder = failed;
    return e;
  }
  return checkOwnFolder(folder);
}

int anonymousFile(const std::string& folder, UniqueFd& file) {
  std::string path = folder + "/morvex-XXXXXX";
  // mkostemp replaces the six X in place, so path then holds the real name that unlink needs.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // Nothing but our descriptors refers to the file from here on, whatever happens next.
  ::unlink(path.c_str());
  file = UniqueFd(fd);
  if (::fchmod(fd, 0600) != 0) return errno;
  return 0;
}

int memoryFile(UniqueFd& file) {
  const int fd = ::memfd_create("morvex-wire", MFD_CLOEXEC);
  if (fd < 0) return errno;
  file = UniqueFd(fd);
  return 0;
}

int writeAll(int fd, const void* bytes, std::size_t n) {
  const char* p = static_cast<const char*>(bytes);
  while (n > 0) {
    // A write may take fewer bytes than asked, so the pointer and the count move on by what was
    // written. EINTR repeats the same call with nothing lost.
    const ssize_t w = ::write(fd, p, n < kMaxCall ? n : kMaxCall);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // n is above 0 here, so a result of 0 is no progress, and repeating it could loop without end.
    if (w == 0) return ENOSPC;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

int readAllAt(int fd, void* bytes, std::size_t n, uint64_t offset) {
  char* p = static_cast<char*>(bytes);
  while (n > 0) {
    // off_t is signed; a larger offset would turn negative in the cast below.
    if (offset > static_cast<uint64_t>(LLONG_MAX)) return EOVERFLOW;
    // pread leaves the descriptor's own position alone, so others that share the open file are not
    // disturbed.
    const ssize_t r = ::pread(fd, p, n < kMaxCall ? n : kMaxCall, static_cast<off_t>(offset));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return EIO;
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<uint64_t>(r);
  }
  return 0;
}

int fileSize(int fd, uint64_t& size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  // Pipes and devices have no meaningful st_size, so they get EINVAL instead of a size of 0.
  if (!S_ISREG(st.st_mode) || st.st_size < 0) return EINVAL;
  size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  readEnd = UniqueFd(fds[0]);
  writeEnd = UniqueFd(fds[1]);
  return 0;
}

int duplicate(int fd, int lowest, UniqueFd& copy) {
  const int d = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
  if (d < 0) return errno;
  copy = UniqueFd(d);
  return 0;
}

bool isOpen(int fd) noexcept { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

SpawnFailure spawn(const std::string& program, const std::vector<std::string>& arguments, const int stdio[3],
                   const std::vector<int>& channels, pid_t& pid) {
  // The first number free for sources. With two channels the child uses 0 to 4, above is 5, and a
  // source numbered 4 is refused with EINVAL.
  const int above = kFirstChannel + static_cast<int>(channels.size());
  for (int i = 0; i < 3; ++i) {
    if (stdio[i] >= 0 && stdio[i] < above) return {SpawnFailure::Step::attributes, EINVAL};
  }
  for (int c : channels) {
    // Unlike stdio, a channel cannot be left out: -1 fails this test too.
    if (c < above) return {SpawnFailure::Step::attributes, EINVAL};
  }

  posix_spawn_file_actions_t actions;
  if (const int e = ::posix_spawn_file_actions_init(&actions)) return {SpawnFailure::Step::attributes, e};
  posix_spawnattr_t attributes;
  if (const int e = ::posix_spawnattr_init(&attributes)) {
    ::posix_spawn_file_actions_destroy(&actions);
    return {SpawnFailure::Step::attributes, e};
  }
  // From here on every return destroys both objects; the failure just above had to free the first
  // by hand, since this guard did not exist yet.
  struct Release {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* b;
    ~Release() {
      ::posix_spawn_file_actions_destroy(a);
      ::posix_spawnattr_destroy(b);
    }
  } release{&actions, &attributes};

  // dup2 onto a different number clears close-on-exec on the copy only, so the
  // host's own descriptors keep theirs; every source is numbered above the
  // targets, so no placement disturbs another.
  int e = 0;
  for (int i = 0; i < 3 && e == 0; ++i) {
    e = stdio[i] >= 0 ? ::posix_spawn_file_actions_adddup2(&actions, stdio[i], i)
                      : ::posix_spawn_file_actions_addclose(&actions, i);
  }
  for (std::size_t k = 0; k < channels.size() && e == 0; ++k) {
    e = ::posix_spawn_file_actions_adddup2(&actions, channels[k], kFirstChannel + static_cast<int>(k));
  }
  // Descriptors the host opened without close-on-exec must not reach the worker either.
  if (e == 0) e = ::posix_spawn_file_actions_addclosefrom_np(&actions, above);

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The dispositions of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set to
  // reset.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  if (e == 0) e = ::posix_spawnattr_setsigmask(&attributes, &none);
  if (e == 0) e = ::posix_spawnattr_setsigdefault(&attributes, &all);
  // Group 0 means a new group numbered like the child itself, which is what lets kill reach the
  // descendants through -pid.
  if (e == 0) e = ::posix_spawnattr_setpgroup(&attributes, 0);
  if (e == 0) {
    // The mask, defaults and group set above take effect only through these flags.
    e = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  if (e != 0) return {SpawnFailure::Step::attributes, e};

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // The pointers refer to the caller's strings, which outlive the call; the closing null ends the
  // list as exec requires.
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  // posix_spawn returns its error number and does not report through errno. pid is written on
  // success alone.
  e = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  if (e != 0) return {SpawnFailure::Step::start, e};
  pid = child;
  return {};
}

UniqueFd processHandle(pid_t pid) noexcept {
  if (pid <= 0) return UniqueFd();
  // Through syscall: glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  // The descriptor is close-on-exec from the start.
  return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

int waitReadable(int fd, int timeoutMs) {
  bool ended = false;
  return waitReadable(fd, -1, timeoutMs, ended);
}

// A hangup or error counts as ready, so that the caller's next read meets the end or the error.
// Both answers can hold at once: a process may have ended with bytes still in the pipe. When poll
// fails or is interrupted, ended keeps the value the caller gave it.
int waitReadable(int fd, int process, int timeoutMs, bool& ended) {
  struct pollfd p[2] = {{fd, POLLIN, 0}, {process, POLLIN, 0}};
  const int r = ::poll(p, process >= 0 ? 2 : 1, timeoutMs);
  if (r < 0) return errno == EINTR ? 0 : -1;
  ended = process >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : 0;
}

bool readableNow(int fd) noexcept {
  struct pollfd p{fd, POLLIN, 0};
  // A timeout of 0 makes this a look without waiting. Only POLLIN counts here, while waitReadable
  // also accepts a hangup.
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

void kill(pid_t pid, int process) noexcept {
  // A pid of 0 would address this process's own group in the calls below.
  if (pid <= 0) return;
  // While the worker is our unreaped child (alive or a zombie), its number, and so
  // its group's, belongs to no one else. A host that ignores SIGCHLD lets the
  // system reap it at once; then only the handle is used, never the number.
  siginfo_t info{};
  // WNOWAIT leaves an ended child unreaped, so waitExit can still collect its status; WNOHANG
  // makes the call succeed at once for a child that is still running.
  const bool ours = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
  if (process >= 0) {
    ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
  } else if (ours) {
    ::kill(pid, SIGKILL);
  }
  // Descendants the worker started share its group.
  if (ours) ::kill(-pid, SIGKILL);
}

int mapReadOnly(int fd, std::size_t size, MappedFile& map) {
  // mmap refuses a size of 0 with EINVAL, so an empty file gives an error and no view. The mapping
  // stays valid after fd is closed.
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return errno;
  map = MappedFile(static_cast<const uint8_t*>(p), size);
  return 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
    // Emptying the source leaves one owner, so the view is unmapped once.
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

ExitStatus waitExit(pid_t pid) noexcept {
  ExitStatus s;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  // A failed wait, such as ECHILD when the system has already reaped the child, leaves readable
  // false.
  if (r != pid) return s;
  if (WIFEXITED(status)) {
    s.readable = true;
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.readable = true;
    s.signalled = true;
    s.signal = WTERMSIG(status);
  }
  return s;
}

std::string signalName(int signal) {
  // Signal 11 gives "SEGV" and so "SIGSEGV"; a number without an abbreviation, such as a real-time
  // signal, comes back as its digits.
  if (const char* abbrev = ::sigabbrev_np(signal)) return std::string("SIG") + abbrev;
  return decimal(signal);
}

namespace {

// File systems whose every change passes through this machine's kernel, and
// so raises its events; a network share changed elsewhere raises none.
bool localFileSystem(const std::string& path) {
  struct statfs fs {};
  // A folder that cannot be examined counts as not local, and start then refuses it.
  if (::statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// IN_ATTRIB tells of mode changes. The last two flags make adding a watch fail for anything but a
// real directory, links included.
constexpr std::uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                                   IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

bool FolderWatch::start(const std::string& root, std::string file) {
  stop();
  if (!localFileSystem(root)) return false;
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return false;
  const int watch = ::inotify_add_watch(fd.get(), root.c_str(), kWatched);
  if (watch < 0) return false;
  // The members are set after the watch exists; on an earlier return the local descriptor closes
  // and the object stays stopped.
  fd_ = std::move(fd);
  rootWatch_ = watch;
  file_ = std::move(file);
  return true;
}

void FolderWatch::add(const std::string& folder) {
  // The watch number is not kept: changed treats every watch other than the root's alike and
  // filters by file name. Without an active watch this does nothing.
  if (fd_ && ::inotify_add_watch(fd_.get(), folder.c_str(), kWatched) < 0) stop();
}

void FolderWatch::stop() noexcept {
  fd_.reset();
  rootWatch_ = -1;
}

bool FolderWatch::changed() {
  if (!fd_) return true;
  bool any = false;
  // Must hold at least one whole event with the longest file name, or read fails; the alignment is
  // that of the event header.
  alignas(struct inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor does not block, so EAGAIN means the queue is empty. Reading up to there is
    // what lets the next call answer false if nothing new happens.
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      stop();
      return true;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      struct inotify_event event {};
      // Each event is a 16-byte header followed by event.len bytes of zero-padded name, so a len
      // of 16 moves at on by 32.
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += sizeof event + event.len;
      // Events were lost: nothing can be told apart any more.
      if (event.mask & IN_Q_OVERFLOW) {
        stop();
        return true;
      }
      // Any event in the root counts; in a subfolder, one about the folder itself (no name) or
      // about file_. With file_ "run.json", a new "log.txt" beside it is passed over. The length
      // is tested before the name because with len 0 no name bytes follow the header.
      if (event.wd == rootWatch_ || event.len == 0 || file_ == name) any = true;
    }
  }
  return any;
}

}  // namespace kestrow::workerclient::platform
