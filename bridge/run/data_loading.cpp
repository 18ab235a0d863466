/*
 * Turns a path into a map layer, picking the loader in a fixed order: CSV points, plain table,
 * raster, then vector. The path checks in load() come first, so no loader is reached with a path
 * that is not plain or a file that is missing. Only a file that no earlier branch claims, and that
 * has no stored sublayer, is inspected, and loadItem() then opens its first item. loadItem() makes
 * no path check of its own, so a direct caller must have done that.
 */
#include "run/data_loading.h"

#include <system_error>

#include "data/csv_import.h"
#include "data/data_error.h"
#include "data/data_source.h"
#include "data/map_document.h"
#include "project/project_paths.h"
#include "toolkit/localized_text.h"
#include "workerclient/bridge_error.h"

namespace kestrow::run::DataLoading {

namespace fs = std::filesystem;
using toolkit::L;
using workerclient::BridgeError;

std::shared_ptr<data::Layer> load(const fs::path& file, const std::optional<std::string>& sublayer,
                                  const std::optional<toolkit::CSVPoints>& csv,
                                  const std::optional<data::CRS>& displayCRS) {
  // Checked before GDAL sees the path: a virtual file system or a URL would
  // let a stored document reach the network or another file system.
  if (!project::ProjectPaths::isPlainFilePath(file.string()))
    throw BridgeError(L("runkit.runengine.only_files_on_this_computer.7d2b90", {{"path", file.string()}}));
  if (auto gone = data::DataError::missing(file)) throw BridgeError(std::move(*gone));

  const auto ext = data::MapDocument::extensionOf(file);
  // Point settings win over the extension, but only with an x column named; with an empty x the
  // file goes on to the extension tests as if there were no settings.
  if (csv && !csv->x.empty()) {
    std::optional<data::CRS> crs;
    if (!csv->crs.empty()) {
      crs = data::CRS::fromUserInput(csv->crs);
      if (!crs)
        throw BridgeError(L("runkit.runengine.unknown_coordinate_system_for.81e4c4",
                            {{"crs", csv->crs}, {"lastPathComponent", file.filename().string()}}));
    }
    auto layer = data::CSVImport::load(file, csv->x, csv->y, crs, displayCRS);
    layer->csv = *csv;
    // An empty system text is stored as no assigned system, not as an empty string.
    layer->setAssignedCRS(csv->crs.empty() ? std::nullopt : std::optional<std::string>(csv->crs));
    return layer;
  }
  if (data::MapDocument::tableExtensions().contains(ext)) return data::CSVImport::loadTable(file);
  if (data::MapDocument::rasterExtensions().contains(ext)) return data::DataSource::loadRaster(file, displayCRS, rasterPalette);
  // A sublayer is looked at only here, so a table or raster extension makes load() ignore it.
  if (sublayer) return data::DataSource::loadVector(file, sublayer, displayCRS, std::nullopt, {});
  const std::vector<data::DataSource::Item> items = data::DataSource::inspect(file);
  if (items.empty()) return data::DataSource::loadVector(file, std::nullopt, displayCRS, std::nullopt, {});
  return loadItem(file, items.front(), items, displayCRS);
}

std::shared_ptr<data::Layer> loadItem(const fs::path& file, const data::DataSource::Item& item,
                                      const std::vector<data::DataSource::Item>& all,
                                      const std::optional<data::CRS>& displayCRS) {
  if (item.isRaster) return data::DataSource::loadRaster(file, displayCRS, rasterPalette);
  // With items "roads" and "rivers" the name is passed on; with "roads" alone it is nullopt.
  const std::optional<std::string> name = all.size() >= 2 ? std::optional(item.name) : std::nullopt;
  return data::DataSource::loadVector(file, name, displayCRS, std::nullopt, {});
}

}  // namespace kestrow::run::DataLoading
