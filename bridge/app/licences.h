#pragma once
// The licence texts that lie beside the program: the system's own LICENSE and
// NOTICE, then every component licence in the folder "licenses".

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrow::app {

struct Licences {
  // Members "file", "title" and "text".
  using Entry = std::map<std::string, std::string>;
  // The checkout, the application bundle's contents, or the program's folder
  // when it holds a LICENSE; none otherwise.
  static std::optional<std::filesystem::path> root();
  // Files that are missing, no regular files, too large or not UTF-8 are left
  // out; nothing is opened in a way that could block.
  static std::vector<Entry> entries(const std::filesystem::path& root);
};

}  // namespace kestrow::app
