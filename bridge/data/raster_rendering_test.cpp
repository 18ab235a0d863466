// Raster pictures: stretches, the 256-entry table, classes and their labels,
// missing cells and failures, on GeoTIFFs GDAL writes in the test and read by
// the real loader (raster data built here only where the loader refuses it).

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include <gtest/gtest.h>

#include "data/brewer_palette.h"
#include "data/data_source.h"
#include "data/symbology.h"
#include "data/testing_data.h"
#include "data/testing_raster.h"

namespace kestrow::data {
namespace {

using testing::RasterSpec;
using testing::TempDir;
using testing::writeTiff;

// Missing cells are NaN in raster values, so hand-built data uses kNaN for a cell without data.
// One stretch case also passes it as a percentile.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Pixel = std::array<std::uint8_t, 4>;

// k counts pixels row by row from the top, four bytes each, and must be below width × height
// because nothing checks it here. The bytes are premultiplied, which equals the plain colour for
// the alphas met in these tests, 0 and 255.
Pixel pixel(const CGImage& image, std::size_t k) {
  const auto& b = image.premultipliedRGBA();
  return {b[4 * k], b[4 * k + 1], b[4 * k + 2], b[4 * k + 3]};
}

// Entry i of the table: the palette's ramp at i / 255 (or from the far end).
Pixel entry(const std::string& palette, int i, bool reverse = false) {
  // Reversal flips t, not the index, just as the renderer fills its table, so entry i with reverse
  // is the ramp at 1 - i / 255. The two have to stay in step or the comparisons below stop meaning
  // anything.
  const double t = i / 255.0;
  const auto b = BrewerPalette::named(palette)->ramp(reverse ? 1 - t : t).bytes();
  return {b[0], b[1], b[2], 255};
}

// The expected pixel of a class or palette colour: its bytes at full alpha, as the renderer stores
// them.
Pixel opaque(const RGB& c) {
  const auto b = c.bytes();
  return {b[0], b[1], b[2], 255};
}

// One row of the given values, as a Float32 GeoTIFF read by the loader.
std::shared_ptr<Layer> rowRaster(const TempDir& dir, const std::string& name, const std::vector<double>& values,
                                 std::optional<double> noData = std::nullopt) {
  // The height stays 1 so that value k is column k and also pixel k of the picture. The tests
  // index pixels by position in their value list on that basis.
  RasterSpec s;
  s.width = static_cast<int>(values.size());
  s.height = 1;
  s.noData = noData;
  auto path = writeTiff(dir / name, s, [&](int, int c, int) { return values[static_cast<std::size_t>(c)]; });
  // No display system is given, so the cells are not warped and the picture keeps one pixel per
  // value.
  return DataSource::loadRaster(path, std::nullopt, "YlGnBu");
}

// There are 101 values, so the index of percentile p is round(p × 100 / 100): each whole
// percentile is the value of the same number, and expected stretches can be read off directly.
std::vector<double> zeroTo100() {
  std::vector<double> v;
  for (int i = 0; i <= 100; ++i) v.push_back(i);
  return v;
}

// Runs f and hands back the Failure it throws, so a test can look at its id and texts. Another
// type of exception is not caught and fails the test through the framework.
template <typename F>
Symbology::Failure failureOf(F f) {
  try {
    f();
  } catch (const Symbology::Failure& e) {
    return e;
  }
  // An ASSERT macro cannot be used in a function that returns a value, so the test is marked
  // failed here and goes on with an empty message, which the caller's own checks then compare.
  ADD_FAILURE() << "no failure";
  return Symbology::Failure(toolkit::LocalizedText());
}

TEST(RasterRenderingTest, TheLoaderDrawsTheFirstPicture) {
  TempDir dir;
  auto layer = rowRaster(dir, "r.tif", zeroTo100());
  const auto raster = layer->raster();
  ASSERT_TRUE(raster->image);
  // The loader's own picture uses the 2 to 98 percent stretch, which lands on indices 2 and 98 of
  // the 101 values.
  EXPECT_EQ(raster->stretch, (std::pair{2.0, 98.0}));
  ASSERT_TRUE(layer->rendering().ramp);
  EXPECT_EQ(layer->rendering().ramp->palette, "YlGnBu");
  EXPECT_TRUE(layer->rendering().legend.empty());
  // Rendering again from the layer's stored style must give the same bytes, so a style that is
  // read back unchanged does not alter the picture.
  const auto again = Symbology::render(*raster, layer->style());
  EXPECT_EQ(again.image->premultipliedRGBA(), raster->image->premultipliedRGBA());
}

// The key spans the cells drawn: a stretch that leaves cells beyond an end
// (a percent or sd stretch, a set domain) says so at that end; min-max never.
TEST(RasterRenderingTest, TheRampSaysWhichEndsCellsPass) {
  TempDir dir;
  auto layer = rowRaster(dir, "r.tif", zeroTo100());
  const auto& raster = *layer->raster();
  struct Case {
    const char* what;
    LayerStyle::Stretch stretch;
    std::optional<double> domainMin, domainMax;
    bool above, below;
  };
  // The flags compare strictly, so a cell equal to an end does not pass it. With the domain 0 to
  // 50 the cells 51 to 100 are above, but 0 is not below; with 10 to 200 the cells 0 to 9 are
  // below and none is above.
  const std::vector<Case> cases{
      {"percent 2 to 98", LayerStyle::Stretch::percent, std::nullopt, std::nullopt, true, true},
      {"min to max", LayerStyle::Stretch::minMax, std::nullopt, std::nullopt, false, false},
      {"a domain from 0 to 50", LayerStyle::Stretch::minMax, 0, 50, true, false},
      {"a domain from 10 to 200", LayerStyle::Stretch::minMax, 10, 200, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerStyle style = layer->style();
    style.stretch = c.stretch;
    style.domainMin = c.domainMin;
    style.domainMax = c.domainMax;
    const auto result = Symbology::render(raster, style);
    ASSERT_TRUE(result.rendering.ramp);
    EXPECT_EQ(result.rendering.ramp->above, c.above);
    EXPECT_EQ(result.rendering.ramp->below, c.below);
  }
}

TEST(RasterRenderingTest, PercentStretchAndTableEntries) {
  TempDir dir;
  auto layer = rowRaster(dir, "r.tif", zeroTo100());
  const auto& raster = *layer->raster();
  LayerStyle style = layer->style();
  auto result = Symbology::render(raster, style);
  EXPECT_EQ(result.stretch, (std::pair{2.0, 98.0}));
  EXPECT_EQ(result.rendering.ramp->low, 2.0);
  EXPECT_EQ(result.rendering.ramp->high, 98.0);
  // These members belong to other kinds of rendering, and a raster ramp must leave them unset.
  EXPECT_FALSE(result.rendering.featureColors || result.rendering.breaks || result.rendering.classOf ||
               result.rendering.legendNote || result.rendering.cellImage);
  // low, the middle and high; below and above take the ends.
  EXPECT_EQ(pixel(*result.image, 2), entry("YlGnBu", 0));
  // u is (50 - 2) / 96 = 0.5, and 255 × 0.5 + 0.5 = 128 exactly. Without the added half,
  // truncation would give entry 127.
  EXPECT_EQ(pixel(*result.image, 50), entry("YlGnBu", 128));
  EXPECT_EQ(pixel(*result.image, 98), entry("YlGnBu", 255));
  EXPECT_EQ(pixel(*result.image, 0), entry("YlGnBu", 0));
  EXPECT_EQ(pixel(*result.image, 100), entry("YlGnBu", 255));

  // Percentages outside 0 to 100 are clamped, so -5 and 150 select the smallest and largest
  // values.
  style.stretchLow = -5;
  style.stretchHigh = 150;
  EXPECT_EQ(Symbology::render(raster, style).stretch, (std::pair{0.0, 100.0}));
  // Percentages in the wrong order are kept that way, not swapped. This also runs the branch of
  // percentStretch that selects the high index from the part before the low one.
  style.stretchLow = 50;
  style.stretchHigh = 10;
  EXPECT_EQ(Symbology::render(raster, style).stretch, (std::pair{50.0, 10.0}));
  // Index 0.5 × 100 / 100 rounds half away from zero: 25.5 % of 0...100 is 26 (not 25).
  style.stretchLow = 25.5;
  // A NaN percentage counts as 0, so the high end is the smallest value, 0, and again lies under
  // the low end.
  style.stretchHigh = kNaN;
  EXPECT_EQ(Symbology::render(raster, style).stretch, (std::pair{26.0, 0.0}));

  style = layer->style();
  style.reverse = true;
  result = Symbology::render(raster, style);
  EXPECT_EQ(pixel(*result.image, 2), entry("YlGnBu", 255));
  // entry() repeats the renderer's own formula, so this ties the end of the ramp to the palette's
  // listed colours: reversed, the low end takes the last of the nine.
  EXPECT_EQ(pixel(*result.image, 2), opaque(BrewerPalette::named("YlGnBu")->colors(9).back()));
  EXPECT_TRUE(result.rendering.ramp->reverse);

  // Every renderer but `classified` draws a raster as a ramp.
  for (auto r : LayerStyle::allRenderers) {
    if (r == LayerStyle::Renderer::classified) continue;
    SCOPED_TRACE(std::string(LayerStyle::rawValue(r)));
    style = layer->style();
    style.renderer = r;
    const auto ramp = Symbology::render(raster, style);
    EXPECT_TRUE(ramp.rendering.ramp);
    EXPECT_EQ(ramp.image->premultipliedRGBA(), layer->raster()->image->premultipliedRGBA());
  }
}

TEST(RasterRenderingTest, SDAndMinMaxStretchesWithDomains) {
  TempDir dir;
  // Equal cells have a deviation of 0, so both ends are 5 whatever the factor. The renderer then
  // divides by a span of 1 instead of 0, and u = 0 gives the first entry.
  auto flat = rowRaster(dir, "flat.tif", {5, 5, 5, 5});
  LayerStyle style = flat->style();
  style.stretch = LayerStyle::Stretch::sd;
  auto result = Symbology::render(*flat->raster(), style);
  EXPECT_EQ(result.stretch, (std::pair{5.0, 5.0}));
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(pixel(*result.image, k), entry("YlGnBu", 0));

  // mean 2.5, sd sqrt(5/3): R: x <- 1:4; mean(x) + c(-1.5, 1.5) * sd(x)
  auto four = rowRaster(dir, "four.tif", {1, 2, 3, 4});
  style.stretchSD = 1.5;
  // The squared deviations sum to 5 and are divided by n - 1 = 3. Dividing by n = 4 would put the
  // low end near 0.823 instead of 0.5635.
  result = Symbology::render(*four->raster(), style);
  EXPECT_NEAR(result.stretch->first, 0.563508326896291, 1e-14);
  EXPECT_NEAR(result.stretch->second, 4.436491673103709, 1e-14);

  // minMax keeps the stored range even when every value lies inside it.
  RasterData wide = *four->raster();
  // A finite stored range takes precedence over a scan of the cells, so a raster whose cells are
  // only part of a wider range keeps the wider stretch.
  wide.range = std::pair{-100.0, 300.0};
  style.stretch = LayerStyle::Stretch::minMax;
  EXPECT_EQ(Symbology::render(*four->raster(), style).stretch, (std::pair{1.0, 4.0}));
  EXPECT_EQ(Symbology::render(wide, style).stretch, (std::pair{-100.0, 300.0}));

  auto spread = rowRaster(dir, "spread.tif", {-5, 0, 5, 20});
  // A set domain replaces the stretch's ends after they are computed. Here -5 falls under 0 and
  // takes entry 0, 5 gives u = 0.5 and entry 128, and 20 is held at entry 255.
  style.domainMin = 0;
  style.domainMax = 10;
  result = Symbology::render(*spread->raster(), style);
  EXPECT_EQ(result.stretch, (std::pair{0.0, 10.0}));
  EXPECT_EQ(result.rendering.ramp->low, 0.0);
  EXPECT_EQ(pixel(*result.image, 0), entry("YlGnBu", 0));
  EXPECT_EQ(pixel(*result.image, 1), entry("YlGnBu", 0));
  EXPECT_EQ(pixel(*result.image, 2), entry("YlGnBu", 128));
  EXPECT_EQ(pixel(*result.image, 3), entry("YlGnBu", 255));
}

TEST(RasterRenderingTest, MissingCellsTransparentOrInTheNoDataColour) {
  TempDir dir;
  auto layer = rowRaster(dir, "nd.tif", {-9999, 1, 2, -9999}, -9999.0);
  LayerStyle style = layer->style();
  auto result = Symbology::render(*layer->raster(), style);
  // The no-data cells reach the renderer as NaN. Had they stayed -9999 they would be opaque in the
  // table's first colour.
  EXPECT_EQ(pixel(*result.image, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(pixel(*result.image, 3), (Pixel{0, 0, 0, 0}));
  style.noData = RGB::fromHex("#FF0080");
  result = Symbology::render(*layer->raster(), style);
  EXPECT_EQ(pixel(*result.image, 0), (Pixel{255, 0, 128, 255}));
  // The classified branch paints its missing cells in a separate loop, so the colour is checked
  // there too.
  style.renderer = LayerStyle::Renderer::classified;
  result = Symbology::render(*layer->raster(), style);
  EXPECT_EQ(pixel(*result.image, 3), (Pixel{255, 0, 128, 255}));
  // Only 1 and 2 make classes; missing cells get no legend entry.
  EXPECT_EQ(result.rendering.legend.size(), 2u);
}

TEST(RasterRenderingTest, InfiniteValuesDoNotStretch) {
  TempDir dir;
  auto layer = rowRaster(dir, "inf.tif", {1, kInf, -kInf, 3});
  // GDAL's own range holds the infinities, as `gdalinfo -mm` shows; the
  // layer's is of the finite values.
  auto info = testing::runProgram({"/usr/bin/gdalinfo", "-mm", (dir / "inf.tif").string()});
  EXPECT_NE(info.out.find("Computed Min/Max=-inf,inf"), std::string::npos) << info.out;
  ASSERT_TRUE(layer->raster()->range);
  EXPECT_EQ(*layer->raster()->range, (std::pair{1.0, 3.0}));
  LayerStyle style = layer->style();
  style.stretch = LayerStyle::Stretch::minMax;
  auto result = Symbology::render(*layer->raster(), style);
  EXPECT_EQ(result.stretch, (std::pair{1.0, 3.0}));
  EXPECT_EQ(pixel(*result.image, 3), entry("YlGnBu", 255));

  // Held in memory the infinite cells keep their values and take the ends.
  RasterData data;
  data.gridWidth = 5;
  data.gridHeight = 1;
  data.values = {1, kInf, -kInf, 3, 2};
  // An infinite stored range must be refused by min-max, which then scans the finite cells and
  // finds 1 and 3.
  data.range = std::pair{-kInf, kInf};
  for (auto stretch : LayerStyle::allStretches) {
    SCOPED_TRACE(std::string(LayerStyle::rawValue(stretch)));
    style.stretch = stretch;
    style.stretchSD = 1;
    result = Symbology::render(data, style);
    ASSERT_TRUE(result.stretch);
    EXPECT_TRUE(std::isfinite(result.stretch->first) && std::isfinite(result.stretch->second));
    // An infinite cell gives an infinite u: the positive one is capped at 1 and takes entry 255,
    // the negative one is not above 0 and takes entry 0.
    EXPECT_EQ(pixel(*result.image, 1), entry("YlGnBu", 255));
    EXPECT_EQ(pixel(*result.image, 2), entry("YlGnBu", 0));
  }
  style.stretch = LayerStyle::Stretch::percent;
  // Three finite values remain, so 2 and 98 percent round to indices 0 and 2 (0.04 and 1.96), the
  // values 1 and 3.
  EXPECT_EQ(Symbology::render(data, style).stretch, (std::pair{1.0, 3.0}));
  style.stretch = LayerStyle::Stretch::sd;
  EXPECT_EQ(Symbology::render(data, style).stretch, (std::pair{1.0, 3.0}));  // mean 2, sd 1

  // Only infinities: nothing finite to stretch over.
  data.values = {kInf, -kInf, kNaN, kInf, kInf};
  const auto none = failureOf([&] { Symbology::render(data, style); });
  EXPECT_EQ(none.message().id(), "datakit.symbology.the_raster_has_no_valid.31f522");
}

TEST(RasterRenderingTest, ValuesNearTheEndsOfTheDoubleRange) {
  RasterData data;
  data.gridWidth = 3;
  data.gridHeight = 1;
  // high - low would be 3e308, beyond the largest double. Unscaled, the division by infinity would
  // give 0 for the first two cells and NaN for the last, so all three would take entry 0. Scaled
  // by 1e-10 the span is 3e298 and the middle cell gets u = 0.5.
  data.values = {-1.5e308, 0, 1.5e308};
  // No loader sets this style, so the expected entries rest on the default being a YlGnBu ramp.
  LayerStyle style;
  style.stretch = LayerStyle::Stretch::minMax;
  const auto result = Symbology::render(data, style);
  EXPECT_EQ(pixel(*result.image, 0), entry("YlGnBu", 0));
  EXPECT_EQ(pixel(*result.image, 1), entry("YlGnBu", 128));
  EXPECT_EQ(pixel(*result.image, 2), entry("YlGnBu", 255));
}

TEST(RasterRenderingTest, ClassesAndTheirLabels) {
  TempDir dir;
  RasterSpec s;
  s.width = 2;
  s.height = 2;
  const std::vector<double> v = {1, 2, 2, 3};
  // The value 2 sits at the end of the first row and the start of the second, so pixels 1 and 2
  // must share one class colour.
  auto path = writeTiff(dir / "c.tif", s, [&](int, int c, int r) { return v[static_cast<std::size_t>(2 * r + c)]; });
  auto layer = DataSource::loadRaster(path, std::nullopt, "Set2");
  LayerStyle style = layer->style();
  style.renderer = LayerStyle::Renderer::classified;
  auto result = Symbology::render(*layer->raster(), style);
  // The colours are asked for with the number of distinct values, 3, as the renderer does.
  const auto colors = Symbology::classColors("Set2", 3, false);
  ASSERT_EQ(result.rendering.legend.size(), 3u);
  const std::vector<std::string> plain = {"1", "2", "3"};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(result.rendering.legend[k], (LegendEntry{plain[k], colors[k], LegendEntry::Patch{}}));
  }
  EXPECT_EQ(pixel(*result.image, 0), opaque(colors[0]));
  EXPECT_EQ(pixel(*result.image, 1), opaque(colors[1]));
  EXPECT_EQ(pixel(*result.image, 2), opaque(colors[1]));
  EXPECT_EQ(pixel(*result.image, 3), opaque(colors[2]));
  // Classes have no value range, so both the stretch and the ramp stay unset.
  EXPECT_FALSE(result.stretch);
  EXPECT_FALSE(result.rendering.ramp);

  struct Labels {
    std::optional<std::int64_t> decimals;
    std::vector<std::string> texts;
  };
  // Counts from project files are clamped to 0...15.
  for (const auto& c : {Labels{1, {"1.0", "2.0", "3.0"}}, Labels{-3, plain},
                        Labels{1000000000, {"1.000000000000000", "2.000000000000000", "3.000000000000000"}}}) {
    // A set number of decimals bypasses the band's own number format and the shared legend format.
    // The count -3 acts as 0 and gives the plain labels, and the huge one acts as 15.
    style.decimals = c.decimals;
    result = Symbology::render(*layer->raster(), style);
    std::vector<std::string> texts;
    for (const auto& e : result.rendering.legend) texts.push_back(e.label);
    EXPECT_EQ(texts, c.texts);
  }

  style.decimals.reset();
  style.reverse = true;
  result = Symbology::render(*layer->raster(), style);
  // Reversal changes the colours and not the order of the classes: value 1 is still first in the
  // legend but takes the third colour.
  EXPECT_EQ(result.rendering.legend[0].color, colors[2]);
}

TEST(RasterRenderingTest, Failures) {
  TempDir dir;
  std::vector<double> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(i);
  auto layer = rowRaster(dir, "ten.tif", ten);
  LayerStyle style = layer->style();
  style.renderer = LayerStyle::Renderer::classified;
  style.palette = "Blues";
  // Blues allows 9 classes and the raster has 10, so rendering stops before colours are assigned,
  // rather than leaving a value without one.
  const auto tooMany = failureOf([&] { Symbology::render(*layer->raster(), style); });
  // The classes are the raster's ten values: no advice to choose fewer.
  EXPECT_EQ(tooMany.message().id(), "datakit.symbology.the_raster_has_distinct_values.9d3e52");
  EXPECT_EQ(tooMany.message().en(),
            "The raster has 10 distinct values, one class each, but the palette “Blues” has at most 9 colours. "
            "Choose a palette with more colours, or draw the raster with a colour ramp.");

  // Palette names are case-sensitive. An unknown name skips the class limit check and fails when
  // the class colours are requested, under a different id from the ramp's failure below.
  style.palette = "blues";
  EXPECT_EQ(failureOf([&] { Symbology::render(*layer->raster(), style); }).message().id(),
            "datakit.symbology.unknown_palette.585689");
  style.renderer = LayerStyle::Renderer::ramp;
  const auto unknown = failureOf([&] { Symbology::render(*layer->raster(), style); });
  EXPECT_EQ(unknown.message().id(), "datakit.symbology.unknown_palette.de7b57");
  EXPECT_EQ(unknown.message().en(), "There is no palette named “blues”. Choose one of the listed palettes.");
  EXPECT_EQ(unknown.message().zh(), "没有名为“blues”的调色板。请从列出的调色板中选择一个。");

  // Every cell missing (the loader refuses such a file): the ramp fails,
  // classes do not.
  RasterData empty;
  empty.gridWidth = 2;
  empty.gridHeight = 2;
  empty.values.assign(4, kNaN);
  LayerStyle ramp;
  const auto noValid = failureOf([&] { Symbology::render(empty, ramp); });
  EXPECT_EQ(noValid.message().id(), "datakit.symbology.the_raster_has_no_valid.31f522");
  EXPECT_EQ(noValid.message().en(), "The raster has no valid values to colour: every cell is missing.");
  EXPECT_EQ(noValid.message().zh(), "栅格中没有可着色的有效值：所有像元均为缺失值。");
  // With no classes the legend is empty, but every cell is still painted as missing: 4 pixels of 4
  // zero bytes make the 16 expected.
  ramp.renderer = LayerStyle::Renderer::classified;
  auto result = Symbology::render(empty, ramp);
  EXPECT_TRUE(result.rendering.legend.empty());
  EXPECT_EQ(result.image->premultipliedRGBA(), std::vector<std::uint8_t>(16, 0));
  // RGB components run from 0 to 1, so this blue becomes byte 255.
  ramp.noData = RGB{0, 0, 1};
  result = Symbology::render(empty, ramp);
  EXPECT_EQ(pixel(*result.image, 3), (Pixel{0, 0, 255, 255}));

  // This failure is built directly, so only its texts are checked here, not the step in the
  // renderer that throws it.
  const auto noImage = Symbology::Failure(toolkit::L("datakit.symbology.cannot_build_the_image.ba52fb"));
  EXPECT_EQ(noImage.message().en(), "The layer’s picture could not be built. Try again, or choose other style settings.");
  EXPECT_EQ(noImage.message().zh(), "无法生成图层的图像。请重试，或选择其他样式设置。");
}

}  // namespace
}  // namespace kestrow::data
