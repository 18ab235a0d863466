#include "project/document.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "toolkit/atomic_file.h"

namespace fs = std::filesystem;

namespace kestrow::project {
namespace {

constexpr std::size_t kMaxDocumentBytes = std::size_t{256} << 20;

// nlohmann::json keeps object members in a std::map, whose byte order is the
// code-point order of UTF-8 keys.
nlohmann::json sortedCopy(const toolkit::Json& j) {
  switch (j.type()) {
    case toolkit::Json::value_t::object: {
      nlohmann::json o = nlohmann::json::object();
      for (auto it = j.begin(); it != j.end(); ++it) o[it.key()] = sortedCopy(it.value());
      return o;
    }
    case toolkit::Json::value_t::array: {
      nlohmann::json a = nlohmann::json::array();
      for (const auto& e : j) a.push_back(sortedCopy(e));
      return a;
    }
    case toolkit::Json::value_t::string: return j.get<std::string>();
    case toolkit::Json::value_t::boolean: return j.get<bool>();
    case toolkit::Json::value_t::number_integer: return j.get<std::int64_t>();
    case toolkit::Json::value_t::number_unsigned: return j.get<std::uint64_t>();
    case toolkit::Json::value_t::number_float: return j.get<double>();
    default: return nullptr;
  }
}

[[noreturn]] void fail(const fs::path& file, int error) {
  throw fs::filesystem_error("cannot read the document", file, std::error_code(error, std::generic_category()));
}

}  // namespace

std::string documentText(const toolkit::Json& value) { return sortedCopy(value).dump(2) + "\n"; }

void writeDocument(const fs::path& file, const toolkit::Json& value) {
  toolkit::writeFileAtomically(file, documentText(value));
}

std::string readDocumentBytes(const fs::path& file) {
  // Non-blocking, so a FIFO put in a document's place cannot stall the host.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail(file, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    fail(file, e);
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxDocumentBytes) {
    ::close(fd);
    fail(file, S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EFBIG : EINVAL);
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      fail(file, e);
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxDocumentBytes) {
      ::close(fd);
      fail(file, EFBIG);
    }
  }
  ::close(fd);
  return bytes;
}

toolkit::Json readDocument(const fs::path& file) { return toolkit::parseJsonDocument(readDocumentBytes(file)); }

}  // namespace kestrow::project
