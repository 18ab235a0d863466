/*
 * Keeps the map's list of layers, topmost first, and the coordinate system chosen to show them in.
 * Adding the first layer settles the system if none is chosen, and removing the last one returns
 * to the launch system. Changes to the list renew its token before the notification goes out, so
 * observers find the new state already in place. Selection and style changes are announced under
 * names of their own and carry the layer concerned.
 */
#include "data/map_document.h"

#include <algorithm>

#include "data/brewer_palette.h"
#include "data/symbology.h"
#include "toolkit/notification_center.h"

namespace kestrow::data {
namespace {

// A raster has no vector content and so is no outline.
bool isOutline(const Layer& layer) {
  const auto v = layer.vector();
  return v && v->kind() == GeometryKind::polygon && layer.style().noFill;
}

}  // namespace

const std::set<std::string>& MapDocument::vectorExtensions() {
  static const std::set<std::string> extensions{"shp", "gpkg", "geojson", "json", "fgb", "gdb"};
  return extensions;
}

const std::set<std::string>& MapDocument::tableExtensions() {
  static const std::set<std::string> extensions{"csv"};
  return extensions;
}

const std::set<std::string>& MapDocument::rasterExtensions() {
  static const std::set<std::string> extensions{"tif", "tiff"};
  return extensions;
}

// Gives "tif" for "DEM.TIF" and an empty string for a name without an extension. Only A to Z are
// lowered, whatever the locale.
std::string MapDocument::extensionOf(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

const std::set<std::string>& MapDocument::allExtensions() {
  static const std::set<std::string> extensions = [] {
    std::set<std::string> all = vectorExtensions();
    all.insert(rasterExtensions().begin(), rasterExtensions().end());
    all.insert(tableExtensions().begin(), tableExtensions().end());
    return all;
  }();
  return extensions;
}

// With layers present the value is just stored; it takes effect once remove() empties the list.
void MapDocument::setLaunchDisplayCRS(std::optional<CRS> crs) {
  launchDisplayCRS_ = std::move(crs);
  if (layers_.empty()) choose(launchDisplayCRS_);
}

void MapDocument::choose(std::optional<CRS> crs) {
  chosenCRS_ = std::move(crs);
  chosen_.renew();
}

void MapDocument::add(std::shared_ptr<Layer> layer, bool belowOutlines) {
  // A layer without a system leaves the choice empty, so a later layer can still settle it.
  if (!chosenCRS_) choose(layer->crs());
  if (const auto v = layer->vector()) {
    static const std::vector<RGB> fills = BrewerPalette::named("Set2")->colors(8);
    // The ninth vector layer has index 8, and 8 % 8 = 0 gives the first colour again. Rasters use
    // up no colour.
    layer->updateStyle([&](LayerStyle& s) { s.fill = fills[static_cast<std::size_t>(colorIndex_ % 8)]; });
    ++colorIndex_;
    layer->updateStyle([&](LayerStyle& s) {
      if (v->kind() == GeometryKind::line) {
        s.stroke.reset();
      } else {
        s.stroke = RGB{1, 1, 1};
      }
    });
    if (v->kind() == GeometryKind::polygon) layer->updateStyle([](LayerStyle& s) { s.lineWidth = 0.4; });
    try {
      Symbology::install(Symbology::compute(layer->content(), layer->style()), *layer);
    } catch (...) {
      // The layer keeps its new style and its previous rendering.
    }
  }
  std::size_t at = 0;
  // Passes the unbroken run of outlines at the top: with two outlines above a filled layer, the
  // new one goes in at index 2.
  if (belowOutlines) {
    while (at < layers_.size() && isOutline(*layers_[at])) ++at;
  }
  layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(at), std::move(layer));
  layerList_.renew();
  post(changed);
}

void MapDocument::remove(const Layer& layer) {
  // Copied first, because the reference may be to a layer that the erase below destroys.
  const UUID id = layer.id();
  std::erase_if(layers_, [&](const std::shared_ptr<Layer>& l) { return l->id() == id; });
  layerList_.renew();
  // An emptied document starts afresh, colours included; while a layer remains, the colour index
  // keeps counting.
  if (layers_.empty()) {
    choose(launchDisplayCRS_);
    colorIndex_ = 0;
  }
  post(changed);
}

// The target is an index in the list after the layer is taken out: moving 0 to 2 in A, B, C gives
// B, C, A. A target past either end is clamped, while a bad source changes and posts nothing.
void MapDocument::move(std::int64_t from, std::int64_t to) {
  if (from < 0 || from >= static_cast<std::int64_t>(layers_.size())) return;
  auto layer = layers_[static_cast<std::size_t>(from)];
  layers_.erase(layers_.begin() + from);
  const auto at = std::clamp<std::int64_t>(to, 0, static_cast<std::int64_t>(layers_.size()));
  layers_.insert(layers_.begin() + at, std::move(layer));
  layerList_.renew();
  post(changed);
}

void MapDocument::setSelection(std::set<std::int64_t> selection, const std::shared_ptr<Layer>& layer) {
  // An unchanged selection posts nothing, so an observer that sets the same one again starts no
  // loop.
  if (layer->selection() == selection) return;
  layer->setSelection(std::move(selection));
  post(selectionChanged, layer);
}

void MapDocument::styleDidChange(const std::shared_ptr<Layer>& layer) { post(styleChanged, layer); }

// Stays the null rectangle when no layer is drawn in the display system.
Rect MapDocument::fullExtent() const {
  Rect r = Rect::null();
  for (const auto& l : layers_)
    if (l->drawnIn(displayCRS())) r = r.united(l->drawnExtent());
  return r;
}

void MapDocument::post(const char* name, const std::shared_ptr<Layer>& layer) const {
  toolkit::Notification n{name, this, {}};
  if (layer) n.userInfo.emplace("layer", layer);
  toolkit::NotificationCenter::shared().post(n);
}

}  // namespace kestrow::data
