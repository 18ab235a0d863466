#include "data/symbology.h"

#include "charts/chart_palette.h"

namespace kestrow::data {

namespace {

void check(const VectorData& vector, const LayerStyle& style) {
  using R = LayerStyle::Renderer;
  if (style.renderer == R::single) return;
  if (!style.field || !vector.fieldIndex(*style.field)) {
    throw Symbology::Failure(toolkit::L("datakit.symbology.choose_a_field_to_classify.ab3665"));
  }
  if (charts::ChartPalette::find(style.palette)) return;
  if (style.renderer == R::ramp) {
    throw Symbology::Failure(toolkit::L("datakit.symbology.unknown_palette.163f3d", {{"palette", style.palette}}));
  }
  if (style.renderer == R::categories || style.renderer == R::graduated) {
    throw Symbology::Failure(toolkit::L("datakit.symbology.unknown_palette.585689", {{"palette", style.palette}}));
  }
}

}  // namespace

std::optional<toolkit::LocalizedText> Symbology::applyOrPlain(Layer& layer) {
  const auto vector = layer.vector();
  if (!vector) return std::nullopt;
  try {
    check(*vector, layer.style());
    return std::nullopt;
  } catch (const Failure& failure) {
    layer.updateStyle([](LayerStyle& style) { style.renderer = LayerStyle::Renderer::single; });
    return toolkit::L("datakit.symbology.is_drawn_in_a_single.0c041d",
                      {{"name", layer.name}, {"why", failure.message()}});
  }
}

Symbology::Result Symbology::render(const RasterData&, const LayerStyle& style) { return Result{style, Rendering{}, nullptr, std::nullopt}; }

void Symbology::install(const Result& result, Layer& layer) {
  layer.setStyle(result.style);
  layer.setRendering(result.rendering);
  if (auto raster = layer.raster(); raster && result.image) {
    raster->image = result.image;
    raster->stretch = result.stretch;
  }
}

}  // namespace kestrow::data
