// Layers described for tool forms and validation, and turned into worker tables.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include <cpl_string.h>

#include "data/crs_advice.h"
#include "data/layer.h"
#include "data/number_cell.h"
#include "data/regular_grid.h"
#include "data/reprojector.h"
#include "toolkit/echoed.h"
#include "workerclient/bridge_table.h"

namespace kestrow::data {

using toolkit::FieldInfo;
using toolkit::LayerInfo;
using workerclient::BridgeColumn;
using workerclient::BridgeError;

namespace {

// Scans a layer's fields and locations into one LayerInfo, and copies chosen fields into typed
// worker columns. Both layerInfo forms go through describedAs, which hands back the held
// description while the vector content, id, name, inputs number and compute system still match,
// and otherwise has describe build one. describe gathers the field statistics, then the points,
// and measures these with medianSpacing and maxDistance. Projected points and the suggested system
// are stored on the layer for later descriptions. bridgeTable uses none of this kept state.
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Points {
  std::vector<double> x, y;
};

// Takes each sampled point's distance to its nearest other location and returns the median of
// these. Points are sorted along one axis and searched outwards from the point, so a search can
// stop early. Fewer than two distinct finite locations give nullopt.
std::optional<double> medianSpacing(const Points& p) {
  const std::size_t n = p.x.size();
  if (n < 2) return std::nullopt;
  double minX = kInf, maxX = -kInf, minY = kInf, maxY = -kInf;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(p.x[i])) {
      minX = std::min(minX, p.x[i]);
      maxX = std::max(maxX, p.x[i]);
    }
    if (std::isfinite(p.y[i])) {
      minY = std::min(minY, p.y[i]);
      maxY = std::max(maxY, p.y[i]);
    }
  }
  if (!(minX <= maxX) || !(minY <= maxY)) return std::nullopt;
  // Sweeping along the wider axis keeps the sort keys far apart, which lets the searches below
  // stop early. For points on one vertical line, keys taken from x would all be equal and no
  // search could stop before the end.
  const bool sweepX = maxX - minX >= maxY - minY;
  const std::vector<double>& a = sweepX ? p.x : p.y;
  const std::vector<double>& b = sweepX ? p.y : p.x;
  std::vector<std::pair<double, double>> sorted;
  sorted.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(a[i]) && std::isfinite(b[i])) sorted.emplace_back(a[i], b[i]);
  }
  std::sort(sorted.begin(), sorted.end());
  // Repeated locations go, so a point's nearest neighbour is a different place and not a copy at
  // distance 0: for (0,0), (0,0), (5,0) all three points find 5.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // Only the points asked about are thinned out; their neighbours are still looked up among all
  // locations. 12000 points give a step of 2 and 6000 searches, and the count stays below 10000
  // for any n.
  const std::size_t s = n < 5000 ? 1 : n / 5000;
  std::vector<double> found;
  for (std::size_t i = 0; i < n; i += s) {
    const std::pair<double, double> q{a[i], b[i]};
    if (!std::isfinite(q.first) || !std::isfinite(q.second)) continue;
    const std::size_t pos = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), q) - sorted.begin());
    double best = kInf;
    // The gap along the sort axis is never more than the true distance, so once it reaches best no
    // later entry can be nearer.
    for (std::size_t j = pos + 1; j < sorted.size() && sorted[j].first - q.first < best; ++j) {
      best = std::min(best, std::hypot(sorted[j].first - q.first, sorted[j].second - q.second));
    }
    // The index is unsigned: testing it before the decrement visits pos - 1 down to 0, and does
    // nothing when pos is 0.
    for (std::size_t j = pos; j-- > 0 && q.first - sorted[j].first < best;) {
      best = std::min(best, std::hypot(sorted[j].first - q.first, sorted[j].second - q.second));
    }
    if (std::isfinite(best)) found.push_back(best);
  }
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  // An even count takes the upper of the two middle values, not their mean: index 2 of 4.
  return found[found.size() / 2];
}

// How many values differ, as equality tells them apart (so 0 and -0 are
// one). Sorting a column's copy costs far less than hashing every value.
// The same sort gives the smallest group of equal values, which a field that
// puts rows into groups (folds) is judged by before a run.
std::string groupText(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  return buf;
}
std::string groupText(std::string_view s) { return std::string(s); }

// Sorts the caller's vector in place, then walks the runs of equal values. NaN must be gone before
// the call, because it has no place in the order that std::sort needs. The values 1, 2, 1, 2 give
// two groups of 2 rows.
template <typename T>
void countGroups(std::vector<T>& values, toolkit::FieldInfo& fi) {
  std::sort(values.begin(), values.end());
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i + 1;
    while (j < values.size() && values[j] == values[i]) ++j;
    const auto rows = static_cast<std::int64_t>(j - i);
    // Zero means no group seen yet. The strict comparison lets the smallest value win a tie, so 1
    // is named when 1 and 2 both occur twice.
    if (fi.smallestGroup == 0 || rows < fi.smallestGroup) {
      fi.smallestGroup = rows;
      fi.smallestGroupValue = groupText(values[i]);
    }
    ++fi.distinctCount;
    i = j;
  }
}

// Compares every pair of a thinned sample. Up to 3999 points the step is 1 and nothing is skipped;
// 5000 points give a step of 2 and a sample of 2500, so the result can then fall short of the true
// largest distance.
std::optional<double> maxDistance(const Points& p) {
  const std::size_t n = p.x.size();
  if (n < 2) return std::nullopt;
  const std::size_t s = n < 2000 ? 1 : n / 2000;
  std::vector<std::pair<double, double>> sample;
  for (std::size_t i = 0; i < n; i += s) {
    if (std::isfinite(p.x[i]) && std::isfinite(p.y[i])) sample.emplace_back(p.x[i], p.y[i]);
  }
  if (sample.size() < 2) return std::nullopt;
  double largest = 0;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    for (std::size_t j = i + 1; j < sample.size(); ++j) {
      const double dx = sample[i].first - sample[j].first, dy = sample[i].second - sample[j].second;
      largest = std::max(largest, dx * dx + dy * dy);
    }
  }
  if (!(largest > 0)) return std::nullopt;
  return std::sqrt(largest);
}

// A cache held for the same target is returned without looking at points. After a transform the
// result is stored under the target, which also renews the number that describedAs compares.
Points pointsProjected(Layer& layer, const Points& points, const CRS& target) {
  if (layer.projectedCentres() && layer.projectedCentres()->crs.isSame(target)) {
    Points cached;
    for (const auto& q : layer.projectedCentres()->points) {
      cached.x.push_back(q.x);
      cached.y.push_back(q.y);
    }
    return cached;
  }
  auto source = layer.effectiveCRS();
  if (!source) return points;
  auto r = Reprojector::make(*source, target);
  if (!r) return points;
  Points out = points;
  r->transform(out.x, out.y);
  Layer::ProjectedCentres cache{target, {}};
  cache.points.reserve(out.x.size());
  for (std::size_t i = 0; i < out.x.size(); ++i) cache.points.push_back(Point{out.x[i], out.y[i]});
  layer.setProjectedCentres(std::move(cache));
  return out;
}

std::optional<std::string> suggestedProjection(Layer& layer) {
  if (layer.suggestion()) return layer.suggestion();
  auto rect = layer.lonLatRect();
  if (!rect || rect->isNull()) return std::nullopt;
  auto advice = CRSAdvice::recommended(rect->x, rect->maxX(), rect->y, rect->maxY());
  std::optional<std::string> answer;
  if (advice) answer = advice->userInput;
  layer.setSuggestion(answer);
  return answer;
}

}  // namespace

const LayerInfo& Layer::layerInfo(const std::string& id, const std::optional<CRS>& computeCRS) {
  return describedAs(&id, computeCRS);
}

const LayerInfo& Layer::layerInfo(const std::optional<CRS>& computeCRS) { return describedAs(nullptr, computeCRS); }

// The reference returned points into described_, so a later call with another id or compute system
// can change what it shows; a caller that compares two descriptions must copy the first.
const LayerInfo& Layer::describedAs(const std::string* given, const std::optional<CRS>& computeCRS) {
  // Tool panels describe every layer of the map on every reply; a vector
  // layer's fields and spacings are scans of its whole content, which only a
  // new content object changes.
  const auto* held = std::get_if<std::shared_ptr<VectorData>>(&content_);
  const VectorData* v = held ? held->get() : nullptr;
  // A layer's id never changes, so its own text need not be made to be
  // told; and a compute system's WKT is long, so it is compared in place.
  const auto sameID = [this, given] { return given ? described_->id == *given : described_->ownID; };
  const auto sameCompute = [this, &computeCRS] {
    return computeCRS ? described_->computeCRS == computeCRS->wkt : !described_->computeCRS;
  };
  // The assigned system and the caches are told by one number, which their
  // setters renew.
  if (v && described_ && described_->content == v->serial() && sameID() && described_->name == name_ &&
      described_->inputs == describedBy_.value() && sameCompute()) {
    return described_->info;
  }
  const std::string own = given ? std::string() : idText();
  const std::string& id = given ? *given : own;
  // An id that was given but equals the layer's own text counts as its own, so a later call
  // without an id finds this description again.
  const bool ownID = !given || id == idText();
  const std::optional<std::string> compute = computeCRS ? std::optional(computeCRS->wkt) : std::nullopt;
  // A raster's description is a few numbers, made afresh every time; only
  // what differs from the last one counts as a new description.
  LayerInfo info = describe(id, computeCRS);
  const std::uint64_t content = v ? v->serial() : 0;
  if (described_ && described_->info == info) {
    described_->content = content;
    described_->id = id;
    described_->ownID = ownID;
    described_->name = name_;
    described_->computeCRS = compute;
    // Read after describe has run, because describe can fill the caches and so renew this number.
    // An earlier reading would not match on the next call, and the whole scan would repeat.
    described_->inputs = describedBy_.value();
    return described_->info;
  }
  described_ = DescribedAs{content, id, name_, ownID, compute, describedBy_.value(), std::move(info), {}};
  return described_->info;
}

LayerInfo Layer::describe(const std::string& id, const std::optional<CRS>& computeCRS) {
  LayerInfo info;
  info.id = id;
  info.name = name_;
  if (auto r = raster()) {
    info.geometry = toolkit::GeometryKind::raster;
    info.isRegularGrid = true;
    info.featureCount = r->width * r->height;
    return info;
  }
  auto v = vector();
  if (!v) return info;
  switch (v->kind()) {
    case GeometryKind::point: info.geometry = toolkit::GeometryKind::point; break;
    case GeometryKind::line: info.geometry = toolkit::GeometryKind::line; break;
    case GeometryKind::polygon: info.geometry = toolkit::GeometryKind::polygon; break;
    case GeometryKind::none: info.geometry = toolkit::GeometryKind::table; break;
  }
  // The numeric fields by their place in the description, for the check
  // against the locations below.
  std::vector<std::pair<std::size_t, const std::vector<double>*>> numericFields;
  for (std::size_t i = 0; i < v->fields().size(); ++i) {
    const Field& f = v->fields()[i];
    if (const auto& column = v->numeric()[i]) {
      // The field is pushed further down, so the present size is the place it will get. Fields
      // that are neither numeric nor string are left out, which can make this place differ from i.
      numericFields.emplace_back(info.fields.size(), &*column);
      FieldInfo fi{f.name, FieldInfo::Kind::numeric, 0, true};
      std::vector<double> seen;
      seen.reserve(column->size());
      for (double x : *column) {
        if (std::isnan(x)) {
          ++fi.naCount;
          continue;
        }
        if (x != std::round(x)) fi.integerValued = false;
        seen.push_back(x);
      }
      // The sample deviation divides by n - 1, so a single value has none. For 1, 2, 1, 2 the mean
      // is 1.5, the squares add up to 1 and sd is the root of 1/3, about 0.577.
      if (seen.size() >= 2) {
        const double n = static_cast<double>(seen.size());
        double sum = 0;
        for (double x : seen) sum += x;
        const double mean = sum / n;
        double squares = 0;
        for (double x : seen) squares += (x - mean) * (x - mean);
        fi.mean = mean;
        fi.sd = std::sqrt(squares / (n - 1));
      }
      // Counted last: the count sorts the values.
      countGroups(seen, fi);
      info.fields.push_back(fi);
    } else if (f.kind == Field::Kind::string) {
      FieldInfo fi{f.name, FieldInfo::Kind::categorical, 0, false};
      std::vector<std::string_view> seen;
      seen.reserve(v->attributes().size());
      for (const auto& row : v->attributes()) {
        if (row[i].empty()) {
          ++fi.naCount;
          continue;
        }
        seen.push_back(row[i]);
        if (cellHoldsANumber(row[i].c_str())) ++fi.numberCount;
      }
      countGroups(seen, fi);
      info.fields.push_back(fi);
    }
  }
  info.featureCount = static_cast<std::int64_t>(v->features().size());

  Points points;
  if (v->kind() == GeometryKind::point || v->kind() == GeometryKind::polygon) {
    if (v->storedCentres) {
      for (const auto& q : *v->storedCentres) {
        points.x.push_back(q.x);
        points.y.push_back(q.y);
      }
    } else {
      for (const auto& feature : v->features()) {
        const Rect& b = feature.bbox;
        points.x.push_back(b.x + b.width / 2);
        points.y.push_back(b.y + b.height / 2);
      }
    }
  }
  // A field equal to every point's x or y is where the point lies; a field
  // of anything else differs at its first rows, so the check stays short.
  if (v->kind() == GeometryKind::point && !points.x.empty()) {
    for (const auto& [at, column] : numericFields) {
      if (column->size() != points.x.size()) continue;
      const auto repeats = [&](const std::vector<double>& axis) {
        for (std::size_t r = 0; r < axis.size(); ++r) {
          // NaN equals nothing, so a single NaN on either side is enough to make the column no
          // copy of the axis.
          if (!((*column)[r] == axis[r])) return false;
        }
        return true;
      };
      info.fields[at].locatesFeatures = repeats(points.x) || repeats(points.y);
    }
  }
  Points measured = points;
  const auto system = v->kind() != GeometryKind::none ? effectiveCRS() : std::nullopt;
  info.withoutCRS = v->kind() != GeometryKind::none && !system;
  info.driver = driver();
  if (system && system->isGeographic) {
    info.isGeographic = true;
    info.suggestedCRS = suggestedProjection(*this);
    // Degrees are no unit of length, so a geographic layer without a compute system gets empty
    // Points, which leave both measures at nullopt.
    measured = computeCRS ? pointsProjected(*this, points, *computeCRS) : Points{};
  }
  info.isRegularGrid = v->kind() != GeometryKind::none && formsRegularGrid(points.x, points.y, system);
  info.medianSpacing = medianSpacing(measured);
  info.maxDistance = maxDistance(measured);
  return info;
}

// Columns come in the order of fields, and a name asked for twice gives two equal columns. A name
// must match exactly one field of the layer; duplicates matter only when they are asked for.
workerclient::BridgeTable Layer::bridgeTable(const std::string& tableName, const std::vector<std::string>& fields,
                                             const std::set<std::string>& categorical) const {
  auto v = vector();
  if (!v) throw BridgeError(toolkit::L("datakit.layerinputs.raster_layers_cannot_be_used.e1dd94"));
  std::vector<BridgeColumn> columns;
  for (const auto& fieldName : fields) {
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < v->fields().size(); ++i) {
      if (v->fields()[i].name == fieldName) matches.push_back(i);
    }
    if (matches.empty()) {
      throw BridgeError(toolkit::L("datakit.layerinputs.layer_has_no_field.284723", {{"name", toolkit::echoed(name_)}, {"n", toolkit::echoed(fieldName)}}));
    }
    if (matches.size() > 1) {
      throw BridgeError(
          toolkit::L("datakit.layerinputs.layer_has_two_fields_named.eff8b8", {{"name", toolkit::echoed(name_)}, {"n", toolkit::echoed(fieldName)}}));
    }
    const std::size_t i = matches[0];
    const Field& f = v->fields()[i];
    if (const auto& numbers = v->numeric()[i]) {
      // Both conditions are needed: a boolean field not listed in categorical goes out as its
      // numbers, and a listed field that is not boolean stays numeric.
      if (f.isBoolean && categorical.count(fieldName)) {
        std::vector<std::optional<bool>> values;
        values.reserve(numbers->size());
        for (double x : *numbers) values.push_back(std::isnan(x) ? std::nullopt : std::optional<bool>(x != 0));
        columns.push_back(BridgeColumn::logical(fieldName, values));
      } else {
        std::vector<std::optional<double>> values;
        values.reserve(numbers->size());
        for (double x : *numbers) values.push_back(std::isnan(x) ? std::nullopt : std::optional<double>(x));
        columns.push_back(BridgeColumn::numeric(fieldName, values));
      }
    } else {
      std::vector<std::optional<std::string>> values;
      values.reserve(v->attributes().size());
      for (const auto& row : v->attributes()) {
        values.push_back(row[i].empty() ? std::nullopt : std::optional<std::string>(row[i]));
      }
      columns.push_back(BridgeColumn::categorical(fieldName, values));
    }
  }
  return workerclient::BridgeTable(tableName, std::move(columns), static_cast<std::int64_t>(v->features().size()));
}

}  // namespace kestrow::data
