#pragma once
// A copy of a CSV file in which every unquoted cell that holds exactly NA is
// empty, so that GDAL types such columns as numbers. The copy lives in its own
// folder of the per-user temporary folder, removed with the object.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestrow::data {

class NACells {
 public:
  // No copy when there is no text column, the text is not UTF-8, has no
  // record after the header, holds no NA cell, or cannot be written.
  static std::optional<NACells> copy(const std::filesystem::path& file, const std::set<int>& textColumns);
  // The text with every unquoted NA cell of the records after the first
  // emptied (commas and line ends kept); nothing when there is none.
  static std::optional<std::string> blanked(std::string_view text);
  // Whether `blanked` would empty a cell of the text, told without a copy.
  static bool holdsNACells(std::string_view text);

  NACells(NACells&& other) noexcept : url_(std::move(other.url_)), folder_(std::move(other.folder_)) { other.folder_.clear(); }
  NACells& operator=(NACells&&) = delete;
  NACells(const NACells&) = delete;
  ~NACells();

  // The blanked copy, named like the given file.
  const std::filesystem::path& url() const { return url_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  NACells(std::filesystem::path url, std::filesystem::path folder) : url_(std::move(url)), folder_(std::move(folder)) {}
  std::filesystem::path url_;
  std::filesystem::path folder_;
};

}  // namespace kestrow::data
