#pragma once
// Fingerprints of the files an input source consists of: a file, a shapefile
// with its sibling parts, or every regular file below a folder.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "project/run_record.h"

namespace kestrow::project {

struct Fingerprints {
  // Looked for in this order; the result is sorted by name whatever it is.
  static constexpr std::array<std::string_view, 10> shapefileParts = {"shp", "shx", "dbf", "prj", "cpg",
                                                                      "sbn", "sbx", "qix", "qmd", "shp.xml"};

  // Sorted by path (code points). ProjectError when the source does not exist;
  // std::filesystem::filesystem_error when a file cannot be read. Inside a
  // folder only regular files (after following links) are hashed: a FIFO,
  // socket or device is skipped, and a source that is one fails as an
  // unreadable file, so a run never blocks on a read.
  static std::vector<FileFingerprint> of(const std::filesystem::path& source);

  struct Member {
    std::string name;  // as `of` names it
    std::filesystem::path file;
  };
  // The files `of` hashes, in its order, unread. ProjectError when the
  // source does not exist.
  static std::vector<Member> members(const std::filesystem::path& source);
};

}  // namespace kestrow::project
