// Polygon rings: the vertex grammar, the cache by column, path data with its
// quantised, oriented rings, and hostile texts that must never crash.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "charts/drawing.h"
#include "charts/hundredths.h"
#include "charts/renderer_testing.h"
#include "toolkit/unicode.h"

namespace kestrow::charts {
namespace {

using testing::refusalOf;
using toolkit::Language;
using Texts = std::vector<std::optional<std::string>>;
using V = PolygonRows::Vertex;

TEST(PolygonRowsTest, TheGrammarAcceptsAndRefusesAsItsExamplesSay) {
  struct Case {
    std::string text;
    std::vector<std::vector<std::vector<V>>> polygons;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"0 0,4 0,4 3", {{{{0, 0}, {4, 0}, {4, 3}}}}},
      {"0 0,4 0,4 4,0 4;1 1,3 1,3 3", {{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {3, 1}, {3, 3}}}}},
      {"0 0,1 0,1 1|5 5,6 5,6 6", {{{{0, 0}, {1, 0}, {1, 1}}}, {{{5, 5}, {6, 5}, {6, 6}}}}},
      {"1 2, 3 4,5 6", {{{{1, 2}, {3, 4}, {5, 6}}}}},
      {"1-2,3 4", {{{{1, -2}, {3, 4}}}}},
      {"0x10 0x1p1,1e2 -2.5E-1", {{{{16, 2}, {100, -0.25}}}}},
      {"1 2 ,3 4", {}},
      {"1 2,3 4 ", {}},
      {"1 2;", {}},
      {"1 2,,3 4", {}},
      {"1,2", {}},
      {"0 0,1 nan", {}},
      {"0 0,inf 1", {}},
      {"0 0,1e400 1", {}},
      {std::string("0 0,1 1\0,2 2", 12), {}},
      {std::string("0 0,1 1\0", 8), {}},
  };
  for (const Case& c : cases) {
    if (c.polygons.empty()) {
      const auto r = refusalOf([&] { PolygonRows::fromCells({c.text}); });
      EXPECT_EQ(r.key, "chartspeccore.svgrenderer.a_polygon_s_rings_cannot.9e6f54") << c.text;
      continue;
    }
    const PolygonRows p = PolygonRows::fromCells({c.text});
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0], c.polygons) << c.text;
  }
  // Missing and empty cells hold no polygons and leave the box empty.
  const PolygonRows empty = PolygonRows::fromCells({std::nullopt, std::string()});
  EXPECT_EQ(empty.rows.size(), 2u);
  EXPECT_TRUE(empty.rows[0].empty() && empty.rows[1].empty());
  EXPECT_TRUE(empty.bounds.empty());
  EXPECT_EQ(empty.bounds.x0, std::numeric_limits<double>::infinity());

  // The refusal names the first 40 characters of the text, not bytes.
  std::string long_;
  for (int i = 0; i < 99; ++i) long_ += "北";
  long_ += "x";
  const auto r = refusalOf([&] { PolygonRows::fromCells({long_}); });
  EXPECT_EQ(toolkit::characterCount(r.arguments.at("t")), 40u);
  EXPECT_EQ(r.arguments.at("t"), long_.substr(0, 120));
}

Drawing chartWith(Texts rings) {
  ChartSpec s = testing::scatter({Column("r", std::move(rings))}, {});
  Series p(Series::Mark::polygon);
  p.rings = "r";
  s.series = {p, p};
  return Drawing::init(s, Language::en());
}

TEST(PolygonRowsTest, OneParsePerColumnAndTheColumnsErrors) {
  const Drawing d = chartWith({"0 0,1 0,1 1"});
  const Drawing copy = d;
  EXPECT_EQ(&d.polygons(d.spec.series[0]), &copy.polygons(copy.spec.series[1]));
  EXPECT_EQ(d.polygonCache->parses, 1u);

  ChartSpec s = testing::scatter({Column("n", std::vector<double>{1})}, {});
  Series p(Series::Mark::polygon);
  const Drawing e = Drawing::init(s, Language::en());
  EXPECT_EQ(refusalOf([&] { e.polygons(p); }).key, "chartspeccore.svgrenderer.the_chart_needs_a_column.2bbb32");
  p.rings = "nothing";
  EXPECT_EQ(refusalOf([&] { e.polygons(p); }).key, "chartspeccore.svgrenderer.no_column_in_the_chart.950aa3");
  p.rings = "n";
  const auto r = refusalOf([&] { e.polygons(p); });
  EXPECT_EQ(r.key, "chartspeccore.svgrenderer.column_must_be_text.16e356");
  EXPECT_EQ(r.arguments.at("name"), "n");
  // A whole bare map reads its rings for the ranges, the marks' place and the
  // marks themselves: one parse.
  ChartSpec map = testing::scatter({Column("r", Texts{"0 0,10 0,10 10", "20 20,30 20,30 30"}), Column("f", std::vector<double>{1, 2})}, {});
  Series fill(Series::Mark::polygon);
  fill.rings = "r";
  fill.fill = "f";
  Series outline = fill;
  outline.fill = std::nullopt;
  outline.outline = true;
  map.series = {fill, outline};
  map.map = MapStyle(true, true, true, MapStyle::Units::metres, std::nullopt, std::nullopt, std::nullopt);
  Drawing whole = Drawing::init(map, Language::en());
  whole.draw();
  EXPECT_EQ(whole.polygonCache->parses, 1u);

  // A failed parse stores nothing: the next call fails again.
  const Drawing bad = chartWith({"0 0,"});
  EXPECT_EQ(refusalOf([&] { bad.polygons(bad.spec.series[0]); }).key,
            "chartspeccore.svgrenderer.a_polygon_s_rings_cannot.9e6f54");
  EXPECT_TRUE(bad.polygonCache->rows.empty());
}

TEST(PolygonPathTest, QuantisedOrientedRingsInRowOrder) {
  // Identity placements: x as it is, y flipped onto a page of height 100.
  const Placed px{Scale::linear(0, 100), 0, 100}, py{Scale::linear(0, 100), 100, 0};
  struct Case {
    std::string text;
    std::string path;
  };
  const std::vector<Case> cases = {
      // clockwise on screen (y down): written as given
      {"0 100,10 100,10 90,0 90", "M0 0 10 0 10 10 0 10Z"},
      // counter-clockwise on screen: reversed, starting from its last vertex
      {"0 90,10 90,10 100,0 100", "M0 0 10 0 10 10 0 10Z"},
      // a closing point is dropped, consecutive duplicates collapse
      {"0 100,10 100,10 100,10 90,0 90,0 100", "M0 0 10 0 10 10 0 10Z"},
      // a hole given like its outer ring comes out the other way round
      {"0 100,10 100,10 90,0 90;2 98,8 98,8 92,2 92", "M0 0 10 0 10 10 0 10ZM2 8 8 8 8 2 2 2Z"},
      // vertices within half a hundredth collapse: fewer than three points leave the ring out
      {"0 0,0.001 0,0.002 0.001", ""},
      {"0 0,5 5", ""},
      // hundredths written trimmed
      {"1.25 100,3 100,3 97", "M1.25 0 3 0 3 3Z"},
  };
  for (const Case& c : cases) {
    const PolygonRows g = PolygonRows::fromCells({c.text});
    EXPECT_EQ(Drawing::polygonPath(g, {0}, px, py), c.path) << c.text;
  }
  const PolygonRows g = PolygonRows::fromCells({"0 100,1 100,1 99", "5 100,6 100,6 99", "9 100,10 100,10 99"});
  EXPECT_EQ(Drawing::polygonPath(g, {2, 0}, px, py), "M9 0 10 0 10 1ZM0 0 1 0 1 1Z");
  // Rows past the geometry are skipped: an outline's rings may be shorter than the data.
  EXPECT_EQ(Drawing::polygonPath(g, {7, 1}, px, py), "M5 0 6 0 6 1Z");

  // A ring winding 200 times around a far point: its shoelace sum (about
  // 1.2e19 square hundredths, clockwise on the page) leaves the 64-bit range,
  // where it would wrap to a negative sum and reverse the ring. Written as given.
  std::string spiral;
  double lastX = 0, lastY = 0;
  for (int i = 0; i < 20000; ++i) {
    const double a = -i * 2 * 3.141592653589793 / 100;
    lastX = 9.9e5 * std::cos(a);
    lastY = 9.9e5 * std::sin(a);
    if (i) spiral += ',';
    spiral += std::to_string(lastX) + " " + std::to_string(lastY);
  }
  const PolygonRows wound = PolygonRows::fromCells({spiral});
  const Placed ux{Scale::linear(0, 1), 0, 1}, uy{Scale::linear(0, 1), 0, -1};
  const std::string path = Drawing::polygonPath(wound, {0}, ux, uy);
  const auto& last = wound.rows[0][0][0].front();
  std::string head = "M";
  appendHundredths(head, hundredths(ux.pos(last.x)));
  head += ' ';
  appendHundredths(head, hundredths(uy.pos(last.y)));
  head += ' ';
  EXPECT_EQ(path.substr(0, head.size()), head);
  (void)lastX;
  (void)lastY;
}

TEST(PolygonRowsTest, HostileTextsGivePathsOrTheGrammarError) {
  std::mt19937_64 rng(42);
  static const char kAlphabet[] = "0123456789 .,;|-+eExXpPnaif\t\n\0\xE5\x8C\x97\xFF";
  const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
  const std::vector<std::string> seeds = {"1e400 0,1 1", "nan nan", "0 0,,,,;;;||", "1 2,3", "0x1p99999 1", "-", "1e", "0x"};
  std::vector<std::string> texts(seeds);
  for (int i = 0; i < 3000; ++i) {
    std::string t;
    const std::size_t n = rng() % 40;
    for (std::size_t k = 0; k < n; ++k) t += alphabet[rng() % alphabet.size()];
    texts.push_back(t);
  }
  std::string big;
  while (big.size() < 1'000'000) big += "12.5 -3.25,";
  big += "1 1";
  texts.push_back(big);
  const Placed px{Scale::linear(0, 1), 0, 100}, py{Scale::linear(0, 1), 100, 0};
  for (const std::string& t : texts) {
    try {
      const PolygonRows g = PolygonRows::fromCells({t});
      const std::string path = Drawing::polygonPath(g, {0}, px, py);
      EXPECT_EQ(path.find("nan"), std::string::npos);
      EXPECT_EQ(path.find("inf"), std::string::npos);
    } catch (const ChartError& e) {
      const auto r = testing::refusal(e);
      EXPECT_EQ(r.key, "chartspeccore.svgrenderer.a_polygon_s_rings_cannot.9e6f54");
      const std::string& head = r.arguments.at("t");
      EXPECT_LE(toolkit::characterCount(head), 40u);
      // Valid UTF-8: every lead byte is followed by its continuation bytes.
      for (std::size_t i = 0; i < head.size();) {
        const auto b = static_cast<unsigned char>(head[i]);
        const std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        ASSERT_NE(len, 0u);
        ASSERT_LE(i + len, head.size());
        for (std::size_t k = 1; k < len; ++k) ASSERT_EQ(static_cast<unsigned char>(head[i + k]) & 0xC0, 0x80);
        i += len;
      }
    }
  }
}

}  // namespace
}  // namespace kestrow::charts
