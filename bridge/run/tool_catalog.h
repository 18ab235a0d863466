#pragma once
// The tools the library offers: one manifest per tool folder of
// Locations::tools() holding a readable "tool.json", read once per process.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/localized_text.h"
#include "toolkit/manifest.h"

namespace kestrow::run {

struct ToolCatalog {
  // In the code-point order of the folder names; unreadable folders left out.
  static const std::vector<toolkit::ToolManifest>& manifests();
  // The first runnable tool with that id, in catalog order; it lives as long
  // as the process.
  static const toolkit::ToolManifest* tool(std::string_view id);
  // The tool's folder: the id's first dot-separated part inside the tools
  // folder. A manifest's id must not name a path outside it: no folder unless
  // that part is [A-Za-z0-9_.-]+ and does not start with a dot.
  static std::optional<std::filesystem::path> folder(std::string_view of);
  // Why tools may be missing, for the host: the tools folder's own problem,
  // else the folders whose "tool.json" is there but could not be read.
  static const std::optional<toolkit::LocalizedText>& problem();
  // The folders whose "tool.json" is there but could not be read, by name.
  static const std::vector<std::string>& unreadable();
  // The same rules over any tools folder. Folders holding a "tool.json" that
  // is damaged, too large or behind a link out of the tools folder go to
  // `unreadable` when given.
  static std::vector<toolkit::ToolManifest> read(const std::filesystem::path& tools,
                                                 std::vector<std::string>* unreadable = nullptr);
  // `name` in a tool's folder (tool.json, the tutorial folder, a guide, a data
  // file): relative, and still inside once the links along it are resolved.
  // Otherwise a project::ProjectError naming it.
  static std::filesystem::path fileIn(const std::filesystem::path& folder, std::string_view name);
  static std::optional<std::filesystem::path> folderIn(const std::filesystem::path& tools, std::string_view of);
  // Test seam: the tools folder and its manifests read again at their next
  // use, as a new process reads them.
  static void resetForTesting();
};

}  // namespace kestrow::run
