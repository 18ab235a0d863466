/*
 * Hands a computed symbology result to a layer's setters.
 */
#include "data/symbology.h"

namespace kestrow::data {

void Symbology::install(const Result& result, Layer& layer) {
  layer.setStyle(result.style);
  layer.setRendering(result.rendering);
  // A stretch without an image is ignored.
  if (result.image) layer.setRasterImage(result.image, result.stretch);
}

}  // namespace kestrow::data
