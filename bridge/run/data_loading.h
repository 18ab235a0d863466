#pragma once
// Any data file opened as a layer by its kind: CSV points, a plain table, a
// raster or a vector source. Projects, reports and tutorial data load their
// files through it, so the path is outside input and must name a local file.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <vector>

#include "data/crs.h"
#include "data/data_source.h"
#include "data/layer.h"
#include "toolkit/csv_points.h"

namespace kestrow::run::DataLoading {

// The palette a raster is first drawn with, whoever opens it.
inline constexpr const char* rasterPalette = "YlGnBu";

// One item of a file, as Add Data lists them (DataSource::inspect), opened
// as Add Data opens it: its raster, or its vector layer, named when the file
// holds two items or more and read as the file's default when it is alone.
std::shared_ptr<data::Layer> loadItem(const std::filesystem::path& file, const data::DataSource::Item& item,
                                      const std::vector<data::DataSource::Item>& all,
                                      const std::optional<data::CRS>& displayCRS);

// A file that is neither CSV points, a table nor a raster by its extension
// opens as Add Data opened it: a stored sublayer names its vector layer;
// without one, what GDAL finds in the file decides (a VRT mosaic is a raster
// again), through loadItem. Throws BridgeError for a path that is no local file (a "/vsi" prefix, a URL
// or connection scheme), a missing file and CSV points whose system text does
// not parse; the loaders' own errors pass unchanged.
std::shared_ptr<data::Layer> load(const std::filesystem::path& file, const std::optional<std::string>& sublayer,
                                  const std::optional<toolkit::CSVPoints>& csv,
                                  const std::optional<data::CRS>& displayCRS);

}  // namespace kestrow::run::DataLoading
