#include "data/sqlite_snapshot.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "project/sha256.h"
#include "toolkit/paths.h"
#include "workerclient/platform.h"

namespace fs = std::filesystem;

namespace kestrow::data {

namespace {

constexpr std::string_view kSQLiteMagic{"SQLite format 3\0", 16};

struct Stamp {
  long long seconds = 0, nanoseconds = 0, size = -1;
  unsigned long long inode = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

std::optional<Stamp> stampOf(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Stamp{static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
               static_cast<long long>(st.st_size), static_cast<unsigned long long>(st.st_ino)};
}

// Bytes 18 and 19 of the header, the versions to write and read with, are 2
// for WAL mode.
bool needsCopy(const std::string& path, bool walBeside) {
  const auto head = toolkit::readFileHead(path, 100);
  if (!head || head->size() < 20 || !head->starts_with(kSQLiteMagic)) return false;
  return walBeside || (*head)[18] == 2 || (*head)[19] == 2;
}

// The digest of a file's bytes; nothing when it is not there or cannot be
// read.
std::optional<std::string> digestOf(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  try {
    return project::SHA256Hash::hashFile(file).sha256;
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
}

// A copy stands for the bytes it was copied from: its stamps say cheaply
// that the files moved on, but a file rewritten at its size with its time put
// back (`touch -r`, `cp -p`, `rsync -t`, or a coarse clock) keeps them, so
// only the digests of the bytes copied tell whether it may serve again.
struct Copy {
  std::optional<Stamp> file, wal;
  std::optional<std::string> fileDigest, walDigest;
  fs::path folder;

  bool holds(const std::string& path, const std::optional<Stamp>& fileNow, const std::optional<Stamp>& walNow) const {
    if (file != fileNow || wal != walNow) return false;
    return fileDigest && digestOf(path) == fileDigest && digestOf(path + "-wal") == walDigest;
  }
};

class Copies {
 public:
  ~Copies() {
    std::error_code ec;
    for (const auto& [path, copy] : copies_) fs::remove_all(copy.folder, ec);
  }

  std::optional<std::string> readPath(const std::string& path) {
    const std::string wal = path + "-wal";
    const auto fileStamp = stampOf(path);
    const auto walStamp = stampOf(wal);
    if (!fileStamp || !needsCopy(path, walStamp.has_value())) return path;
    std::lock_guard<std::mutex> guard(lock_);
    if (auto it = copies_.find(path); it != copies_.end()) {
      if (it->second.holds(path, fileStamp, walStamp)) return copied(it->second, path);
      std::error_code ec;
      fs::remove_all(it->second.folder, ec);
      copies_.erase(it);
    }
    auto folder = newFolder();
    if (!folder) return std::nullopt;
    const fs::path copy = *folder / fs::path(path).filename();
    std::error_code ec;
    fs::copy_file(path, copy, ec);
    if (!ec && walStamp) fs::copy_file(wal, copy.string() + "-wal", ec);
    // Of the bytes as copied, before the -wal is folded into them.
    const auto fileDigest = ec ? std::nullopt : digestOf(copy);
    const auto walDigest = ec ? std::nullopt : digestOf(copy.string() + "-wal");
    if (ec || !fileDigest || walDigest.has_value() != walStamp.has_value() || !foldIn(copy)) {
      fs::remove_all(*folder, ec);
      return std::nullopt;
    }
    auto& entry = copies_[path] = Copy{fileStamp, walStamp, fileDigest, walDigest, *folder};
    return copied(entry, path);
  }

 private:
  static std::string copied(const Copy& c, const std::string& path) {
    return (c.folder / fs::path(path).filename()).string();
  }

  static std::optional<fs::path> newFolder() {
    std::string base;
    if (workerclient::platform::privateFolder(base) != 0) return std::nullopt;
    std::string pattern = base + "/sqlite-copy-XXXXXX";
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    return fs::path(pattern);
  }

  // The changes in "-wal" written into the copy, which is left in rollback
  // mode: GDAL then reads it without making any file beside it.
  static bool foldIn(const fs::path& copy) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    bool folded = false;
    if (opened == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=DELETE", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW) {
        const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        folded = mode && std::string_view(mode) == "delete";
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return folded;
  }

  std::mutex lock_;
  std::map<std::string, Copy> copies_;
};

Copies& copies() {
  static Copies c;
  return c;
}

}  // namespace

std::optional<std::string> SQLiteSnapshot::readPath(const std::string& path) { return copies().readPath(path); }

bool SQLiteSnapshot::listsNoTables(const std::string& path) {
  const std::optional<std::string> read = readPath(path);
  if (!read) return false;
  sqlite3* db = nullptr;
  bool none = false;
  if (sqlite3_open_v2(read->c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM gpkg_contents", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      none = sqlite3_column_int64(st, 0) == 0;
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return none;
}

}  // namespace kestrow::data
