// The selected layer and the zoom requests that follow selections. The
// selection is an id, never a reference: a layer that leaves the document
// simply stops matching.
#include <memory>
#include <vector>

#include "app/app.h"
#include "map/home_frame.h"

namespace kestrow::app {
namespace {

// The margin around a selection with no size: a twentieth of the layer's
// extent, or a hair when the extent has none either.
double margin(double extent) { return extent <= 1e-6 ? 5e-8 : extent / 20; }

}  // namespace

std::shared_ptr<data::Layer> App::layerWithID(const std::optional<data::UUID>& id) const {
  if (!id) return nullptr;
  for (const std::shared_ptr<data::Layer>& layer : document.layers()) {
    if (layer->id() == *id) return layer;
  }
  return nullptr;
}

void App::userSelectedLayer(const std::shared_ptr<data::Layer>& layer) {
  layerIsQuiet = false;
  if (layer) {
    selectedLayerID = layer->id();
    selectedTool.reset();
  } else {
    selectedLayerID.reset();
  }
  if (page == 2) {
    if (layer) {
      showTablePanel();
    } else if (inspector->shownLayer) {
      inspector->showNothing();
    }
  } else if (page == 4) {
    if (!layer) return;
    showPage(0, false);
  } else if (layer) {
    inspector->show(layer, document.displayCRS());
  } else if (page == 0 || inspector->shownLayer) {
    inspector->showNothing();
  }
  layerSelected(layer);
}

void App::layerSelected(const std::shared_ptr<data::Layer>& layer) {
  if (!layer) return;
  if (page == 2 && layer->vector()) table->reloadLayers(layer);
  if (layer->derived) charts->show(layer->derived->run);
}

void App::showLayerInspector() {
  std::shared_ptr<data::Layer> layer = layerWithID(selectedLayerID);
  if (!layer && !document.layers().empty()) {
    layer = document.layers().front();
    selectedLayerID = layer->id();
  }
  layerIsQuiet = false;
  if (layer) {
    inspector->show(layer, document.displayCRS());
  } else {
    inspector->showNothing();
  }
}

void App::removeLayer(const std::shared_ptr<data::Layer>& layer) {
  document.remove(*layer);
  if (selectedLayerID == layer->id()) {
    selectedLayerID.reset();
    layerIsQuiet = false;
  }
  documentChanged();
}

void App::zoomToLayer(const data::Layer& layer) {
  if (layer.outside(document.displayCRS())) {
    alert(toolkit::L("morvex.chartpage.display_coordinate_system.448629").text(), keptNotDrawn(layer), true);
    return;
  }
  // Features cut to nothing at the display's edge leave it as little to
  // show as a layer kept outside, and the user is told the same way.
  if (const auto none = noFeatureShown(layer)) {
    alert(toolkit::L("morvex.chartpage.display_coordinate_system.448629").text(), none->text(), true);
    return;
  }
  // Framed as a print panel frames it, across a world map's seam or on the
  // part at one edge, so that the map and its page show the layer alike.
  const data::Layer* const shown[] = {&layer};
  const data::Rect r = map::homeFrame(document.displayCRS(), shown, layer.drawnExtent()).extent;
  // A table, or a layer whose every point failed to convert, has nowhere to go.
  if (r.isFinite()) zoomTo(r);
}

void App::layersImported(const std::vector<std::shared_ptr<data::Layer>>& layers) {
  if (layers.empty()) return;
  selectedLayerID = layers.back()->id();
  showPage(0, false);
  data::Rect all = data::Rect::null();
  std::vector<const data::Layer*> placed;
  // A layer kept outside the system counts in its own coordinates, not the map's.
  for (const std::shared_ptr<data::Layer>& layer : layers) {
    if (layer->outside(document.displayCRS())) continue;
    all = all.united(layer->drawnExtent());
    placed.push_back(layer.get());
  }
  // Framed as "Zoom to layer" frames them.
  if (!all.isNull()) all = map::homeFrame(document.displayCRS(), placed, all).extent;
  if (all.isNull() || !(all.absWidth() > 0 || all.absHeight() > 0)) {
    effects.push_back(toolkit::Json{{"zoomFull", true}});
  } else {
    zoomTo(all);
  }
  documentChanged();
}

void App::zoomTo(const data::Rect& r) {
  effects.push_back(toolkit::Json{{"zoom", toolkit::Json::array({r.minX(), r.minY(), r.maxX(), r.maxY()})}});
}

void App::zoomToSelection(const data::Layer& layer) {
  const std::shared_ptr<data::VectorData> vector = layer.vector();
  if (!vector || layer.selection().empty()) return;
  const std::vector<data::Feature>& features = vector->features();
  data::Rect r = data::Rect::null();
  for (const std::int64_t index : layer.selection()) {
    if (index >= 0 && static_cast<std::size_t>(index) < features.size()) r = r.united(features[index].bbox);
  }
  // Selected features without any finite point leave nothing to zoom to.
  if (r.isNull()) return;
  r = r.standardized();
  if (r.width == 0 && r.height == 0) {
    const double dx = margin(layer.extent.absWidth()), dy = margin(layer.extent.absHeight());
    r = data::Rect{r.x - dx, r.y - dy, 2 * dx, 2 * dy};
  }
  if (page != 0 && page != 4) {
    showPage(0, false);
  }
  zoomTo(r);
}

void App::zoomToSelectionMenu() {
  if (const std::shared_ptr<data::Layer> selected = layerWithID(selectedLayerID);
      selected && !selected->selection().empty()) {
    zoomToSelection(*selected);
    return;
  }
  for (const std::shared_ptr<data::Layer>& layer : document.layers()) {
    if (!layer->selection().empty()) {
      zoomToSelection(*layer);
      return;
    }
  }
}

}  // namespace kestrow::app
