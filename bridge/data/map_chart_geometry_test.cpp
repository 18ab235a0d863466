// Ring texts, extents and the batch conversion of map chart coordinates.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <cmath>
#include <limits>
#include <random>

#include "data/map_chart_job.h"

namespace kestrow::data::mapchart {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::unique_ptr<Reprojector> between(const char* from, const char* to) {
  auto a = CRS::fromUserInput(from);
  auto b = CRS::fromUserInput(to);
  EXPECT_TRUE(a && b);
  auto r = Reprojector::make(*a, *b);
  EXPECT_TRUE(r);
  return r;
}

TEST(MapChartRingsTest, ReadsPolygonsRingsAndPoints) {
  const auto square = Rings::read(std::string_view("0 0,10 0,10 10,0 10"));
  ASSERT_TRUE(square);
  ASSERT_EQ(square->polygons.size(), 1u);
  ASSERT_EQ(square->polygons[0].size(), 1u);
  EXPECT_EQ(square->polygons[0][0], (Rings::Ring{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));

  const auto two = Rings::read(std::string_view("0 0,10 0,10 10;2 2,3 2,3 3|20 20,21 20,21 21"));
  ASSERT_TRUE(two);
  ASSERT_EQ(two->polygons.size(), 2u);
  EXPECT_EQ(two->polygons[0].size(), 2u);
  EXPECT_EQ(two->polygons[0][1], (Rings::Ring{{2, 2}, {3, 2}, {3, 3}}));
  EXPECT_EQ(two->polygons[1][0], (Rings::Ring{{20, 20}, {21, 20}, {21, 21}}));
  EXPECT_EQ(two->flat().size(), 9u);
  EXPECT_EQ(two->flat()[3], (Point{2, 2}));
  EXPECT_FALSE(Rings::read(std::optional<std::string>()));
}

TEST(MapChartRingsTest, NumberGrammar) {
  struct Case {
    const char* text;
    std::optional<Point> first;  // nothing: the text reads as absent
  };
  const Case cases[] = {
      {"+1 -2", Point{1, -2}},
      {" \t\n\r\v\f1.5E-3\f.5", Point{0.0015, 0.5}},
      {"1e3 -0.", Point{1000, -0.0}},
      {"-.25 +7", Point{-0.25, 7}},
      {"0 0 ,1 1", std::nullopt},
      {"0 0,", std::nullopt},
      {"0 0;;1 1", std::nullopt},
      {"0 0||1 1", std::nullopt},
      {"0", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"inf 0", std::nullopt},
      {"0 -inf", std::nullopt},
      {"nan 0", std::nullopt},
      {"0 NAN", std::nullopt},
      {"+inf 0", std::nullopt},
      {"infinity 0", std::nullopt},
      {"1e999 0", std::nullopt},
      {"0x10 0", std::nullopt},
      {"0x1p3 0", std::nullopt},
      {"+-1 0", std::nullopt},
      {"++1 0", std::nullopt},
      {"-+1 0", std::nullopt},
      {"- 1 0", std::nullopt},
      {"1 2 ", std::nullopt},
      {"1 2\n", std::nullopt},
      {"|1 2", std::nullopt},
      {"1 2|", std::nullopt},
      {"1,2", std::nullopt},
      {". 1", std::nullopt},
      {"1 2;3", std::nullopt},
      {"1 2x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = Rings::read(std::string_view(c.text));
    ASSERT_EQ(r.has_value(), c.first.has_value()) << '"' << c.text << '"';
    if (r) {
      EXPECT_EQ(r->flat().front(), *c.first) << c.text;
      EXPECT_EQ(std::signbit(r->flat().front().y), std::signbit(c.first->y)) << c.text;
    }
  }
  // A text that stops inside a number is read only up to its end.
  const std::string padded = "1 2,3 4";
  EXPECT_FALSE(Rings::read(std::string_view(padded.data(), 5)));
  EXPECT_TRUE(Rings::read(std::string_view(padded.data(), 3)));
}

TEST(MapChartRingsTest, NumbersAreWrittenShortestWithAPointOnWholeOnes) {
  const std::pair<double, const char*> cases[] = {
      {500000, "500000.0"}, {0.5, "0.5"}, {-12.25, "-12.25"}, {1e-05, "1e-05"}, {0, "0.0"},
      {-3, "-3.0"},         {1e22, "1e+22"}, {0.1, "0.1"},     {5.7585362413580850, "5.758536241358085"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(ringNumber(v), text) << v;
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    const double v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 200) - 150) *
                     ((rng() & 1) ? 1 : -1);
    const std::string s = ringNumber(v);
    double back = 0;
    std::from_chars(s.data(), s.data() + s.size(), back);
    ASSERT_EQ(back, v) << s;
    const auto read = Rings::read(std::string_view(s + " " + s));
    ASSERT_TRUE(read) << s;
    EXPECT_EQ(read->flat()[0].x, v);
  }
}

TEST(MapChartRingsTest, TransformedDropsFailedPointsShortRingsAndOrphanHoles) {
  // Latitudes beyond the pole do not convert to Web Mercator.
  const auto toMercator = between("EPSG:4326", "EPSG:3857");
  struct Case {
    const char* name;
    const char* text;
    std::optional<const char*> expected;  // nothing: compare against converting the survivors
  };
  const auto rings = [](const char* t) { return *Rings::read(std::string_view(t)); };
  // Two of four points fail: the ring keeps two and is dropped.
  EXPECT_EQ(rings("0 0,1 100,1 1,0 100").transformed(1, *toMercator), "");
  // The outer ring of the first polygon falls below 3 points: its hole goes
  // with it, and the second polygon is still read from its own points.
  const std::string kept = rings("0 0,1 100,1 95;0.2 0.2,0.4 0.2,0.4 0.4|1 1,2 1,2 2").transformed(1, *toMercator);
  const std::string alone = rings("1 1,2 1,2 2").transformed(1, *toMercator);
  EXPECT_EQ(kept, alone);
  EXPECT_NE(alone.find(','), std::string::npos);
  // A hole that loses points is dropped alone.
  const std::string holeLost = rings("0 0,3 0,3 3;1 1,2 100,2 2|1 1,2 1,2 2").transformed(1, *toMercator);
  EXPECT_EQ(holeLost, rings("0 0,3 0,3 3|1 1,2 1,2 2").transformed(1, *toMercator));
  EXPECT_EQ(std::count(holeLost.begin(), holeLost.end(), ';'), 0);
}

TEST(MapChartRingsTest, TransformedRingsEqualCs2cs) {
  // printf "181072 333611\n181025 333558\n181165 333537\n" |
  //   cs2cs -f %.17g EPSG:28992 EPSG:4326    (latitude first)
  const auto rdToWgs = between("EPSG:28992", "EPSG:4326");
  const auto r = Rings::read(std::string_view("181.072 333.611,181.025 333.558,181.165 333.537"));
  const auto text = r->transformed(1000, *rdToWgs);
  const auto back = Rings::read(std::string_view(text));
  ASSERT_TRUE(back) << text;
  const auto pts = back->flat();
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_NEAR(pts[0].x, 5.758536241358085, 1e-9);
  EXPECT_NEAR(pts[0].y, 50.991562156717798, 1e-9);
  EXPECT_NEAR(pts[1].x, 5.7578630178830492, 1e-9);
  EXPECT_NEAR(pts[1].y, 50.991087902923226, 1e-9);
}

TEST(MapChartBoundsTest, AddTakesOnlyFiniteCornersOfNonEmptyBounds) {
  Bounds b;
  EXPECT_TRUE(b.empty());
  b.add(Bounds{});
  EXPECT_TRUE(b.empty());
  b.add(Bounds{-inf, 2, 5, 6});
  EXPECT_FALSE(b.empty());
  EXPECT_EQ(b.x0, 5);
  EXPECT_EQ(b.y0, 6);
  EXPECT_EQ(b.x1, 5);
  EXPECT_EQ(b.y1, 6);
  b.add(Bounds{1, 2, 3, inf});
  EXPECT_EQ(b.x0, 1);
  EXPECT_EQ(b.y0, 2);
  EXPECT_EQ(b.x1, 5);
  EXPECT_EQ(b.y1, 6);
  b.add(Bounds{nan, nan, nan, nan});  // NaN is not "empty" by x0 > x1, and adds nothing
  EXPECT_EQ(b.x0, 1);
  EXPECT_EQ(b.y1, 6);
}

TEST(MapChartBoundsTest, BoundsOfPointAndPolygonSeries) {
  using charts::Column;
  using charts::Series;
  charts::ChartSpec spec("scatter", charts::ChartSize::single, {}, {});
  std::map<std::string, std::vector<double>> numbers{
      {"x", {1, nan, 5, 9}}, {"y", {2, 3, inf, 4}}, {"short", {100}}};
  std::map<std::string, std::vector<std::optional<std::string>>> texts{
      {"bad", {std::string("0 0,"), std::nullopt, std::string("")}},
      {"good", {std::string("-5 -5,0 0,1 1"), std::string("zzz")}}};
  const Job::NumberLookup num = [&](const std::optional<std::string>& n) -> const std::vector<double>* {
    if (!n || !numbers.count(*n)) return nullptr;
    return &numbers.at(*n);
  };
  const Job::TextLookup txt = [&](const std::string& n) -> const std::vector<std::optional<std::string>>* {
    return texts.count(n) ? &texts.at(n) : nullptr;
  };
  EXPECT_TRUE(Job::bounds(spec, num, txt).empty());

  Series polygon(Series::Mark::polygon);
  polygon.rings = "bad";
  spec.series = {polygon};
  EXPECT_TRUE(Job::bounds(spec, num, txt).empty());

  spec.series = {Series(std::nullopt, "x", "y"), Series(Series::Mark::tile, "x", "missing")};
  auto b = Job::bounds(spec, num, txt);
  EXPECT_EQ(b.x0, 1);
  EXPECT_EQ(b.y0, 2);
  EXPECT_EQ(b.x1, 9);
  EXPECT_EQ(b.y1, 4);

  // Pairs only up to the shorter column; rings widen too, polygon x/y are not read.
  Series poly2(Series::Mark::polygon, "short", "short");
  poly2.rings = "good";
  spec.series = {Series(Series::Mark::point, "short", "x"), poly2};
  b = Job::bounds(spec, num, txt);
  EXPECT_EQ(b.x0, -5);
  EXPECT_EQ(b.y0, -5);
  EXPECT_EQ(b.x1, 100);
  EXPECT_EQ(b.y1, 1);
}

TEST(MapChartTransformTest, ScalesThenConvertsAndMarksFailures) {
  const auto rdToWgs = between("EPSG:28992", "EPSG:4326");
  // Kilometres times 1000 are the metres cs2cs converts (see above).
  std::vector<double> x{181.072, nan, 181.025}, y{333.611, 333.0, 333.558, 999.0};
  Job::transform(x, y, 1000, *rdToWgs);
  EXPECT_NEAR(x[0], 5.758536241358085, 1e-9);
  EXPECT_NEAR(y[0], 50.991562156717798, 1e-9);
  EXPECT_TRUE(std::isnan(x[1]) && std::isnan(y[1]));
  EXPECT_NEAR(x[2], 5.7578630178830492, 1e-9);
  EXPECT_EQ(y[3], 999.0);  // beyond the x count: untouched

  // A scale of exactly 1 gives the same points as converting the metres.
  std::vector<double> mx{181072}, my{333611};
  Job::transform(mx, my, 1, *rdToWgs);
  EXPECT_NEAR(mx[0], 5.758536241358085, 1e-9);

  // Web Mercator of latitudes past the pole fails.
  const auto toMercator = between("EPSG:4326", "EPSG:3857");
  std::vector<double> px{10, 10}, py{60, 100};
  Job::transform(px, py, 1, *toMercator);
  EXPECT_NEAR(px[0], 1113194.9079327357, 1e-6);
  EXPECT_TRUE(std::isnan(px[1]) && std::isnan(py[1]));

  // A y list shorter than the x list converts only the pairs.
  std::vector<double> lx{10, 20}, ly{60};
  Job::transform(lx, ly, 1, *toMercator);
  EXPECT_NEAR(lx[0], 1113194.9079327357, 1e-6);
  EXPECT_TRUE(std::isnan(lx[1]));
}

TEST(MapChartTransformTest, CellsLeaveAsFourConvertedCorners) {
  const auto rdToWgs = between("EPSG:28992", "EPSG:4326");
  const std::vector<double> x{181180, nan}, y{333740, 333700};
  const auto done = Job::project(x, y, Job::CellSize{40, 20}, 1, *rdToWgs);
  ASSERT_TRUE(done.corners);
  // Corners 0..3: (x - w/2, y + h/2), (x + w/2, y + h/2), (x + w/2, y - h/2), (x - w/2, y - h/2).
  const double cx[4] = {181160, 181200, 181200, 181160};
  const double cy[4] = {333750, 333750, 333730, 333730};
  for (int k = 0; k < 4; ++k) {
    std::vector<double> ex{cx[k]}, ey{cy[k]};
    Job::transform(ex, ey, 1, *rdToWgs);
    EXPECT_EQ((*done.corners)[2 * k][0], ex[0]) << k;
    EXPECT_EQ((*done.corners)[2 * k + 1][0], ey[0]) << k;
    EXPECT_TRUE(std::isnan((*done.corners)[2 * k][1]));
    EXPECT_TRUE(std::isnan((*done.corners)[2 * k + 1][1]));
  }
  EXPECT_TRUE(std::isnan(done.x[1]) && std::isnan(done.y[1]));
  EXPECT_FALSE(Job::project(x, y, std::nullopt, 1, *rdToWgs).corners);
}

// The ring text of one nc county (fid 4, Currituck: three polygons), made from
//   ogrinfo -ro -q nc.gpkg nc.gpkg -where "fid=4"
// by writing its MULTIPOLYGON WKT in the ring grammar.
std::string currituck() {
  std::ifstream in(KESTROW_SOURCE_DIR "/bridge/data/testdata/nc_currituck_rings.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string written(const Rings& r) {
  std::string out;
  for (std::size_t p = 0; p < r.polygons.size(); ++p) {
    if (p) out += '|';
    for (std::size_t k = 0; k < r.polygons[p].size(); ++k) {
      if (k) out += ';';
      for (std::size_t i = 0; i < r.polygons[p][k].size(); ++i) {
        if (i) out += ',';
        out += ringNumber(r.polygons[p][k][i].x) + " " + ringNumber(r.polygons[p][k][i].y);
      }
    }
  }
  return out;
}

// Whatever a run folder holds, a ring text reads as rings whose points are all
// finite and that write and read back as themselves, or as nothing.
void expectSound(std::string_view text) {
  // A copy of exactly the text's bytes, so the sanitizer sees any read past its end.
  const std::unique_ptr<char[]> exact(new char[text.size() + 1]);
  std::copy(text.begin(), text.end(), exact.get());
  const auto r = Rings::read(std::string_view(exact.get(), text.size()));
  if (!r) return;
  ASSERT_FALSE(r->polygons.empty());
  for (const auto& p : r->flat()) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << text;
  const auto again = Rings::read(std::string_view(written(*r)));
  ASSERT_TRUE(again) << text;
  ASSERT_EQ(*again, *r) << text;
}

TEST(MapChartRingsTest, HostileTextsReadAsRingsOrAbsent) {
  const std::string real = currituck();
  ASSERT_GT(real.size(), 1000u);
  const auto whole = Rings::read(std::string_view(real));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->polygons.size(), 3u);

  for (std::size_t n = 0; n <= real.size(); ++n) expectSound(std::string_view(real).substr(0, n));

  std::mt19937_64 rng(20261226);
  const char kAlphabet[] = "0123456789+-.eE ,;|\t\nxXpPinfaINFA\0\xff";
  const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
  for (int i = 0; i < 10000; ++i) {
    std::string t = real;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !t.empty(); ++e) {
      const std::size_t at = rng() % t.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: t[at] = c; break;
        case 1: t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: t.erase(at, 1 + rng() % 8); break;
      }
    }
    expectSound(t);
  }
}

}  // namespace
}  // namespace kestrow::data::mapchart
