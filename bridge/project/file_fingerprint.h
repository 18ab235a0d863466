#pragma once
// One file of a data source as a run or a project kept it: its name below
// the source, a SHA-256 of its bytes and their count.

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/json_coding.h"

namespace kestrow::project {

using toolkit::CodingPath;
using toolkit::Json;

struct FileFingerprint {
  std::string path;    // name, or path below the input folder with "/"
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t bytes = 0;

  FileFingerprint() = default;
  FileFingerprint(std::string path, std::string sha256, std::uint64_t bytes)
      : path(std::move(path)), sha256(std::move(sha256)), bytes(bytes) {}
  // Read with its path in the form a read records it: "./a.dbf" written by
  // hand or by another program is "a.dbf", so that every comparison of a
  // record's files with another's or with the files read sees one file.
  static FileFingerprint fromJSON(const Json& j, const CodingPath& path = {});
  static std::string recordedPath(const std::string& path);
  Json toJSON() const;
  friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;
  std::size_t hashValue() const;
};

}  // namespace kestrow::project

template <>
struct std::hash<kestrow::project::FileFingerprint> {
  std::size_t operator()(const kestrow::project::FileFingerprint& r) const { return r.hashValue(); }
};
