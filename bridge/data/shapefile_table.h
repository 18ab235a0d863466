#pragma once
// A shapefile's attribute table and records checked beside GDAL's reading of
// it: GDAL reads a shapefile whose .dbf is missing or damaged as shapes
// without columns, or with fewer rows than shapes, and a record whose shape
// it cannot make (no parts, no place in the index) as a row without a shape,
// and says nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/gdal_handles.h"

namespace kestrow::data {

struct ShapefileTable {
  // The ".shp" that `layer` of the source `file` reads, however the file was
  // given: the ".shp" itself, a folder of shapefiles, or a zip archive of
  // them. Nothing for a layer that is no shapefile's.
  static std::optional<std::string> shapesFile(const std::filesystem::path& file, OGRLayerH layer);
  // The file a message about `layer` names: a shapefile of a folder or an
  // archive by its own ".shp", the one that is bad beside others that are
  // sound; any other layer by the file given.
  static std::string blamed(const std::filesystem::path& file, OGRLayerH layer);
  // Throws DataError naming the file when `layer`, GDAL's reading of a
  // shapefile of `file`, lacks a whole attribute table; other sources pass.
  static void require(const std::filesystem::path& file, OGRLayerH layer);
  // How many of the records `fids` (features GDAL gave no shape, or an empty
  // one) hold a shape in the file `shp`: every record but a null shape.
  static std::size_t recordsWithShapes(const std::string& shp, const std::vector<std::int64_t>& fids);
};

}  // namespace kestrow::data
