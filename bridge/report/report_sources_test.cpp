// Run facts read back from run folders written through the project store:
// parameters, output tables, log counts, input facts and the number formats.

#include "report/report_sources.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "data/crs.h"
#include "data/data_source.h"
#include "report/testing_sources.h"
#include "testing_deadline.h"

namespace kestrow::report {
namespace {

using namespace testing;

TEST(ReportSourcesTest, RowUseReadersOverLogLines) {
  RunFolders folders;
  const auto both = folders.run("x", {},
                                "12 sampled cells from 20 records (3 unmatched, 4 without y, 1 cells with several records)\n"
                                "90 samples from 100 records (6 without y, 4 without a location)\n");
  const auto samples = both.rowUseSamples();
  ASSERT_TRUE(samples);
  EXPECT_EQ(samples->used, 90);
  EXPECT_EQ(samples->dropped, 10);
  EXPECT_TRUE(samples->usedNoun.empty());

  // The cells with several records, and how their value was made, as the
  // selection step's "aggregate" setting says.
  struct Cells {
    std::string log;
    std::string params;
    std::string text;
  };
  const std::vector<Cells> table = {
      {"12 sampled cells from 20 records (3 unmatched, 4 without y, 1 cells with several records)", "{}",
       "12 grid cells used, 4 dropped because of missing values, 3 not on the grid, 1 with several records (their "
       "mean modelled)"},
      // Today's singular, and the plural that runs of earlier versions wrote
      // for one cell above.
      {"12 sampled cells from 20 records (3 unmatched, 4 without y, 1 cell with several records)", "{}",
       "12 grid cells used, 4 dropped because of missing values, 3 not on the grid, 1 with several records (their "
       "mean modelled)"},
      {"330 sampled cells from 350 records (0 unmatched, 0 without y, 20 cells with several records)",
       R"({"aggregate":"median"})", "330 grid cells used, 20 with several records (their median modelled)"},
      {"330 sampled cells from 350 records (0 unmatched, 0 without y, 20 cells with several records)",
       R"({"aggregate":"mean"})", "330 grid cells used, 20 with several records (their mean modelled)"},
      {"12 sampled cells from 12 records (0 unmatched, 0 without y, 0 cells with several records)", "{}",
       "12 grid cells used"},
      // Today's count, with the cells of the records without a covariate's
      // value, and without them where there are no such records.
      {"10 sampled cells from 20 records (3 unmatched, 4 without y, 2 without a covariate's value in 2 cells; the "
       "other 11 records in 10 cells, 1 of them with several records; each record under the first of these that "
       "applies).",
       "{}",
       "10 grid cells used, 3 records not on the grid, 4 records without y, 2 records without a covariate’s "
       "value (in 2 cells), 1 with several records (their mean modelled)"},
      // The records and their cells each in their own number.
      {"10 sampled cells from 19 records (3 unmatched, 4 without y, 2 without a covariate's value in 1 cell; the "
       "other 10 records in 10 cells, 0 of them with several records; each record under the first of these that "
       "applies).",
       "{}",
       "10 grid cells used, 3 records not on the grid, 4 records without y, 2 records without a covariate’s "
       "value (in 1 cell)"},
      {"10 sampled cells from 18 records (3 unmatched, 4 without y, 1 without a covariate's value in 1 cell; the "
       "other 10 records in 10 cells, 0 of them with several records; each record under the first of these that "
       "applies).",
       "{}",
       "10 grid cells used, 3 records not on the grid, 4 records without y, 1 record without a covariate’s value (in "
       "1 cell)"},
      {"10 sampled cells from 18 records (3 unmatched, 4 without y, 0 without a covariate's value; the other 11 "
       "records in 10 cells, 1 of them with several records; each record under the first of these that applies).",
       "{}", "10 grid cells used, 3 records not on the grid, 4 records without y, 1 with several records (their mean "
       "modelled)"},
      // The samples the steps counted after a covariate's gap left one out:
      // that one is not taken off again.
      {"53 samples from 61 records (5 without y, 0 without a location, 2 not on the grid, 1 without a covariate's "
       "value within the radius).\n1 sample has no value of soil and was left out (record 59).",
       "{}", "53 used, 6 dropped because of missing values, 2 not on the grid"},
      // Today's note, in the order every toolset counts the causes.
      {"53 samples from 61 records (0 without a location, 2 not on the grid, 5 without y, 1 without a covariate's "
       "value within the radius; each record under the first of these that applies).",
       "{}", "53 used, 6 dropped because of missing values, 2 not on the grid"},
      // The note of earlier versions, which says its reasons are exclusive.
      {"53 samples from 61 records (5 without y, 0 without a location, 2 not on the grid, 1 without a covariate's "
       "value within the radius; each record under the first of these that applies).",
       "{}", "53 used, 6 dropped because of missing values, 2 not on the grid"},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.log);
    const auto c = folders.run("x", {}, t.log + "\n", t.params).rowUseSamples();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text(), t.text);
  }

  // One outlier is said in the singular.
  for (const auto& [removed, outliers] : {std::pair<std::string, std::int64_t>{"2 outliers removed", 2},
                                          {"1 outlier removed", 1}}) {
    const auto gos = folders.run("x", {}, "first line\nWARNING GOS: 150 samples used (3 incomplete, " + removed + ")\n");
    const auto g = gos.rowUseGOS();
    ASSERT_TRUE(g) << removed;
    EXPECT_EQ(*g, (RowUse{150, "", 3, outliers, {}, {}}));
  }

  // Only the first match counts; a count past 2^63 - 1 does not parse.
  const auto numbers = folders.run("x", {},
                                   "Rows used: 10 (2 dropped for missing values)\n"
                                   "Rows used: 20 (3 dropped for missing values)\n"
                                   "N: 9223372036854775807 9223372036854775808\n");
  EXPECT_EQ(numbers.logNumbers(R"(^Rows used: (\d+) \((\d+) dropped)"), (std::vector<std::int64_t>{10, 2}));
  EXPECT_EQ(numbers.logNumbers(R"(^N: (\d+) (\d+))"), (std::vector<std::int64_t>{9223372036854775807}));
  EXPECT_EQ(numbers.logNumbers("^Rows"), std::vector<std::int64_t>{});
  EXPECT_FALSE(numbers.logNumbers("^nothing"));
  EXPECT_FALSE(numbers.logNumbers("(unclosed"));
  EXPECT_FALSE(numbers.rowUse(R"(^N: (\d+) (\d+))"));

  // A run stored before the count was said in words wrote "row(s)".
  const auto sie = folders.run("sie", {},
                               "WARNING Model 'rf': 2 rows with a missing prediction dropped; 153 used.\n"
                               "Model 'lm': x rows with a missing prediction dropped; 155 used.\n"
                               "WARNING Model 'svm': 0 row(s) with a missing prediction dropped; 155 used.\n");
  const auto s = sie.rowUseSIE();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text(), "rf: 153 used, 2 dropped because of missing predictions; "
                       "svm: 155 used, 0 dropped because of missing predictions");
  EXPECT_FALSE(numbers.rowUseSIE());
  // A log stored with curly marks round a name reads as one stored straight,
  // and a name's own apostrophe, of either form, stays its own: folded, the
  // name "o’neil" was captured as "o'neil", another name.
  const auto curly = folders.run("sie", {},
                                 "Model \u2018o\u2019neil\u2019: 1 row with a missing prediction dropped; 9 used.\n"
                                 "Model 'o'brien': 2 rows with a missing prediction dropped; 8 used.\n"
                                 "Model \u2018rf\u2019: 3 row(s) with a missing prediction dropped; 7 used.\n");
  const auto c = curly.rowUseSIE();
  ASSERT_TRUE(c);
  ASSERT_EQ(c->perModel.size(), 3u);
  EXPECT_EQ(c->perModel[0].model, "o\u2019neil");
  EXPECT_EQ(c->perModel[1].model, "o'brien");
  EXPECT_EQ(c->perModel[2].model, "rf");
}

TEST(ReportSourcesTest, RowUseText) {
  EXPECT_FALSE((RowUse{100, "", 0, 0, {}, {}}).text());
  EXPECT_FALSE((RowUse{100, "", 0, 0, {}, {}}).text(100));
  // All rows used, yet not all of the layer's, or not rows at all.
  EXPECT_EQ((RowUse{90, "", 0, 0, {}, {}}).text(100), "90 used");
  EXPECT_EQ((RowUse{100, "grid cells ", 0, 0, {}, {}}).text(100), "100 grid cells used");
  EXPECT_EQ((RowUse{std::nullopt, "", 5, 2, {}, {}}).text(100),
            "93 used, 5 dropped because of missing values, 2 removed as outliers");
  EXPECT_EQ((RowUse{std::nullopt, "", 5, 0, {}, {}}).text(), "5 dropped because of missing values");
  EXPECT_EQ((RowUse{7, "", 5, 9, {"x"}, {{"m", 1, 2}}}).text(), "m: 1 used, 2 dropped because of missing predictions");
}

TEST(ReportSourcesTest, TablesAndFieldTablesByType) {
  RunFolders folders;
  TempFolder tmp;
  const auto gpkg = tmp.path() / "pts.gpkg";
  ASSERT_EQ(run("ogr2ogr -f GPKG " + quoted(gpkg) + " " +
                quoted(sourceDir() / "bridge/data/testdata/meuse.csv") +
                " -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y -a_srs EPSG:28992")
                .status,
            0);
  const auto r = folders.run("x", {{"t", "a,b\n1,2\n"}}, "", "{}", RunRecord::Status::ok,
                             {OutputRecord("f", OutputType::field, "outputs/f.gpkg", std::nullopt)});
  fs::copy_file(gpkg, r.folder / "outputs/f.gpkg");
  ASSERT_TRUE(r.table("t"));
  EXPECT_EQ(r.table("t")->rowCount(), 1u);
  EXPECT_FALSE(r.fieldTable("t"));
  EXPECT_FALSE(r.table("f"));
  const auto field = r.fieldTable("f");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->rowCount(), 155u);
  EXPECT_TRUE(field->column("zinc"));
}

TEST(ReportSourcesTest, StoredPathsOutsideTheRunFolderAndFifosGiveNothing) {
  RunFolders folders;
  writeFile(folders.root() / "x.csv", "a\n1\n");
  const std::vector<OutputRecord> outputs = {
      OutputRecord("up", OutputType::table, "../x.csv", std::nullopt),
      OutputRecord("abs", OutputType::table, (folders.root() / "x.csv").string(), std::nullopt),
      OutputRecord("vsi", OutputType::table, "/vsicurl/http://example.org/x.csv", std::nullopt),
      OutputRecord("url", OutputType::table, "http://example.org/x.csv", std::nullopt),
      OutputRecord("none", OutputType::table, std::nullopt, std::nullopt),
      OutputRecord("fifo", OutputType::table, "outputs/fifo.csv", std::nullopt),
      OutputRecord("ffifo", OutputType::field, "outputs/fifo.gpkg", std::nullopt),
  };
  auto r = folders.run("x", {}, "", "{}", RunRecord::Status::ok, outputs);
  ASSERT_EQ(mkfifo((r.folder / "outputs/fifo.csv").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((r.folder / "outputs/fifo.gpkg").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((r.folder / "log.txt").c_str(), 0600), 0);
  // Reading any of the pipes would wait for a writer without end.
  for (const char* id : {"up", "abs", "vsi", "url", "none", "fifo"}) {
    EXPECT_FALSE(deadlines::withinDeadline("Reading a table", [&] { return r.table(id); })) << id;
  }
  EXPECT_FALSE(deadlines::withinDeadline("Reading a field table", [&] { return r.fieldTable("ffifo"); }));
  // No log name reads log.txt, here a FIFO.
  EXPECT_TRUE(deadlines::withinDeadline("Reading the log", [&] { return r.logLines(); }).empty());
  for (const char* log : {"../x.csv", "/etc/passwd", "/vsicurl/http://example.org/log"}) {
    r.record.log = log;
    EXPECT_TRUE(r.logLines().empty()) << log;
  }
}

TEST(ReportSourcesTest, ParametersByKind) {
  RunFolders folders;
  const auto r = folders.run(
      "x", {}, "", R"({"n":2.5,"list":[1,2],"one":["a"],"mixed":[1,"a"],"s":"txt","empty":[],"b":true})");
  EXPECT_EQ(r.number("n"), 2.5);
  EXPECT_FALSE(r.number("s"));
  EXPECT_EQ(r.numbers("n"), std::vector<double>{2.5});
  EXPECT_EQ(r.numbers("list"), (std::vector<double>{1, 2}));
  EXPECT_TRUE(r.numbers("mixed").empty());
  EXPECT_TRUE(r.numbers("empty").empty());
  EXPECT_EQ(r.strings("s"), std::vector<std::string>{"txt"});
  EXPECT_EQ(r.strings("one"), std::vector<std::string>{"a"});
  EXPECT_TRUE(r.strings("b").empty());
  EXPECT_EQ(r.text("s"), "txt");
  EXPECT_FALSE(r.text("missing"));
}

TEST(ReportSourcesTest, InputFactsAndDescriptions) {
  const auto wgs = data::CRS::fromUserInput("EPSG:4326");
  ASSERT_TRUE(wgs);
  EXPECT_EQ(InputFacts::describe(*wgs), "Longitude and latitude, WGS 84");
  const auto rd = data::CRS::fromUserInput("EPSG:28992");
  ASSERT_TRUE(rd);
  EXPECT_EQ(InputFacts::describe(*rd), rd->name + " (EPSG:28992)");
  // A system no authority lists (UTM's PROJ text is read as its EPSG entry).
  const auto bare =
      data::CRS::fromUserInput("+proj=lcc +lat_0=0 +lon_0=105 +lat_1=25 +lat_2=47 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs");
  ASSERT_TRUE(bare);
  ASSERT_FALSE(bare->authorityCode);
  EXPECT_EQ(InputFacts::describe(*bare), bare->name);

  TempFolder tmp;
  const auto tif = tmp.path() / "r.tif";
  ASSERT_EQ(run("gdal_create -of GTiff -outsize 3 2 -bands 1 -a_srs EPSG:28992 -a_ullr 0 2 3 0 " + quoted(tif)).status,
            0);
  const auto raster = data::DataSource::loadRaster(tif, std::nullopt, "");
  const InputFacts rf(*raster);
  EXPECT_FALSE(rf.rows);
  EXPECT_EQ(rf.distanceUnit, "m");

  // US survey feet: a linear unit that is neither metres nor kilometres.
  const auto shp = tmp.path() / "ft.gpkg";
  ASSERT_EQ(run("ogr2ogr -f GPKG " + quoted(shp) + " " +
                quoted(sourceDir() / "bridge/data/testdata/meuse.csv") +
                " -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y -a_srs EPSG:2263")
                .status,
            0);
  const auto feet = data::DataSource::loadVector(shp);
  const InputFacts ff(*feet);
  EXPECT_EQ(ff.rows, 155);
  EXPECT_FALSE(ff.distanceUnit);
  EXPECT_TRUE(ff.coordinates);
}

TEST(ReportSourcesTest, CsvRowNumbers) {
  const auto t = CSVTable::parse("v,w\n1.5,\nNaN,2\nInf,x\n-Inf,1e400\n");
  const auto rows = records(t);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].x("v"), 1.5);
  EXPECT_FALSE(rows[0].x("w"));
  EXPECT_FALSE(rows[1].x("v"));
  EXPECT_EQ(rows[1].x("w"), 2.0);
  EXPECT_FALSE(rows[2].x("v"));
  EXPECT_FALSE(rows[2].x("w"));
  EXPECT_FALSE(rows[3].x("v"));
  EXPECT_FALSE(rows[3].x("w"));
  EXPECT_FALSE(rows[0].x("missing"));
}

TEST(ReportSourcesTest, Formats) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Fmt::f(std::nan(""), 2), "\u2013");
  EXPECT_EQ(Fmt::f(inf, 0), "\u2013");
  EXPECT_EQ(Fmt::f(std::nullopt, 3), "\u2013");
  EXPECT_EQ(Fmt::f(2.34567, 2), "2.35");
  EXPECT_EQ(Fmt::f3(-0.5), "-0.500");
  EXPECT_EQ(Fmt::p(0.0004), "< 0.001");
  EXPECT_EQ(Fmt::p(0.001), "0.001");
  EXPECT_EQ(Fmt::p(std::nullopt), "\u2013");
  EXPECT_EQ(Fmt::and_({}), "");
  EXPECT_EQ(Fmt::and_({"a"}), "a");
  EXPECT_EQ(Fmt::and_({"a", "b"}), "a and b");
  EXPECT_EQ(Fmt::and_({"a", "b", "c"}), "a, b and c");
  const struct {
    double x;
    const char* text;
  } settings[] = {{2.0, "2"},        {-3.0, "-3"},        {0.25, "0.25"},          {1e15, "1000000000000000.0"},
                  {1e-05, "1e-05"},  {2.5e-07, "2.5e-07"}, {1e16, "1e+16"},         {0.0001, "0.0001"},
                  {1.0 / 3, "0.3333333333"}, {123456789012.5, "123456789012.5"}, {inf, "inf"}};
  for (const auto& s : settings) EXPECT_EQ(Fmt::setting(s.x), s.text) << s.x;
  EXPECT_EQ(Fmt::range({3, 1}, "-"), "1 and 3");
  EXPECT_EQ(Fmt::range({5, 1, 3}, "\u2013"), "1\u20135");
  EXPECT_EQ(Fmt::range({}, "-"), "");
  EXPECT_EQ(Fmt::range({4}, "-"), "4");

  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
  EXPECT_EQ(Fmt::isoDay(std::chrono::system_clock::from_time_t(1767225600 - 3600)), "2026-01-01");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(Fmt::isoDay(std::chrono::system_clock::from_time_t(1767225600 - 3600)), "2025-12-31");
}

}  // namespace
}  // namespace kestrow::report
