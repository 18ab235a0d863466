// Class breaks are computed once per values, method and class count: the
// symbology asks its stop test only when it computes, whichever path asks.
#include "data/class_breaks.h"

#include <gtest/gtest.h>

#include <random>

#include "data/csv_import.h"
#include "data/map_document.h"
#include "data/symbology.h"
#include "data/testing_data.h"
#include "toolkit/cancellation.h"

namespace kestrow::data {
namespace {

using Method = charts::Classify::Method;

// Breaks are remembered for the process: each case starts with none.
class ClassBreaksTest : public ::testing::Test {
 protected:
  void SetUp() override { ClassBreaks::resetForTesting(); }
};

// n values drawn uniformly from [0, 1000).
std::vector<double> values(std::size_t n, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> u(0, 1000);
  std::vector<double> out(n);
  for (double& v : out) v = u(random);
  return out;
}

TEST_F(ClassBreaksTest, OncePerValuesMethodAndClasses) {
  std::vector<double> v = values(3000, 20261228);
  std::int64_t asked = 0;
  const auto counting = [&] {
    ++asked;
    return false;
  };
  const auto first = ClassBreaks::of(v, 5, Method::natural, counting);
  EXPECT_GT(asked, 0);
  EXPECT_EQ(first, charts::Classify::breaks(v, 5, Method::natural));
  struct Case {
    const char* name;
    std::int64_t classes;
    Method method;
    bool again;
  };
  const Case cases[] = {{"the same key", 5, Method::natural, false},
                        {"other classes", 6, Method::natural, true},
                        {"those classes again", 6, Method::natural, false},
                        {"the first key again", 5, Method::natural, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked = 0;
    EXPECT_EQ(ClassBreaks::of(v, c.classes, c.method, counting), charts::Classify::breaks(v, c.classes, c.method));
    EXPECT_EQ(asked > 0, c.again);
  }
  // One value changed is other values.
  v[1234] += 0.5;
  asked = 0;
  EXPECT_EQ(ClassBreaks::of(v, 5, Method::natural, counting), charts::Classify::breaks(v, 5, Method::natural));
  EXPECT_GT(asked, 0);

  // A stop is not remembered: the next ask computes, and a failure is the same failure again.
  const std::vector<double> w = values(2000, 4);
  EXPECT_THROW(ClassBreaks::of(w, 4, Method::natural, [] { return true; }), toolkit::CancellationError);
  asked = 0;
  EXPECT_EQ(ClassBreaks::of(w, 4, Method::natural, counting), charts::Classify::breaks(w, 4, Method::natural));
  EXPECT_GT(asked, 0);
  for (int i = 0; i < 2; ++i) EXPECT_THROW(ClassBreaks::of(w, 0, Method::natural), charts::Classify::Failure);
}

// Breaks a project kept are taken back only for the values, classes and
// method they were computed from; a record this version cannot use is none.
TEST_F(ClassBreaksTest, KeptBreaksComeBackOnlyForTheirOwnValues) {
  const std::vector<double> v = values(2500, 131);
  EXPECT_FALSE(ClassBreaks::kept(v, 5, Method::natural));
  const std::vector<double> breaks = ClassBreaks::of(v, 5, Method::natural);
  const auto kept = ClassBreaks::kept(v, 5, Method::natural);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->breaks, breaks);
  EXPECT_EQ(kept->count, 2500);
  EXPECT_FALSE(ClassBreaks::kept(v, 6, Method::natural));
  EXPECT_FALSE(ClassBreaks::kept(v, 5, Method::quantile));
  const auto read = ClassBreaks::Kept::fromJSON(toolkit::Json::parse(kept->toJSON().dump()));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, *kept);

  // Breaks stored by another process for 0, 1, ..., 9, named by the digest of
  // their bytes: hashlib.sha256(struct.pack('<10d', *range(10))).hexdigest().
  const std::vector<double> u{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const ClassBreaks::Kept forU{"c29605eb4e50fbb653a19f1a28c4f0955721419f989f1ffd8cb2ed6f4914bbea", 10, 2,
                               Method::natural, {0, 4, 9}};
  EXPECT_FALSE(ClassBreaks::keep(v, forU));
  EXPECT_FALSE(ClassBreaks::keep(std::vector<double>(u.begin(), u.end() - 1), forU));
  std::vector<double> changed = u;
  changed[9] = 9.5;
  EXPECT_FALSE(ClassBreaks::keep(changed, forU));
  ASSERT_TRUE(ClassBreaks::keep(u, forU));
  std::int64_t asked = 0;
  const auto counting = [&] {
    ++asked;
    return false;
  };
  EXPECT_EQ(ClassBreaks::of(u, 2, Method::natural, counting), forU.breaks);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(ClassBreaks::kept(u, 2, Method::natural), forU);

  // Records a reader must refuse.
  const toolkit::Json good = kept->toJSON();
  const auto with = [&](const char* key, const toolkit::Json& value) {
    toolkit::Json j = good;
    if (value.is_discarded()) {
      j.erase(key);
    } else {
      j[key] = value;
    }
    return j;
  };
  const toolkit::Json discarded = toolkit::Json(toolkit::Json::value_t::discarded);
  for (const toolkit::Json& bad : std::vector<toolkit::Json>{
           toolkit::Json::array(), with("values", discarded), with("values", 5), with("count", -1),
           with("count", 2.5), with("classes", 0), with("classes", 1e12), with("method", "jenks"),
           with("method", discarded), with("breaks", "0,1"), with("breaks", toolkit::Json::array({1, 0})),
           with("breaks", toolkit::Json::array({0, "1"})), with("breaks", toolkit::Json::array({0, 1, 2, 3, 4, 5, 6}))}) {
    EXPECT_FALSE(ClassBreaks::Kept::fromJSON(bad)) << bad.dump();
  }
  EXPECT_TRUE(ClassBreaks::Kept::fromJSON(with("count", 2500.0)));
}

// Switching the display system reads the layer again but keeps its values:
// its breaks are not computed again; and where they must be, a stop leaves
// the whole map as it was.
TEST_F(ClassBreaksTest, TheDisplaySwitchAsksOnlyWhenItComputes) {
  testing::TempDir dir;
  const auto v = values(1500, 77);
  std::string csv = "x,y,v\n";
  for (std::size_t i = 0; i < v.size(); ++i) {
    csv += std::to_string(178000 + 10 * (i % 50)) + "," + std::to_string(329000 + 10 * (i / 50)) + "," +
           std::to_string(v[i]) + "\n";
  }
  testing::writeFile(dir / "v.csv", csv);
  MapDocument document;
  auto layer = CSVImport::load(dir / "v.csv", "x", "y", CRS::fromUserInput("EPSG:28992"), std::nullopt);
  layer->csv = toolkit::CSVPoints{"x", "y", "EPSG:28992"};
  document.add(layer, false);
  std::int64_t asked = 0;
  bool stop = false;
  const MapDocument::BreaksProgress progress = [&](const Layer&, const LayerStyle&) -> Symbology::Cancelled {
    return [&] {
      ++asked;
      return stop;
    };
  };
  // The style set without its rendering: the switch must compute, and is stopped.
  layer->updateStyle([](LayerStyle& s) {
    s.renderer = LayerStyle::Renderer::graduated;
    s.field = "v";
    s.method = LayerStyle::Method::natural;
    s.classes = 7;
  });
  const auto extent = layer->extent;
  stop = true;
  EXPECT_THROW(document.setDisplayCRSNow(*CRS::fromUserInput("EPSG:4326"), progress), toolkit::CancellationError);
  EXPECT_GT(asked, 0);
  EXPECT_EQ(layer->extent.x, extent.x);
  EXPECT_EQ(document.displayCRS()->epsg, 28992);
  EXPECT_FALSE(layer->rendering().breaks);

  // Left to run, it computes once; switching back asks nothing and keeps the breaks.
  stop = false;
  asked = 0;
  document.setDisplayCRSNow(*CRS::fromUserInput("EPSG:4326"), progress);
  EXPECT_GT(asked, 0);
  EXPECT_EQ(document.displayCRS()->epsg, 4326);
  ASSERT_TRUE(layer->rendering().breaks);
  const auto breaks = *layer->rendering().breaks;
  asked = 0;
  document.setDisplayCRSNow(*CRS::fromUserInput("EPSG:28992"), progress);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(*layer->rendering().breaks, breaks);
}

}  // namespace
}  // namespace kestrow::data
