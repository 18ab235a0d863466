#include "toolkit/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrow::toolkit {
namespace {

[[noreturn]] void fail(const char* what, const fs::path& file, int error) {
  throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

bool writeAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

mode_t currentUmask() {
  // umask() can only be read by setting it, which races with other threads
  // creating files; the kernel reports it here since Linux 4.7.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

void writeFileAtomically(const fs::path& file, std::string_view bytes, mode_t newFileMode) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  mode_t mode = newFileMode & ~currentUmask() & 07777;
  struct stat old {};
  if (::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;

  // The temporary is named after the file, cut so that it is never longer
  // than the longest name a file may have: a name that fits would otherwise
  // fail on its temporary. The cut falls between characters.
  std::string name = file.filename().string();
  constexpr std::size_t kAdded = std::string_view("..XXXXXX").size();
  if (name.size() + kAdded > NAME_MAX) {
    std::size_t keep = NAME_MAX - kAdded;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  std::string tmpl = (folder / ("." + name + ".XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) fail("cannot create a temporary file", file, errno);
  int error = 0;
  if (::fchmod(fd, mode) != 0) error = errno;
  if (!error && !writeAll(fd, bytes)) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(tmpl.c_str(), file.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(tmpl.c_str());
    fail("cannot write the file", file, error);
  }
}

}  // namespace kestrow::toolkit
