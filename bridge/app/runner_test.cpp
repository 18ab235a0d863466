/*
 * Checks the parts of the runner that need no worker: styling a new layer, finding past runs,
 * describing the map's layers and labelling runs and outputs. Styling cases build small in-memory
 * layers and compare the resulting style and note keys with a table, while look-ups use a fixture
 * that writes bare run records into a workspace. Two property tests draw random columns and random
 * sequences of map changes, and compare the runner's answer with one worked out apart from it. The
 * last case points the process at a tools folder of its own, which must happen before the
 * catalogue is first read.
 */
#include "app/runner.h"

#include <sys/stat.h>

#include <cmath>

#include <gtest/gtest.h>

#include "app/testing_app.h"
#include "property.h"
#include "data/csv_import.h"
#include "project/testing_project.h"
#include "run/tool_catalog.h"
#include "toolkit/notification_center.h"
#include "toolkit/num.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using data::Field;
using data::GeometryKind;
using data::Layer;
using data::LayerStyle;
using project::RunRecord;
using project::testing::readBytes;
using project::testing::TempFolder;
using toolkit::FieldStyle;
using toolkit::JSONValue;

// A point layer of in-memory columns: numbers where given, texts otherwise.
struct Column {
  // A column counts as numeric when numbers is not empty; otherwise texts supplies its values.
  // Just one of the two is filled.
  std::string name;
  std::vector<double> numbers;
  std::vector<std::string> texts;
};

// Builds the layer from columns of equal length. The row count comes from the first column, so the
// list must not be empty and no other column may be shorter. For example, numbers 3, 3, 3 give
// three rows, a real field and the same values again as attribute texts.
std::shared_ptr<Layer> layerOf(const std::vector<Column>& columns) {
  const std::size_t rows = columns.front().numbers.empty() ? columns.front().texts.size() : columns.front().numbers.size();
  std::vector<Field> fields;
  std::vector<std::optional<std::vector<double>>> numeric;
  std::vector<std::vector<std::string>> attributes(rows);
  for (const auto& c : columns) {
    Field f;
    f.name = c.name;
    f.kind = c.numbers.empty() ? Field::Kind::string : Field::Kind::real;
    fields.push_back(f);
    // A text column gets an empty entry rather than being skipped, so that the numeric columns
    // stay in step with the fields by index.
    numeric.push_back(c.numbers.empty() ? std::nullopt : std::optional<std::vector<double>>(c.numbers));
    for (std::size_t r = 0; r < rows; ++r) {
      attributes[r].push_back(c.numbers.empty() ? c.texts[r] : toolkit::Num::short_(c.numbers[r]));
    }
  }
  // The features have no geometry, since styling is tested on attribute values alone.
  std::vector<data::Feature> features(rows);
  auto content = std::make_shared<data::VectorData>(GeometryKind::point, fields, features, attributes, numeric);
  return Layer::make("result", "/data/result.gpkg", std::nullopt, "GPKG", std::nullopt, content, data::Rect{});
}

FieldStyle rule(std::optional<std::string> fields, std::string palette) { return FieldStyle(std::move(fields), std::move(palette)); }

// Gives n values rising by 1: range(21, 100) runs from 100 to 120.
std::vector<double> range(int n, double from = 0) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(from + i);
  return v;
}

// Each row of the table gives a layer, the rules and the new fields, and the style that must come
// out without a note. The rows cover the choice of field, palette, renderer, domain and midpoint.
TEST(RunnerApplyStyle, FirstStylesOfNewOutputLayers) {
  testing::useCheckoutCatalogue();
  // The values 100 to 120 out of order: 100 and 120 change places, as do 103 and 111. Quantiles
  // taken without sorting would give wrong ends.
  const auto shuffled21 = [] {
    std::vector<double> v = range(21, 100);
    std::swap(v[0], v[20]);
    std::swap(v[3], v[11]);
    return v;
  }();
  // With 21 sorted values the last index is 20, so 0.05 falls on index 1, which is 101, and 0.95
  // on index 19, which is 119.
  FieldStyle quantiles = rule("*_q", "YlOrRd");
  quantiles.quantiles = std::vector<double>{0.05, 0.95};
  // A fixed minimum turns both quantiles off: the low end is 7 and the high end stays unset rather
  // than becoming 119.
  FieldStyle quantilesWithMin = quantiles;
  quantilesWithMin.min = 7;
  // The shares -0.5 and 1.5 are held to 0 and 1, which gives the smallest and largest values, 100
  // and 120.
  FieldStyle clamped = quantiles;
  clamped.quantiles = std::vector<double>{-0.5, 1.5};
  // A rule without a field pattern matches whichever new field comes up.
  FieldStyle categorical = rule(std::nullopt, "Set3");
  categorical.categorical = true;
  // A manifest's diverging palette for a family of fields: kept only for a
  // field whose values lie on both sides of 0 in a real share.
  FieldStyle shares = rule("q_*", "RdYlBu");
  shares.classes = 5;
  shares.reverse = true;
  FieldStyle centred = rule("q_*", "RdYlBu");
  centred.midpoint = 0.0;
  // Asking for classes without naming a method gives a graduated style with equal intervals,
  // checked after the table.
  FieldStyle classes = rule("class*", "Blues");
  classes.classes = 4;
  classes.reverse = true;

  struct Case {
    std::string what;
    std::vector<Column> columns;
    std::optional<std::vector<FieldStyle>> styles;
    std::vector<std::string> newFields;
    LayerStyle::Renderer renderer;
    std::optional<std::string> field;
    std::string palette;
    // The expected ends of the domain and its midpoint. An empty one must be left unset in the
    // style, not filled with a value from the data.
    std::optional<double> low, high, midpoint;
  };
  using R = LayerStyle::Renderer;
  const std::vector<Case> cases = {
      {"a varying field wins over a constant one",
       {{"a_q", {3, 3, 3}, {}}, {"b_q", {5, 6, 7}, {}}}, std::vector<FieldStyle>{rule("*_q", "Greens")},
       {"a_q", "b_q"}, R::ramp, "b_q", "Greens", std::nullopt, std::nullopt, std::nullopt},
      {"quantiles 0.05 and 0.95 of 21 values: sorted indices 1 and 19",
       {{"z_q", shuffled21, {}}}, std::vector<FieldStyle>{quantiles}, {"z_q"}, R::ramp, "z_q", "YlOrRd", 101.0,
       119.0, std::nullopt},
      {"quantiles ignored when min is given", {{"z_q", shuffled21, {}}}, std::vector<FieldStyle>{quantilesWithMin},
       {"z_q"}, R::ramp, "z_q", "YlOrRd", 7.0, std::nullopt, std::nullopt},
      {"quantiles outside 0..1 are clamped to the ends", {{"z_q", shuffled21, {}}}, std::vector<FieldStyle>{clamped},
       {"z_q"}, R::ramp, "z_q", "YlOrRd", 100.0, 120.0, std::nullopt},
      {"no style: numbers of both signs get RdBu about 0", {{"resid", {-2, 0.5, 3}, {}}}, std::nullopt, {"resid"},
       R::ramp, "resid", "RdBu", std::nullopt, std::nullopt, 0.0},
      {"no style: positive numbers get YlGnBu", {{"pred", {2, 0.5, 3}, {}}}, std::nullopt, {"pred"}, R::ramp, "pred",
       "YlGnBu", std::nullopt, std::nullopt, std::nullopt},
      {"a categorical style", {{"zone", {}, {"a", "b", "a"}}}, std::vector<FieldStyle>{categorical}, {"zone"},
       R::categories, "zone", "Set3", std::nullopt, std::nullopt, std::nullopt},
      {"no style: texts are categories", {{"zone", {}, {"a", "b", "c"}}}, std::nullopt, {"zone"}, R::categories,
       "zone", "Set2", std::nullopt, std::nullopt, std::nullopt},
      {"a style with classes", {{"class1", {1, 2, 3}, {}}}, std::vector<FieldStyle>{classes}, {"class1"},
       R::graduated, "class1", "Blues", std::nullopt, std::nullopt, std::nullopt},
      {"a diverging style on a share from 0 to 1 gets the sequential default",
       {{"q_elev", {0.1, 0.4, 0.9, 0.2}, {}}}, std::vector<FieldStyle>{shares}, {"q_elev"}, R::graduated, "q_elev",
       "YlGnBu", std::nullopt, std::nullopt, std::nullopt},
      {"a diverging ramp with 0.8 % below zero is sequential, with no midpoint",
       {{"q_x", [] {
          // Of the values 1 to 1000 the first eight are replaced by -0.72 up to -0.37, so 8 of
          // 1000 lie below zero. That is too small a share to keep the diverging palette and its
          // midpoint.
          std::vector<double> v = range(1000, 1);
          for (int i = 0; i < 8; ++i) v[static_cast<std::size_t>(i)] = -0.72 + 0.05 * i;
          return v;
        }(), {}}},
       std::vector<FieldStyle>{centred}, {"q_x"}, R::ramp, "q_x", "YlGnBu", std::nullopt, std::nullopt, std::nullopt},
      {"a diverging ramp over both signs keeps its palette and midpoint", {{"q_y", {-3, -1, 2, 4}, {}}},
       std::vector<FieldStyle>{centred}, {"q_y"}, R::ramp, "q_y", "RdYlBu", std::nullopt, std::nullopt, 0.0},
      {"new fields the layer lacks stay single", {{"old", {1, 2, 3}, {}}}, std::nullopt, {"missing"}, R::single,
       std::nullopt, "YlGnBu", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto layer = layerOf(c.columns);
    // The revision must rise in each of these cases, even where no new field is found and the
    // layer stays single, so it is read before styling.
    const std::int64_t before = layer->revision();
    const auto notes = Runner::applyStyle(c.styles, c.newFields, *layer);
    // The streamed text is evaluated only when the expectation fails, which means there is a first
    // note to read.
    EXPECT_TRUE(notes.empty()) << c.what << ": " << notes.front().en();
    const LayerStyle& s = layer->style();
    EXPECT_EQ(s.renderer, c.renderer) << c.what;
    EXPECT_EQ(s.field, c.field) << c.what;
    EXPECT_EQ(s.palette, c.palette) << c.what;
    EXPECT_EQ(s.domainMin, c.low) << c.what;
    EXPECT_EQ(s.domainMax, c.high) << c.what;
    EXPECT_EQ(s.midpoint, c.midpoint) << c.what;
    EXPECT_GT(layer->revision(), before) << c.what;
  }
  // When the diverging palette gives way to the sequential default, its reversal has to go too, or
  // the default would be drawn backwards. A rule whose palette is kept also keeps its reversal.
  auto shared = layerOf({{"q_elev", {0.1, 0.4, 0.9, 0.2}, {}}});
  Runner::applyStyle(std::vector<FieldStyle>{shares}, {"q_elev"}, *shared);
  EXPECT_FALSE(shared->style().reverse) << "the reversal was the diverging palette's";
  auto reversed = layerOf({{"class1", {1, 2, 3}, {}}});
  Runner::applyStyle(std::vector<FieldStyle>{classes}, {"class1"}, *reversed);
  EXPECT_TRUE(reversed->style().reverse);
  EXPECT_EQ(reversed->style().method, LayerStyle::Method::equal);
  EXPECT_EQ(reversed->style().classes, 4);
}

// A local layer of two models, one without a single value: the model with
// values is drawn, and the note names the one without; a drawn field of one
// value is said to be one value. Fields all missing keep the style's own note.
TEST(RunnerApplyStyle, FieldsWithoutValuesOrOfOneValueAreSaid) {
  testing::useCheckoutCatalogue();
  // NaN marks a row without a value in a numeric column.
  const double na = std::nan("");
  using R = LayerStyle::Renderer;
  struct Case {
    std::string what;
    std::vector<Column> columns;
    std::string field;
    R renderer;
    // The keys in the order the notes must come: a field without values is named before the drawn
    // field is said to hold one value.
    std::vector<std::string> notes;  // each note's key
  };
  const std::string missing = "kestrowbridge.runner.every_value_of_is_missing.5b1e07";
  const std::string one = "kestrowbridge.runner.every_value_of_is_one.0e6c2d";
  // Missing rows do not count as a second value: 0.3, missing, 0.3 is still one value. Where two
  // fields are equally poor, the first in the list is taken.
  const std::vector<Case> cases = {
      {"the first model missing, the second varying",
       {{"sie_local_a", {na, na, na}, {}}, {"sie_local_b", {0.2, na, 0.4}, {}}}, "sie_local_b", R::ramp, {missing}},
      {"the first model missing, the second of one value",
       {{"sie_local_a", {na, na, na}, {}}, {"sie_local_b", {0.3, na, 0.3}, {}}}, "sie_local_b", R::ramp,
       {missing, one}},
      {"both of one value: the first, said", {{"sie_local_a", {3, 3, 3}, {}}, {"sie_local_b", {5, 5, 5}, {}}},
       "sie_local_a", R::ramp, {one}},
      {"both missing: the style's own note", {{"sie_local_a", {na, na, na}, {}}, {"sie_local_b", {na, na, na}, {}}},
       "sie_local_a", R::single, {"datakit.symbology.is_drawn_in_a_single.0c041d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto layer = layerOf(c.columns);
    const auto notes = Runner::applyStyle(std::vector<FieldStyle>{rule("sie_local_*", "Spectral")},
                                          {"sie_local_a", "sie_local_b"}, *layer);
    // The field stays set even when the layer falls back to a single colour, as in the row where
    // both fields are missing.
    EXPECT_EQ(layer->style().field, std::optional<std::string>(c.field));
    EXPECT_EQ(layer->style().renderer, c.renderer);
    ASSERT_EQ(notes.size(), c.notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
      EXPECT_EQ(notes[i].id(), std::optional<std::string>(c.notes[i]));
      EXPECT_NE(notes[i].zh(), notes[i].en());
    }
    // Each row lists at least one note, so front can be read. In the rows that start with a
    // missing field, that field is sie_local_a, and its name must appear in the text.
    if (c.notes.front() == missing) {
      EXPECT_NE(notes.front().en().find("“sie_local_a”"), std::string::npos);
    }
  }
}

// Models' local layers of every mix: columns all missing, of one value (with
// or without missing rows) and varying. The field drawn holds a value
// whenever one of them does, and varies whenever one does; each column
// without a value is named once while another has one; a drawn field of one
// value is said; nothing else is.
KESTROW_PROPERTY(RunnerApplyStyleProperty, FieldsWithoutValuesOrOfOneValueAreSaidAndNeverDrawn, 150,
                 (std::uint8_t fields, std::uint8_t rows)) {
  testing::useCheckoutCatalogue();
  // One to four columns of two to seven rows. At least two rows are needed for a varying column,
  // as its first and last rows must differ. For example, fields 7 and rows 7 give four columns of
  // three rows.
  const std::size_t k = 1 + fields % 4, n = 2 + rows % 6;
  const double na = std::nan("");
  std::vector<Column> columns;
  std::vector<std::string> names;
  // The kinds are numbered from poorest to richest, so the largest number among the columns is the
  // kind that ought to be drawn.
  std::vector<int> kinds;  // 0 all missing, 1 one value, 2 varying
  for (std::size_t j = 0; j < k; ++j) {
    const int kind = *rc::gen::inRange(0, 3);
    std::vector<double> v(n, na);
    if (kind >= 1) {
      const double value = *rc::gen::map(rc::gen::inRange(0, 101), [](int x) { return x / 100.0; });
      // Rows drop out at random. The first is then set again, so that a column of kind 1 or 2
      // holds at least one value.
      for (std::size_t r = 0; r < n; ++r) v[r] = *rc::gen::inRange(0, 4) == 0 ? na : value;
      v[0] = value;
      // The last row is 0.5 above the first, which makes the column vary even if all the rows
      // between are missing.
      if (kind == 2) v[n - 1] = value + 0.5;
    }
    names.push_back("sie_local_m" + std::to_string(j));
    columns.push_back({names.back(), v, {}});
    kinds.push_back(kind);
  }
  auto layer = layerOf(columns);
  const auto notes = Runner::applyStyle(std::vector<FieldStyle>{rule("sie_local_*", "Spectral")}, names, *layer);
  RC_ASSERT(layer->style().field.has_value());
  // A field name that is not among the columns gives the index k, which the next check turns down
  // before kinds is read.
  const auto drawn = static_cast<std::size_t>(std::find(names.begin(), names.end(), *layer->style().field) - names.begin());
  RC_ASSERT(drawn < k);
  // The drawn column may be any of the best kind; which of several equals is taken is left to the
  // table tests.
  const int best = *std::max_element(kinds.begin(), kinds.end());
  RC_ASSERT(kinds[drawn] == best);
  std::size_t missing = 0, one = 0, plain = 0;
  for (const auto& note : notes) {
    const std::string id = note.id().value_or("");
    missing += id == "kestrowbridge.runner.every_value_of_is_missing.5b1e07";
    one += id == "kestrowbridge.runner.every_value_of_is_one.0e6c2d";
    plain += id == "datakit.symbology.is_drawn_in_a_single.0c041d";
  }
  // The three counts must add up to all the notes, so a note with another key fails the property.
  RC_ASSERT(missing + one + plain == notes.size());
  // Columns without values are named only if another column has some. Kinds 0, 2, 0 give two such
  // notes; kinds 0, 0 give none, and the layer's single-colour note comes instead.
  RC_ASSERT(missing == (best == 0 ? 0 : static_cast<std::size_t>(std::count(kinds.begin(), kinds.end(), 0))));
  // Kinds 0, 1, 1 give one note about a single value, because only the drawn field is said and not
  // the other like it.
  RC_ASSERT(one == (best == 1 ? 1u : 0u));
  RC_ASSERT(plain == (best == 0 ? 1u : 0u));
}

// A raster has no attribute fields for a rule to match. Styling has to leave it wholly alone,
// revision included, though a rule without a pattern is given.
TEST(RunnerApplyStyle, ARasterKeepsItsStyleAndRevision) {
  auto raster = std::make_shared<data::RasterData>();
  auto layer = Layer::make("r", "/data/r.tif", std::nullopt, "GTiff", std::nullopt, raster, data::Rect{});
  const LayerStyle style = layer->style();
  const auto revision = layer->revision();
  EXPECT_TRUE(Runner::applyStyle(std::vector<FieldStyle>{rule(std::nullopt, "RdBu")}, {"band1"}, *layer).empty());
  EXPECT_EQ(layer->style(), style);
  EXPECT_EQ(layer->revision(), revision);
}

// The palette is missing from the catalogue, so the layer falls back to one colour and says why. A
// ramp and a categorical rule must end the same way.
TEST(RunnerApplyStyle, AnUnknownPaletteIsDrawnPlainWithANote) {
  testing::useCheckoutCatalogue();
  struct Case {
    std::string what;
    FieldStyle style;
    std::string why;
  };
  FieldStyle categorical = rule(std::nullopt, "NoSuchPalette");
  categorical.categorical = true;
  const std::vector<Case> cases = {
      {"ramp", rule(std::nullopt, "NoSuchPalette"), "datakit.symbology.unknown_palette.de7b57"},
      {"categories", categorical, "datakit.symbology.unknown_palette.585689"},
  };
  for (const auto& c : cases) {
    auto layer = layerOf({{"z", {1, 2, 3}, {}}});
    const auto notes = Runner::applyStyle(std::vector<FieldStyle>{c.style}, {"z"}, *layer);
    ASSERT_EQ(notes.size(), 1u) << c.what;
    const auto* note = &notes.front();
    EXPECT_EQ(note->id(), std::optional<std::string>("datakit.symbology.is_drawn_in_a_single.0c041d"));
    EXPECT_NE(note->en().find("NoSuchPalette"), std::string::npos) << note->en();
    // The note names the layer as well as the palette; result is the name layerOf gives.
    EXPECT_NE(note->en().find("result"), std::string::npos) << note->en();
    EXPECT_NE(note->zh(), note->en());
    EXPECT_EQ(layer->style().renderer, LayerStyle::Renderer::single) << c.what;
    // The field is kept although it is not drawn.
    EXPECT_EQ(layer->style().field, std::optional<std::string>("z")) << c.what;
  }
}

// Holds a workspace and a runner with no worker set, for questions about past runs and present
// layers. The runner refers to the members above it, so their order of declaration matters.
class RunnerLookups : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useCheckoutCatalogue();
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
  }
  // Stores a run that never took place: a folder and a record without parameters or outputs. The
  // second sets the order in time, so a larger number means a later run.
  fs::path addRun(const std::string& tool, int second, RunRecord::Status status) {
    const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000 + second));
    const fs::path folder = workspace.bundle().makeRunFolder(tool, date);
    workspace.writeRun(RunRecord(RunRecord::Tool(tool, "1"),
                                 RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, tool, std::nullopt), date,
                                 1, status, {}, {}, {}),
                       folder);
    return folder;
  }

  TempFolder home_;
  std::mutex lock;
  data::MapDocument document;
  Workspace workspace{document};
  Runner runner{workspace, document, lock};
};

// Only successful runs count as the last run. The one at second 4 was cancelled, so the answer for
// opgd is the run at second 3, and sesu, which only failed, has none.
TEST_F(RunnerLookups, PastRunsByToolAndByOutputPath) {
  const fs::path old = addRun("opgd", 1, RunRecord::Status::ok);
  addRun("sesu", 2, RunRecord::Status::failed);
  const fs::path newest = addRun("opgd", 3, RunRecord::Status::ok);
  addRun("opgd", 4, RunRecord::Status::cancelled);
  EXPECT_EQ(runner.lastRun("opgd")->folder, newest);
  EXPECT_FALSE(runner.lastRun("sesu"));
  // Tools without a successful run are left out of the result rather than given a zero: sesu has a
  // failed run and gd has no run.
  EXPECT_EQ(runner.recency({"opgd", "sesu", "gd"}), (std::map<std::string, std::int64_t>{{"opgd", 1}}));

  const std::string r1 = old.filename().string();
  struct Case {
    std::string path;
    std::optional<fs::path> owner;
  };
  // A path belongs to a run when it holds runs, the folder name of a known run and outputs in that
  // order, next to each other. What comes before runs does not matter, empty pieces between
  // doubled separators are passed over, and backslashes separate as slashes do.
  const std::vector<Case> cases = {
      {"runs/" + r1 + "/outputs/strata.gpkg", old},
      {"C:\\p.kestrow\\runs\\" + r1 + "\\outputs\\strata.gpkg", old},
      {"//runs//" + r1 + "/outputs/x.csv", old},
      {r1 + "/outputs", std::nullopt},
      {"runs/" + r1 + "/charts/x.json", std::nullopt},
      {"runs/nosuchrun/outputs/x.csv", std::nullopt},
      {"strata.gpkg", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = runner.runOwning(c.path);
    // An empty answer is compared as well, so a path that wrongly finds an owner fails like one
    // that misses it.
    EXPECT_EQ(found ? std::optional<fs::path>(found->folder) : std::nullopt, c.owner) << c.path;
  }
}

TEST_F(RunnerLookups, LayerInfosTakeOnlyAProjectedComputationSystem) {
  std::vector<data::Feature> features(4);
  // Longitude and latitude in degrees. At 52 degrees north a step of 0.01 is about 1.1 km in
  // latitude and 0.7 km in longitude.
  const double lonlat[4][2] = {{5.0, 52.0}, {5.01, 52.0}, {5.0, 52.01}, {5.02, 52.02}};
  for (int i = 0; i < 4; ++i) {
    features[i].parts = {{data::Point{lonlat[i][0], lonlat[i][1]}}};
    features[i].bbox = data::Rect{lonlat[i][0], lonlat[i][1], 0, 0};
  }
  auto content = std::make_shared<data::VectorData>(GeometryKind::point, std::vector<Field>{}, features,
                                                    std::vector<std::vector<std::string>>(4),
                                                    std::vector<std::optional<std::vector<double>>>{});
  auto layer = Layer::make("pts", "/data/pts.gpkg", std::nullopt, "GPKG", data::CRS::fromUserInput("EPSG:4326"),
                           content, data::Rect{5, 52, 0.02, 0.02});
  document.add(layer, false);
  // The map itself is copied, so the later calls cannot change what they are compared with.
  const auto plain = *runner.layerInfos(std::nullopt);
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_TRUE(plain.count(layer->idText()));
  EXPECT_EQ(plain.at(layer->idText()).id, layer->idText());
  // A geographic system would give spacings in degrees, and the second text names no system. Both
  // must act as if none had been given.
  for (const char* ignored : {"EPSG:4326", "not a system"}) {
    EXPECT_EQ(runner.layerInfos(std::string(ignored))->at(layer->idText()).medianSpacing,
              plain.at(layer->idText()).medianSpacing)
        << ignored;
  }
  const auto projected = runner.layerInfos(std::string("EPSG:28992"))->at(layer->idText());
  // Points about a kilometre apart: a spacing in metres only in the projected system.
  ASSERT_TRUE(projected.medianSpacing);
  EXPECT_GT(*projected.medianSpacing, 100.0);
  EXPECT_LT(*projected.medianSpacing, 5000.0);
  // The spacing may be absent without a projected system; if there is one it is in degrees, far
  // below 1 here.
  if (const auto& degrees = plain.at(layer->idText()).medianSpacing) {
    EXPECT_LT(*degrees, 1.0);
  }
}

// Panels ask for the descriptions on every reply and key their pop-ups on the
// map they get: it is the same map only while nothing it is made of changed.
TEST_F(RunnerLookups, LayerInfosComeAgainUntilTheirLayersChange) {
  // Makes three points 1000 m apart on a line. The texts of each row repeat the row number in
  // every field, which matches the numbers 0, 1, 2 passed for the added field.
  const auto points = [](std::vector<Field> fields, std::vector<std::optional<std::vector<double>>> numeric) {
    std::vector<data::Feature> features(3);
    for (int i = 0; i < 3; ++i) {
      features[i].parts = {{data::Point{1000.0 * i, 0.0}}};
      features[i].bbox = data::Rect{1000.0 * i, 0, 0, 0};
    }
    std::vector<std::vector<std::string>> rows(3, std::vector<std::string>(fields.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < fields.size(); ++c) rows[r][c] = std::to_string(r);
    }
    return std::make_shared<data::VectorData>(GeometryKind::point, std::move(fields), std::move(features),
                                              std::move(rows), std::move(numeric));
  };
  const auto make = [&](const std::string& name) {
    auto layer = Layer::make(name, "/data/" + name + ".gpkg", std::nullopt, "GPKG",
                             data::CRS::fromUserInput("EPSG:28992"), points({}, {}), data::Rect{0, 0, 2000, 0});
    document.add(layer, false);
    return layer;
  };
  const auto a = make("a");
  const auto b = make("b");
  // Comparing the shared pointers compares addresses. The test holds on to each map it got, so a
  // new one cannot be put at an old address and pass for the same.
  const auto first = runner.layerInfos(std::nullopt);
  EXPECT_EQ(runner.layerInfos(std::nullopt), first) << "nothing changed";
  ASSERT_EQ(first->size(), 2u);

  a->setName("renamed");
  const auto renamed = runner.layerInfos(std::nullopt);
  EXPECT_NE(renamed, first);
  EXPECT_EQ(renamed->at(a->idText()).name, "renamed");

  // A calculated field arrives as new content with one field more.
  a->replaceContent(points({Field{"added", Field::Kind::real}}, {std::vector<double>{0, 1, 2}}),
                    data::Rect{0, 0, 2000, 0}, std::nullopt);
  const auto calculated = runner.layerInfos(std::nullopt);
  EXPECT_NE(calculated, renamed);
  ASSERT_EQ(calculated->at(a->idText()).fields.size(), 1u);
  EXPECT_EQ(calculated->at(a->idText()).fields[0].name, "added");
  // Only one layer got new content, so the description of the other must have the same value in
  // the new map.
  EXPECT_EQ(calculated->at(b->idText()), first->at(b->idText()));

  const auto projected = runner.layerInfos(std::string("EPSG:3857"));
  EXPECT_NE(projected, calculated) << "another computation system";
  EXPECT_EQ(runner.layerInfos(std::string("EPSG:3857")), projected);

  // The pop-ups list equal names in map order, so a move is a change too.
  document.move(0, 1);
  // The descriptions are keyed by id and so hold no order: after the move the contents are equal,
  // and only the new address tells a holder that the order changed.
  const auto moved = runner.layerInfos(std::string("EPSG:3857"));
  EXPECT_NE(moved, projected);
  EXPECT_EQ(*moved, *projected);

  document.remove(*b);
  const auto removed = runner.layerInfos(std::string("EPSG:3857"));
  EXPECT_EQ(removed->size(), 1u);
  EXPECT_FALSE(removed->contains(b->idText()));
  // Removing one layer must not disturb the description of the one that stays.
  EXPECT_EQ(removed->at(a->idText()), projected->at(a->idText()));
}

// The kept descriptions against fresh ones at every moment of a map's life:
// each change of a field a description is made of (name, content, assigned
// system, the caches of converted centres and of the suggestion, the list's
// order and members), in any order and with the map asked between any two or
// not at all, is seen by the next call in every computation system.
KESTROW_PROPERTY(RunnerLayerInfosProperty, KeptDescriptionsEqualFreshOnesAfterEveryChange, 60,
                 (std::uint8_t steps)) {
  testing::useCheckoutCatalogue();
  TempFolder home;
  ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  // The document, workspace and runner are new for each generated case, so no kept description
  // passes from one case to the next.
  std::mutex lock;
  data::MapDocument document;
  Workspace workspace{document};
  Runner runner{workspace, document, lock};
  // No system, two projected ones and EPSG:4326, which is geographic. They serve both as systems
  // of layers and as systems asked for.
  static const std::vector<std::optional<std::string>> systems = {std::nullopt, "EPSG:28992", "EPSG:4326",
                                                                  "EPSG:3857"};
  // Parsed once and shared by all the generated cases. The entry without a system has no place
  // here; crsOf answers it.
  static const std::map<std::string, std::optional<data::CRS>> parsed = [] {
    std::map<std::string, std::optional<data::CRS>> out;
    for (const auto& s : systems) {
      if (s) out.emplace(*s, data::CRS::fromUserInput(*s));
    }
    return out;
  }();
  const auto crsOf = [](const std::optional<std::string>& s) { return s ? parsed.at(*s) : std::nullopt; };
  // Content that follows from the seed alone: an even seed gives coordinates in degrees, an odd
  // one in metres, and there are three to five points. Seed 4 gives four points at x 5.70, 5.75,
  // 5.80 and 5.85; seed 3 gives three points 3600 m apart in x.
  const auto content = [](int seed, std::size_t fields) {
    const bool degrees = seed % 2 == 0;
    std::vector<data::Feature> features(3 + static_cast<std::size_t>(seed % 3));
    std::vector<Field> names;
    std::vector<std::optional<std::vector<double>>> numeric(fields);
    for (std::size_t f = 0; f < fields; ++f) {
      Field field;
      field.name = "f" + std::to_string(f);
      field.kind = Field::Kind::real;
      names.push_back(field);
      numeric[f].emplace();
    }
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < features.size(); ++i) {
      const double x = degrees ? 5.7 + 0.01 * static_cast<double>(i * (seed + 1)) : 180000 + 900.0 * i * (seed + 1);
      const double y = degrees ? 50.9 + 0.007 * static_cast<double>(i) : 330000 + 700.0 * i;
      features[i].parts = {{data::Point{x, y}}};
      features[i].bbox = data::Rect{x, y, 0, 0};
      rows.emplace_back();
      // Values alternate between 0 and 1 from row to row, and the next field starts on the other
      // value.
      for (std::size_t f = 0; f < fields; ++f) {
        (*numeric[f]).push_back(static_cast<double>((i + f) % 2));
        rows.back().push_back(std::to_string((i + f) % 2));
      }
    }
    return std::make_shared<data::VectorData>(GeometryKind::point, std::move(names), std::move(features),
                                              std::move(rows), std::move(numeric));
  };
  int made = 0;
  const auto add = [&] {
    // Seeds 0 to 5 cover both units with zero, one or two fields. The layer's system is drawn
    // apart from the seed, so it may not fit the coordinates.
    const int seed = *rc::gen::inRange(0, 6);
    const auto layer = Layer::make("layer " + std::to_string(made++), "/data/l.gpkg", std::nullopt, "GPKG",
                                   crsOf(*rc::gen::elementOf(systems)), content(seed, seed % 3), data::Rect{});
    document.add(layer, false);
  };
  // A description made afresh: a new layer of the same id and fields.
  const auto fresh = [&](const Layer& l, const std::optional<data::CRS>& compute) {
    // The copy takes over the id and the settable state that a description depends on, caches
    // included. If descriptions come to use another setting, it has to be copied here too, or
    // equal layers will seem to differ. Visibility is left out since it plays no part.
    auto copy = Layer::make(l.name(), l.source(), l.sublayer(), l.driver(), l.crs(), l.content(), l.extent);
    copy->restoreID(l.id());
    copy->setAssignedCRS(l.assignedCRS());
    copy->setSuggestion(l.suggestion());
    copy->setProjectedCentres(l.projectedCentres());
    return copy->layerInfo(compute);
  };
  const int count = *rc::gen::inRange(1, 4);
  for (int i = 0; i < count; ++i) add();
  std::optional<std::string> system = *rc::gen::elementOf(systems);
  for (int step = 0; step < 1 + steps % 24; ++step) {
    // A reference, so the checks at the end of the step see the list as the step left it.
    const auto& layers = document.layers();
    // Needs at least one layer; the switch below makes sure of that by adding one whenever the
    // list is empty.
    const auto pick = [&]() -> Layer& {
      return *layers[static_cast<std::size_t>(*rc::gen::inRange<std::size_t>(0, layers.size()))];
    };
    switch (layers.empty() ? 0 : *rc::gen::inRange(0, 10)) {
      case 0: add(); break;
      // The names come from a small set, so a layer may be given the name it has or one that
      // another layer bears.
      case 1: pick().setName(*rc::gen::element<std::string>("a", "b", "layer 0")); break;
      case 2: pick().setAssignedCRS(*rc::gen::elementOf(systems)); break;
      case 3: pick().setSuggestion(*rc::gen::element<std::optional<std::string>>(std::nullopt, "EPSG:3857", "x")); break;
      case 4: {
        Layer& l = pick();
        // An empty value clears the cache. The points put into it need not match the layer's
        // features in number or place, so a description that uses them shows whether the kept one
        // followed the change.
        std::optional<Layer::ProjectedCentres> centres;
        if (*rc::gen::arbitrary<bool>()) {
          const auto system = parsed.at(*rc::gen::element<std::string>("EPSG:28992", "EPSG:3857"));
          centres = Layer::ProjectedCentres{*system, {}};
          for (int p = 0; p < *rc::gen::inRange(0, 4); ++p) centres->points.push_back(data::Point{1000.0 * p, 7.0 * p});
        }
        l.setProjectedCentres(std::move(centres));
        break;
      }
      case 5: {
        const int seed = *rc::gen::inRange(0, 6);
        pick().replaceContent(content(seed, static_cast<std::size_t>(seed % 3)), data::Rect{}, std::nullopt);
        break;
      }
      case 6:
        // Both indices are drawn from the present list and may be equal, in which case the order
        // stays as it is.
        document.move(*rc::gen::inRange<std::int64_t>(0, static_cast<std::int64_t>(layers.size())),
                      *rc::gen::inRange<std::int64_t>(0, static_cast<std::int64_t>(layers.size())));
        break;
      case 7: document.remove(pick()); break;
      // Visibility is no part of a description, so the kept ones must stay right whether or not
      // this change is noticed.
      case 8: pick().setVisible(*rc::gen::arbitrary<bool>()); break;
      default: break;  // no change
    }
    // Skipping the question lets several changes pile up, and the next call then has to catch all
    // of them at once.
    if (*rc::gen::inRange(0, 3) == 0) continue;  // not asked at this moment
    if (*rc::gen::inRange(0, 3) == 0) system = *rc::gen::elementOf(systems);
    std::optional<data::CRS> compute = crsOf(system);
    // The runner passes over a geographic system, so the fresh description must be made without
    // one as well, or the two would be worked out in different systems.
    if (compute && compute->isGeographic) compute.reset();
    const auto kept = runner.layerInfos(system);
    // With equal sizes and each layer found by its id, the map can hold no entry for a layer that
    // was removed.
    RC_ASSERT(kept->size() == layers.size());
    for (const auto& layer : layers) {
      const auto at = kept->find(layer->idText());
      RC_ASSERT(at != kept->end());
      RC_ASSERT(at->second == fresh(*layer, compute));
    }
    // Asked once more after the fresh layers took their numbers, so that the
    // next call finds only the next step's change, or none.
    RC_ASSERT(*runner.layerInfos(system) == *kept);
  }
}

// Labels come from the tool's manifest where it is known and fall back to the bare id where it is
// not. Titles depend on the current language, so the output labels are tried in both.
TEST(RunLabels, ToolAndOutputLabels) {
  testing::useCheckoutCatalogue();
  testing::useCheckoutTools();
  toolkit::Language::setCurrent(toolkit::Language::en());
  const auto opgd = run::ToolCatalog::tool("opgd");
  ASSERT_TRUE(opgd);
  EXPECT_EQ(RunLabels::tool("opgd"), opgd->name);
  // Empty pieces between dots are passed over, so the first real piece, opgd, decides the name.
  EXPECT_EQ(RunLabels::tool(".opgd.x"), opgd->name);
  EXPECT_EQ(RunLabels::tool("nosuch.tool"), "nosuch.tool");

  RunRecord record(RunRecord::Tool("opgd", "1"),
                   RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "opgd", std::nullopt),
                   project::Timestamp::Seconds(std::chrono::seconds(1700000000)), 1, RunRecord::Status::ok,
                   *JSONValue::parse(R"({"cont":["dist",3.5,true]})").object(), {}, {});
  // A repeated output's title is joined to its value as each language joins
  // a label to its value.
  for (const auto& [language, colon] : {std::pair{toolkit::Language::en(), std::string(": ")},
                                        std::pair{toolkit::Language::zh(), std::string("\uFF1A")}}) {
    // The language is set before the titles are read, so that the expected texts and the labels
    // are in the same one.
    toolkit::Language::setCurrent(language);
    const std::string qplot = opgd->output("qplot")->first.title.text();
    const std::string best = opgd->output("best")->first.title.text();
    // The number after qplot counts from 1 into the values of cont: 1 is dist and 2 is 3.5. The
    // third value, true, is neither text nor number, so its position 3 stands in. A fourth does
    // not exist, so the number follows the title after a space. With a leading zero, 01 is not
    // taken as a number and the id stays whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"best", best},
        {"qplot", qplot},
        {"qplot_1", qplot + colon + "dist"},
        {"qplot_2", qplot + colon + "3.5"},
        {"qplot_3", qplot + colon + "3"},
        {"qplot_4", qplot + " 4"},
        {"qplot_01", "qplot_01"},
        {"nosuch", "nosuch"},
    };
    for (const auto& [id, label] : cases) EXPECT_EQ(RunLabels::output(id, record), label) << id;
  }
  toolkit::Language::setCurrent(toolkit::Language::en());
  // For a tool no manifest knows there are no titles to look up, so the output keeps its id.
  record.tool.id = "gone";
  EXPECT_EQ(RunLabels::output("best", record), "best");
}

}  // namespace
}  // namespace kestrow::app

namespace kestrow::app {
namespace {

// A tools folder of its own: the catalogue is read once per process, so this
// case needs a process of its own, as CTest gives every case.
TEST(RunLabelsOwnTools, PagedOutputsNumberTheirPagesOnlyWhenASecondPageExists) {
  // The folder holds a single tool whose output is both repeated and paged. The variable naming
  // the folder has to be set before the first look-up below, because a later change would not be
  // seen.
  testing::useCheckoutCatalogue();
  toolkit::Language::setCurrent(toolkit::Language::en());
  TempFolder tools;
  fs::create_directories(tools.path() / "pager");
  project::testing::writeBytes(
      tools.path() / "pager/tool.json",
      R"({"schema":"kestrow.tool/1","id":"pager","name":"Pager","title":{"en":"P"},"version":"1",)"
      R"("engine":{"kind":"morvexcore","entry":"__sleep"},"params":[],)"
      R"("outputs":[{"id":"map","type":"table","title":{"en":"Map"},"repeat":true,"pages":true}]})");
  ::setenv("MORVEX_TOOLS", tools.path().c_str(), 1);
  ASSERT_TRUE(run::ToolCatalog::tool("pager"));

  RunRecord record(RunRecord::Tool("pager", "1"),
                   RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "__sleep", std::nullopt),
                   project::Timestamp::Seconds(std::chrono::seconds(1700000000)), 1, RunRecord::Status::ok, {}, {},
                   {});
  // The record has no outputs yet and so no second page; even the id map_3 gets the bare title.
  EXPECT_EQ(RunLabels::output("map_3", record), "Map");
  // The recorded map_2 shows that the output has more than one page, and from then on the page
  // number is added in brackets. The id without a number keeps the plain title.
  record.outputs.push_back(project::OutputRecord("map_2", toolkit::OutputType::table, std::nullopt, std::nullopt));
  EXPECT_EQ(RunLabels::output("map_3", record), "Map (3)");
  EXPECT_EQ(RunLabels::output("map", record), "Map");
  // A step's id is labelled with the name of the tool before the dot.
  EXPECT_EQ(RunLabels::tool("pager.step"), "Pager");
}

}  // namespace
}  // namespace kestrow::app
