#pragma once
// The symbology calls the loaders make. Until the raster renderer lands, a
// raster's rendering is empty and it keeps the loader's transparent picture.

#include <optional>
#include <utility>

#include "data/cg_image.h"
#include "data/layer.h"
#include "data/layer_style.h"
#include "data/rendering.h"

namespace kestrow::data {

struct Symbology {
  struct Result {
    LayerStyle style;
    Rendering rendering;
    CGImageRef image;
    std::optional<std::pair<double, double>> stretch;
  };

  // The raster's picture, rendering and stretch for the style.
  static Result render(const RasterData& raster, const LayerStyle& style);
  // Sets the style, then the rendering, and a raster's picture and stretch
  // when the result carries a picture.
  static void install(const Result& result, Layer& layer);
};

}  // namespace kestrow::data
