#pragma once
// The names of a zip archive's files as their writer meant them. An entry
// flagged as UTF-8 is UTF-8; an unflagged one is in whatever the writing
// system used: UTF-8 from most current tools, GBK from Windows in Chinese,
// CP437 from old DOS tools. GDAL decodes every unflagged name of an archive
// from one encoding, which it is told before it first lists the archive.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrow::data {

// What a file named as a zip archive shows of its structure. An archive ends
// in its end record ("PK\5\6", with at most 65,535 bytes of comment after it),
// which says where its list of files lies; it starts with its first entry
// ("PK\3\4"), or with the end record when it holds none.
struct ZipLayout {
  std::string head;  // the file's first bytes, up to 4
  bool endRecord = false;
  // The list of files the end record points at, when asked for, the record
  // points inside the file and the list is at most `maxDirectoryBytes` long.
  std::optional<std::string> directory;
};

// Nothing when `file` cannot be opened as a regular file.
std::optional<ZipLayout> readZipLayout(const std::filesystem::path& file, std::uint64_t maxDirectoryBytes = 0);

struct ZipNames {
  // The encoding of the archive's unflagged names with bytes beyond ASCII,
  // as iconv names it: "UTF-8" when all of them are valid UTF-8, else "CP936"
  // when all decode as GBK, else "CP437". Nothing when no name needs one (or
  // the archive's list of files cannot be read, which GDAL then reports).
  static std::optional<std::string> encoding(const std::filesystem::path& archive);
  // Has GDAL list the archive `vsiPath` reads (a "/vsizip/" path) with the
  // names of `archive` decoded by `encoding`, listed afresh whenever the
  // archive was written to since it was last listed (even at its size and
  // time). GDAL keeps that listing until then, so every later read finds the
  // names the user knows (and a project stores) and the members it now holds.
  static void list(const std::filesystem::path& archive, const std::string& vsiPath);
};

}  // namespace kestrow::data
