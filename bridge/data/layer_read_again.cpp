// A layer's source read again the way it was first read, into another
// display system.

#include "data/csv_import.h"
#include "data/data_error.h"
#include "data/data_source.h"
#include "data/layer.h"
#include "data/source_identity.h"

namespace kestrow::data {

std::shared_ptr<Layer> Layer::readAgain(const std::optional<CRS>& displayCRS,
                                        const std::function<bool(double)>& stopped, GDALDatasetH opened) const {
  // A file gone is said as every other read of the layer says it, with how
  // to bring the layer back, not as a loader's bare "not found".
  if (auto gone = identity ? identity->gone(source_) : std::nullopt)
    throw SourceChangedError(std::move(*gone), name_, source_);
  std::shared_ptr<Layer> fresh;
  if (csv && !csv->x.empty()) {
    // The stored text goes through the limited parser: no file or network access.
    const std::optional<CRS> pointsCRS = csv->crs.empty() ? std::nullopt : CRS::fromUserInput(csv->crs);
    fresh = CSVImport::load(source_, csv->x, csv->y, pointsCRS, displayCRS);
  } else if (isRaster()) {
    fresh = DataSource::loadRaster(source_, displayCRS, "YlGnBu", stopped);
  } else {
    fresh = DataSource::loadVector(source_, sublayer_, displayCRS, std::nullopt, {},
                                   readByNameFromItsFile() ? opened : nullptr);
  }
  // Read again for another system, the layer must still be the bytes it shows.
  if (identity && !(fresh->identity && identity->sameBytes(*fresh->identity))) {
    throw SourceChangedError(
        identity->changedTextFor(source_, fresh->identity ? std::optional(*fresh->identity) : std::nullopt, name_,
                                SourceIdentity::drawnFromItsFile(*this)),
        name_,
        source_);
  }
  return fresh;
}

}  // namespace kestrow::data
