#pragma once
// Test data of this folder: meuse with WGS84 coordinates, and random sets.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace morvex::methods::lisp::test_data {

// A context whose host has already asked to cancel.
inline std::unique_ptr<Context> cancelled_context(int threads) {
  auto ctx = std::make_unique<Context>(threads, 0, [](double, const char*) { return true; });
  try {
    ctx->progress(0.0, "");
  } catch (const Cancelled&) {
  }
  return ctx;
}

struct Meuse {
  std::vector<double> x, y, lon, lat, zinc;
};

// The meuse file the DSI tests share (RD New and WGS84 from cs2cs, see its
// script): lon, lat, albers_x, albers_y, x, y, zinc, ...
inline Meuse meuse() {
  Meuse m;
  std::ifstream in(std::string(KESTROW_SOURCE_DIR) +
                   "/core/Sources/morvexworker/dsi/testdata/meuse_lonlat.csv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    double v[7];
    if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3],
                    &v[4], &v[5], &v[6]) != 7) {
      continue;
    }
    m.lon.push_back(v[0]);
    m.lat.push_back(v[1]);
    m.x.push_back(v[4]);
    m.y.push_back(v[5]);
    m.zinc.push_back(v[6]);
  }
  return m;
}

// 600 points over one degree by 0.7 (windows of about 200 points at 32 km): a
// smooth in longitude, b of four whole values, c smooth in latitude. Rounded,
// c and y keep one decimal, so they hold ties too.
struct WidePoints {
  std::vector<double> lon, lat, y, a, b, c;
};

inline WidePoints wide_points(uint64_t seed, bool rounded) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto tenths = [rounded](double v) { return rounded ? std::round(10.0 * v) / 10.0 : v; };
  const size_t n = 600;
  WidePoints p;
  for (size_t i = 0; i < n; ++i) {
    p.lon.push_back(7.0 + u(gen));
    p.lat.push_back(45.0 + 0.7 * u(gen));
    p.a.push_back(std::sin(9.0 * p.lon[i]) + 0.3 * u(gen));
    p.b.push_back(std::floor(4.0 * u(gen)));
    p.c.push_back(tenths(std::cos(7.0 * p.lat[i]) + 0.2 * u(gen)));
    p.y.push_back(tenths(2.0 * p.a[i] + p.b[i] + p.c[i] + u(gen)));
  }
  return p;
}

struct Points {
  std::vector<double> x, y;
};

// Longitudes across the antimeridian and latitudes reaching the north pole.
inline Points lonlat_across_antimeridian(int n, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> lon(170.0, 200.0);
  std::uniform_real_distribution<double> lat(60.0, 90.0);
  Points p;
  for (int i = 0; i < n; ++i) {
    double l = lon(gen);
    if (l > 180.0) l -= 360.0;
    p.x.push_back(l);
    p.y.push_back(lat(gen));
  }
  return p;
}

// Planar metres in a few tight clusters with repeated points.
inline Points clustered_planar(int n, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> spread(0.0, 800.0);
  std::uniform_int_distribution<int> which(0, 4);
  const double cx[5] = {0.0, 25000.0, -12000.0, 4000.0, 30000.0};
  const double cy[5] = {0.0, 3000.0, 18000.0, -22000.0, 26000.0};
  Points p;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && i % 17 == 0) {
      p.x.push_back(p.x[static_cast<size_t>(i / 2)]);
      p.y.push_back(p.y[static_cast<size_t>(i / 2)]);
      continue;
    }
    const int c = which(gen);
    p.x.push_back(cx[c] + spread(gen));
    p.y.push_back(cy[c] + spread(gen));
  }
  return p;
}

}  // namespace morvex::methods::lisp::test_data
