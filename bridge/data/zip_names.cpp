#include "data/zip_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <cpl_vsi_virtual.h>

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

namespace {

// GDAL keeps the list of files of every archive it read by the archive's
// name, size and the second of its time, and reads through it while those
// are the same: an archive made again at its size within that second, or
// with its time put back, is read at the offsets of its members before, and
// a sound file is refused as damaged. Its list is held where only a handler
// of archives reaches it.
struct ArchiveListings : VSIArchiveFilesystemHandler {
  // Has GDAL read the list of files of `archive` again at its next use, as
  // it does of an archive it sees changed: the list kept is dated before any
  // file's time.
  static void forget(const std::string& archive) {
    VSIFilesystemHandler* zips = VSIFileManager::GetHandler("/vsizip/");
    if (!zips) return;
    auto* handler = static_cast<VSIArchiveFilesystemHandler*>(zips);
    // Named through this handler, as only a handler of archives may.
    CPLMutex* VSIArchiveFilesystemHandler::*mutex = &ArchiveListings::hMutex;
    std::map<CPLString, VSIArchiveContent*> VSIArchiveFilesystemHandler::*lists = &ArchiveListings::oFileList;
    CPLMutexHolderD(&(handler->*mutex));
    const auto at = (handler->*lists).find(archive);
    if (at != (handler->*lists).end() && at->second) at->second->mTime = std::numeric_limits<time_t>::min();
  }
};

// The file as a write leaves it: a write, even one that puts the size and
// time back, moves its change time, which no program sets.
struct ArchiveState {
  std::int64_t modified = 0, changed = 0, size = -1;
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const ArchiveState&, const ArchiveState&) = default;
};

ArchiveState stateOf(const struct stat& st) {
  return {st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec,
          static_cast<std::int64_t>(st.st_size), st.st_dev, st.st_ino};
}

}  // namespace

void ZipNames::list(const fs::path& archive, const std::string& vsiPath) {
  // Asked once for every layer of an archive read: its list of files is
  // read again only when the archive was written to since.
  struct Known {
    ArchiveState state;
    std::optional<std::string> encoding;
  };
  static std::mutex guard;
  static std::map<std::string, Known> known;
  struct stat st {};
  if (::stat(archive.c_str(), &st) != 0) return;
  // Listed under the lock: a read of the archive by another thread would
  // otherwise have GDAL list it again before the encoding is set.
  const std::lock_guard lock(guard);
  const auto at = known.find(archive.string());
  if (at != known.end() && at->second.state == stateOf(st)) return;
  const std::optional<std::string> names = encoding(archive);
  known[archive.string()] = Known{stateOf(st), names};
  constexpr std::string_view prefix = "/vsizip/";
  if (vsiPath.starts_with(prefix)) ArchiveListings::forget(vsiPath.substr(prefix.size()));
  const char* before = CPLGetThreadLocalConfigOption("CPL_ZIP_ENCODING", nullptr);
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  if (names) CPLSetThreadLocalConfigOption("CPL_ZIP_ENCODING", names->c_str());
  CSLDestroy(VSIReadDir(vsiPath.c_str()));
  if (names) CPLSetThreadLocalConfigOption("CPL_ZIP_ENCODING", kept ? kept->c_str() : nullptr);
}

}  // namespace kestrow::data
