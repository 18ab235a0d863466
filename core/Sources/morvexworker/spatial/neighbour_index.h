#pragma once
// Spatial indexes over a point set: a k-d tree answering k-nearest and radius
// queries for every metric code, and a planar grid for radius queries. The tree
// only narrows the search; every answer is decided on the metric's own
// distances, so it equals a comparison of all points. Both indexes refer to the
// caller's coordinate arrays, which must stay alive and unchanged meanwhile.
// A built index is only read: any number of threads may query it at once.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "spatial/distance.h"

namespace morvex {
class Context;
}

namespace morvex::spatial {

class NeighbourIndex;

// The coordinate checks shared by the indexes and the neighbour searches, both
// code 2: "Coordinate columns differ in length." and the first row (from 1)
// holding a NaN or infinite coordinate.
void check_same_length(std::span<const double> x, std::span<const double> y);
void check_finite_coordinates(std::span<const double> x, std::span<const double> y);

struct NeighbourIndexDeleter {
  void operator()(NeighbourIndex* index) const noexcept;
};

using NeighbourIndexHandle = std::unique_ptr<NeighbourIndex, NeighbourIndexDeleter>;

// Raises code 2 when x and y differ in length or there are 2^31 points or more.
// Bad coordinates do not fail: they leave an unusable index that compares all
// points. The context, when given, is polled for cancellation during the build.
NeighbourIndexHandle build_neighbour_index(std::span<const double> x, std::span<const double> y,
                                           Metric metric, Context* ctx);

class NeighbourIndex {
 public:
  struct Node {
    double lower[3];
    double upper[3];
    int32_t first;  // tree positions [first, end)
    int32_t end;
    int32_t left;   // -1 for a leaf
    int32_t right;
  };

  int64_t size() const noexcept { return static_cast<int64_t>(x_.size()); }
  Metric metric() const noexcept { return metric_; }
  int32_t dimension() const noexcept { return dim_; }
  bool unusable() const noexcept { return unusable_; }
  const std::vector<Node>& nodes() const noexcept { return nodes_; }

  // Up to k points by ascending (distance, point index) among the finite
  // distances. knn_of measures from point i and leaves i out unless
  // include_self; an index outside the point set gives an empty answer.
  void knn_of(int64_t i, int k, bool include_self, std::vector<int32_t>& index,
              std::vector<double>& dist) const;
  void knn_at(double x, double y, int k, std::vector<int32_t>& index,
              std::vector<double>& dist) const;

  // Every point at a metric distance of at most r, in ascending point index;
  // the query point itself is part of the answer of within_radius_of.
  void within_radius_of(int64_t i, double r, std::vector<int32_t>& index,
                        std::vector<double>& dist) const;
  void within_radius_at(double x, double y, double r, std::vector<int32_t>& index,
                        std::vector<double>& dist) const;

  // Every point that may lie within metric distance r_outer of point i, the
  // point itself included, in ascending point index and unmeasured. sure[t]
  // is 1 where the unit vectors alone prove a distance of at most r_sure, so
  // the caller measures only the others: on the great-circle metrics the
  // candidates near r_sure, a few in a hundred of a wide ball; on the planar
  // metrics none is proven. Where the index cannot bound r_outer every point
  // is a candidate; an index outside the point set, a negative or NaN
  // r_outer give none.
  void candidates_within_of(int64_t i, double r_sure, double r_outer, std::vector<int32_t>& index,
                            std::vector<uint8_t>& sure) const;

 private:
  friend NeighbourIndexHandle build_neighbour_index(std::span<const double>,
                                                    std::span<const double>, Metric, Context*);
  friend struct NeighbourIndexDeleter;
  NeighbourIndex() = default;
  ~NeighbourIndex() = default;

  int32_t build_node(int32_t first, int32_t end, std::vector<double>& point_coords);
  bool to_index_space(double x, double y, double out[3]) const noexcept;
  bool index_radius(double r, double& rho) const noexcept;
  // Tree positions (not point indices) within sqrt(rho2) of q in index space.
  template <int D>
  void collect_within(const double q[3], double rho2, std::vector<int32_t>& positions) const;
  // Tree candidates within sqrt(outer2), packed as point index * 2 + whether
  // within sqrt(sure2).
  template <int D>
  void collect_split(const double q[3], double outer2, double sure2,
                     std::vector<uint32_t>& packed) const;
  template <int D>
  bool knn_tree(const double q[3], double qx, double qy, int k, int64_t excluded) const;
  // The metric distance from the query to the point at a tree position. On
  // the planar codes the tree-order coordinates are the caller's values
  // themselves, read without leaving the leaf's memory.
  double measure(int32_t position, double qx, double qy) const noexcept;
  void knn_core(double qx, double qy, int k, int64_t excluded, std::vector<int32_t>& index,
                std::vector<double>& dist) const;
  void radius_core(double qx, double qy, double r, std::vector<int32_t>& index,
                   std::vector<double>& dist) const;
  // The squared index-space radius within which a great-circle distance is
  // at most r; negative when none is proven.
  double sure_squared_chord(double r) const noexcept;
  // Candidates packed as point index * 2 + sure, put in ascending order.
  void unpack_in_point_order(std::vector<uint32_t>& packed, std::vector<int32_t>& index,
                             std::vector<uint8_t>& sure) const;

  std::span<const double> x_;
  std::span<const double> y_;
  Metric metric_ = Metric::GreatCircle;
  int32_t dim_ = 2;
  bool unusable_ = true;
  // Every longitude within kSureLongitudeDegrees: their unit vectors are then
  // exact enough for the proven-within test.
  bool sure_chords_ = false;
  std::vector<double> coords_;  // dim_ per tree position
  std::vector<int32_t> order_;  // point index per tree position
  std::vector<Node> nodes_;     // root at 0
  Context* ctx_ = nullptr;      // during the build only
};

// A regular grid over planar points for radius queries.
class GridIndex {
 public:
  // Raises code 2 for columns of unequal length or a NaN or infinite
  // coordinate, code 1 for a geographic metric.
  GridIndex(std::span<const double> x, std::span<const double> y, double cell_size,
            Metric metric);

  void within_radius_at(double x, double y, double r, std::vector<int32_t>& index,
                        std::vector<double>& dist) const;
  void within_radius_of(int64_t i, double r, std::vector<int32_t>& index,
                        std::vector<double>& dist) const;

  // floor((v - origin) / cell), clamped to [0, count - 1].
  int64_t cell_of(double v, double origin, int64_t count) const noexcept;

  double cell_size() const noexcept { return cell_; }
  int64_t columns() const noexcept { return nx_; }
  int64_t rows() const noexcept { return ny_; }
  double origin_x() const noexcept { return x0_; }
  double origin_y() const noexcept { return y0_; }

 private:
  std::span<const double> x_;
  std::span<const double> y_;
  Metric metric_;
  double x0_ = 0.0;
  double y0_ = 0.0;
  double cell_ = 0.0;
  int64_t nx_ = 1;
  int64_t ny_ = 1;
  std::vector<int64_t> offsets_;  // nx * ny + 1 cumulative counts
  std::vector<int32_t> order_;    // point indices grouped by cell
};

}  // namespace morvex::spatial
