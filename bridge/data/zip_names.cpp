#include "data/zip_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include "data/text_decoder.h"
#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::data {

namespace {

constexpr std::size_t kEndRecord = 22;
// A list of files longer than this is left to GDAL's own decoding.
constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{64} << 20;
constexpr std::uint16_t kUTF8Flag = 1u << 11;

std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

std::string readAt(int fd, std::uint64_t from, std::uint64_t count) {
  std::string bytes(count, '\0');
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(from));
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

// The unflagged names of the archive's central directory that hold bytes
// beyond ASCII; nothing when the directory cannot be read.
std::optional<std::vector<std::string>> unflaggedNames(const fs::path& archive) {
  const std::optional<ZipLayout> layout = readZipLayout(archive, kMaxDirectoryBytes);
  if (!layout || !layout->directory) return std::nullopt;
  const std::string& directory = *layout->directory;
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 46 <= directory.size() && le(directory, at, 4) == 0x02014b50;) {
    const std::uint32_t flags = le(directory, at + 8, 2);
    const std::size_t nameLength = le(directory, at + 28, 2), extra = le(directory, at + 30, 2),
                      comment = le(directory, at + 32, 2);
    if (at + 46 + nameLength > directory.size()) break;
    std::string name = directory.substr(at + 46, nameLength);
    if (!(flags & kUTF8Flag) && !isASCII(name)) names.push_back(std::move(name));
    at += 46 + nameLength + extra + comment;
  }
  return names;
}

}  // namespace

std::optional<ZipLayout> readZipLayout(const fs::path& file, std::uint64_t maxDirectoryBytes) {
  int fd = -1;
  try {
    fd = toolkit::openRegularFile(file, "zip");
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
  ZipLayout layout;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size >= 0) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    layout.head = readAt(fd, 0, std::min<std::uint64_t>(4, size));
    const std::uint64_t from = size > kEndRecord + 65535 ? size - kEndRecord - 65535 : 0;
    const std::string tail = readAt(fd, from, size - from);
    const std::size_t end = tail.size() >= kEndRecord ? tail.rfind(std::string_view("PK\5\6", 4)) : std::string::npos;
    layout.endRecord = end != std::string::npos && end + kEndRecord <= tail.size();
    if (layout.endRecord && maxDirectoryBytes > 0) {
      const std::uint64_t length = le(tail, end + 12, 4), offset = le(tail, end + 16, 4);
      if (length <= maxDirectoryBytes && offset + length <= size) layout.directory = readAt(fd, offset, length);
    }
  }
  ::close(fd);
  return layout;
}

std::optional<std::string> ZipNames::encoding(const fs::path& archive) {
  const auto names = unflaggedNames(archive);
  if (!names || names->empty()) return std::nullopt;
  bool utf8 = true;
  for (const std::string& n : *names) utf8 = utf8 && isWellFormedUTF8(n);
  if (utf8) return "UTF-8";
  TextDecoder gbk(936);
  bool chinese = gbk.valid();
  for (const std::string& n : *names) chinese = chinese && gbk.accepts(n);
  return chinese ? "CP936" : "CP437";
}

void ZipNames::list(const fs::path& archive, const std::string& vsiPath) {
  // Asked once for every layer of an archive read: its list of files is
  // read again only when the archive changed.
  struct Known {
    std::int64_t modified = 0, size = -1;
    std::optional<std::string> encoding;
  };
  static std::mutex guard;
  static std::map<std::string, Known> known;
  struct stat st {};
  if (::stat(archive.c_str(), &st) != 0) return;
  std::optional<std::string> names;
  {
    const std::lock_guard lock(guard);
    const auto at = known.find(archive.string());
    if (at != known.end() && at->second.modified == st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec &&
        at->second.size == st.st_size) {
      names = at->second.encoding;
    } else {
      names = encoding(archive);
      known[archive.string()] = Known{st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_size, names};
    }
  }
  if (!names) return;
  const char* before = CPLGetThreadLocalConfigOption("CPL_ZIP_ENCODING", nullptr);
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  CPLSetThreadLocalConfigOption("CPL_ZIP_ENCODING", names->c_str());
  CSLDestroy(VSIReadDir(vsiPath.c_str()));
  CPLSetThreadLocalConfigOption("CPL_ZIP_ENCODING", kept ? kept->c_str() : nullptr);
}

}  // namespace kestrow::data
