// The key under which the host keeps a layer's drawing. It is rebuilt for
// every layer in every state reply, so it reads only serials, counts and a
// few short hashes, never the geometry itself, and its files' sizes and
// times, hashing them only when those moved.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/app.h"

namespace kestrow::app {
namespace {

std::int64_t hashed(std::string_view bytes) { return static_cast<std::int64_t>(std::hash<std::string_view>{}(bytes)); }

std::int64_t serial(const data::CGImageRef& image) { return image ? static_cast<std::int64_t>(image->serial()) : 0; }

}  // namespace

std::string App::drawKey(const data::Layer& layer) { return drawKey(layer, layer.sourceState()); }

std::string App::drawKey(const data::Layer& layer, const std::string& files) {
  std::string styleText;
  try {
    styleText = layer.style().jsonText();
  } catch (const std::exception&) {
    styleText.clear();
  }
  const data::Rendering& rendering = layer.rendering();
  std::string geometry;
  if (const std::shared_ptr<data::VectorData> vector = layer.vector()) {
    const std::int64_t colours =
        rendering.featureColors ? static_cast<std::int64_t>(rendering.featureColors->size()) : -1;
    geometry = std::to_string(static_cast<std::int64_t>(vector->serial())) + "-" + std::to_string(colours) + "-" +
               std::to_string(rendering.legend.size());
  } else if (const std::shared_ptr<data::RasterData> raster = layer.raster()) {
    geometry = std::to_string(serial(raster->image));
  } else {
    geometry = "0";
  }
  // Files that no longer hold what the layer was read from are drawn so
  // (a raster not at all), and said with the drawing.
  if (!files.empty()) geometry += "-" + std::to_string(hashed(files));
  std::int64_t breaks = 0;
  if (rendering.breaks) {
    const std::vector<double>& b = *rendering.breaks;
    breaks = hashed(std::string_view(reinterpret_cast<const char*>(b.data()), b.size() * sizeof(double)));
  }
  return geometry + "|" + std::to_string(hashed(styleText)) + "|" + std::to_string(breaks) + "|" +
         std::to_string(serial(rendering.cellImage));
}

}  // namespace kestrow::app
