#pragma once
// The Markdown of the about window: how to cite the system and its methods,
// then the outside components and their licences, rendered from the
// component list "THIRD_PARTY.md". Every text taken from a manifest or the
// list is escaped, so none can add a link, a heading or emphasis.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/manifest.h"

namespace kestrow::app {

struct AboutText {
  // The document for these manifests and component list text.
  static std::string document(const std::vector<toolkit::ToolManifest>& manifests, std::string_view componentList);
  // The component list (comments, a first-level title, prose and tables of
  // four columns) as escaped paragraphs and one entry per table row.
  static std::string components(std::string_view list);
  // The text of the first component list that exists: the checkout's
  // docs/THIRD_PARTY.md, then licenses/THIRD_PARTY.md beside the program.
  // Empty when none exists or the first one found cannot be read as UTF-8.
  static std::string componentList(const std::vector<std::filesystem::path>& candidates);
  static std::vector<std::filesystem::path> componentListCandidates();
  // The cap on every licence and list file read for the about and licence
  // windows: no licence text comes near it, and a huge file never fills memory.
  static constexpr std::size_t maxFileBytes = std::size_t{8} << 20;
  // The whole regular file when it is UTF-8 and within the cap.
  static std::optional<std::string> readText(const std::filesystem::path& file);
};

}  // namespace kestrow::app
