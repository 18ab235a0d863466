#include "data/layer.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>

#include "data/reprojector.h"
#include "toolkit/save_path.h"

namespace kestrow::data {

std::string_view GeometryKinds::rawValue(GeometryKind k) {
  switch (k) {
    case GeometryKind::point: return "point";
    case GeometryKind::line: return "line";
    case GeometryKind::polygon: return "polygon";
    case GeometryKind::none: return "none";
  }
  return {};
}

std::optional<GeometryKind> GeometryKinds::fromRawValue(std::string_view text) {
  for (auto k : {GeometryKind::point, GeometryKind::line, GeometryKind::polygon, GeometryKind::none}) {
    if (rawValue(k) == text) return k;
  }
  return std::nullopt;
}

std::string_view Field::rawValue(Kind k) {
  switch (k) {
    case Kind::integer: return "integer";
    case Kind::real: return "real";
    case Kind::string: return "string";
    case Kind::date: return "date";
    case Kind::other: return "other";
  }
  return {};
}

std::optional<Field::Kind> Field::kindFromRawValue(std::string_view text) {
  for (auto k : {Kind::integer, Kind::real, Kind::string, Kind::date, Kind::other}) {
    if (rawValue(k) == text) return k;
  }
  return std::nullopt;
}

VectorData::VectorData(GeometryKind kind, std::vector<Field> fields, std::vector<Feature> features,
                       std::vector<std::vector<std::string>> attributes,
                       std::vector<std::optional<std::vector<double>>> numeric)
    : kind_(kind),
      fields_(std::move(fields)),
      features_(std::move(features)),
      attributes_(std::move(attributes)),
      numeric_(std::move(numeric)) {}

std::optional<std::size_t> VectorData::fieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].name == name) return i;
  }
  return std::nullopt;
}

bool VectorData::isConstant(std::string_view name) const {
  auto i = fieldIndex(name);
  if (!i || !numeric_[*i]) return false;
  std::optional<double> first;
  for (double v : *numeric_[*i]) {
    if (!std::isfinite(v)) continue;
    if (!first) {
      first = v;
    } else if (v != *first) {
      return false;
    }
  }
  return true;
}

std::string VectorData::text(std::size_t row, std::size_t column) const {
  const auto& numbers = numeric_[column];
  if (!numbers) return attributes_[row][column];
  const double v = (*numbers)[row];
  if (std::isnan(v)) return "";
  char buf[64];
  if (v == std::round(v) && std::fabs(v) < 1e15) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool VectorData::isNull(std::size_t row, std::size_t column) const {
  if (const auto& numbers = numeric_[column]) return std::isnan((*numbers)[row]);
  return column < textNulls.size() && row < textNulls[column].size() && textNulls[column][row];
}

std::vector<std::string> VectorData::column(std::size_t column) const {
  std::vector<std::string> out;
  out.reserve(attributes_.size());
  for (const auto& row : attributes_) out.push_back(row[column]);
  return out;
}

bool VectorData::drawsCells(const LayerStyle& style) const {
  return pointGrid.has_value() && style.pointDisplay == LayerStyle::PointDisplay::cells;
}

std::shared_ptr<Layer> Layer::make(std::string name, std::filesystem::path source,
                                   std::optional<std::string> sublayer, std::string driver, std::optional<CRS> crs,
                                   Content content, Rect extent) {
  std::shared_ptr<Layer> l(new Layer());
  l->name_ = toolkit::SavePath::mendedName(name);
  l->source_ = std::move(source);
  l->sublayer_ = std::move(sublayer);
  l->driver_ = std::move(driver);
  l->crs_ = std::move(crs);
  l->content_ = std::move(content);
  l->extent = extent;
  return l;
}

// Every name a layer takes, from a file's name, a project or the user, is one
// the save dialogs would take: a line break or tab in a file's name shows as
// a space, so the outputs named after the layer can be saved again.
void Layer::setName(std::string name) {
  name_ = toolkit::SavePath::mendedName(name);
  changed();
}

void Layer::setAssignedCRS(std::optional<std::string> crs) {
  assignedCRS_ = std::move(crs);
  describedBy_.renew();
}

void Layer::setProjectedCentres(std::optional<ProjectedCentres> centres) {
  projectedCentres_ = std::move(centres);
  describedBy_.renew();
}

void Layer::setSuggestion(std::optional<std::string> suggestion) {
  suggestion_ = std::move(suggestion);
  describedBy_.renew();
}

void Layer::setVisible(bool visible) {
  visible_ = visible;
  changed();
}

void Layer::setStyle(LayerStyle style) {
  style_ = std::move(style);
  changed();
}

bool Layer::outside(const std::optional<CRS>& display) const {
  return outsideOf && display && outsideOf->isSame(*display);
}

bool Layer::drawnIn(const std::optional<CRS>& display) const { return visible_ && !outside(display); }

void Layer::replaceContent(Content fresh, Rect freshExtent, std::optional<CRS> freshShownCRS) {
  content_ = std::move(fresh);
  extent = freshExtent;
  shownCRS = std::move(freshShownCRS);
  changed();
}

void Layer::setSelection(std::set<std::int64_t> selection) {
  selection_ = std::move(selection);
  changed();
}

void Layer::setRendering(Rendering rendering) {
  rendering_ = std::move(rendering);
  changed();
}

void Layer::setRasterImage(CGImageRef image, std::optional<std::pair<double, double>> stretch) {
  const auto* raster = std::get_if<std::shared_ptr<RasterData>>(&content_);
  if (!raster || !*raster) return;
  (*raster)->image = std::move(image);
  (*raster)->stretch = std::move(stretch);
  changed();
}

void Layer::updateStyle(const std::function<void(LayerStyle&)>& change) {
  LayerStyle s = style_;
  change(s);
  setStyle(std::move(s));
}

void Layer::updateSelection(const std::function<void(std::set<std::int64_t>&)>& change) {
  auto s = selection_;
  change(s);
  setSelection(std::move(s));
}

void Layer::updateRendering(const std::function<void(Rendering&)>& change) {
  Rendering r = rendering_;
  change(r);
  setRendering(std::move(r));
}

std::shared_ptr<VectorData> Layer::vector() const {
  const auto* v = std::get_if<std::shared_ptr<VectorData>>(&content_);
  return v ? *v : nullptr;
}

std::shared_ptr<RasterData> Layer::raster() const {
  const auto* r = std::get_if<std::shared_ptr<RasterData>>(&content_);
  return r ? *r : nullptr;
}

bool Layer::isRaster() const { return std::holds_alternative<std::shared_ptr<RasterData>>(content_); }

bool Layer::isOutlineOnly() const {
  auto v = vector();
  return v && v->kind() == GeometryKind::polygon && style_.noFill;
}

std::vector<toolkit::LocalizedText> Layer::importNotes() const {
  std::vector<toolkit::LocalizedText> notes;
  if (encodingNote) notes.push_back(*encodingNote);
  if (headerNote) notes.push_back(*headerNote);
  return notes;
}

std::optional<CRS> Layer::effectiveCRS() const {
  if (crs_) return crs_;
  if (assignedCRS_) return CRS::fromUserInput(*assignedCRS_);
  return std::nullopt;
}

Rect Layer::drawnExtent() const {
  auto v = vector();
  if (v && v->drawsCells(style_)) return extent.united(v->pointGrid->bounds());
  return extent;
}

namespace {

// A file that says its coordinates are longitudes and latitudes but holds
// metres (178000, 329000) has no extent in longitude and latitude; a longitude
// may run to 360, as in files of the whole earth from 0 eastwards.
std::optional<Rect> asLonLat(const Rect& e) {
  if (!(e.x >= -360 && e.maxX() <= 360 && e.y >= -90 && e.maxY() <= 90)) return std::nullopt;
  return e;
}

std::optional<Rect> lonLatRectOf(const std::optional<CRS>& source, const std::optional<Rect>& fileExtent) {
  if (!source || !fileExtent) return std::nullopt;
  auto target = CRS::fromUserInput("EPSG:4326");
  if (!target) return std::nullopt;
  if (source->epsg == 4326) return asLonLat(*fileExtent);
  auto r = Reprojector::make(*source, *target);
  if (!r) return source->isGeographic ? asLonLat(*fileExtent) : std::nullopt;
  const Rect& e = *fileExtent;
  std::vector<double> xs, ys;
  for (int i = 0; i <= 20; ++i) {
    const double t = i / 20.0;
    const double ex = e.x + t * e.width, ey = e.y + t * e.height;
    for (auto [px, py] : {std::pair{ex, e.y}, std::pair{ex, e.maxY()}, std::pair{e.x, ey}, std::pair{e.maxX(), ey}}) {
      xs.push_back(px);
      ys.push_back(py);
    }
  }
  r->transform(xs, ys);
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  bool anyX = false, anyY = false;
  for (double v : xs) {
    if (!std::isfinite(v)) continue;
    anyX = true;
    minX = std::min(minX, v);
    maxX = std::max(maxX, v);
  }
  for (double v : ys) {
    if (!std::isfinite(v)) continue;
    anyY = true;
    minY = std::min(minY, v);
    maxY = std::max(maxY, v);
  }
  if (!anyX || !anyY) return std::nullopt;
  // A pole inside the extent lies on none of its edges: the extent reaches
  // it, over every longitude.
  if (!source->isGeographic) {
    if (const auto back = Reprojector::make(*target, *source)) {
      std::vector<double> px{0, 0}, py{90, -90};
      back->transform(px, py);
      for (std::size_t k = 0; k < 2; ++k) {
        if (!(std::isfinite(px[k]) && std::isfinite(py[k]) && px[k] >= e.minX() && px[k] <= e.maxX() && py[k] >= e.minY() &&
              py[k] <= e.maxY())) {
          continue;
        }
        minX = -180;
        maxX = 180;
        (k == 0 ? maxY : minY) = k == 0 ? 90 : -90;
      }
    }
  }
  return Rect{minX, minY, maxX - minX, maxY - minY};
}

}  // namespace

std::optional<Rect> Layer::lonLatRect() const {
  if (!fileExtent || (!crs_ && !assignedCRS_)) return std::nullopt;
  // Every reply's display menu asks each layer for this rectangle, and a
  // transformation costs PROJ a database search: the answer depends only on
  // the system and the file extent, so it is kept per such pair for the
  // process (many layers share one pair: a run's outputs lie where its input lay).
  struct Key {
    std::string system;
    std::array<std::uint64_t, 4> extent;
    auto operator<=>(const Key&) const = default;
  };
  const Rect& e = *fileExtent;
  const std::array<std::uint64_t, 4> extentBits{std::bit_cast<std::uint64_t>(e.x), std::bit_cast<std::uint64_t>(e.y),
                                                std::bit_cast<std::uint64_t>(e.width),
                                                std::bit_cast<std::uint64_t>(e.height)};
  // The layer's own system never changes; an assigned one may.
  std::optional<std::string> assigned = crs_ ? std::nullopt : assignedCRS_;
  static std::mutex lock;
  static std::map<Key, std::optional<Rect>> known;
  {
    const std::lock_guard<std::mutex> guard(lock);
    if (lonLatMemo_ && lonLatMemo_->extent == extentBits && lonLatMemo_->assigned == assigned) {
      return lonLatMemo_->rect;
    }
  }
  Key key{crs_ ? "crs " + crs_->wkt : "assigned " + *assignedCRS_, extentBits};
  std::optional<Rect> rect;
  bool found = false;
  {
    const std::lock_guard<std::mutex> guard(lock);
    if (const auto it = known.find(key); it != known.end()) {
      rect = it->second;
      found = true;
    }
  }
  if (!found) rect = lonLatRectOf(effectiveCRS(), fileExtent);
  const std::lock_guard<std::mutex> guard(lock);
  if (!found) {
    if (known.size() >= 4096) known.clear();
    known.emplace(std::move(key), rect);
  }
  lonLatMemo_ = LonLatMemo{extentBits, std::move(assigned), rect};
  return rect;
}

}  // namespace kestrow::data
