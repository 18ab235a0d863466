#pragma once
// The source checkout a program of the build tree was built from: the
// licences, the component list, the version file and the data folders are
// looked up there too. A copy installed or moved out of the build tree has
// none, as the delivered library has none.

#include <filesystem>
#include <optional>

namespace kestrow::toolkit {

struct SourceCheckout {
  static const std::optional<std::filesystem::path>& root();
  // The checkout of `module` (a library or program file): `source` when the
  // module lies inside `build` and `source` holds the project's top-level
  // CMakeLists.txt; otherwise none.
  static std::optional<std::filesystem::path> of(const std::filesystem::path& module,
                                                 const std::filesystem::path& source,
                                                 const std::filesystem::path& build);
};

}  // namespace kestrow::toolkit
