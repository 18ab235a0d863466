#include "data/map_document.h"

#include <algorithm>

#include "data/brewer_palette.h"
#include "toolkit/notification_center.h"

namespace kestrow::data {

const std::set<std::string>& MapDocument::tableExtensions() {
  static const std::set<std::string> extensions{"csv"};
  return extensions;
}

const std::set<std::string>& MapDocument::rasterExtensions() {
  static const std::set<std::string> extensions{"tif", "tiff"};
  return extensions;
}

void MapDocument::setLaunchDisplayCRS(std::optional<CRS> crs) {
  launchDisplayCRS_ = std::move(crs);
  if (layers_.empty()) chosenCRS_ = launchDisplayCRS_;
}

void MapDocument::add(const std::shared_ptr<Layer>& layer, bool belowOutlines) {
  if (!chosenCRS_) chosenCRS_ = layer->crs();
  if (auto vector = layer->vector()) {
    static const std::vector<RGB> fills = BrewerPalette::named("Set2")->colors(8);
    const RGB fill = fills[static_cast<std::size_t>(colorIndex_ % 8)];
    ++colorIndex_;
    const GeometryKind kind = vector->kind();
    layer->updateStyle([&](LayerStyle& style) {
      style.fill = fill;
      if (kind == GeometryKind::line) {
        style.stroke = std::nullopt;
      } else {
        style.stroke = RGB{1.0, 1.0, 1.0};
      }
      if (kind == GeometryKind::polygon) style.lineWidth = 0.4;
    });
  }
  std::size_t index = 0;
  if (belowOutlines) {
    while (index < layers_.size() && layers_[index]->isOutlineOnly()) ++index;
  }
  layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
  toolkit::NotificationCenter::shared().post(changed, this);
}

void MapDocument::remove(const Layer& layer) {
  const UUID id = layer.id();
  std::erase_if(layers_, [&](const std::shared_ptr<Layer>& l) { return l->id() == id; });
  if (layers_.empty()) {
    chosenCRS_ = launchDisplayCRS_;
    colorIndex_ = 0;
  }
  toolkit::NotificationCenter::shared().post(changed, this);
}

}  // namespace kestrow::data
