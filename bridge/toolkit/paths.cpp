#include "toolkit/paths.h"

#include "toolkit/file_failure.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dlfcn.h>

#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace kestrow::toolkit {
namespace {

bool startsWithShare(const fs::path& p) {
  const std::string& s = p.native();
  return s.size() >= 2 && s[0] == '/' && s[1] == '/';
}

}  // namespace

fs::path keepingShare(const fs::path& given, const fs::path& cleaned) {
  const std::string& c = cleaned.native();
  if (startsWithShare(given) && !startsWithShare(cleaned) && !c.empty() && c[0] == '/') {
    return fs::path("/" + c);
  }
  return cleaned;
}

fs::path resolvedFile(const fs::path& path) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(path, ec);
  if (ec) return path;
  return keepingShare(path, r);
}

// Whether lexically_normal gives the text back unchanged: no "." or ".."
// element and no doubled separator (a trailing one stays). Normalising
// builds every element anew, and folders of a long run history are
// standardised on every request.
namespace {
bool isStandardized(const std::string& s) {
  if (s.empty()) return false;
  for (std::size_t start = 0;;) {
    const std::size_t end = s.find('/', start);
    const std::string_view part = std::string_view(s).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    if (part.empty() && start != 0) return false;
    start = end + 1;
  }
}
}  // namespace

fs::path standardizedFile(const fs::path& path) {
  if (isStandardized(path.native())) return path;
  return keepingShare(path, path.lexically_normal());
}

std::string standardizedText(const fs::path& path) {
  if (isStandardized(path.native())) return path.native();
  return keepingShare(path, path.lexically_normal()).native();
}

bool within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the trailing "" of a root ending in "/"
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

namespace {

// Whether the link at `link` keeps its target inside `realRoot` (the root
// with its own links resolved), and names it relatively, so that a copy of
// the tree keeps it inside the copy.
bool staysInside(const fs::path& link, const fs::path& realRoot) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec || target.is_absolute()) return false;
  const fs::path resolved = fs::weakly_canonical(link, ec);
  return !ec && within(resolved, realRoot);
}

// Walks `folder` (below `root`, named `relative`) without following links;
// `visit` gets every entry with its status and relative name and answers
// whether to descend into a folder.
template <class Visit>
void walk(const fs::path& folder, const std::string& relative, Visit&& visit) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    const std::string name = relative.empty() ? entry.filename().string() : relative + "/" + entry.filename().string();
    const fs::file_status status = fs::symlink_status(entry);
    if (visit(entry, status, name) && fs::is_directory(status)) walk(entry, name, visit);
  }
}

fs::path realFolder(const fs::path& root) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(root, ec);
  if (ec) throw fs::filesystem_error("cannot resolve the folder", root, ec);
  return real;
}

}  // namespace

std::vector<std::string> copyFolder(const fs::path& source, const fs::path& destination) {
  // A share path may name a folder made for the copy beforehand.
  const bool share = startsWithShare(source) || startsWithShare(destination);
  if (!share && fs::exists(fs::symlink_status(destination))) {
    throw fs::filesystem_error("cannot copy folder", source, destination, std::make_error_code(std::errc::file_exists));
  }
  const fs::path realRoot = realFolder(source);
  std::vector<std::string> skipped;
  fs::create_directories(destination);
  walk(source, "", [&](const fs::path& entry, const fs::file_status& status, const std::string& name) {
    const fs::path to = destination / name;
    if (fs::is_symlink(status)) {
      if (staysInside(entry, realRoot)) {
        fs::copy_symlink(entry, to);
      } else {
        skipped.push_back(name);
      }
      return false;
    }
    if (fs::is_directory(status)) {
      fs::create_directory(to);
      return true;
    }
    if (fs::is_regular_file(status)) {
      try {
        fs::copy_file(entry, to);
      } catch (const fs::filesystem_error& e) {
        // The copy's own error drops a full disk's cause (a short write is
        // an I/O error to it): the disk is asked.
        if (const int room = FileFailure::roomError(to.parent_path())) {
          throw fs::filesystem_error("cannot copy file", entry, to, std::error_code(room, std::generic_category()));
        }
        throw;
      }
    } else {
      skipped.push_back(name);
    }
    return false;
  });
  return skipped;
}

bool linkLeaves(const fs::path& entry, const fs::path& realRoot) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(entry, ec))) return false;
  const fs::path resolved = fs::weakly_canonical(entry, ec);
  return ec || !within(resolved, realRoot);
}

std::vector<std::string> linksLeaving(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root, ec))) return out;
  const fs::path realRoot = realFolder(root);
  try {
    walk(root, "", [&](const fs::path& entry, const fs::file_status& status, const std::string& name) {
      if (fs::is_symlink(status) && !staysInside(entry, realRoot)) out.push_back(name);
      return !fs::is_symlink(status);
    });
  } catch (const fs::filesystem_error&) {
    // A folder that cannot be listed holds nothing to follow.
  }
  return out;
}

std::optional<fs::path> executableFile() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) return resolvedFile(exe);
  // Fall back on the first command-line argument.
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string first;
  if (cmdline && std::getline(cmdline, first, '\0') && !first.empty()) {
    return resolvedFile(fs::absolute(fs::path(first), ec));
  }
  return std::nullopt;
}

std::optional<fs::path> libraryFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&libraryFile), &info) == 0 || !info.dli_fname ||
      !*info.dli_fname) {
    return std::nullopt;
  }
  std::error_code ec;
  return resolvedFile(fs::absolute(fs::path(info.dli_fname), ec));
}

namespace {
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

bool hasScheme(std::string_view path) {
  const std::size_t colon = path.find(':');
  if (colon == std::string_view::npos || colon < 2 || !isAsciiLetter(path[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = path[i];
    if (!(isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-')) return false;
  }
  return true;
}

bool hasVirtualFilePrefix(std::string_view path) {
  std::size_t i = 0;
  while (i < path.size() && (path[i] == '/' || path[i] == '\\')) ++i;
  if (i == 0 || path.size() - i < 3) return false;
  return (path[i] | 0x20) == 'v' && (path[i + 1] | 0x20) == 's' && (path[i + 2] | 0x20) == 'i';
}

bool isSafeFileName(std::string_view id) {
  if (id.empty() || id.front() == '.') return false;
  for (const char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '.' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

namespace {
// openRegularFile, handing back what fstat said of the file.
int openRegular(const fs::path& path, const char* what, struct stat& st) {
  auto fail = [&](int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
  };
  // The system would read the path as ending at its NUL: no file is so named.
  if (path.native().find('\0') != std::string::npos) fail(ENOENT);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) fail(errno);
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    fail(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // Reads of a regular file never block; clearing the flag keeps any later
  // reader from meeting EAGAIN where the file lives on a network share.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}
}  // namespace

int openRegularFile(const fs::path& path, const char* what) {
  struct stat st {};
  return openRegular(path, what, st);
}

std::string readNamedFile(const fs::path& path, std::size_t maxBytes, const char* what,
                          const std::optional<fs::path>& root) {
  struct stat st {};
  const int fd = openRegular(path, what, st);
  auto fail = [&](int error) {
    ::close(fd);
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
  };
  // The place of the file held open, not of the name: checking the name
  // before the open would leave a moment to swap a link in.
  if (root) {
    std::error_code ec;
    const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec) fail(EACCES);
    const fs::path realRoot = fs::weakly_canonical(*root, ec);
    if (ec || opened == realRoot || !within(opened, realRoot)) fail(EACCES);
  }
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > maxBytes) fail(EFBIG);
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (static_cast<std::size_t>(n) > maxBytes - out.size()) fail(EFBIG);
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<std::string> readFileHead(const fs::path& path, std::size_t limit) {
  int fd = -1;
  try {
    fd = openRegularFile(path, "cannot read the file");
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

std::optional<std::string> readRegularFile(const fs::path& path, std::size_t maxBytes,
                                           const std::optional<fs::path>& root) {
  try {
    return readNamedFile(path, maxBytes, "cannot read the file", root);
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
}

}  // namespace kestrow::toolkit
