#include "run/tool_unpack.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::run {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kMaxPackBytes = ToolPack::maxArchiveBytes + (std::uint64_t{64} << 20);

// The process's unpack folder and its held lock, released at a normal exit.
struct Held {
  std::mutex lock;
  int fd = -1;
  std::string folder;
};
Held& held() {
  static Held* h = new Held;  // used from the exit handler: never destroyed
  return *h;
}

void release() {
  Held& h = held();
  std::lock_guard<std::mutex> g(h.lock);
  if (h.fd >= 0) ::close(h.fd);
  h.fd = -1;
  if (!h.folder.empty()) {
    std::error_code ec;
    fs::remove_all(h.folder, ec);
  }
  h.folder.clear();
}

std::string systemText(int e) { return std::strerror(e); }

// The whole packed file: a regular file, read (a mapping would take the host
// down if the file were cut short under it), size-capped.
std::optional<Bytes> readPack(const fs::path& file) {
  const auto bytes = toolkit::readRegularFile(file, kMaxPackBytes);
  if (!bytes) return std::nullopt;
  return Bytes(bytes->begin(), bytes->end());
}

// A default root: created 0700, then it must be a real folder of ours.
int preparePrivateRoot(const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return ec.value();
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
  if (st.st_uid != ::getuid()) return EPERM;
  if ((st.st_mode & 07777) != 0700 && ::chmod(root.c_str(), 0700) != 0) return errno;
  return 0;
}

bool isPrivateRoot(const fs::path& root) {
  for (const fs::path& r : ToolUnpack::roots()) {
    if (r == root) return !std::getenv("MORVEX_UNPACK_ROOT");
  }
  return false;
}

fs::path perRootStart(std::span<const std::uint8_t> archive, const fs::path& root) {
  if (isPrivateRoot(root)) {
    if (int e = preparePrivateRoot(root)) throw ToolPackFailure::notWritten(systemText(e));
  } else {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) throw ToolPackFailure::notWritten(ec.message());
    if (!fs::is_directory(root, ec)) throw ToolPackFailure::notWritten(systemText(ENOTDIR));
  }
  ToolUnpack::removeLeftovers(root);

  std::string folder;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 20) throw ToolPackFailure::notWritten(root.string());
    std::uint32_t r = 0;
    if (::getrandom(&r, sizeof r, 0) != sizeof r) continue;
    char name[16];
    std::snprintf(name, sizeof name, "tools-%x", r);
    folder = (root / name).string();
    if (::mkdir(folder.c_str(), 0700) == 0) break;
  }
  std::string lockPath = folder + "/.lock";
  int fd = ::open(lockPath.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    fd = -1;
    errno = e;
  }
  if (fd < 0) {
    int e = errno;
    std::error_code ec;
    fs::remove_all(folder, ec);
    throw ToolPackFailure::notWritten("error " + std::to_string(e));
  }
  {
    Held& h = held();
    std::lock_guard<std::mutex> g(h.lock);
    h.fd = fd;
    h.folder = folder;
  }
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(release); });

  try {
    fs::path tools = fs::path(folder) / "Tools";
    if (::mkdir(tools.c_str(), 0700) != 0) throw ToolPackFailure::notWritten(systemText(errno));
    ToolPack::extractArchive(archive, tools);
    return tools;
  } catch (const ToolPackFailure&) {
    release();
    throw;
  } catch (const std::exception& e) {
    release();
    throw ToolPackFailure::notWritten(e.what());
  }
}

}  // namespace

std::vector<fs::path> ToolUnpack::roots() {
  if (const char* only = std::getenv("MORVEX_UNPACK_ROOT")) return {fs::path(only)};
  std::vector<fs::path> out;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') {
    out.push_back(fs::path(xdg) / "kestrow");
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
    }
    if (home && *home == '/') out.push_back(fs::path(home) / ".cache" / "kestrow");
  }
  const char* tmp = std::getenv("TMPDIR");
  fs::path temp = tmp && *tmp == '/' ? fs::path(tmp) : fs::path("/tmp");
  out.push_back(temp / ("kestrow-tools-" + std::to_string(::getuid())));
  return out;
}

fs::path ToolUnpack::start(const fs::path& pack) {
  std::optional<Bytes> file = readPack(pack);
  if (!file) throw ToolPackFailure::damaged();
  Bytes archive = ToolPack::archive(*file);
  file.reset();
  std::string lastReason;
  for (const fs::path& root : roots()) {
    try {
      return perRootStart(archive, root);
    } catch (const ToolPackFailure& f) {
      if (f.kind() != ToolPackFailure::Kind::notWritten) throw;
      lastReason = f.text();
    }
  }
  throw ToolPackFailure::notWritten(lastReason);
}

void ToolUnpack::removeLeftovers(const fs::path& in) {
  std::error_code ec;
  fs::directory_iterator it(in, ec);
  if (ec) return;
  const uid_t me = ::getuid();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::string name = it->path().filename().string();
    if (name.rfind("tools-", 0) != 0) continue;
    std::string folder = it->path().string();
    struct stat st {};
    // Only real folders of ours: never follow a link out of the root.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) continue;
    std::string lockPath = folder + "/.lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
      bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      ::close(fd);
      if (free) fs::remove_all(folder, ec);
      continue;
    }
    struct stat lockStat {};
    if (::lstat(lockPath.c_str(), &lockStat) == 0) continue;  // there, but not ours to open
    if (std::time(nullptr) - st.st_mtime > abandonedAfterSeconds) fs::remove_all(folder, ec);
  }
}

}  // namespace kestrow::run
