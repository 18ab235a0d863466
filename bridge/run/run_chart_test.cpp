// Charts of stored runs: a map chart without its system completed from the
// run's record in a real project store, and the size gate of the large-map note.

#include "run/run_chart.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "data/crs.h"
#include "data/testing_data.h"
#include "project/project_bundle.h"
#include "run/tool_catalog.h"

namespace kestrow::run {
namespace {

using charts::ChartSpec;
using data::CRS;
using data::testing::TempDir;
using project::InputRecord;
using project::RunRecord;
using toolkit::JSONValue;
using toolkit::ToolManifest;
namespace fs = std::filesystem;

const char* kMapChart =
    R"({"schema":"kestrow.chart/1","kind":"map","size":{"width":90,"height":70},"data":{"columns":[]},)"
    R"("series":[],"map":{"bare":true}})";

std::string manifest(const std::string& id, const std::string& coords) {
  return R"({"schema":"kestrow.tool/1","id":")" + id + R"(","name":"t","title":{"en":"T"},)" +
         R"("engine":{"kind":"morvexcore","entry":"opgd"},)" + coords +
         R"("params":[{"id":"layer","type":"layer","label":{"en":"L"}},)"
         R"({"id":"xcoord","type":"field","label":{"en":"X"},"of":"layer"}]})";
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

RunRecord record(const std::string& tool, const std::string& params, std::vector<InputRecord> inputs) {
  return RunRecord(RunRecord::Tool(tool, ""), RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "opgd", {}),
                   std::chrono::system_clock::now(), 0.1, RunRecord::Status::ok,
                   *JSONValue::parse(params).object(), std::move(inputs), {});
}

InputRecord csvInput(const std::string& crs) {
  return InputRecord("layer", "meuse", "meuse.csv", std::nullopt, toolkit::CSVPoints{"x", "y", crs}, {});
}
InputRecord fileInput(const std::string& path) {
  return InputRecord("layer", "nc", path, std::nullopt, std::nullopt, {});
}

TEST(RunChartTest, TheMapSystemOfAPastRunFollowsThePreparationRules) {
  TempDir dir;
  fs::copy_file(data::testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  const auto lonlat = ToolManifest::decode(manifest("t", R"("coords":"lonlat",)"));
  const auto none = ToolManifest::decode(manifest("t", ""));
  const auto wgs84 = CRS::fromUserInput("EPSG:4326");
  const auto nad27 = CRS::fromUserInput("EPSG:4267");

  EXPECT_EQ(RunChart::mapCRS(record("t", R"({"map_units":"auto"})", {csvInput("EPSG:4326")}), lonlat, dir.path()),
            wgs84);
  // No form of its own: a field of the layer holding a generated coordinate
  // column makes it native, and the system comes from the file.
  EXPECT_EQ(RunChart::mapCRS(record("t", R"({"map_units":"auto","xcoord":".x"})", {fileInput("nc.gpkg")}), none,
                             dir.path()),
            nad27);
  EXPECT_FALSE(RunChart::mapCRS(record("t", R"({"map_units":"auto","xcoord":"x"})", {fileInput("nc.gpkg")}), none,
                                dir.path()));
  EXPECT_FALSE(RunChart::mapCRS(record("t", R"({"map_units":"metres"})", {csvInput("EPSG:4326")}), lonlat, dir.path()));
  EXPECT_FALSE(RunChart::mapCRS(record("t", R"({"map_units":"auto"})", {csvInput("")}), lonlat, dir.path()));
  for (const std::string& path : {std::string("/vsicurl/http://127.0.0.1:9/nc.gpkg"), std::string("http://127.0.0.1:9/nc.gpkg")})
    EXPECT_FALSE(RunChart::mapCRS(record("t", R"({"map_units":"auto","xcoord":".x"})", {fileInput(path)}), none,
                                  dir.path()))
        << path;
}

TEST(RunChartTest, LoadingCompletesOnlyWhatLacksASystemAndFallsBackQuietly) {
  TempDir dir;
  const auto tools = dir / "tools";
  write(tools / "t" / "tool.json", manifest("t", R"("coords":"lonlat",)"));
  ::setenv("MORVEX_TOOLS", tools.c_str(), 1);
  const bool chosen = ToolCatalog::tool("t") != nullptr;
  ::unsetenv("MORVEX_TOOLS");
  ASSERT_TRUE(chosen) << "the catalogue was read before this test chose its tools folder";

  const project::ProjectBundle bundle(dir / "project");
  fs::create_directories(bundle.runsFolder());
  const auto run = [&](const RunRecord& r, int second) {
    const auto folder = bundle.makeRunFolder(r.tool.id, project::Timestamp::Seconds(std::chrono::seconds(1'700'000'000 + second)));
    bundle.writeRun(r, folder);
    write(folder / "outputs" / "m.chart.json", kMapChart);
    return folder / "outputs" / "m.chart.json";
  };

  const auto completed = RunChart::load(run(record("t", R"({"map_units":"auto"})", {csvInput("EPSG:4326")}), 0));
  ASSERT_TRUE(completed.map && completed.map->crs);
  EXPECT_EQ(*completed.map->crs, "EPSG:4326");

  // A chart with its system is returned as stored: a folder where run.json
  // would be is never read.
  const auto stamped = dir / "p2" / "runs" / "r" / "outputs" / "m.chart.json";
  write(stamped, R"({"schema":"kestrow.chart/1","kind":"map","size":{"width":90,"height":70},"data":{"columns":[]},)"
                 R"("series":[],"map":{"crs":"EPSG:3857"}})");
  fs::create_directories(dir / "p2" / "runs" / "r" / "run.json");
  EXPECT_EQ(*RunChart::load(stamped).map->crs, "EPSG:3857");

  const auto unchanged = ChartSpec::decode(kMapChart);
  EXPECT_EQ(RunChart::load(run(record("gone", R"({"map_units":"auto"})", {csvInput("EPSG:4326")}), 1)), unchanged);
  EXPECT_EQ(RunChart::load(run(record("t", R"({"map_units":"auto"})", {fileInput("/vsicurl/http://127.0.0.1:9/a.gpkg")}), 2)),
            unchanged);
  const auto broken = run(record("t", R"({"map_units":"auto"})", {csvInput("EPSG:4326")}), 3);
  write(broken.parent_path().parent_path() / "run.json", "{\"schema\":");
  EXPECT_EQ(RunChart::load(broken), unchanged);
  EXPECT_THROW(RunChart::load(stamped.parent_path() / "missing.chart.json"), std::exception);
}

// A map chart of `cells` tiles, padded with trailing spaces to `bytes`.
std::string mapText(std::size_t cells, std::size_t bytes) {
  ChartSpec tiles("scatter", charts::ChartSize::single,
                  charts::ChartData({charts::Column("x", std::vector<double>(cells, 1.0))}),
                  {charts::Series(charts::Series::Mark::tile, "x")});
  auto text = tiles.encode();
  EXPECT_LE(text.size(), bytes);
  text.append(bytes - text.size(), ' ');
  return text;
}

// A run stored before a shortened name was marked kept its fields' codes as
// their first 20 characters ("per_capita_crime_rat"): its charts showed them
// unmarked when drawn again. Such codes are made afresh; marked ones, numbered
// ones and those of records without codes stand as the rules give them.
TEST(RunChartTest, AStoredRunsUnmarkedCodesAreMadeAgainMarked) {
  const std::string crime = "per_capita_crime_rate_by_town_long";
  const std::string other = "per_capita_crime_rate_by_town_other";
  struct Case {
    const char* what;
    std::vector<std::string> fields;
    std::optional<std::vector<std::string>> codes;
    std::map<std::string, std::string> want;
  };
  const std::vector<Case> cases = {
      {"unmarked", {crime, "zinc"}, std::vector<std::string>{"per_capita_crime_rat", "zinc"},
       {{crime, "per_capita_crime_ra\u2026"}, {"zinc", "zinc"}}},
      {"marked", {crime}, std::vector<std::string>{"per_capita_crime_ra\u2026"}, {{crime, "per_capita_crime_ra\u2026"}}},
      {"numbered", {crime, other}, std::vector<std::string>{"per_capita_crime_001", "per_capita_crime_002"},
       {{crime, "per_capita_crime_001"}, {other, "per_capita_crime_002"}}},
      {"no codes", {crime}, std::nullopt, {{crime, "per_capita_crime_ra\u2026"}}},
  };
  for (const Case& c : cases) {
    InputRecord input = csvInput("EPSG:28992");
    input.fields = c.fields;
    input.codes = c.codes;
    EXPECT_EQ(RunChart::fieldCodes(record("t", "{}", {input})), c.want) << c.what;
  }
}

TEST(RunChartTest, OnlyTextsOfFourMillionBytesAreExaminedForTheNote) {
  EXPECT_FALSE(RunChart::largeMapNote({mapText(1'000'001, 3'999'999)}));
  EXPECT_TRUE(RunChart::largeMapNote({mapText(1'000'001, 4'000'000)}));
  EXPECT_FALSE(RunChart::largeMapNote({mapText(1'000'000, 4'000'000)}));
  EXPECT_FALSE(RunChart::largeMapNote({std::string(4'000'000, '{')}));
  EXPECT_FALSE(RunChart::largeMapNote({}));
}

}  // namespace
}  // namespace kestrow::run
