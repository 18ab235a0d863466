// Provisional stand-ins for application-state members that the map commands
// call and that are being written alongside them (layer selection, removal,
// the display system switch, the drawing key). The merge with that work
// replaces this file and the matching block in app.h.
#include <cstdint>
#include <string>

#include "app/app.h"
#include "app/bridge.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

void App::showLayerInspector() {
  std::shared_ptr<data::Layer> shown;
  for (const std::shared_ptr<data::Layer>& layer : document.layers()) {
    if (!shown || (selectedLayerID && layer->id() == *selectedLayerID)) shown = layer;
  }
  if (shown) {
    inspector->show(shown, document.displayCRS());
  } else {
    inspector->showNothing();
  }
}

std::string App::drawKey(const data::Layer& layer) {
  const auto address = [](const void* p) { return std::to_string(reinterpret_cast<std::intptr_t>(p)); };
  const void* content = layer.vector() ? static_cast<const void*>(layer.vector().get())
                                       : static_cast<const void*>(layer.raster().get());
  return address(content) + "|" + std::to_string(layer.revision()) + "|0|" +
         address(layer.rendering().cellImage.get());
}

void App::userSelectedLayer(const std::shared_ptr<data::Layer>& layer) {
  selectedLayerID = layer ? std::optional<data::UUID>(layer->id()) : std::nullopt;
  layerIsQuiet = false;
}

void App::removeLayer(const std::shared_ptr<data::Layer>& layer) {
  if (selectedLayerID && layer->id() == *selectedLayerID) selectedLayerID.reset();
  document.remove(*layer);
}

void App::documentChanged() {}

void App::zoomToSelectionMenu() {}

void App::setDisplayCRS(const std::string& code) {
  if (const std::optional<data::CRS> crs = data::CRS::fromUserInput(code)) document.setDisplayCRSNow(*crs);
}

std::shared_ptr<data::Layer> Bridge::layer(const Json& request) {
  if (request.is_object()) {
    if (auto member = request.find("layer"); member != request.end() && member->is_string()) {
      for (const std::shared_ptr<data::Layer>& layer : session().app().document.layers()) {
        if (layer->idText() == member->get_ref<const std::string&>()) return layer;
      }
    }
  }
  throw Failure(toolkit::L("kestrowbridge.appstate.no_such_layer.321390"));
}

}  // namespace kestrow::app
