#pragma once
// Any data file opened as a layer by its kind: CSV points, a plain table, a
// raster or a vector source. Projects, reports and tutorial data load their
// files through it, so the path is outside input and must name a local file.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "data/crs.h"
#include "data/layer.h"
#include "toolkit/csv_points.h"

namespace kestrow::run::DataLoading {

// Throws BridgeError for a path that is no local file (a "/vsi" prefix, a URL
// or connection scheme), a missing file and CSV points whose system text does
// not parse; the loaders' own errors pass unchanged.
std::shared_ptr<data::Layer> load(const std::filesystem::path& file, const std::optional<std::string>& sublayer,
                                  const std::optional<toolkit::CSVPoints>& csv,
                                  const std::optional<data::CRS>& displayCRS);

}  // namespace kestrow::run::DataLoading
