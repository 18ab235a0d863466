#include "run/tool_pack.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <unicode/unistr.h>

#include "run/lzfse.h"
#include "run/native.h"
#include "toolkit/paths.h"
#include "toolkit/settings_store.h"

namespace fs = std::filesystem;

namespace kestrow::run {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kMagic[4] = {'K', 'S', 'T', 'P'};
constexpr std::size_t kHeader = 37, kCipherStart = 69;

// The built-in key (obfuscation only; see ToolPack::key).
constexpr ToolPack::Key kDefaultKey = {0x4b, 0x65, 0x73, 0x74, 0x72, 0x6f, 0x77, 0x2d, 0x74, 0x6f, 0x6f,
                                       0x6c, 0x73, 0x2d, 0x70, 0x61, 0x63, 0x6b, 0x2d, 0x31, 0x9e, 0x37,
                                       0x79, 0xb9, 0x7f, 0x4a, 0x7c, 0x15, 0xf3, 0x9c, 0xc0, 0x60};

std::uint64_t readU64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void appendU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void appendU64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::array<std::uint8_t, 32> digest(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> d{};
  if (kestrow_sha256(bytes.data(), bytes.size(), d.data()) != 0) throw ToolPackFailure::damaged();
  return d;
}

Bytes crypt(std::span<const std::uint8_t> data, std::span<const std::uint8_t> iv, bool encrypt, std::size_t capacity,
            const ToolPack::Key& key) {
  if (iv.size() != 16) throw ToolPackFailure::damaged();
  Bytes out(std::max<std::size_t>(capacity, 1));
  std::int64_t n = kestrow_aes256cbc(encrypt ? 1 : 0, key.data(), iv.data(), data.data(), data.size(), out.data(),
                                     out.size());
  if (n < 0) throw ToolPackFailure::damaged();
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Bytes readFile(const fs::path& file) {
  const std::string bytes = toolkit::readNamedFile(file, ToolPack::maxArchiveBytes, "cannot read the file");
  return Bytes(bytes.begin(), bytes.end());
}

std::string systemText(int error) { return std::strerror(error); }

std::string replacingInvalidUTF8(std::string_view bytes) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())))
      .toUTF8String(out);
  return out;
}

struct Entry {
  std::string name;
  std::vector<std::string> parts;
  std::size_t offset, length;
};

std::vector<Entry> parseEntries(std::span<const std::uint8_t> a) {
  std::vector<Entry> entries;
  std::size_t pos = 0;
  while (pos < a.size()) {
    if (a.size() - pos < 4) throw ToolPackFailure::damaged();
    std::size_t n = static_cast<std::size_t>(a[pos]) | static_cast<std::size_t>(a[pos + 1]) << 8 |
                    static_cast<std::size_t>(a[pos + 2]) << 16 | static_cast<std::size_t>(a[pos + 3]) << 24;
    pos += 4;
    if (n == 0 || n > a.size() - pos) throw ToolPackFailure::damaged();
    std::string_view raw(reinterpret_cast<const char*>(a.data() + pos), n);
    pos += n;
    // A NUL would cut the name short at the system call.
    if (raw.find('\0') != std::string_view::npos) throw ToolPackFailure::damaged();
    Entry e;
    e.name = replacingInvalidUTF8(raw);
    if (e.name.front() == '/') throw ToolPackFailure::damaged();
    std::string part;
    for (char c : e.name + "/") {
      if (c == '/' || c == '\\') {
        if (part.empty() || part == "..") throw ToolPackFailure::damaged();
        e.parts.push_back(std::move(part));
        part.clear();
      } else {
        part += c;
      }
    }
    if (a.size() - pos < 8) throw ToolPackFailure::damaged();
    std::uint64_t m = std::min<std::uint64_t>(readU64(a.data() + pos), std::numeric_limits<std::int64_t>::max());
    pos += 8;
    if (m > a.size() - pos) throw ToolPackFailure::damaged();
    e.offset = pos;
    e.length = static_cast<std::size_t>(m);
    pos += e.length;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string joined(const fs::path& into, const std::vector<std::string>& parts, std::size_t count) {
  std::string p = into.string();
  for (std::size_t i = 0; i < count; ++i) p += "/" + parts[i];
  return p;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, std::min<std::size_t>(n, std::size_t{1} << 30));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

ToolPack::Key ToolPack::defaultKey() { return kDefaultKey; }

std::optional<ToolPack::Key> ToolPack::parseKey(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  Key k{};
  for (std::size_t i = 0; i < 64; ++i) {
    char c = hex[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return std::nullopt;
    k[i / 2] = static_cast<std::uint8_t>(k[i / 2] << 4 | v);
  }
  return k;
}

ToolPack::Key ToolPack::key() {
  if (auto text = toolkit::SettingsStore::standard().string(keySetting)) {
    if (auto k = parseKey(*text)) return *k;
  }
  return kDefaultKey;
}

Bytes ToolPack::pack(const fs::path& folder, const Key& key) {
  fs::path root = toolkit::resolvedFile(toolkit::standardizedFile(folder));
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory()) continue;
    if (it->path().filename().string().front() == '.') continue;
    names.push_back(it->path().lexically_relative(root).generic_string());
  }
  std::sort(names.begin(), names.end());
  Bytes archive;
  for (std::string name : names) {
    Bytes content = readFile(root / name);
    std::replace(name.begin(), name.end(), '\\', '/');
    appendU32(archive, static_cast<std::uint32_t>(name.size()));
    archive.insert(archive.end(), name.begin(), name.end());
    appendU64(archive, content.size());
    archive.insert(archive.end(), content.begin(), content.end());
  }
  return seal(archive, key);
}

Bytes ToolPack::seal(std::span<const std::uint8_t> archive, const Key& key) {
  Bytes compressed;
  if (lzfse::compress(archive, archive.size() + 4096, compressed) == 0) throw Failure::notWritten("compression");
  auto d = digest(compressed);
  std::span<const std::uint8_t> iv(d.data(), 16);
  Bytes cipher = crypt(compressed, iv, true, compressed.size() + 16, key);
  Bytes file(kMagic, kMagic + 4);
  file.push_back(1);
  appendU64(file, archive.size());
  appendU64(file, compressed.size());
  file.insert(file.end(), iv.begin(), iv.end());
  Bytes signedBytes = file;
  signedBytes.insert(signedBytes.end(), cipher.begin(), cipher.end());
  auto check = digest(signedBytes);
  file.insert(file.end(), check.begin(), check.end());
  file.insert(file.end(), cipher.begin(), cipher.end());
  return file;
}

Bytes ToolPack::archive(std::span<const std::uint8_t> file, const Key& key) {
  if (file.size() < kCipherStart + 1) throw Failure::damaged();
  if (!std::equal(kMagic, kMagic + 4, file.begin()) || file[4] != 1) throw Failure::damaged();
  auto capped = [](std::uint64_t v) { return std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()); };
  std::uint64_t archiveLength = capped(readU64(file.data() + 5));
  std::uint64_t compressedLength = capped(readU64(file.data() + 13));
  if (archiveLength == 0 || archiveLength > maxArchiveBytes) throw Failure::damaged();
  std::span<const std::uint8_t> cipher = file.subspan(kCipherStart);
  Bytes signedBytes(file.begin(), file.begin() + kHeader);
  signedBytes.insert(signedBytes.end(), cipher.begin(), cipher.end());
  auto d = digest(signedBytes);
  signedBytes = Bytes();
  if (!std::equal(d.begin(), d.end(), file.begin() + kHeader)) throw Failure::damaged();
  Bytes compressed = crypt(cipher, file.subspan(21, 16), false, cipher.size(), key);
  if (compressed.size() != compressedLength) throw Failure::damaged();
  Bytes out;
  std::size_t n = lzfse::decompress(compressed, static_cast<std::size_t>(archiveLength) + 1, out);
  if (n != archiveLength) throw Failure::damaged();
  return out;
}

void ToolPack::extract(std::span<const std::uint8_t> file, const fs::path& into, const Key& key) {
  extractArchive(archive(file, key), into);
}

void ToolPack::extractArchive(std::span<const std::uint8_t> a, const fs::path& into, std::size_t threads) {
  std::vector<Entry> entries = parseEntries(a);
  std::set<std::string> made;
  for (const Entry& e : entries) {
    for (std::size_t i = 1; i < e.parts.size(); ++i) {
      std::string folder = joined(into, e.parts, i);
      if (!made.insert(folder).second) continue;
      struct stat st {};
      if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      if (::mkdir(folder.c_str(), 0777) != 0) throw Failure::notWritten(folder + ": " + systemText(errno));
    }
  }
  std::mutex failureLock;
  std::optional<Failure> failure;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < entries.size();) {
      const Entry& e = entries[i];
      std::string path = into.string() + "/" + e.name;
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      int error = fd < 0 ? errno : 0;
      if (fd >= 0) {
        if (!writeAll(fd, a.data() + e.offset, e.length)) error = errno;
        if (::close(fd) != 0 && !error) error = errno;
      }
      if (error) {
        std::lock_guard<std::mutex> g(failureLock);
        failure = Failure::notWritten(path + ": " + systemText(error));
      }
    }
  };
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, entries.size());
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (failure) throw *failure;
}

}  // namespace kestrow::run
