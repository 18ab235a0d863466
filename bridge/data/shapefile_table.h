#pragma once
// A shapefile's attribute table checked beside its shapes: GDAL reads a
// shapefile whose .dbf is missing or damaged as shapes without columns, or
// with fewer rows than shapes, and says nothing.

#include <filesystem>

#include "data/gdal_handles.h"

namespace kestrow::data {

struct ShapefileTable {
  // Throws DataError naming the file when `layer`, GDAL's reading of the
  // ".shp" `file`, lacks a whole attribute table; other sources pass.
  static void require(const std::filesystem::path& file, OGRLayerH layer);
};

}  // namespace kestrow::data
