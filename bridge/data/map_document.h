#pragma once
// The map the user works on: the ordered layers (the first drawn last, on
// top), the display coordinate system and the counter that hands fill colours
// to new vector layers. One document is shared by everything that shows or
// changes the map. It also names the file kinds: which extensions open as
// tables and which as rasters (every other file opens as vector data).

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/crs.h"
#include "data/layer.h"

namespace kestrow::data {

class MapDocument {
 public:
  static constexpr std::string_view changed = "Kestrow.MapDocument.changed";

  // Lower case, without the dot; built once, never changed.
  static const std::set<std::string>& tableExtensions();
  static const std::set<std::string>& rasterExtensions();

  MapDocument() = default;
  MapDocument(const MapDocument&) = delete;
  MapDocument& operator=(const MapDocument&) = delete;

  const std::vector<std::shared_ptr<Layer>>& layers() const { return layers_; }
  const std::optional<CRS>& displayCRS() const { return chosenCRS_; }
  void setDisplayCRS(std::optional<CRS> crs) { chosenCRS_ = std::move(crs); }
  const std::optional<CRS>& launchDisplayCRS() const { return launchDisplayCRS_; }
  // Also the display system while the map is empty.
  void setLaunchDisplayCRS(std::optional<CRS> crs);

  // A vector layer gets its first fill, stroke and line width. With
  // `belowOutlines` the layer goes below the outline layers at the top of the
  // list, so that results never cover the borders drawn over them.
  void add(const std::shared_ptr<Layer>& layer, bool belowOutlines);
  // Every layer with that id; the colour counter restarts once the map is empty.
  void remove(const Layer& layer);

 private:
  std::vector<std::shared_ptr<Layer>> layers_;
  std::optional<CRS> chosenCRS_;
  std::optional<CRS> launchDisplayCRS_;
  std::int64_t colorIndex_ = 0;
};

}  // namespace kestrow::data
