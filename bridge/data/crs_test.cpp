// Coordinate systems from spatial references and user text, the centred
// Albers advice, and conversions checked against PROJ's cs2cs.

#include "data/crs.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <cpl_vsi.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "data/crs_advice.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/raster_view.h"
#include "data/reprojector.h"
#include "data/testing_data.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
using toolkit::Language;
namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string rendered(const char* key, const Language& lang) { return toolkit::L(key).render(lang); }

const char* kUnknownTM =
    R"(PROJCS["unknown",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],)"
    R"(PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",13.5],PARAMETER["scale_factor",0.9996],)"
    R"(PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1]])";
const char* kNamelessGeographic =
    R"(GEOGCS["",DATUM["unnamed",SPHEROID["Sphere",6371000,0]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";

const char* kUTM31WithoutRootAuthority =
    R"(PROJCS["unnamed",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,)"
    R"(AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],)"
    R"(UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","4326"]],)"
    R"(PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",3],)"
    R"(PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",500000],PARAMETER["false_northing",0],)"
    R"(UNIT["metre",1,AUTHORITY["EPSG","9001"]],AXIS["Easting",EAST],AXIS["Northing",NORTH]])";

TEST(CRSTest, NamesAuthoritiesAndCodes) {
  const Language en = Language::en();
  auto tm = CRS::fromUserInput(kUnknownTM);
  ASSERT_TRUE(tm);
  EXPECT_EQ(tm->name, "Transverse Mercator" + rendered("datakit.crs.custom.319bf9", en));
  EXPECT_FALSE(tm->isGeographic);
  EXPECT_EQ(tm->metresPerUnit, 1.0);

  auto geo = CRS::fromUserInput(kNamelessGeographic);
  ASSERT_TRUE(geo);
  EXPECT_EQ(geo->name, rendered("datakit.crs.geographic.f91002", en) + rendered("datakit.crs.custom.319bf9", en));
  EXPECT_TRUE(geo->isGeographic);
  EXPECT_FALSE(geo->metresPerUnit);

  auto wgs = CRS::fromUserInput("EPSG:4326");
  ASSERT_TRUE(wgs);
  EXPECT_EQ(wgs->epsg, 4326);
  EXPECT_EQ(wgs->authorityCode, "EPSG:4326");
  EXPECT_TRUE(wgs->isGeographic);
  EXPECT_FALSE(wgs->metresPerUnit);
  EXPECT_EQ(wgs->label().rfind("EPSG:4326 ", 0), 0u);
  EXPECT_EQ(wgs->userInput(), "EPSG:4326");

  // No authority at the root; GDAL identifies the EPSG system. (GDAL 3.6
  // identifies no PROJ string: their base systems are "unknown".)
  auto utm = CRS::fromUserInput(kUTM31WithoutRootAuthority);
  ASSERT_TRUE(utm);
  EXPECT_EQ(utm->epsg, 32631);
  EXPECT_EQ(utm->authorityCode, "EPSG:32631");
  EXPECT_EQ(utm->label().rfind("EPSG:32631 ", 0), 0u);

  auto rd = CRS::fromUserInput("EPSG:28992");
  ASSERT_TRUE(rd);
  EXPECT_EQ(rd->metresPerUnit, 1.0);
  // Made again from its own user input.
  auto again = CRS::fromUserInput(rd->userInput());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *rd);
  auto fromWkt = CRS::fromUserInput(tm->userInput());
  ASSERT_TRUE(fromWkt);
  EXPECT_EQ(fromWkt->wkt, tm->wkt);
}

// The unit a system measures lengths in, by its own unit: the symbol a form
// shows beside a length, or nothing for a unit that has none.
TEST(CRSTest, TheUnitItsLengthsAreIn) {
  const std::string sterea = "+proj=sterea +lat_0=52.1561605555556 +lon_0=5.38763888888889 +k=0.9999079 "
                             "+x_0=155000 +y_0=463000 +ellps=bessel ";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"EPSG:28992", "m"},          {"EPSG:4326", "\u00b0"},           {"EPSG:2229", "US ft"},
      {sterea + "+units=ft", "ft"}, {sterea + "+units=us-ft", "US ft"}, {sterea + "+units=km", "km"},
      {sterea + "+to_meter=2", std::nullopt},
  };
  for (const auto& [text, unit] : cases) {
    SCOPED_TRACE(text);
    const auto crs = CRS::fromUserInput(text);
    ASSERT_TRUE(crs);
    EXPECT_EQ(crs->lengthUnit(), unit);
  }
}

TEST(CRSTest, RefusedTexts) {
  TempDir dir;
  auto wgs = CRS::fromUserInput("EPSG:4326");
  ASSERT_TRUE(wgs);
  testing::writeFile(dir / "layer.prj", wgs->wkt);
  const std::string refused[] = {
      "not a coordinate system",
      "",
      "EPSG:999999",
      (dir / "layer.prj").string(),
      "http://127.0.0.1:9/epsg/4326.prj",
      "https://epsg.io/4326.wkt",
  };
  for (const auto& text : refused) EXPECT_FALSE(CRS::fromUserInput(text)) << text;
}

// GDAL reads "EPSG:4326x" as EPSG:4326, reading the code's digits and no
// further: a typo was taken as a system without a word. A code names its
// entry only as written; the same entry in other letters or after a zero
// stays it.
TEST(CRSTest, ACodeWithATypoNamesNoSystem) {
  GDALEnv::setUp();
  OGRSpatialReferenceH gdal = OSRNewSpatialReference(nullptr);
  EXPECT_EQ(OSRSetFromUserInput(gdal, "EPSG:4326x"), OGRERR_NONE) << "GDAL takes the typo";
  OSRDestroySpatialReference(gdal);
  for (const std::string text : {"EPSG:4326x", "EPSG:4326.5", "epsg:3857abc", "EPSG:28992_", "ESRI:102003x",
                                 "EPSG:4326-"}) {
    EXPECT_FALSE(CRS::fromUserInput(text)) << text;
  }
  const std::vector<std::pair<std::string, std::string>> taken = {{"EPSG:4326", "EPSG:4326"},
                                                                  {"epsg:4326", "EPSG:4326"},
                                                                  {"EPSG:04326", "EPSG:4326"},
                                                                  {"ESRI:102003", "ESRI:102003"},
                                                                  {"ESRI:54030", "ESRI:54030"},
                                                                  {"EPSG:3857", "EPSG:3857"}};
  for (const auto& [text, code] : taken) {
    const auto crs = CRS::fromUserInput(text);
    ASSERT_TRUE(crs) << text;
    EXPECT_EQ(crs->authorityCode, code) << text;
  }
}

// White space at a text's ends is no part of it: gdalsrsinfo's WKT begins
// with a line break, and a code pasted from a page often has a space or a
// tab before it. GDAL alone refuses them.
TEST(CRSTest, WhiteSpaceAtTheEndsOfATextIsNoPartOfIt) {
  const auto rd = CRS::fromUserInput("EPSG:28992");
  ASSERT_TRUE(rd);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  ASSERT_EQ(OSRImportFromEPSG(srs, 28992), OGRERR_NONE);
  char* raw = nullptr;
  const char* options[] = {"FORMAT=WKT2_2019", "MULTILINE=YES", nullptr};
  ASSERT_EQ(OSRExportToWktEx(srs, &raw, options), OGRERR_NONE);
  const std::string wkt2 = "\n" + std::string(raw) + "\n";
  VSIFree(raw);
  ASSERT_NE(OSRSetFromUserInput(srs, wkt2.c_str()), OGRERR_NONE);
  OSRDestroySpatialReference(srs);
  for (const std::string& text : std::vector<std::string>{" EPSG:28992", "\tEPSG:28992", "EPSG:28992 \r\n", wkt2}) {
    const auto crs = CRS::fromUserInput(text);
    ASSERT_TRUE(crs) << text;
    EXPECT_EQ(crs->epsg, 28992) << text;
    EXPECT_TRUE(crs->isSame(*rd)) << text;
    EXPECT_EQ(crs->label(), rd->label()) << text;
  }
}

// GDAL's stand-ins for a system nobody defined read as no system, in the
// WKT ogrinfo prints for columbus.gpkg and through the file itself; a local
// system someone did define stays one.
TEST(CRSTest, UndefinedSystemsAreNoSystem) {
  const std::string undefinedCartesian =
      R"wkt(ENGCRS["Undefined Cartesian SRS",EDATUM[""],CS[Cartesian,2],AXIS["(E)",east,ORDER[1],)wkt"
      R"wkt(LENGTHUNIT["Meter",1]],AXIS["(N)",north,ORDER[2],LENGTHUNIT["Meter",1]]])wkt";
  EXPECT_FALSE(CRS::fromUserInput(undefinedCartesian));
  EXPECT_FALSE(CRS::fromUserInput(
      R"wkt(GEOGCS["Undefined geographic SRS",DATUM["unknown",SPHEROID["unknown",6378137,298.257223563]],)wkt"
      R"wkt(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])wkt"));
  EXPECT_FALSE(DataSource::fileCRS(testing::fixture("columbus.gpkg"), std::nullopt));
  const auto site = CRS::fromUserInput(
      R"wkt(LOCAL_CS["Site grid of the 1998 survey",LOCAL_DATUM["site",32767],UNIT["metre",1],)wkt"
      R"wkt(AXIS["Easting",EAST],AXIS["Northing",NORTH]])wkt");
  ASSERT_TRUE(site);
  EXPECT_EQ(site->metresPerUnit, 1.0);
  EXPECT_TRUE(CRS::fromUserInput("EPSG:28992"));
}

// One system under its code, PROJ's text, ESRI's WKT (a shapefile's .prj, as
// gdalsrsinfo writes it) is one system: one WKT, one name, one area of use.
// Before, PROJ's text of the Antarctic system had no area (its rasters were
// drawn over the globe), and the .prj of LAEA Europe was another system than
// EPSG:3035, which GDAL names it on reading the shapefile.
TEST(CRSTest, TheTextsOfOneSystemAreThatSystem) {
  const struct {
    int epsg;
    std::vector<std::string> texts;
  } cases[] = {
      {3031,
       {"+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs",
        R"wkt(PROJCS["WGS_1984_Antarctic_Polar_Stereographic",GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",)wkt"
        R"wkt(SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],)wkt"
        R"wkt(PROJECTION["Stereographic_South_Pole"],PARAMETER["False_Easting",0.0],PARAMETER["False_Northing",0.0],)wkt"
        R"wkt(PARAMETER["Central_Meridian",0.0],PARAMETER["Standard_Parallel_1",-71.0],UNIT["Meter",1.0]])wkt"}},
      {3035,
       {R"wkt(PROJCS["ETRS_1989_LAEA",GEOGCS["GCS_ETRS_1989",DATUM["D_ETRS_1989",SPHEROID["GRS_1980",6378137.0,298.257222101]],)wkt"
        R"wkt(PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Lambert_Azimuthal_Equal_Area"],)wkt"
        R"wkt(PARAMETER["False_Easting",4321000.0],PARAMETER["False_Northing",3210000.0],PARAMETER["Central_Meridian",10.0],)wkt"
        R"wkt(PARAMETER["Latitude_Of_Origin",52.0],UNIT["Meter",1.0]])wkt"}},
      {32633, {"+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs"}},
      {2264,
       {"+proj=lcc +lat_0=33.75 +lon_0=-79 +lat_1=36.1666666666667 +lat_2=34.3333333333333 +x_0=609601.219202438 "
        "+y_0=0 +datum=NAD83 +units=us-ft +no_defs"}},
  };
  for (const auto& c : cases) {
    const auto code = CRS::fromUserInput("EPSG:" + std::to_string(c.epsg));
    ASSERT_TRUE(code);
    ASSERT_TRUE(areaOfUse(*code));
    for (const std::string& text : c.texts) {
      SCOPED_TRACE(text);
      const auto crs = CRS::fromUserInput(text);
      ASSERT_TRUE(crs);
      EXPECT_EQ(crs->epsg, c.epsg);
      EXPECT_EQ(crs->label(), code->label());
      EXPECT_TRUE(crs->isSame(*code));
      EXPECT_TRUE(code->isSame(*crs));
      EXPECT_EQ(crs->userInput(), code->userInput());
      const std::optional<Rect> area = areaOfUse(*crs);
      ASSERT_TRUE(area);
      EXPECT_EQ(*area, *areaOfUse(*code));
    }
  }
}

// A UTM zone's PROJ text, which PROJ matches to the zone at 70 % (the same
// definition, not the same names), is the zone: named, compared and kept by
// its code, and used within the zone's area, as the code is. Used where its
// own definition says, it stated no area, and a world map in it drew
// places 150° from its meridian as rings under the zone's name.
TEST(CRSTest, ATypedZoneIsTheZoneItsCodeNamesAreaIncluded) {
  for (const auto& [code, text] : std::vector<std::pair<const char*, const char*>>{
           {"EPSG:32633", "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs"},
           {"EPSG:32660", "+proj=utm +zone=60"},
           {"EPSG:32660", "+proj=tmerc +lon_0=177 +k=0.9996 +x_0=500000"},
           {"EPSG:32760", "+proj=utm +zone=60 +south"}}) {
    SCOPED_TRACE(text);
    const auto entry = CRS::fromUserInput(code);
    const auto typed = CRS::fromUserInput(text);
    ASSERT_TRUE(entry && typed);
    EXPECT_EQ(typed->label(), entry->label());
    EXPECT_EQ(typed->userInput(), entry->userInput());
    EXPECT_TRUE(typed->isSame(*entry));
    const std::optional<AreaInDegrees> stated = statedAreaInDegrees(*entry), typedArea = statedAreaInDegrees(*typed);
    ASSERT_TRUE(stated && typedArea);
    EXPECT_EQ(std::tie(typedArea->west, typedArea->south, typedArea->east, typedArea->north),
              std::tie(stated->west, stated->south, stated->east, stated->north));
    EXPECT_EQ(areaOfUse(*typed).has_value(), areaOfUse(*entry).has_value());
    EXPECT_TRUE(*typed == *entry);
  }
}

// RD New's PROJ texts without a datum's name (projinfo's) or with a shift of
// their own (epsg.io's) are GDAL's 70 % match of EPSG:28992: still other
// systems, as GDAL compares them and reprojects by their own datum, but used
// where the entry is. A projection no entry states has no area.
TEST(CRSTest, AnEntrysProjectionUnderADatumOfItsOwnIsUsedWhereTheEntryIs) {
  const auto rd = CRS::fromUserInput("EPSG:28992");
  ASSERT_TRUE(rd);
  const struct {
    std::string text;
    std::optional<std::int64_t> entry;
  } cases[] = {
      {"+proj=sterea +lat_0=52.1561605555556 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
       "+ellps=bessel +units=m +no_defs +type=crs",
       28992},
      {"+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
       "+ellps=bessel +towgs84=565.417,50.3319,465.552,-0.398957,0.343988,-1.8774,4.0725 +units=m +no_defs",
       28992},
      {"+proj=tmerc +lat_0=52.1 +lon_0=5.4 +k=1 +x_0=0 +y_0=0 +ellps=GRS80 +units=m +no_defs", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto crs = CRS::fromUserInput(c.text);
    ASSERT_TRUE(crs);
    EXPECT_FALSE(crs->epsg);
    EXPECT_FALSE(crs->isSame(*rd));
    EXPECT_EQ(sameProjectionEntry(*crs), c.entry);
    if (c.entry) {
      ASSERT_TRUE(areaOfUseInDegrees(*crs));
      const auto [west, south, east, north] = *areaOfUseInDegrees(*crs);
      const auto [w, s, e, n] = *areaOfUseInDegrees(*rd);
      EXPECT_EQ(std::vector({west, south, east, north}), std::vector({w, s, e, n}));
    } else {
      EXPECT_FALSE(areaOfUseInDegrees(*crs));
    }
  }
  EXPECT_FALSE(sameProjectionEntry(*rd));
}

// Whether a map can be drawn in a system, with the reason, read from its
// text as PROJ (`projinfo`) defines it: geocentric systems place points in
// space; +over draws past the map's edge, and a text with it is no EPSG
// entry even where PROJ matches one (+proj=merc to EPSG:3395 at 90 %).
TEST(CRSTest, ASystemIsRefusedAsADisplayWhereNoMapCanBeDrawnInIt) {
  const struct {
    const char* text;
    const char* refusal;
    bool anEntry;
  } cases[] = {
      {"EPSG:4326", nullptr, true},
      {"EPSG:3395", nullptr, true},
      {"+proj=merc +datum=WGS84", nullptr, true},
      {"+proj=merc +over", "morvex.displaycrsmenu.draws_past_the_map_s_edge.a3f0c7", false},
      {"+proj=merc +datum=WGS84 +over +type=crs", "morvex.displaycrsmenu.draws_past_the_map_s_edge.a3f0c7", false},
      {"+proj=robin +over", "morvex.displaycrsmenu.draws_past_the_map_s_edge.a3f0c7", false},
      {"+proj=utm +zone=33 +datum=WGS84 +over", "morvex.displaycrsmenu.draws_past_the_map_s_edge.a3f0c7", false},
      {"EPSG:4978", "morvex.displaycrsmenu.is_geocentric_not_a_map.7d3e51", true},
      {"+proj=geocent +datum=WGS84", "morvex.displaycrsmenu.is_geocentric_not_a_map.7d3e51", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<CRS> crs = CRS::fromUserInput(c.text);
    ASSERT_TRUE(crs);
    const std::optional<toolkit::LocalizedText> refused = refusedAsDisplay(*crs);
    EXPECT_EQ(refused ? refused->id().value_or("") : std::string(), c.refusal ? c.refusal : "");
    EXPECT_EQ(crs->epsg.has_value(), c.anEntry);
    // The system made again from its text is the same verdict.
    const std::optional<CRS> again = CRS::fromUserInput(crs->userInput());
    ASSERT_TRUE(again);
    EXPECT_EQ(refusedAsDisplay(*again).has_value(), c.refusal != nullptr);
  }
  EXPECT_FALSE(refusedAsDisplay(soundDisplay()));
}

// A custom system's projection is named in Chinese in Chinese words, never
// in PROJ's English method name.
TEST(CRSTest, ACustomSystemIsNamedInTheLanguageShown) {
  const Language zh = Language::zhHans();
  const struct {
    const char* text;
    const char* method;
  } cases[] = {{"+proj=merc +over", "datakit.crs.mercator.3c9b10"},
               {"+proj=robin +lon_0=150", "datakit.crs.robinson.8f0a26"},
               {kUnknownTM, "datakit.crs.transverse_mercator.52e4d1"},
               {"+proj=wintri", "datakit.crs.custom_crs.df9217"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Language was = Language::current();
    Language::setCurrent(zh);
    const std::optional<CRS> crs = CRS::fromUserInput(c.text);
    Language::setCurrent(was);
    ASSERT_TRUE(crs);
    EXPECT_EQ(crs->name.rfind(rendered(c.method, zh), 0), 0u) << crs->name;
    for (char ch : crs->name) EXPECT_FALSE(std::isalpha(static_cast<unsigned char>(ch)) && ch != 'I' && ch != 'V') << crs->name;
  }
}

TEST(CRSTest, EqualityIsByWKTAndNamesFollowTheLanguage) {
  Language::setCurrent(Language::zhHans());
  auto zh = CRS::fromUserInput(kNamelessGeographic);
  Language::setCurrent(Language::en());
  auto en = CRS::fromUserInput(kNamelessGeographic);
  ASSERT_TRUE(zh && en);
  EXPECT_NE(zh->name, en->name);
  EXPECT_EQ(*zh, *en);

  // A system no authority lists, as PROJ and as a WKT of another name.
  auto a = CRS::fromUserInput("+proj=lcc +lat_0=0 +lon_0=105 +lat_1=25 +lat_2=47 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs");
  auto b = CRS::fromUserInput(
      R"wkt(PROJCS["China Lambert of the atlas",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)wkt"
      R"wkt(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Lambert_Conformal_Conic_2SP"],)wkt"
      R"wkt(PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",105],PARAMETER["standard_parallel_1",25],)wkt"
      R"wkt(PARAMETER["standard_parallel_2",47],PARAMETER["false_easting",0],PARAMETER["false_northing",0],UNIT["metre",1]])wkt");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(*a == *b);
  EXPECT_TRUE(a->isSame(*b));
  EXPECT_FALSE(a->isSame(*CRS::fromUserInput("EPSG:28992")));
  CRS broken = *a;
  broken.wkt = "garbage";
  EXPECT_FALSE(broken.isSame(*a));
  EXPECT_EQ(Reprojector::make(*a, *a), nullptr);
}

struct AdviceCase {
  double lonMin, lonMax, latMin, latMax;
  const char* definition;  // nullptr: no advice
};

TEST(CRSAdviceTest, DefinitionsByteForByte) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const AdviceCase cases[] = {
      {100, 120, 20, 50, "+proj=aea +lat_1=25.0000 +lat_2=45.0000 +lat_0=35.0000 +lon_0=110.0000 +datum=WGS84 +units=m +no_defs"},
      {10, 20, 30, 30, "+proj=aea +lat_1=29.5000 +lat_2=30.5000 +lat_0=30.0000 +lon_0=15.0000 +datum=WGS84 +units=m +no_defs"},
      {-5, 5, -30, 30, "+proj=aea +lat_1=-20.0000 +lat_2=21.0000 +lat_0=0.0000 +lon_0=0.0000 +datum=WGS84 +units=m +no_defs"},
      // A centre rounding to -0 is written 0.
      {-0.00001, 0, 40.00001, 50, "+proj=aea +lat_1=41.6667 +lat_2=48.3333 +lat_0=45.0000 +lon_0=0.0000 +datum=WGS84 +units=m +no_defs"},
      {0, 180, 0, 10, nullptr},
      {-inf, 10, 0, 10, nullptr},
      {0, 10, 0, kNaN, nullptr},
  };
  for (const auto& c : cases) {
    auto r = CRSAdvice::recommended(c.lonMin, c.lonMax, c.latMin, c.latMax);
    if (!c.definition) {
      EXPECT_FALSE(r) << c.lonMin << " " << c.lonMax;
      continue;
    }
    ASSERT_TRUE(r) << c.definition;
    EXPECT_EQ(r->userInput, c.definition);
    EXPECT_EQ(r->crs.name, CRSAdvice::centredLabel().render(Language::current()));
    EXPECT_FALSE(r->crs.isGeographic);
  }
}

TEST(CRSAdviceTest, AdvisedSystemProjectsAsCs2csWithTheSameDefinition) {
  auto advice = CRSAdvice::recommended(100, 120, 20, 50);
  ASSERT_TRUE(advice);
  auto wgs = CRS::fromUserInput("EPSG:4326");
  auto r = Reprojector::make(*wgs, advice->crs);
  ASSERT_TRUE(r);
  std::vector<double> x{100, 110, 120, 104.25, 117.5}, y{20, 35, 50, 47.125, 22.75};
  std::vector<std::pair<double, double>> lonLat;
  for (std::size_t i = 0; i < x.size(); ++i) lonLat.emplace_back(x[i], y[i]);
  r->transform(x, y);
  std::vector<std::string> systems{"+proj=longlat", "+datum=WGS84", "+no_defs", "+to"};
  std::istringstream def(advice->userInput);
  for (std::string w; def >> w;) systems.push_back(w);
  auto expected = testing::cs2cs(systems, lonLat);
  ASSERT_EQ(expected.size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(x[i], expected[i].first, 1e-6);
    EXPECT_NEAR(y[i], expected[i].second, 1e-6);
  }
}

// Every vertex of nc's counties, in NAD27 longitude and latitude.
void ncVertices(std::vector<double>& x, std::vector<double>& y) {
  auto ds = GDALEnv::open(testing::fixture("nc.gpkg").string(), GDAL_OF_VECTOR);
  ASSERT_TRUE(ds);
  OGRLayerH layer = GDALDatasetGetLayer(ds.get(), 0);
  OGR_L_ResetReading(layer);
  while (FeatureHandle f{OGR_L_GetNextFeature(layer)}) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
    for (int p = 0; p < OGR_G_GetGeometryCount(g); ++p) {
      OGRGeometryH poly = OGR_G_GetGeometryRef(g, p);
      for (int r = 0; r < OGR_G_GetGeometryCount(poly); ++r) {
        OGRGeometryH ring = OGR_G_GetGeometryRef(poly, r);
        for (int i = 0; i < OGR_G_GetPointCount(ring); ++i) {
          x.push_back(OGR_G_GetX(ring, i));
          y.push_back(OGR_G_GetY(ring, i));
        }
      }
    }
  }
}

// cs2cs reads and writes both systems in their authority axis order:
// latitude first for EPSG:4267 and EPSG:4326, easting first for EPSG:28992.
TEST(ReprojectorTest, NCAndMeuseToLongitudeLatitudeAsCs2cs) {
  struct Source {
    const char* epsg;
    bool latFirst;
  };
  auto wgs = CRS::fromUserInput("EPSG:4326");
  for (const Source& s : {Source{"EPSG:4267", true}, Source{"EPSG:28992", false}}) {
    SCOPED_TRACE(s.epsg);
    std::vector<double> x, y;
    if (s.latFirst) {
      ncVertices(x, y);
    } else {
      testing::readXY(testing::fixture("meuse.csv"), x, y);
    }
    ASSERT_GT(x.size(), 100u);
    std::vector<std::pair<double, double>> input;
    for (std::size_t i = 0; i < x.size(); ++i) input.emplace_back(s.latFirst ? y[i] : x[i], s.latFirst ? x[i] : y[i]);
    auto expected = testing::cs2cs({s.epsg, "EPSG:4326"}, input);
    ASSERT_EQ(expected.size(), x.size());
    auto r = Reprojector::make(*CRS::fromUserInput(s.epsg), *wgs);
    ASSERT_TRUE(r);
    r->transform(x, y);
    for (std::size_t i = 0; i < x.size(); ++i) {
      ASSERT_NEAR(x[i], expected[i].second, 1e-9) << i;  // longitude
      ASSERT_NEAR(y[i], expected[i].first, 1e-9) << i;   // latitude
    }
  }
}

TEST(ReprojectorTest, FailedPointsBecomeMissingAndNeighboursStayExact) {
  auto wgs = CRS::fromUserInput("EPSG:4326");
  auto ortho = CRS::fromUserInput("+proj=ortho +lat_0=0 +lon_0=0 +datum=WGS84 +units=m +no_defs");
  ASSERT_TRUE(wgs && ortho);
  auto r = Reprojector::make(*wgs, *ortho);
  ASSERT_TRUE(r);
  // The far side of the globe, a missing input and a half-missing one between good points.
  std::vector<double> x{10, 170, 20, kNaN, 30, 5}, y{10, 0, 20, 5, 40, kNaN};
  r->transform(x, y);
  for (std::size_t i : {1u, 3u, 5u}) {
    EXPECT_TRUE(std::isnan(x[i]) && std::isnan(y[i])) << i << ": " << x[i] << " " << y[i];
  }
  for (std::size_t i : {0u, 2u, 4u}) {
    std::vector<double> xi{std::vector<double>{10, 170, 20, kNaN, 30, 5}[i]};
    std::vector<double> yi{std::vector<double>{10, 0, 20, 5, 40, kNaN}[i]};
    r->transform(xi, yi);
    EXPECT_EQ(x[i], xi[0]);
    EXPECT_EQ(y[i], yi[0]);
    EXPECT_TRUE(std::isfinite(x[i]));
  }
  std::vector<double> shortY{1};
  std::vector<double> twoX{1, 2};
  EXPECT_THROW(r->transform(twoX, shortY), std::invalid_argument);
}

}  // namespace
}  // namespace kestrow::data
