#include "toolkit/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dlfcn.h>

#include <fstream>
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

fs::path standardizedFile(const fs::path& path) { return keepingShare(path, path.lexically_normal()); }

void copyFolder(const fs::path& source, const fs::path& destination) {
  if (!startsWithShare(source) && !startsWithShare(destination)) {
    if (fs::exists(fs::symlink_status(destination))) {
      throw fs::filesystem_error("cannot copy folder", source, destination,
                                 std::make_error_code(std::errc::file_exists));
    }
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return;
  }
  fs::create_directories(destination);
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(source)) names.push_back(entry.path().filename());
  for (const auto& name : names) {
    fs::path s = source / name;
    fs::path d = destination / name;
    if (!fs::exists(s)) continue;
    if (fs::is_directory(s)) {
      copyFolder(s, d);
      continue;
    }
    fs::copy(s, d, fs::copy_options::copy_symlinks);
    if (!fs::exists(d)) {
      throw fs::filesystem_error("cannot write file", d, std::make_error_code(std::errc::io_error));
    }
  }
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

bool isSafeFileName(std::string_view id) {
  if (id.empty() || id.front() == '.') return false;
  for (const char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '.' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::optional<std::string> readRegularFile(const fs::path& path, std::size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::size_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
      ::close(fd);
      return std::nullopt;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace kestrow::toolkit
