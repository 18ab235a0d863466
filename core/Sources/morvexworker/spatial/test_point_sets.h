#pragma once
// Point sets and the brute-force oracle shared by the tests of this folder.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "spatial/distance.h"

namespace morvex::spatial::point_sets {

struct PointSet {
  std::vector<double> x, y;
};

// Integer grid coordinates with repeated points: many equal distances.
inline PointSet planar_with_ties(int n, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_int_distribution<int> cell(0, 40);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  PointSet p;
  for (int i = 0; i < n; ++i) {
    if (i > 10 && u(gen) < 0.1) {
      const size_t j = std::uniform_int_distribution<size_t>(0, p.x.size() - 1)(gen);
      p.x.push_back(p.x[j]);
      p.y.push_back(p.y[j]);
    } else if (u(gen) < 0.5) {
      p.x.push_back(cell(gen) * 0.5);
      p.y.push_back(cell(gen) * 0.5);
    } else {
      p.x.push_back(u(gen) * 20.0 - 3.0);
      p.y.push_back(u(gen) * 20.0 + 1e6);
    }
  }
  return p;
}

// Longitude/latitude: uniform on the sphere, a cluster at the north pole
// (the pole itself included), a band across the antimeridian with points
// given as both -180 and 180, the south pole, and repeated points.
inline PointSet geographic_mixed(int n, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  PointSet p;
  for (int i = 0; i < n; ++i) {
    const double pick = u(gen);
    double lon, lat;
    if (i > 10 && pick < 0.08) {
      const size_t j = std::uniform_int_distribution<size_t>(0, p.x.size() - 1)(gen);
      lon = p.x[j];
      lat = p.y[j];
      if (std::fabs(lon) == 180.0 && u(gen) < 0.5) lon = -lon;
    } else if (pick < 0.35) {
      lon = u(gen) * 360.0 - 180.0;
      lat = std::asin(u(gen) * 2.0 - 1.0) * 57.29577951308232;
    } else if (pick < 0.6) {
      lon = std::floor(u(gen) * 24.0) * 15.0 - 180.0;
      lat = u(gen) < 0.1 ? 90.0 : 90.0 - u(gen) * 0.8;
    } else if (pick < 0.95) {
      const double side = u(gen) < 0.5 ? -1.0 : 1.0;
      lon = u(gen) < 0.1 ? 180.0 * side : side * (180.0 - u(gen) * 1.5);
      lat = std::round((u(gen) * 20.0 - 10.0) * 4.0) / 4.0;
    } else {
      lon = u(gen) * 360.0 - 180.0;
      lat = -90.0 + (u(gen) < 0.5 ? 0.0 : u(gen) * 0.01);
    }
    p.x.push_back(lon);
    p.y.push_back(lat);
  }
  return p;
}

// The `limit` nearest points j (but `excluded`) by ascending (distance,
// index), among the finite distances.
inline std::vector<std::pair<double, int32_t>> oracle_row(const PointSet& p, Metric m, double qx,
                                                          double qy, int64_t excluded,
                                                          size_t limit = SIZE_MAX) {
  std::vector<std::pair<double, int32_t>> row;
  row.reserve(p.x.size());
  for (size_t j = 0; j < p.x.size(); ++j) {
    if (static_cast<int64_t>(j) == excluded) continue;
    const double d = distance(m, qx, qy, p.x[j], p.y[j]);
    if (std::isfinite(d)) row.emplace_back(d, static_cast<int32_t>(j));
  }
  const size_t keep = std::min(limit, row.size());
  std::partial_sort(row.begin(), row.begin() + static_cast<ptrdiff_t>(keep), row.end());
  row.resize(keep);
  return row;
}

// The points at a distance of at most r, in index order.
inline std::vector<std::pair<int32_t, double>> oracle_radius(const PointSet& p, Metric m,
                                                             double qx, double qy, double r) {
  std::vector<std::pair<int32_t, double>> hits;
  for (size_t j = 0; j < p.x.size(); ++j) {
    const double d = distance(m, qx, qy, p.x[j], p.y[j]);
    if (d <= r) hits.emplace_back(static_cast<int32_t>(j), d);
  }
  return hits;
}

}  // namespace morvex::spatial::point_sets
