#pragma once
// One vector input of a data tool: the file, the layer inside it, how GDAL
// opens it and the system to assume when the file names none.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/crs.h"
#include "data/source_identity.h"

namespace kestrow::data {

class Layer;

struct VectorSource {
  std::filesystem::path url;
  std::optional<std::string> sublayer;
  std::vector<std::string> openOptions;
  std::optional<CRS> crs;
  std::string name;
  // A CSV's columns that its layer keeps as the text the file writes; unknown
  // (worked out again from the file) for an input that is no map layer.
  std::optional<std::vector<std::string>> keptAsText;
  // Its coordinate columns it reads as whole numbers, known alike.
  std::optional<std::vector<std::string>> wholeCoordinates;
  // What the map layer was read from, which the tool's read must find again.
  std::shared_ptr<const SourceIdentity> identity;

  // Without a name: the sublayer when given, else the file's stem.
  VectorSource(std::filesystem::path url, std::optional<std::string> sublayer = std::nullopt,
               std::vector<std::string> openOptions = {}, std::optional<CRS> crs = std::nullopt,
               std::optional<std::string> name = std::nullopt);
  // The input that reads a map layer again from its file.
  explicit VectorSource(const Layer& layer);

  static VectorSource csvPoints(const std::filesystem::path& url, const std::string& x, const std::string& y,
                                const std::optional<CRS>& crs);
  static VectorSource csvTable(const std::filesystem::path& url);
};

}  // namespace kestrow::data
