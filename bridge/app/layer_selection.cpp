// Which layer the inspector describes, and the selection an import leaves.
#include <memory>
#include <vector>

#include "app/app.h"

namespace kestrow::app {

void App::showLayerInspector() {
  const std::vector<std::shared_ptr<data::Layer>>& layers = document.layers();
  std::shared_ptr<data::Layer> shown;
  for (const auto& layer : layers) {
    if (selectedLayerID && layer->id() == *selectedLayerID) shown = layer;
  }
  if (!shown && !layers.empty()) {
    shown = layers.front();
    selectedLayerID = shown->id();
  }
  layerIsQuiet = false;
  if (shown) {
    inspector->show(shown, document.displayCRS());
  } else {
    inspector->showNothing();
  }
}

void App::layersImported(const std::vector<std::shared_ptr<data::Layer>>& layers) {
  if (layers.empty()) return;
  selectedLayerID = layers.back()->id();
  page = 0;
  showLayerInspector();
  data::Rect all = data::Rect::null();
  for (const auto& layer : layers) all = all.united(layer->drawnExtent());
  if (all.isNull() || !(all.width > 0 || all.height > 0)) {
    effects.push_back(toolkit::Json{{"zoomFull", true}});
  } else {
    effects.push_back(toolkit::Json{{"zoom", toolkit::Json::array({all.minX(), all.minY(), all.maxX(), all.maxY()})}});
  }
}

}  // namespace kestrow::app
