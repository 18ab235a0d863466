/*
 * Builds a tool's input from a path and options or from a map layer's own settings, with two CSV
 * factories that choose the open options and leave the rest to the first constructor.
 */
#include "data/vector_source.h"

#include "data/csv_import.h"
#include "data/layer.h"

namespace fs = std::filesystem;

namespace kestrow::data {

VectorSource::VectorSource(fs::path url_, std::optional<std::string> sublayer_, std::vector<std::string> openOptions_,
                           std::optional<CRS> crs_, std::optional<std::string> name_)
    : url(std::move(url_)), sublayer(std::move(sublayer_)), openOptions(std::move(openOptions_)), crs(std::move(crs_)) {
  // Reads the members, since `sublayer_` and `url_` have been moved from; "/data/wells.csv" with
  // neither name nor sublayer gives "wells".
  name = name_ ? *name_ : sublayer ? *sublayer : url.stem().string();
}

VectorSource::VectorSource(const Layer& layer)
    : url(layer.source()), sublayer(layer.sublayer()), openOptions(layer.openOptions), crs(layer.effectiveCRS()),
      name(layer.name()), identity(layer.identity) {
  if (layer.driver() == "CSV") {
    keptAsText = layer.keptAsText;
    wholeCoordinates = layer.wholeCoordinates;
  }
  // Options the layer already carries win; point options are worked out only for a CSV layer that
  // has an x column.
  if (openOptions.empty() && layer.csv && !layer.csv->x.empty()) {
    openOptions = CSVImport::pointOptions(layer.csv->x, layer.csv->y, layer.source());
  }
}

VectorSource VectorSource::csvPoints(const fs::path& url, const std::string& x, const std::string& y,
                                     const std::optional<CRS>& crs) {
  return VectorSource(url, std::nullopt, CSVImport::pointOptions(x, y, url), crs);
}

VectorSource VectorSource::csvTable(const fs::path& url) {
  return VectorSource(url, std::nullopt, CSVImport::tableOptions(url));
}

}  // namespace kestrow::data
