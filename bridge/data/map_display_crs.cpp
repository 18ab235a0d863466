// The map's display coordinate system: deciding it, switching it all or
// nothing, and the map's extent in longitude and latitude.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "data/map_document.h"
#include "data/data_error.h"
#include "data/data_source.h"
#include "data/symbology.h"
#include "toolkit/cancellation.h"

namespace kestrow::data {
namespace {

// One system under any of its texts (the authority's, PROJ's, a file's own),
// as the raster view tells it.
bool sameSystem(const std::optional<CRS>& a, const std::optional<CRS>& b) {
  if (!a || !b) return !a && !b;
  return a->isSame(*b);
}

}  // namespace

std::optional<CRS> MapDocument::displayCRS() const {
  if (layers_.empty()) return chosenCRS_;
  for (const auto& l : layers_)
    if (l->crs()) return chosenCRS_;
  return std::nullopt;
}

void MapDocument::presetDisplayCRS(std::optional<CRS> crs) {
  if (layers_.empty() && !launchDisplayCRS_) choose(std::move(crs));
}

void MapDocument::setDisplayCRSNow(const CRS& crs, const BreaksProgress& progress, const ReadingProgress& reading) {
  ++displayGeneration_;
  bool anyCRS = false;
  for (const auto& l : layers_) anyCRS = anyCRS || l->crs().has_value();
  if (!anyCRS) return;

  struct Fresh {
    std::shared_ptr<Layer> layer;
    std::shared_ptr<Layer> copy;
    std::optional<Symbology::Result> symbology;
  };
  std::vector<Fresh> fresh;
  std::vector<std::shared_ptr<Layer>> again;
  for (const auto& l : layers_) {
    // A layer kept in its own system for a display that had no place for
    // it was read with no display's area: shown in that system again, it
    // is read again, to be cut to the area as when it was added.
    if (!l->crs() || (l->shownCRS && sameSystem(l->shownCRS, crs) && !l->outsideOf)) continue;
    again.push_back(l);
  }
  // Layers of one file of several are read through one opening of it, as
  // they were added: each opening of a GeoPackage reads every layer's
  // description, so an opening per layer costs the square of their number.
  std::map<std::filesystem::path, std::size_t> byName;
  for (const auto& l : again) {
    if (l->readByNameFromItsFile()) ++byName[l->source()];
  }
  std::map<std::filesystem::path, SourceText::ReadDataset> opened;
  for (const auto& l : again) {
    std::function<bool(double)> stopped;
    if (reading) stopped = [&reading, &l](double done) { return reading(*l, done); };
    GDALDatasetH shared = nullptr;
    if (l->readByNameFromItsFile() && byName[l->source()] >= 2) {
      auto [at, first] = opened.try_emplace(l->source());
      if (first) at->second = DataSource::openVector(l->source());
      shared = at->second.get();
    }
    fresh.push_back({l, l->readAgain(crs, stopped, shared), std::nullopt});
  }
  // A system that cannot show a layer is taken all the same, whatever the
  // layer's kind and however many others it shows: a raster it has no
  // place for is kept in its own system, not drawn, as a vector keeps its
  // features beyond it undrawn, and the caller names them.
  for (auto& f : fresh) {
    try {
      f.symbology = Symbology::compute(f.copy->content(), f.layer->style(),
                                       progress ? progress(*f.copy, f.layer->style()) : Symbology::Cancelled{});
    } catch (const toolkit::CancellationError&) {
      throw;
    } catch (...) {
      // That layer keeps its old style and rendering over its new content.
    }
  }
  for (auto& f : fresh) {
    Layer& layer = *f.layer;
    layer.outsideOf = f.copy->outsideOf;
    layer.noDataInsideOf = f.copy->noDataInsideOf;
    layer.replaceContent(f.copy->content(), f.copy->extent, f.copy->shownCRS);
    if (f.symbology) Symbology::install(*f.symbology, layer);
  }
  choose(crs);
  post(changed);
}

std::vector<std::shared_ptr<Layer>> MapDocument::layersInAnotherCRS() const {
  const auto display = displayCRS();
  std::vector<std::shared_ptr<Layer>> out;
  for (const auto& l : layers_)
    if (l->crs() && !sameSystem(l->shownCRS, display) && !l->outside(display)) out.push_back(l);
  return out;
}

std::vector<std::shared_ptr<Layer>> MapDocument::layersOutsideTheSystem() const {
  const auto display = displayCRS();
  std::vector<std::shared_ptr<Layer>> out;
  for (const auto& l : layers_)
    if (l->outside(display)) out.push_back(l);
  return out;
}

std::optional<MapDocument::LonLatExtent> MapDocument::lonLatExtent() const {
  Rect r = Rect::null();
  for (const auto& l : layers_)
    if (const auto rect = l->lonLatRect()) r = r.united(*rect);
  if (r.isNull()) return std::nullopt;
  const double edges[4] = {r.x, r.y, r.x + r.width, r.y + r.height};
  for (double e : edges)
    if (!std::isfinite(e)) return std::nullopt;
  return LonLatExtent{edges[0], edges[2], edges[1], edges[3]};
}

std::optional<CRSAdvice::Recommendation> MapDocument::recommendedProjection() const {
  const auto e = lonLatExtent();
  if (!e) return std::nullopt;
  return CRSAdvice::recommended(e->lonMin, e->lonMax, e->latMin, e->latMax);
}

}  // namespace kestrow::data
