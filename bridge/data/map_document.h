#pragma once
// The one map of the application: its ordered layers (the first drawn last),
// the coordinate system chosen for display, the fill colours handed to new
// layers and the change notices that go with them. The file kinds it opens:
// which extensions are tables, rasters and vector data (lower case, without
// the dot; built once, never changed).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/content_serial.h"
#include "data/crs.h"
#include "data/crs_advice.h"
#include "data/geometry.h"
#include "data/layer.h"
#include "data/symbology.h"

namespace kestrow::data {

class MapDocument {
 public:
  static constexpr const char* changed = "Kestrow.MapDocument.changed";
  static constexpr const char* selectionChanged = "Kestrow.MapDocument.selectionChanged";
  static constexpr const char* styleChanged = "Kestrow.MapDocument.styleChanged";

  static const std::set<std::string>& vectorExtensions();
  static const std::set<std::string>& tableExtensions();
  static const std::set<std::string>& rasterExtensions();
  static const std::set<std::string>& allExtensions();
  // The extension the sets above are matched with: no dot, ASCII lower case.
  static std::string extensionOf(const std::filesystem::path& file);

  const std::vector<std::shared_ptr<Layer>>& layers() const { return layers_; }
  // Tells this list of layers, in this order, from every other list of
  // every document in this process; each addition, removal or move changes it.
  std::uint64_t layerListRevision() const { return layerList_.value(); }
  const std::optional<CRS>& launchDisplayCRS() const { return launchDisplayCRS_; }
  // Also becomes the chosen system while the document is empty.
  void setLaunchDisplayCRS(std::optional<CRS> crs);
  std::int64_t displayGeneration() const { return displayGeneration_; }
  const std::optional<CRS>& chosenCRS() const { return chosenCRS_; }
  // Tells this chosen system from every other one chosen in this process:
  // with `layerListRevision` and the layers' state serials, a holder of a
  // drawing of the map sees from numbers alone that nothing it drew changed.
  std::uint64_t chosenCRSRevision() const { return chosen_.value(); }

  // A vector layer takes the next "Set2" fill, an outline fitting its kind
  // and its first rendering (a failed one is swallowed); rasters keep theirs.
  // Result layers go below the outline layers at the top.
  void add(std::shared_ptr<Layer> layer, bool belowOutlines);
  // Every layer with the id; posts `changed` even when none was there.
  void remove(const Layer& layer);
  // `to` counts in the list without the layer and stops at its end; a
  // negative `to` moves it first. A `from` outside the list changes nothing
  // and posts nothing.
  void move(std::int64_t from, std::int64_t to);
  void setSelection(std::set<std::int64_t> selection, const std::shared_ptr<Layer>& layer);
  void styleDidChange(const std::shared_ptr<Layer>& layer);
  // Everything the visible layers draw; the null rectangle without one.
  Rect fullExtent() const;

  // None for a map of layers that all lack a coordinate system.
  std::optional<CRS> displayCRS() const;
  // Only an empty document without a launch system takes it.
  void presetDisplayCRS(std::optional<CRS> crs);
  // Every affected layer is read again before any changes, so a failed read
  // (thrown on) leaves the whole map in its old system. `progress` gives the
  // stop test of each layer's class breaks; a stop (toolkit::CancellationError)
  // leaves the whole map as it was too.
  using BreaksProgress = std::function<Symbology::Cancelled(const Layer&, const LayerStyle&)>;
  // Asked while a layer is read again, with the share of it read; true stops
  // the switch (toolkit::CancellationError) and leaves the map as it was.
  using ReadingProgress = std::function<bool(const Layer&, double)>;
  void setDisplayCRSNow(const CRS& crs, const BreaksProgress& progress = {}, const ReadingProgress& reading = {});
  // Layers with a system that are not held in the display one, those it has
  // no place for aside.
  std::vector<std::shared_ptr<Layer>> layersInAnotherCRS() const;
  // The layers the display system has no place for: kept, not drawn.
  std::vector<std::shared_ptr<Layer>> layersOutsideTheSystem() const;
  struct LonLatExtent {
    double lonMin, lonMax, latMin, latMax;
  };
  std::optional<LonLatExtent> lonLatExtent() const;
  std::optional<CRSAdvice::Recommendation> recommendedProjection() const;

 private:
  void post(const char* name, const std::shared_ptr<Layer>& layer = nullptr) const;

  // Every change of the chosen system goes through here.
  void choose(std::optional<CRS> crs);

  std::vector<std::shared_ptr<Layer>> layers_;
  StateSerial layerList_;
  std::optional<CRS> chosenCRS_;
  StateSerial chosen_;
  std::optional<CRS> launchDisplayCRS_;
  std::int64_t displayGeneration_ = 0;
  std::int64_t colorIndex_ = 0;
};

}  // namespace kestrow::data
