// The text of a map chart's coordinate system and its stamping into stored
// chart JSON, read back by the chart model.

#include "data/map_display.h"

#include <gtest/gtest.h>

#include "charts/chart_spec.h"

namespace kestrow::data {
namespace {

const char* kQuotedWKT =
    R"(PROJCS["unknown",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],)"
    R"(PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",13.5],PARAMETER["scale_factor",0.9996],)"
    R"(PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1]])";

// The WKT is a decoy that text() must pass over: a result of "EPSG:4326" can only have come from
// the code.
CRS coded(std::int64_t code) {
  CRS c;
  c.wkt = "GEOGCS[\"ignored\"]";
  c.epsg = code;
  return c;
}

// The extra text goes straight after the series array, so it must be empty or start with a comma,
// as in ,"map":{}.
std::string chart(const std::string& extra) {
  return R"({"schema":"kestrow.chart/1","kind":"map","size":{"width":90,"height":70},"data":{"columns":[]},)"
         R"("series":[])" + extra + "}";
}

TEST(MapDisplayTest, TextIsTheEPSGCodeElseTheWholeWKT) {
  EXPECT_EQ(MapDisplay::text(coded(4326)), "EPSG:4326");
  const auto parsed = CRS::fromUserInput("EPSG:28992");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(MapDisplay::text(*parsed), "EPSG:28992");

  // Without an EPSG code, text() has to fall back to the WKT, unshortened and unchanged.
  const auto custom = CRS::fromUserInput(kQuotedWKT);
  ASSERT_TRUE(custom);
  ASSERT_FALSE(custom->epsg);
  EXPECT_EQ(MapDisplay::text(*custom), custom->wkt);
  // The text reads back as the same system.
  const auto back = CRS::fromUserInput(MapDisplay::text(*custom));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isSame(*custom));
}

// The expected strings are compared byte for byte, so they also fix the spacing and member order.
// The system goes right after the opening brace, with a comma when anything follows it and none
// before a closing brace. Maps inside panels of panels are stamped too, and text with no map
// object comes back as it was.
TEST(MapDisplayTest, StampPutsTheSystemFirstInEveryMapObject) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const CRS utm = coded(32650);
  const Case cases[] = {
      {"no map", R"({"kind":"scatter"})", R"({"kind":"scatter"})"},
      {"members", R"({"map":{"bare":true}})", R"({"map":{"crs":"EPSG:32650","bare":true}})"},
      {"empty object", R"({"map":{}})", R"({"map":{"crs":"EPSG:32650"}})"},
      {"white space untouched", R"({"map": {"bare":true}})", R"({"map": {"bare":true}})"},
      {"old crs kept after", R"({"map":{"crs":"EPSG:4326"}})", R"({"map":{"crs":"EPSG:32650","crs":"EPSG:4326"}})"},
      {"nested panels", R"({"map":{},"panels":[{"map":{"bare":true}},{"panels":[{"map":{}}]}]})",
       R"({"map":{"crs":"EPSG:32650"},"panels":[{"map":{"crs":"EPSG:32650","bare":true}},)"
       R"({"panels":[{"map":{"crs":"EPSG:32650"}}]}]})"},
      {"cut short", R"("map":{)", R"("map":{"crs":"EPSG:32650",)"},
      {"empty text", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MapDisplay::stamp(c.in, utm), c.out) << c.name;
}

TEST(MapDisplayTest, StampWritesAWKTWithQuotesAsOneEscapedString) {
  CRS custom;
  custom.wkt = "PROJCS[\"a\\b\",\n\tUNIT[\"metre\",1]]\x01";
  EXPECT_EQ(MapDisplay::stamp(R"({"map":{}})", custom),
            R"({"map":{"crs":"PROJCS[\"a\\b\",\n\tUNIT[\"metre\",1]]\u0001"}})");
}

TEST(MapDisplayTest, StampedChartsStillDecodeWithTheirSystem) {
  const auto custom = CRS::fromUserInput(kQuotedWKT);
  ASSERT_TRUE(custom);
  // The panel's map has a member and the figure's own map is empty, so one stamp meets both forms,
  // at two depths.
  const std::string panel = chart(R"(,"map":{"bare":true})");
  const std::string figure = chart(R"(,"map":{},"panels":[)" + panel + "]");
  // Without this check the test could pass on a chart that already had its system.
  ASSERT_TRUE(charts::ChartSpec::decode(figure).lacksMapCRS());

  const auto spec = charts::ChartSpec::decode(MapDisplay::stamp(figure, *custom));
  EXPECT_FALSE(spec.lacksMapCRS());
  ASSERT_TRUE(spec.map && spec.map->crs);
  EXPECT_EQ(*spec.map->crs, custom->wkt);
  ASSERT_TRUE(spec.panels);
  ASSERT_EQ(spec.panels->size(), 1u);
  const auto& inner = spec.panels->front();
  ASSERT_TRUE(inner.map && inner.map->crs);
  EXPECT_EQ(*inner.map->crs, custom->wkt);
  // The member that was there before the stamp must survive behind the new one.
  EXPECT_EQ(inner.map->bare, true);
}

}  // namespace
}  // namespace kestrow::data
