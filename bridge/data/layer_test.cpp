// The layer model: revision counting, cell texts, constant fields, notes and
// coordinate systems, ids, and the value types of styles and renderings.

#include "data/layer.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "data/testing_data.h"

namespace kestrow::data {
namespace {

// Stands in the numeric columns below for a row without a number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Four rows and five columns shared by most tests here. The field name "v" appears twice on
// purpose, as a real column at index 1 and a text column at index 4, so that lookup by name has a
// choice to make.
std::shared_ptr<VectorData> table() {
  std::vector<Field> fields{{"n", Field::Kind::integer}, {"v", Field::Kind::real}, {"s", Field::Kind::string},
                            {"empty", Field::Kind::real}, {"v", Field::Kind::string}};
  std::vector<std::vector<std::string>> rows{{"7", "7.0", "a", "", "x"},
                                             {"-12", "2.5", "b", "", "y"},
                                             {"", "1e15", "c", "", "z"},
                                             {"0", "0.125", "d", "", "w"}};
  // Ordered by column, while the texts above are ordered by row: the 1e15 at numeric[1][2] belongs
  // to rows[2][1]. Text columns have nullopt. The -0.0 in the last row of "n" checks how a
  // negative zero is shown.
  std::vector<std::optional<std::vector<double>>> numeric{
      std::vector<double>{7, -12, kNaN, -0.0}, std::vector<double>{7.0, 2.5, 1e15, 0.125},
      std::nullopt, std::vector<double>{kNaN, kNaN, kNaN, kNaN}, std::nullopt};
  return std::make_shared<VectorData>(GeometryKind::none, fields, std::vector<Feature>(4), rows, numeric);
}

// Builds a new layer on each call, so tests share no state and two calls give two ids.
std::shared_ptr<Layer> tableLayer() {
  return Layer::make("t", "t.csv", std::nullopt, "CSV", std::nullopt, table(), Rect::null());
}

TEST(LayerTest, AFreshLayerHasItsDefaults) {
  auto l = tableLayer();
  EXPECT_TRUE(l->visible());
  EXPECT_EQ(l->revision(), 0);
  EXPECT_TRUE(l->selection().empty());
  EXPECT_EQ(l->style(), LayerStyle{});
  EXPECT_FALSE(l->rendering().featureColors);
  EXPECT_TRUE(l->rendering().legend.empty());
  EXPECT_FALSE(l->rendering().cellImage);
  EXPECT_FALSE(l->isRaster());
  const std::string id = l->idText();
  ASSERT_EQ(id.size(), 36u);
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // The conditional splits the check: a dash at the four fixed places, an upper-case hex digit
    // elsewhere. The cast is there because isxdigit is undefined for negative values, and islower
    // runs only after isxdigit has accepted the character.
    EXPECT_TRUE(dash ? id[i] == '-' : std::isxdigit(static_cast<unsigned char>(id[i])) && !std::islower(id[i])) << id;
  }
  EXPECT_EQ(id[14], '4');  // version 4
  // The first digit of the fourth group carries the UUID variant bits, 10 in binary, which leaves
  // only 8, 9, A and B.
  EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
  EXPECT_NE(l->idText(), tableLayer()->idText());
}

// All the steps run in order on one layer, so each starts from what the earlier ones left. The
// counts are taken as differences around a single step.
TEST(LayerTest, RevisionCountsTheChangesOfWhatTheLayerShows) {
  auto l = tableLayer();
  struct Step {
    const char* what;
    std::function<void(Layer&)> change;
    std::int64_t raises;
  };
  // A raise of 0 marks a change that is not counted: setting the extent, notes or source path,
  // giving a raster image to a table, or an update that throws. Restoring the id does count.
  const Step steps[] = {
      {"selection", [](Layer& x) { x.setSelection({1}); }, 1},
      {"selection again", [](Layer& x) { x.setSelection({1, 2}); }, 1},
      {"rename", [](Layer& x) { x.setName("renamed"); }, 1},
      {"extent and notes", [](Layer& x) { x.extent = Rect{0, 0, 1, 1}; x.headerNote = toolkit::LocalizedText::same("h"); }, 0},
      {"relocate", [](Layer& x) { x.relocate("u.csv"); }, 0},
      {"content", [](Layer& x) { x.replaceContent(x.content(), x.extent, x.shownCRS); }, 1},
      {"id restored", [](Layer& x) { x.restoreID(UUID::random()); }, 1},
      {"a picture for a table", [](Layer& x) { x.setRasterImage(nullptr, std::nullopt); }, 0},
      {"visible", [](Layer& x) { x.setVisible(false); }, 1},
      {"style in place", [](Layer& x) { x.updateStyle([](LayerStyle& s) { s.noFill = true; }); }, 1},
      {"rendering", [](Layer& x) { x.setRendering(Rendering{}); }, 1},
      {"abandoned change",
       [](Layer& x) {
         // The exception leaves the updater after 9 was inserted. It is caught here so that the
         // loop can go on to check that nothing was counted.
         try {
           x.updateSelection([](std::set<std::int64_t>& s) {
             s.insert(9);
             throw std::runtime_error("stop");
           });
         } catch (const std::runtime_error&) {
         }
       },
       0},
  };
  for (const auto& s : steps) {
    const auto before = l->revision();
    const auto state = l->stateSerial();
    s.change(*l);
    EXPECT_EQ(l->revision() - before, s.raises) << s.what;
    // The serial must move exactly when the revision does, so a step that raises nothing must
    // leave both alone.
    EXPECT_EQ(l->stateSerial() != state, s.raises != 0) << s.what;
  }
  // The set from the second step: the 9 of the abandoned update was dropped, and replacing the
  // content with itself kept the selection.
  EXPECT_EQ(l->selection(), (std::set<std::int64_t>{1, 2}));
  // relocate took effect although it did not raise the revision.
  EXPECT_EQ(l->source(), "u.csv");
}

// Numeric columns are shown from their numbers, not from the source text: "7.0" appears as 7,
// "1e15" as 1e+15, and the stored -0.0 as 0 without its sign. Text columns show their text
// unchanged.
TEST(LayerTest, CellTexts) {
  auto d = table();
  struct Cell {
    std::size_t row, column;
    const char* text;
  };
  const Cell cells[] = {
      {0, 0, "7"},      {0, 1, "7"},       {1, 0, "-12"}, {1, 1, "2.5"}, {2, 0, ""},  {2, 1, "1e+15"},
      {3, 1, "0.125"}, {3, 0, "0"},       {0, 2, "a"},   {0, 3, ""},    {2, 4, "z"},
  };
  for (const auto& c : cells) EXPECT_EQ(d->text(c.row, c.column), c.text) << c.row << "," << c.column;
  // The general text reads back to the same double.
  const std::string general = d->text(2, 1);
  double back = 0;
  // A failed parse leaves back at 0, so the comparison below catches that as well.
  std::from_chars(general.data(), general.data() + general.size(), back);
  EXPECT_EQ(back, 1e15);
  // column gives the source texts, where text gives the formatted number: "7.0" here against 7
  // above.
  EXPECT_EQ(d->column(1), (std::vector<std::string>{"7.0", "2.5", "1e15", "0.125"}));
  // Of the two fields named "v" the first one wins, index 1 and not 4.
  EXPECT_EQ(d->fieldIndex("v"), 1u);
  EXPECT_EQ(d->fieldIndex("nope"), std::nullopt);
}

TEST(LayerTest, ConstantFields) {
  auto d = table();
  EXPECT_TRUE(d->isConstant("empty"));  // no finite value
  EXPECT_FALSE(d->isConstant("s"));     // text
  EXPECT_FALSE(d->isConstant("nope"));
  EXPECT_FALSE(d->isConstant("n"));
  // Only finite values are compared. NaN and infinity are passed over, which leaves 3 and 3, so
  // the field is constant.
  std::vector<std::optional<std::vector<double>>> numeric{std::vector<double>{kNaN, 3, 3, std::numeric_limits<double>::infinity()}};
  VectorData same(GeometryKind::none, {{"c", Field::Kind::real}}, std::vector<Feature>(4),
                  std::vector<std::vector<std::string>>(4, {""}), numeric);
  EXPECT_TRUE(same.isConstant("c"));
}

TEST(LayerTest, ImportNotesAndEffectiveSystems) {
  using toolkit::LocalizedText;
  struct Case {
    std::optional<LocalizedText> encoding, header;
    std::vector<std::string> notes;
  };
  // The encoding note comes before the header note, and an absent one leaves no gap in the list.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {std::nullopt, LocalizedText::same("header"), {"header"}},
      {LocalizedText::same("encoding"), LocalizedText::same("header"), {"encoding", "header"}},
      {LocalizedText::same("encoding"), std::nullopt, {"encoding"}},
  };
  for (const auto& c : cases) {
    auto l = tableLayer();
    l->encodingNote = c.encoding;
    l->headerNote = c.header;
    std::vector<std::string> got;
    for (const auto& n : l->importNotes()) got.push_back(n.en());
    EXPECT_EQ(got, c.notes);
  }

  auto l = tableLayer();
  EXPECT_FALSE(l->effectiveCRS());
  // The layer has no system of its own, so the assigned one takes effect.
  l->setAssignedCRS("EPSG:4326");
  ASSERT_TRUE(l->effectiveCRS());
  EXPECT_EQ(l->effectiveCRS()->epsg, 4326);
  // A text that names no system leaves the layer without one; the EPSG:4326 assigned before is not
  // kept as a fallback.
  l->setAssignedCRS("not a system");
  EXPECT_FALSE(l->effectiveCRS());
  auto own = Layer::make("p", "p.gpkg", std::string("p"), "GPKG", CRS::fromUserInput("EPSG:28992"), table(), Rect::null());
  // A system that came with the layer outranks an assigned one, so the answer stays 28992.
  own->setAssignedCRS("EPSG:4326");
  EXPECT_EQ(own->effectiveCRS()->epsg, 28992);
}

TEST(LayerTest, OutlineOnlyAndContentKinds) {
  // There are no features at all, so the answers below come from the geometry kind and the style,
  // not from shapes.
  auto polygons = std::make_shared<VectorData>(GeometryKind::polygon, std::vector<Field>{}, std::vector<Feature>{},
                                               std::vector<std::vector<std::string>>{},
                                               std::vector<std::optional<std::vector<double>>>{});
  auto l = Layer::make("p", "p.shp", std::nullopt, "ESRI Shapefile", std::nullopt, polygons, Rect::null());
  EXPECT_FALSE(l->isOutlineOnly());
  l->updateStyle([](LayerStyle& s) { s.noFill = true; });
  EXPECT_TRUE(l->isOutlineOnly());
  auto r = Layer::make("r", "r.tif", std::nullopt, "GTiff", std::nullopt, std::make_shared<RasterData>(), Rect::null());
  EXPECT_TRUE(r->isRaster());
  EXPECT_FALSE(r->isOutlineOnly());
  // Exactly one of the two accessors gives content, depending on what the layer was made with.
  EXPECT_TRUE(r->raster());
  EXPECT_FALSE(r->vector());
}

// Goes through every kind in the list both ways, then shows that the lookups respect letter case
// and that "raster" is not a geometry kind.
TEST(LayerTest, KindTextsRoundTrip) {
  for (auto k : {GeometryKind::point, GeometryKind::line, GeometryKind::polygon, GeometryKind::none}) {
    EXPECT_EQ(GeometryKinds::fromRawValue(GeometryKinds::rawValue(k)), k);
  }
  EXPECT_EQ(Field::kindFromRawValue("date"), Field::Kind::date);
  EXPECT_EQ(Field::kindFromRawValue("Date"), std::nullopt);
  EXPECT_EQ(GeometryKinds::fromRawValue("raster"), std::nullopt);
}

TEST(StyleValuesTest, DefaultsBytesAndEquality) {
  LayerStyle s;
  EXPECT_EQ(s.renderer, LayerStyle::Renderer::single);
  EXPECT_EQ(s.fill, (RGB{0.6, 0.6, 0.6}));
  EXPECT_EQ(s.stroke, (RGB{1, 1, 1}));
  EXPECT_EQ(s.pointDisplay, LayerStyle::PointDisplay::cells);
  EXPECT_EQ(s.palette, "YlGnBu");
  EXPECT_EQ(s.classes, 5);
  EXPECT_EQ(s.stretch, LayerStyle::Stretch::percent);
  EXPECT_EQ(s.stretchHigh, 98.0);
  EXPECT_FALSE(s.noData || s.field || s.cellStroke || s.decimals);
  LayerStyle t;
  t.stretchSD = 2.5;
  EXPECT_FALSE(s == t);
  t = s;
  t.domainMin = kNaN;
  // Even a style compared with itself is unequal once a field is NaN, so code that uses == to
  // detect a change would see one every time.
  EXPECT_FALSE(t == t);

  // Components are limited to 0 to 1, scaled by 255 and rounded: 1.2 gives 255, -0.1 gives 0, and
  // 0.5 gives 127.5, rounded to 128.
  EXPECT_EQ((RGB{1.2, -0.1, 0.5}.bytes()), (std::array<std::uint8_t, 3>{255, 0, 128}));
  // A NaN component becomes 0 instead of reaching the conversion to an integer, and 0.3 gives
  // 76.5, rounded to 77.
  EXPECT_EQ((RGB{0.3, kNaN, 1}.bytes()), (std::array<std::uint8_t, 3>{77, 0, 255}));
  EXPECT_EQ(LayerStyle::stretchFromRawValue("minMax"), LayerStyle::Stretch::minMax);
  EXPECT_EQ(LayerStyle::stretchFromRawValue("minmax"), std::nullopt);
  EXPECT_EQ(LayerStyle::rawValue(LayerStyle::Renderer::classified), "classified");

  // These entries differ only in the number inside the symbol, so equality has to look into it.
  // The NaN entry is unequal to itself, as a style is.
  LegendEntry a{"x", RGB{1, 0, 0}, LegendEntry::PointSymbol{3}};
  LegendEntry b{"x", RGB{1, 0, 0}, LegendEntry::PointSymbol{3.5}};
  LegendEntry n{"x", RGB{1, 0, 0}, LegendEntry::PointSymbol{kNaN}};
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a == LegendEntry(a));
  EXPECT_FALSE(n == n);
  // Label and colour match; the kind of symbol alone makes the entries differ.
  EXPECT_FALSE((LegendEntry{"x", RGB{}, LegendEntry::Patch{}} == LegendEntry{"x", RGB{}, LegendEntry::Line{}}));
  Rendering r;
  EXPECT_FALSE(r.legendNoteText());
}

}  // namespace
}  // namespace kestrow::data
