// Map charts: cell counts, the note on very large maps, and their coordinate systems.
#include <gtest/gtest.h>

#include <cstdlib>

#include "charts/chart_spec.h"

namespace kestrow::charts {
namespace {

// The project's catalogues, so that the note renders in both languages.
class ProjectCatalogue : public ::testing::Environment {
 public:
  // The last argument makes setenv replace a value already in the environment, so the tests don't
  // depend on the caller's setting.
  void SetUp() override { setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1); }
};
// GoogleTest takes ownership of the environment, so nothing deletes it here. The variable exists
// for its initialiser, which registers the environment before the tests run.
[[maybe_unused]] const auto* const catalogue = ::testing::AddGlobalTestEnvironment(new ProjectCatalogue);

// All cells share one position, which is enough because `mapRows` counts column entries, not
// distinct places; `cells` is therefore the count to expect.
ChartSpec tiles(std::size_t cells) {
  return ChartSpec("scatter", ChartSize::single,
                   ChartData({Column("x", std::vector<double>(cells, 1.0)), Column("y", std::vector<double>(cells, 2.0))}),
                   {Series(Series::Mark::tile, "x", "y")});
}

// The figure has no series of its own, and with the default empty data its panels must find their
// columns in their own.
ChartSpec figure(std::vector<ChartSpec> panels, ChartData data = ChartData()) {
  ChartSpec f("panels", ChartSize::double_, std::move(data), {});
  f.panels = std::move(panels);
  return f;
}

TEST(MapRowsTest, WhatCountsAsAMapAndHowManyCells) {
  // Two million points lie well above the limit, so it is the mark, not the size, that keeps the
  // count at zero.
  ChartSpec scatter("scatter", ChartSize::single,
                    ChartData({Column("x", std::vector<double>(2'000'000, 0.0))}), {Series(Series::Mark::point, "x")});
  EXPECT_FALSE(scatter.isMapChart());
  EXPECT_EQ(scatter.mapRows(), 0);
  EXPECT_FALSE(ChartSpec::largeMapNote({scatter}));

  ChartSpec polygons("scatter", ChartSize::single, ChartData({Column("r", Column::Values::Strings(5))}),
                     {Series(Series::Mark::polygon)});
  polygons.series[0].rings = "r";
  EXPECT_EQ(polygons.mapRows(), 0);  // a polygon series alone makes no map chart
  polygons.map = MapStyle();
  EXPECT_EQ(polygons.mapRows(), 5);  // the rings column, missing entries included

  ChartSpec nothingDrawn = tiles(3);
  // The quad makes this a map chart, but it names neither x nor rings, so the three entries left
  // in the data go uncounted.
  nothingDrawn.series = {Series(Series::Mark::quad)};
  EXPECT_TRUE(nothingDrawn.isMapChart());
  EXPECT_EQ(nothingDrawn.mapRows(), 0);

  ChartSpec missingColumn = tiles(3);
  // The name is found in no data and the series is skipped, leaving the count of 3 from the first
  // one.
  missingColumn.series.push_back(Series(Series::Mark::tile, "absent"));
  EXPECT_EQ(missingColumn.mapRows(), 3);
}

TEST(MapRowsTest, TheNoteBeginsAboveAMillionCells) {
  EXPECT_FALSE(ChartSpec::largeMapNote({}));
  EXPECT_FALSE(ChartSpec::largeMapNote({tiles(1'000'000)}));
  // The largest chart stands in the middle, so taking the first or last would give no note, and a
  // sum would read 1,000,016.
  const auto note = ChartSpec::largeMapNote({tiles(10), tiles(1'000'001), tiles(5)});
  ASSERT_TRUE(note);
  EXPECT_EQ(note->id(), "chartspeccore.displayname.this_result_has_cells_files.4006d8");
  EXPECT_EQ(note->arguments()->at("count").en(), "1,000,001");
  EXPECT_NE(note->en().find("1,000,001"), std::string::npos);
  EXPECT_NE(note->zh().find("1,000,001"), std::string::npos);
  EXPECT_NE(note->en(), note->zh());
  // The large map sits two levels down, so its count has to come up through both figures.
  const auto big = ChartSpec::largeMapNote({figure({tiles(1), figure({tiles(12'345'678)})})});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->arguments()->at("count").en(), "12,345,678");
}

TEST(MapRowsTest, PanelsLookUpColumnsInTheEnclosingData) {
  // The series has no mark, so only the map style makes this a map; its own data is empty, which
  // leaves the figure's column as the one source.
  ChartSpec panel("scatter", ChartSize::single, ChartData(), {Series(std::nullopt, "shared")});
  panel.map = MapStyle();
  const ChartData shared({Column("shared", std::vector<double>(1'000'001, 0.0))});
  EXPECT_EQ(figure({panel}, shared).mapRows(), 1'000'001);
  EXPECT_TRUE(ChartSpec::largeMapNote({figure({panel}, shared)}));
  // A top-level chart has no such fallback.
  ChartSpec alone = panel;
  alone.data = ChartData();
  EXPECT_EQ(alone.mapRows(), 0);
  // The enclosing figure's own series are not looked at.
  ChartSpec withSeries = figure({}, shared);
  // The panel list is set though empty, so `mapRows` takes the panel branch, loops over nothing
  // and returns 0 before it reaches this series.
  withSeries.series = {Series(Series::Mark::tile, "shared")};
  EXPECT_EQ(withSeries.mapRows(), 0);
}

TEST(MapRowsTest, MapCoordinateSystems) {
  ChartSpec plain = tiles(2);
  EXPECT_FALSE(plain.lacksMapCRS());
  EXPECT_EQ(plain.withMapCRS("EPSG:28992"), plain);
  EXPECT_FALSE(plain.withMapCRS("EPSG:28992").map);

  ChartSpec empty = tiles(2);
  empty.map = MapStyle();
  empty.map->crs = "";
  EXPECT_FALSE(empty.lacksMapCRS());
  EXPECT_EQ(empty.withMapCRS("EPSG:28992").map->crs, "");

  ChartSpec lacking = tiles(2);
  lacking.map = MapStyle();
  ChartSpec known = lacking;
  known.map->crs = "EPSG:4326";
  // The panel with a crs comes first and the one lacking it last in a nested figure, so the search
  // must go on past charts that lack nothing.
  const ChartSpec fig = figure({known, figure({plain, lacking})});
  EXPECT_TRUE(fig.lacksMapCRS());
  const ChartSpec filled = fig.withMapCRS("EPSG:28992");
  EXPECT_FALSE(filled.lacksMapCRS());
  EXPECT_EQ(filled.panels->at(0).map->crs, "EPSG:4326");
  EXPECT_EQ(filled.panels->at(1).panels->at(1).map->crs, "EPSG:28992");
  EXPECT_FALSE(filled.panels->at(1).panels->at(0).map);
  EXPECT_FALSE(filled.map);
  // Nothing else changes, and the cells are shared with the original, not copied.
  ChartSpec back = filled;
  // Undoing the one crs that was filled in must give back the whole figure; any other change would
  // make the comparison fail.
  back.panels->at(1).panels->at(1).map->crs.reset();
  EXPECT_EQ(back, fig);
  EXPECT_EQ(filled.panels->at(1).panels->at(1).data.columns[0].numbers(), lacking.data.columns[0].numbers());
}

}  // namespace
}  // namespace kestrow::charts
