// A layer's source read again the way it was first read, into another
// display system.

#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/layer.h"

namespace kestrow::data {

std::shared_ptr<Layer> Layer::readAgain(const std::optional<CRS>& displayCRS,
                                        const std::function<bool(double)>& stopped) const {
  if (csv && !csv->x.empty()) {
    // The stored text goes through the limited parser: no file or network access.
    const std::optional<CRS> pointsCRS = csv->crs.empty() ? std::nullopt : CRS::fromUserInput(csv->crs);
    return CSVImport::load(source_, csv->x, csv->y, pointsCRS, displayCRS);
  }
  if (isRaster()) return DataSource::loadRaster(source_, displayCRS, "YlGnBu", stopped);
  return DataSource::loadVector(source_, sublayer_, displayCRS, std::nullopt, {});
}

}  // namespace kestrow::data
