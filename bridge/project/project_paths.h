#pragma once
// Paths as a project stores them: "/" separators, relative to the bundle folder
// where the two share a first component, normalised absolute text otherwise.
// Pure text functions: "/" separates everywhere, and "\" too where the system
// takes it as a separator (Windows); on POSIX it is a character of a file
// name, kept byte for byte. Drive letters and "//server" shares are kept as
// written, and nothing here touches the disk but `inside`.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "project/timestamp.h"

namespace kestrow::project {

struct ProjectPaths {
  static constexpr bool backslashSeparates = std::filesystem::path::preferred_separator == '\\';

  // Pieces between separators with "." dropped and ".." applied; a drive is
  // upper-cased and the first component of a share gets its "//".
  static std::vector<std::string> components(std::string_view path);
  static std::string absolute(const std::vector<std::string>& components);
  static bool isAbsolute(std::string_view path);
  static bool isDrive(std::string_view text);
  static std::string relative(std::string_view path, std::string_view to);
  static std::string resolve(std::string_view stored, std::string_view against);
  // Whether a relative path leads out of the folder it is relative to once
  // its "." and ".." pieces are applied in order ("./../x", "data/../../x"),
  // which `components` cannot tell, as it drops a ".." above the first piece.
  static bool leavesItsFolder(std::string_view relative);
  static std::string runFolderName(std::string_view tool, Timestamp::Seconds date,
                                   const std::set<std::string, std::less<>>& existing);

  // A stored path that must stay inside `folder` (a layout in the bundle, an
  // output or the log in a run folder): relative, without ".." pieces (also
  // where "\" would separate them), GDAL virtual-file prefix or URL scheme,
  // and inside after normalisation, also
  // once the symbolic links along it are resolved on the disk. The absolute
  // path, or nothing when the path is refused.
  static std::optional<std::string> inside(std::string_view stored, std::string_view folder);
  // A stored data-source path may lie anywhere on the disk, but it must name a
  // file: no "/vsi" prefix and no URL or connection scheme ("http:", "PG:").
  static bool isPlainFilePath(std::string_view stored);
};

}  // namespace kestrow::project
