// The map legend the host lays over its own map view.
#include <limits>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/layer_titles.h"
#include "map/map_renderer.h"
#include "map/svg_surface.h"

namespace kestrow::app {

std::optional<std::string> App::legendSVG(const MapViewGeometry& view) const {
  if (!showsLegend) return std::nullopt;
  const double width = view.size.width, height = view.size.height;
  // Negated so that a NaN size is refused too; both sides must exceed 20, so 20 by 300 gives no
  // legend.
  if (!(width > 20 && height > 20)) return std::nullopt;
  // The renderer is a member kept between calls, so the clip is set anew to match the current view
  // before drawing.
  legendRenderer_.clip = map::CGRect{0, 0, width, height};
  legendRenderer_.undrawnWords = [this](const data::Layer& layer) { return undrawnOfLayer(document.layers(), layer); };
  map::SVGSurface surface(map::CGSize{width, height}, "Helvetica");
  const double room = std::numeric_limits<double>::max();
  if (!legendRenderer_.drawLegend(document, surface, std::nullopt, room, room)) return std::nullopt;
  return surface.render(std::nullopt);
}

}  // namespace kestrow::app
