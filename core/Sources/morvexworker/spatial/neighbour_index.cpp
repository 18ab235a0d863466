#include "spatial/neighbour_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/context.h"
#include "core/error.h"

namespace morvex::spatial {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Below the smallest radius of curvature of WGS84, a(1 - e^2): a great-circle
// distance divided by it bounds the angle, and so the chord, between normals.
constexpr double kChordRadiusKm = 6314.35563;
constexpr double kRadiusSlack = 1.000000001;
constexpr int32_t kLeafSize = 8;
// Longitudes up to this size turn into radians with an error far below the
// proven-within test's margin.
constexpr double kSureLongitudeDegrees = 3600.0;

using Candidate = std::pair<double, int32_t>;  // (distance, point index)

// A tree candidate: ordered by (squared index-space distance, point index);
// its tree position finds the point's coordinates again.
struct HeapEntry {
  double d2;
  int32_t point;
  int32_t position;
  bool operator<(const HeapEntry& o) const noexcept {
    return d2 < o.d2 || (d2 == o.d2 && point < o.point);
  }
};

struct PendingNode {
  int32_t node;
  double box;  // its box distance, computed once when it was pushed
};

// Median splits halve every range, so a tree over fewer than 2^31 points is at
// most 29 levels deep, and a depth-first walk that pushes both children holds
// at most one pending sibling per level.
template <class T>
class NodeStack {
 public:
  void push(T v) noexcept { items_[size_++] = v; }
  T pop() noexcept { return items_[--size_]; }
  bool empty() const noexcept { return size_ == 0; }

 private:
  T items_[64];
  int size_ = 0;
};

// Reused from query to query so that a warm thread does not allocate.
struct Scratch {
  std::vector<Candidate> candidates;
  std::vector<int32_t> tree_candidates;
  std::vector<int32_t> radius_hits;
  std::vector<HeapEntry> heap;
  std::vector<uint32_t> packed;
  std::vector<uint64_t> bits;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Squares of tiny radii fall into the subnormal range, where rounding is
// coarse; a few of the smallest steps keep every point on the radius inside.
double squared_radius(double rho) noexcept {
  return rho * rho + 4.0 * std::numeric_limits<double>::denorm_min();
}

void select_nearest(std::vector<Candidate>& candidates, int k, std::vector<int32_t>& index,
                    std::vector<double>& dist) {
  std::erase_if(candidates, [](const Candidate& c) { return !std::isfinite(c.first); });
  if (candidates.size() > static_cast<size_t>(k)) {
    std::nth_element(candidates.begin(), candidates.begin() + (k - 1), candidates.end());
    candidates.resize(static_cast<size_t>(k));
  }
  std::sort(candidates.begin(), candidates.end());
  for (const Candidate& c : candidates) {
    index.push_back(c.second);
    dist.push_back(c.first);
  }
}

}  // namespace

void check_same_length(std::span<const double> x, std::span<const double> y) {
  if (x.size() != y.size()) {
    throw_error(MORVEX_E_INVALID_INPUT, "Coordinate columns differ in length.",
                "坐标列的长度不一致。");
  }
}

void check_finite_coordinates(std::span<const double> x, std::span<const double> y) {
  for (size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
      const std::string row = std::to_string(i + 1);
      throw_error(MORVEX_E_INVALID_INPUT,
                  "Coordinates contain missing or infinite values (row " + row + ").",
                  "坐标含有缺失值或无穷值（第 " + row + " 行）。");
    }
  }
}

void NeighbourIndexDeleter::operator()(NeighbourIndex* index) const noexcept { delete index; }

NeighbourIndexHandle build_neighbour_index(std::span<const double> x, std::span<const double> y,
                                           Metric metric, Context* ctx) {
  check_same_length(x, y);
  if (x.size() >= (size_t{1} << 31)) {
    throw_error(MORVEX_E_INVALID_INPUT, "Too many points for the neighbour index.",
                "点数过多，无法建立邻域索引。");
  }
  NeighbourIndexHandle index(new NeighbourIndex());
  NeighbourIndex& t = *index;
  t.x_ = x;
  t.y_ = y;
  t.metric_ = metric;
  t.dim_ = is_geographic(metric) ? 3 : 2;
  const int32_t n = static_cast<int32_t>(x.size());
  bool unusable = n == 0;
  for (int32_t i = 0; i < n && !unusable; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) unusable = true;
    if (t.dim_ == 3 && std::fabs(y[i]) > 90.0) unusable = true;
  }
  t.unusable_ = unusable;
  if (unusable) return index;
  t.sure_chords_ = t.dim_ == 3;
  for (int32_t i = 0; i < n && t.sure_chords_; ++i) {
    if (std::fabs(x[i]) > kSureLongitudeDegrees) t.sure_chords_ = false;
  }

  t.ctx_ = ctx;
  const int32_t dim = t.dim_;
  std::vector<double> point_coords(static_cast<size_t>(n) * dim);
  for (int32_t i = 0; i < n; ++i) {
    if (ctx != nullptr && i % 65536 == 0) ctx->check_cancelled();
    double c[3];
    t.to_index_space(x[i], y[i], c);
    for (int32_t d = 0; d < dim; ++d) point_coords[static_cast<size_t>(i) * dim + d] = c[d];
  }
  t.order_.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) t.order_[i] = i;
  t.nodes_.reserve(static_cast<size_t>(n / kLeafSize) * 4 + 4);
  t.build_node(0, n, point_coords);

  t.coords_.resize(static_cast<size_t>(n) * dim);
  for (int32_t p = 0; p < n; ++p) {
    const size_t src = static_cast<size_t>(t.order_[p]) * dim;
    for (int32_t d = 0; d < dim; ++d) t.coords_[static_cast<size_t>(p) * dim + d] = point_coords[src + d];
  }
  t.ctx_ = nullptr;
  return index;
}

bool NeighbourIndex::to_index_space(double x, double y, double out[3]) const noexcept {
  if (dim_ == 3) {
    const double phi = kDegToRad * y;
    const double lambda = x * kDegToRad;
    const double cos_phi = std::cos(phi);
    out[0] = cos_phi * std::cos(lambda);
    out[1] = cos_phi * std::sin(lambda);
    out[2] = std::sin(phi);
    // Beyond the poles the unit vector no longer stands for the latitude.
    return std::isfinite(x) && std::isfinite(y) && std::fabs(y) <= 90.0;
  }
  out[0] = x;
  out[1] = y;
  out[2] = 0.0;
  return std::isfinite(x) && std::isfinite(y);
}

int32_t NeighbourIndex::build_node(int32_t first, int32_t end, std::vector<double>& point_coords) {
  if (ctx_ != nullptr && end - first >= 4096) ctx_->check_cancelled();
  const int32_t dim = dim_;
  Node node{};
  for (int32_t d = 0; d < dim; ++d) {
    node.lower[d] = kInf;
    node.upper[d] = -kInf;
  }
  for (int32_t p = first; p < end; ++p) {
    const double* c = &point_coords[static_cast<size_t>(order_[p]) * dim];
    for (int32_t d = 0; d < dim; ++d) {
      node.lower[d] = std::min(node.lower[d], c[d]);
      node.upper[d] = std::max(node.upper[d], c[d]);
    }
  }
  node.first = first;
  node.end = end;
  node.left = -1;
  node.right = -1;
  const int32_t number = static_cast<int32_t>(nodes_.size());
  nodes_.push_back(node);
  if (end - first <= kLeafSize) return number;

  int32_t split = 0;
  double widest = node.upper[0] - node.lower[0];
  for (int32_t d = 1; d < dim; ++d) {
    const double extent = node.upper[d] - node.lower[d];
    if (extent > widest) {
      widest = extent;
      split = d;
    }
  }
  const int32_t mid = first + (end - first) / 2;
  std::nth_element(order_.begin() + first, order_.begin() + mid, order_.begin() + end,
                   [&](int32_t a, int32_t b) {
                     const double ca = point_coords[static_cast<size_t>(a) * dim + split];
                     const double cb = point_coords[static_cast<size_t>(b) * dim + split];
                     return ca < cb || (ca == cb && a < b);
                   });
  const int32_t left = build_node(first, mid, point_coords);
  const int32_t right = build_node(mid, end, point_coords);
  nodes_[number].left = left;
  nodes_[number].right = right;
  return number;
}

namespace {

template <int D>
inline double box_distance(const NeighbourIndex::Node& node, const double* q) noexcept {
  double s = 0.0;
  for (int d = 0; d < D; ++d) {
    if (q[d] < node.lower[d]) {
      const double g = node.lower[d] - q[d];
      s = s + g * g;
    } else if (q[d] > node.upper[d]) {
      const double g = q[d] - node.upper[d];
      s = s + g * g;
    }
  }
  return s;
}

// The squared distance from q to the box's farthest corner, each term formed
// as squared_gap forms it.
template <int D>
inline double farthest_corner(const NeighbourIndex::Node& node, const double* q) noexcept {
  double s = 0.0;
  for (int d = 0; d < D; ++d) {
    const double g = std::max(q[d] - node.lower[d], node.upper[d] - q[d]);
    s = s + g * g;
  }
  return s;
}

template <int D>
inline double squared_gap(const double* c, const double* q) noexcept {
  double s = 0.0;
  for (int d = 0; d < D; ++d) {
    const double g = c[d] - q[d];
    s = s + g * g;
  }
  return s;
}

}  // namespace

// The index-space radius that holds every point within metric distance r;
// false when no such radius is useful (the great circle beyond the bound).
bool NeighbourIndex::index_radius(double r, double& rho) const noexcept {
  if (is_geographic(metric_)) {
    const double t = r / kChordRadiusKm;
    if (t > 1.0) return false;
    rho = t * kRadiusSlack + 1e-12;
  } else if (metric_ == Metric::SquaredEuclidean) {
    rho = std::sqrt(r) * kRadiusSlack;
  } else {
    rho = r * kRadiusSlack;
  }
  return true;
}

double NeighbourIndex::measure(int32_t position, double qx, double qy) const noexcept {
  if (dim_ == 2) {
    const double* c = &coords_[static_cast<size_t>(position) * 2];
    return distance(metric_, qx, qy, c[0], c[1]);
  }
  const int32_t j = order_[static_cast<size_t>(position)];
  return distance(metric_, qx, qy, x_[j], y_[j]);
}

template <int D>
void NeighbourIndex::collect_within(const double q[3], double rho2,
                                    std::vector<int32_t>& positions) const {
  NodeStack<int32_t> stack;
  stack.push(0);
  while (!stack.empty()) {
    const Node& node = nodes_[stack.pop()];
    if (rho2 < box_distance<D>(node, q)) continue;
    if (node.left < 0) {
      for (int32_t p = node.first; p < node.end; ++p) {
        if (squared_gap<D>(&coords_[static_cast<size_t>(p) * D], q) <= rho2) positions.push_back(p);
      }
    } else {
      stack.push(node.left);
      stack.push(node.right);
    }
  }
}

// Steps 3 to 5 of the search: the k closest points in index space bound the
// answer; every point within that bound becomes a candidate. False when the
// bound cannot be formed and all points must be compared.
template <int D>
bool NeighbourIndex::knn_tree(const double q[3], double qx, double qy, int k,
                              int64_t excluded) const {
  Scratch& s = scratch();
  std::vector<HeapEntry>& heap = s.heap;  // the greatest on top
  heap.clear();
  NodeStack<PendingNode> stack;
  stack.push({0, box_distance<D>(nodes_[0], q)});
  const size_t cap = static_cast<size_t>(k);
  while (!stack.empty()) {
    const PendingNode top = stack.pop();
    if (heap.size() == cap && top.box > heap.front().d2) continue;
    const Node& node = nodes_[top.node];
    if (node.left < 0) {
      for (int32_t p = node.first; p < node.end; ++p) {
        const int32_t j = order_[p];
        if (j == excluded) continue;
        const double d2 = squared_gap<D>(&coords_[static_cast<size_t>(p) * D], q);
        if (heap.size() < cap) {
          heap.push_back({d2, j, p});
          std::push_heap(heap.begin(), heap.end());
        } else if (d2 < heap.front().d2) {
          std::pop_heap(heap.begin(), heap.end());
          heap.back() = {d2, j, p};
          std::push_heap(heap.begin(), heap.end());
        }
      }
    } else {
      const double bl = box_distance<D>(nodes_[node.left], q);
      const double br = box_distance<D>(nodes_[node.right], q);
      // The nearer child goes on top; on equal distances the left one.
      if (br < bl) {
        stack.push({node.left, bl});
        stack.push({node.right, br});
      } else {
        stack.push({node.right, br});
        stack.push({node.left, bl});
      }
    }
  }

  double farthest = 0.0;
  for (const HeapEntry& e : heap) {
    const double m = measure(e.position, qx, qy);
    if (!std::isfinite(m)) return false;
    farthest = std::max(farthest, m);
  }
  double rho = 0.0;
  if (!index_radius(farthest, rho)) return false;
  std::vector<int32_t>& within = s.tree_candidates;
  within.clear();
  collect_within<D>(q, squared_radius(rho), within);
  std::vector<Candidate>& candidates = s.candidates;
  for (int32_t p : within) {
    const int32_t j = order_[p];
    if (j == excluded) continue;
    candidates.emplace_back(measure(p, qx, qy), j);
  }
  return true;
}

void NeighbourIndex::knn_core(double qx, double qy, int k, int64_t excluded,
                              std::vector<int32_t>& index, std::vector<double>& dist) const {
  index.clear();
  dist.clear();
  const int64_t n = size();
  const int64_t count = n - (excluded >= 0 ? 1 : 0);
  if (k < 1 || count < 1) return;
  std::vector<Candidate>& candidates = scratch().candidates;
  candidates.clear();
  double q[3];
  // The tree measures at least 2k points (its heap, then every point within
  // the heap's bound): from half the points on, measuring each point once is
  // less work for the same answer.
  const bool tree = !unusable_ && 2 * static_cast<int64_t>(k) < count && to_index_space(qx, qy, q) &&
                    (dim_ == 2 ? knn_tree<2>(q, qx, qy, k, excluded)
                               : knn_tree<3>(q, qx, qy, k, excluded));
  if (!tree) {
    candidates.clear();
    for (int64_t j = 0; j < n; ++j) {
      if (j == excluded) continue;
      candidates.emplace_back(distance(metric_, qx, qy, x_[j], y_[j]), static_cast<int32_t>(j));
    }
  }
  select_nearest(candidates, k, index, dist);
}

void NeighbourIndex::radius_core(double qx, double qy, double r, std::vector<int32_t>& index,
                                 std::vector<double>& dist) const {
  index.clear();
  dist.clear();
  const int64_t n = size();
  double q[3];
  double rho = 0.0;
  const bool has_rho = !unusable_ && (r == 0.0 || (r > 0.0 && std::isfinite(r))) &&
                       to_index_space(qx, qy, q) && index_radius(r, rho);
  if (!has_rho) {
    if (std::isnan(r) || r < 0.0) return;
    for (int64_t j = 0; j < n; ++j) {
      const double m = distance(metric_, qx, qy, x_[j], y_[j]);
      if (m <= r) {
        index.push_back(static_cast<int32_t>(j));
        dist.push_back(m);
      }
    }
    return;
  }
  std::vector<int32_t>& positions = scratch().radius_hits;
  positions.clear();
  if (dim_ == 2) {
    collect_within<2>(q, squared_radius(rho), positions);
  } else {
    collect_within<3>(q, squared_radius(rho), positions);
  }
  // Measured in tree order (one leaf after another), then put in point order.
  std::vector<Candidate>& hits = scratch().candidates;
  hits.clear();
  for (int32_t p : positions) {
    const double m = measure(p, qx, qy);
    if (m <= r) hits.emplace_back(m, order_[p]);
  }
  std::sort(hits.begin(), hits.end(),
            [](const Candidate& a, const Candidate& b) { return a.second < b.second; });
  for (const Candidate& c : hits) {
    index.push_back(c.second);
    dist.push_back(c.first);
  }
}

void NeighbourIndex::knn_of(int64_t i, int k, bool include_self, std::vector<int32_t>& index,
                            std::vector<double>& dist) const {
  if (i < 0 || i >= size()) {
    index.clear();
    dist.clear();
    return;
  }
  knn_core(x_[i], y_[i], k, include_self ? -1 : i, index, dist);
}

void NeighbourIndex::knn_at(double x, double y, int k, std::vector<int32_t>& index,
                            std::vector<double>& dist) const {
  knn_core(x, y, k, -1, index, dist);
}

void NeighbourIndex::within_radius_of(int64_t i, double r, std::vector<int32_t>& index,
                                      std::vector<double>& dist) const {
  if (i < 0 || i >= size()) {
    index.clear();
    dist.clear();
    return;
  }
  radius_core(x_[i], y_[i], r, index, dist);
}

void NeighbourIndex::within_radius_at(double x, double y, double r, std::vector<int32_t>& index,
                                      std::vector<double>& dist) const {
  radius_core(x, y, r, index, dist);
}

// Both great-circle metrics evaluate Andoyer-Lambert: with θ the angle between
// the two unit vectors of the index, the formula is a·θ·(1 + f·A − f·B), where
// A = cos²G·sin²F·(3·sinθ/θ − 1)/(1 + cosθ) is at most 1 (since 3·sinθ/θ ≤
// 2 + cosθ) and B ≥ 0. So a chord of at most 2·sin(T/2) with T = r/(a(1+f))
// proves a distance of at most r. The margins cover the rounding: a relative
// one far above the formula's few ulps, an absolute one far above the error of
// the stored unit vectors (components within a few ulps of 1, angles from
// longitudes of at most kSureLongitudeDegrees).
double NeighbourIndex::sure_squared_chord(double r) const noexcept {
  if (!sure_chords_ || !(r > 0.0) || !std::isfinite(r)) return -1.0;
  const double angle = r / (kEquatorialRadiusKm * (1.0 + kFlattening));
  if (angle > 1.0) return -1.0;
  const double chord = 2.0 * std::sin(0.5 * angle) * (1.0 - 1e-6) - 1e-12;
  return chord > 0.0 ? chord * chord : -1.0;
}

void NeighbourIndex::unpack_in_point_order(std::vector<uint32_t>& packed,
                                           std::vector<int32_t>& index,
                                           std::vector<uint8_t>& sure) const {
  // A bitmap of all points is cheaper to scan than a sort once the candidates
  // are a fair share of them.
  const size_t words = static_cast<size_t>(size()) / 64 + 1;
  if (words > packed.size() * 4) {
    std::sort(packed.begin(), packed.end());
    for (uint32_t v : packed) {
      index.push_back(static_cast<int32_t>(v >> 1));
      sure.push_back(static_cast<uint8_t>(v & 1));
    }
    return;
  }
  std::vector<uint64_t>& bits = scratch().bits;
  bits.assign(words * 2, 0);
  for (uint32_t v : packed) {
    const uint32_t j = v >> 1;
    bits[(j >> 6) * 2] |= uint64_t{1} << (j & 63);
    bits[(j >> 6) * 2 + 1] |= uint64_t{v & 1} << (j & 63);
  }
  index.resize(packed.size());
  sure.resize(packed.size());
  int32_t* out_index = index.data();
  uint8_t* out_sure = sure.data();
  for (size_t w = 0; w < words; ++w) {
    uint64_t hit = bits[w * 2];
    if (hit == 0) continue;
    const uint64_t proven = bits[w * 2 + 1];
    const auto base = static_cast<int32_t>(w * 64);
    while (hit != 0) {
      const int b = std::countr_zero(hit);
      hit &= hit - 1;
      *out_index++ = base + b;
      *out_sure++ = static_cast<uint8_t>((proven >> b) & 1);
    }
  }
}

template <int D>
void NeighbourIndex::collect_split(const double q[3], double outer2, double sure2,
                                   std::vector<uint32_t>& packed) const {
  NodeStack<int32_t> stack;
  stack.push(0);
  while (!stack.empty()) {
    const Node& node = nodes_[stack.pop()];
    if (outer2 < box_distance<D>(node, q)) continue;
    // Rounding is monotone, so no point's gap exceeds its box's farthest
    // corner: a box within the sure radius is taken whole, with the flags the
    // points would get one by one.
    if (farthest_corner<D>(node, q) <= sure2) {
      for (int32_t p = node.first; p < node.end; ++p) {
        packed.push_back(static_cast<uint32_t>(order_[p]) * 2u + 1u);
      }
      continue;
    }
    if (node.left >= 0) {
      stack.push(node.left);
      stack.push(node.right);
      continue;
    }
    for (int32_t p = node.first; p < node.end; ++p) {
      const double g2 = squared_gap<D>(&coords_[static_cast<size_t>(p) * D], q);
      if (g2 <= outer2) {
        packed.push_back(static_cast<uint32_t>(order_[p]) * 2u + (g2 <= sure2 ? 1u : 0u));
      }
    }
  }
}

void NeighbourIndex::candidates_within_of(int64_t i, double r_sure, double r_outer,
                                          std::vector<int32_t>& index,
                                          std::vector<uint8_t>& sure) const {
  index.clear();
  sure.clear();
  const int64_t n = size();
  if (i < 0 || i >= n || std::isnan(r_outer) || r_outer < 0.0) return;
  double q[3];
  double rho = 0.0;
  const bool has_rho = !unusable_ && std::isfinite(r_outer) &&
                       to_index_space(x_[i], y_[i], q) && index_radius(r_outer, rho);
  if (!has_rho) {
    for (int64_t j = 0; j < n; ++j) index.push_back(static_cast<int32_t>(j));
    sure.assign(static_cast<size_t>(n), 0);
    return;
  }
  const double outer2 = squared_radius(rho);
  const double sure2 = dim_ == 3 ? std::min(sure_squared_chord(r_sure), outer2) : -1.0;
  std::vector<uint32_t>& packed = scratch().packed;
  packed.clear();
  if (dim_ == 3) {
    collect_split<3>(q, outer2, sure2, packed);
  } else {
    collect_split<2>(q, outer2, sure2, packed);
  }
  unpack_in_point_order(packed, index, sure);
}

// ---------------------------------------------------------------------------

GridIndex::GridIndex(std::span<const double> x, std::span<const double> y, double cell_size,
                     Metric metric)
    : x_(x), y_(y), metric_(metric) {
  check_same_length(x, y);
  if (is_geographic(metric)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "The grid index needs planar coordinates.",
                "格网索引需要平面坐标。");
  }
  check_finite_coordinates(x, y);
  const size_t n = x.size();
  if (n >= (size_t{1} << 31)) {
    throw_error(MORVEX_E_INVALID_INPUT, "Too many points for the neighbour index.",
                "点数过多，无法建立邻域索引。");
  }
  double w = 0.0, h = 0.0;
  if (n >= 1) {
    x0_ = *std::min_element(x.begin(), x.end());
    y0_ = *std::min_element(y.begin(), y.end());
    for (size_t i = 0; i < n; ++i) {
      w = std::max(w, x[i] - x0_);
      h = std::max(h, y[i] - y0_);
    }
  }
  // An extent beyond the double range (coordinates near +-1e308) is kept finite.
  w = std::clamp(w, 1e-12, std::numeric_limits<double>::max());
  h = std::clamp(h, 1e-12, std::numeric_limits<double>::max());
  // A NaN request is treated like any size too small to use.
  double cell = cell_size >= 1e-12 ? cell_size : 1e-12;
  const double budget = 4 * n <= 1024 ? 1024.0 : 4.0 * static_cast<double>(n);
  if ((w / cell + 1) * (h / cell + 1) > budget) {
    cell = std::max(cell, std::sqrt(w * h / budget) * 1.01);
  }
  // On a thin extent (points almost on a line) the square-root rule alone can
  // ask for far more cells than points, up to more than memory holds. Such a
  // grid gets the smallest cell with (w + c)(h + c) <= budget * c^2 instead.
  if ((std::floor(w / cell) + 1) * (std::floor(h / cell) + 1) > 4 * budget) {
    const double b1 = budget - 1;
    const double root = ((w + h) + std::sqrt((w + h) * (w + h) + 4 * b1 * (w * h))) / (2 * b1);
    cell = std::max(cell, root * 1.01);
  }
  cell_ = cell;
  nx_ = static_cast<int64_t>(std::floor(w / cell)) + 1;
  ny_ = static_cast<int64_t>(std::floor(h / cell)) + 1;

  offsets_.assign(static_cast<size_t>(nx_ * ny_) + 1, 0);
  std::vector<int64_t> cells(n);
  for (size_t i = 0; i < n; ++i) {
    cells[i] = cell_of(x[i], x0_, nx_) + cell_of(y[i], y0_, ny_) * nx_;
    ++offsets_[static_cast<size_t>(cells[i]) + 1];
  }
  for (size_t c = 1; c < offsets_.size(); ++c) offsets_[c] += offsets_[c - 1];
  std::vector<int64_t> next(offsets_.begin(), offsets_.end() - 1);
  order_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    order_[static_cast<size_t>(next[static_cast<size_t>(cells[i])]++)] = static_cast<int32_t>(i);
  }
}

int64_t GridIndex::cell_of(double v, double origin, int64_t count) const noexcept {
  const double c = std::floor((v - origin) / cell_);
  if (!(c > 0.0)) return 0;
  if (c >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<int64_t>(c);
}

void GridIndex::within_radius_at(double qx, double qy, double r, std::vector<int32_t>& index,
                                 std::vector<double>& dist) const {
  index.clear();
  dist.clear();
  if (!(r >= 0.0) || order_.empty()) return;
  const double g = (metric_ == Metric::SquaredEuclidean ? std::sqrt(r) : r) * 1.000000001 + 1e-300;
  const int64_t c0 = cell_of(qx - g, x0_, nx_);
  const int64_t c1 = cell_of(qx + g, x0_, nx_);
  const int64_t r0 = cell_of(qy - g, y0_, ny_);
  const int64_t r1 = cell_of(qy + g, y0_, ny_);
  std::vector<Candidate>& hits = scratch().candidates;
  hits.clear();
  for (int64_t row = r0; row <= r1; ++row) {
    for (int64_t col = c0; col <= c1; ++col) {
      const size_t cell = static_cast<size_t>(col + row * nx_);
      for (int64_t p = offsets_[cell]; p < offsets_[cell + 1]; ++p) {
        const int32_t j = order_[static_cast<size_t>(p)];
        const double m = distance(metric_, qx, qy, x_[j], y_[j]);
        if (m <= r) hits.emplace_back(m, j);
      }
    }
  }
  std::sort(hits.begin(), hits.end(),
            [](const Candidate& a, const Candidate& b) { return a.second < b.second; });
  for (const Candidate& c : hits) {
    index.push_back(c.second);
    dist.push_back(c.first);
  }
}

void GridIndex::within_radius_of(int64_t i, double r, std::vector<int32_t>& index,
                                 std::vector<double>& dist) const {
  if (i < 0 || i >= static_cast<int64_t>(x_.size())) {
    index.clear();
    dist.clear();
    return;
  }
  within_radius_at(x_[i], y_[i], r, index, dist);
}

}  // namespace morvex::spatial
