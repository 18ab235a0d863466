#include "data/symbology.h"

namespace kestrow::data {

void Symbology::install(const Result& result, Layer& layer) {
  layer.setStyle(result.style);
  layer.setRendering(result.rendering);
  if (auto raster = layer.raster(); raster && result.image) {
    raster->image = result.image;
    raster->stretch = result.stretch;
  }
}

}  // namespace kestrow::data
