/*
 * Replaces a file's content in one step. The bytes go to a temporary file in the target's own
 * folder, are flushed to disk, and the file is then renamed over the target, so a reader opening
 * the path finds the old content or the new. The first error skips the remaining steps except
 * closing; the temporary file is then removed and the error thrown.
 */
#include "data/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace kestrow::data {

unsigned currentUmask() {
  // umask() cannot be read without setting it, which would race with other
  // threads creating files; the kernel reports it here.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

void writeFileAtomically(const fs::path& path, std::string_view bytes) {
  auto fail = [&](int error) {
    throw fs::filesystem_error("cannot write", path, std::error_code(error, std::generic_category()));
  };
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) fail(errno);
  int error = 0;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0 && error == 0) {
    const ssize_t n = ::write(fd, p, std::min<std::size_t>(left, 1u << 30));
    if (n < 0) {
      // After an interrupted write the position is unchanged, so the loop tries the same bytes
      // again.
      if (errno != EINTR) error = errno;
      continue;
    }
    if (n == 0) error = ENOSPC;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // mkostemp creates the file with mode 0600; under a umask of 022 this makes it 0644.
  if (error == 0 && ::fchmod(fd, 0666 & ~currentUmask()) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    fail(error);
  }
}

}  // namespace kestrow::data
