#pragma once
// Why a file could not be read or written, worded for the user: the cause
// taken from the system's error number (every number has words, none shows
// as a number) and the file as the user or the document named it, never the
// C library's English text.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/localized_text.h"

namespace kestrow::toolkit {

enum class FileUse { read, write };

struct FileFailure {
  // The wording for an error number; `limit` is the size cap a read was held
  // to and is named when the error is EFBIG.
  static LocalizedText text(FileUse use, const std::string& file, int error, std::size_t limit = 0);
  // The same for a file quoted by its name alone, written into `folder`:
  // the folder, not the name, tells a missing folder from one that takes no
  // new files.
  static LocalizedText text(FileUse use, const std::string& file, int error, const std::filesystem::path& folder);
  // Why a library (GDAL, SQLite) could not write `file`, from its own words,
  // which never reach the user: the cause they name in the product's words,
  // else the general one.
  // `folder`, when given, is where the file was being written: a lack of room
  // there (a full disk, a size limit) is the cause whatever the library
  // said, so every format that fails for want of room says the same.
  static LocalizedText written(const std::string& file, std::string_view libraryMessage,
                               const std::filesystem::path& folder = {});
  // The error number a library's words name (ENOSPC for SQLite's "database
  // or disk is full" ...): a lack of room before any other cause, since the
  // rest of a failed write's words follow from it; 0 when they name none.
  static int libraryCause(std::string_view libraryMessage);
  // The cause an error number stands for, in words ("there is no such file
  // or folder", "permission is denied"), for a sentence that names what
  // failed: a number means nothing to a user.
  static LocalizedText reason(int error);
  // Whether `folder` lacks room for a byte past the largest file in it:
  // ENOSPC or EDQUOT for a full disk, EFBIG while this process's files are
  // held to a size limit (asked after a write failed, that is its cause),
  // else 0. Asked at every point a write can fail, it gives a full disk one
  // reason wherever the failure showed.
  // Libraries that drop a write's error (GDAL's GeoJSON and shapefile
  // writers) leave its cause only on the disk.
  static int roomError(const std::filesystem::path& folder);
  // The same for a caught exception: a bilingual error keeps its own words,
  // a filesystem or system error is worded by its number, anything else
  // gets the general wording.
  static LocalizedText text(FileUse use, const std::string& file, const std::exception& e);
  // Why the file a path names cannot be reached at all, the path being what
  // is wrong (it holds a NUL, which no file's name does, its name is blanks
  // alone, its links lead round in a circle, it is too long): the same
  // for every command that opens a path. Nothing for a path that leads to
  // something or to nothing, which each command words as its own. `path` is
  // quoted as given.
  static std::optional<LocalizedText> unreachable(const std::string& path);
  // Why the file at `file` cannot be opened for reading where the file
  // system tells (it is not there, a file stands where a folder of its path
  // should, reading it is not permitted, its path leads nowhere): the one
  // wording of that cause for every command that reads a user's file,
  // quoting `named`. Nothing for a file or folder that opens.
  static std::optional<LocalizedText> unopened(const std::filesystem::path& file, const std::string& named);
  // A path holding a NUL, which names no file, as the control character it
  // holds; nothing for any other path. Both checks above begin with it, and then the blanks'.
  static std::optional<LocalizedText> nulRefusal(const std::string& path);
  // A path of blanks alone (any white space, U+3000 and U+00A0 among it),
  // or whose last name is blanks alone, as such: no one could see such a
  // name to find or type it again. A read says no file is named so, a write
  // that nothing is saved; nothing for any other path.
  static std::optional<LocalizedText> blankRefusal(const std::string& path, FileUse use);
  // The cause of a capped read that gave nothing: `error` when the reader set
  // one, else what the file is (no file, a folder, another kind, too large).
  static LocalizedText unreadable(const std::filesystem::path& file, const std::string& named, int error,
                                  std::size_t limit);
};

}  // namespace kestrow::toolkit
