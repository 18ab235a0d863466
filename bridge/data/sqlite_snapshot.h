#pragma once
// Where GDAL reads a SQLite database (a GeoPackage) that is in WAL mode. Its
// committed changes may still sit in the "-wal" file beside it (a GIS program
// has it open, or was killed); SQLite folds them into the file when the last
// connection closes, even one opened to read, and makes "-shm" and "-wal"
// files beside it meanwhile. So such a database is read from a private copy
// of the file and its "-wal" with the changes folded in; the user's files are
// never written, and nothing appears beside them.

#include <optional>
#include <string>

namespace kestrow::data {

struct SQLiteSnapshot {
  // `path` itself unless it is a SQLite database in WAL mode or has a "-wal"
  // file beside it; else the copy, made once per change of the two files'
  // bytes and removed when they change again or the process ends. Nothing
  // when a copy is needed but cannot be made: the file is then not read at
  // all.
  static std::optional<std::string> readPath(const std::string& path);
  // Whether `path` is a sound GeoPackage that lists no table at all (its last
  // layer deleted): GDAL does not open one to read, though nothing in it is
  // damaged.
  static bool listsNoTables(const std::string& path);
};

}  // namespace kestrow::data
