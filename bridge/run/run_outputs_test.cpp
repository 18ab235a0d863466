// Run outputs brought back: the derived layer of a real "opgd" run loaded as a
// map layer and linked from its record, the newest output of a tool found over
// run records, data files opened by their kind, and a run's tables read with
// the CSV reader and compared with an expected table computed in R.

#include <cmath>
#include <cstring>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/testing_data.h"
#include "project/project_bundle.h"
#include "project/project_error.h"
#include "project/testing_project.h"
#include "run/csv_table.h"
#include "run/data_loading.h"
#include "run/last_run_output.h"
#include "run/run_engine.h"
#include "run/tutorial_compare.h"
#include "workerclient/bridge_error.h"

namespace kestrow::run {
namespace {

using data::CRS;
using data::Layer;
using data::testing::TempDir;
using project::ProjectBundle;
using project::RunRecord;
using toolkit::JSONValue;
using toolkit::Language;
using toolkit::LocalizedText;
using toolkit::ToolManifest;
using workerclient::BridgeColumn;
using workerclient::BridgeError;
using workerclient::BridgeOptions;
namespace fs = std::filesystem;

const fs::path kSource(KESTROW_SOURCE_DIR);

// Every double of the worker's table read back from its CSV file, bit for bit.
void expectWorkerDoubles(const workerclient::BridgeTable& table, const fs::path& file) {
  const CSVTable stored(file);
  ASSERT_EQ(stored.rowCount(), static_cast<std::size_t>(table.rowCount)) << file;
  for (const auto& column : table.columns) {
    const auto* doubles = std::get_if<BridgeColumn::Doubles>(&column.data);
    if (!doubles) continue;
    for (std::size_t r = 0; r < doubles->values.size(); ++r) {
      const auto back = CSVTable::number(stored.cell(r, column.name));
      const double v = doubles->values[r];
      ASSERT_TRUE(back || std::isnan(v)) << column.name << " " << r;
      if (back) {
        EXPECT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << column.name << " " << r;
      }
    }
  }
}

class RunOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
    Language::setCurrent(Language::en());
    fs::create_directories(dir / "data");
    fs::copy_file(data::testing::fixture("meuse.csv"), dir / "data" / "meuse.csv");
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  std::shared_ptr<Layer> meuse() {
    return DataLoading::load(dir / "data" / "meuse.csv", std::nullopt, toolkit::CSVPoints{"x", "y", "EPSG:28992"},
                             std::nullopt);
  }

  RunEngine::Outcome opgd(const std::string& factors) {
    const auto points = meuse();
    const auto tool = ToolManifest::load(kSource / "tools/opgd/tool.json");
    const auto values = *JSONValue::parse(R"({"layer":")" + points->idText() + R"(","y":"zinc",)" + factors + "}").object();
    const auto p = engine.prepare(tool, values, {points});
    auto o = engine.run(p, bundle.makeRunFolder("opgd", std::chrono::system_clock::now()),
                        BridgeOptions(1, BridgeOptions::Mode::fast),
                        [this](const fs::path& f) { return bundle.storedPath(f.string()); });
    EXPECT_TRUE(o.result.isOK()) << (o.result.error ? o.result.error->render(Language::en()) : "");
    return o;
  }

  TempDir dir;
  ProjectBundle bundle{dir / "p.kestrow"};
  RunEngine engine{MORVEXWORKER_PATH};
};

// A run's output replaced by a link to another GeoPackage (in place of the
// file, or of the whole outputs folder) is not put on the map.
TEST_F(RunOutputsTest, ADerivedOutputBehindALinkOutOfTheRunFolderIsNotLoaded) {
  auto o = opgd(R"("cont":["dist","elev"])");
  ASSERT_EQ(o.derived.size(), 1u);
  const fs::path file = o.folder / o.derived[0].file;
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere / "outputs");
  fs::copy_file(file, elsewhere / "outputs" / file.filename());
  const auto display = CRS::fromUserInput("EPSG:4326");
  const std::string refusal = "The stored path “" + o.derived[0].file.string() +
                              "” is refused: it must be a relative path that stays inside its folder.";
  fs::remove(file);
  fs::create_symlink(elsewhere / "outputs" / file.filename(), file);
  try {
    RunEngine::load(o.derived[0], o, display);
    ADD_FAILURE() << "a file behind a link was loaded";
  } catch (const project::ProjectError& e) {
    EXPECT_EQ(e.message().render(Language::en()), refusal);
  }
  fs::remove(file);
  fs::rename(o.folder / "outputs", o.folder / "kept");
  fs::create_symlink(elsewhere / "outputs", o.folder / "outputs");
  EXPECT_THROW(RunEngine::load(o.derived[0], o, display), project::ProjectError);
}

TEST_F(RunOutputsTest, TheDerivedLayerLoadsMarkedAndLinkedFromTheRecord) {
  auto o = opgd(R"("cont":["dist","elev"])");
  ASSERT_EQ(o.derived.size(), 1u);
  const auto best = o.result.output("best");
  ASSERT_TRUE(best);
  expectWorkerDoubles(best->table, o.folder / "outputs/best.csv");
  const auto display = CRS::fromUserInput("EPSG:4326");
  const auto layer = RunEngine::load(o.derived[0], o, display);
  const auto data = layer->vector();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->features().size(), 155u);
  EXPECT_TRUE(data->fieldIndex("dist_strata"));
  // Drawn in the display system: the Meuse lies near 5.7 E, 51 N.
  const auto& first = data->features()[0].parts.at(0).at(0);
  EXPECT_NEAR(first.x, 5.76, 0.05);
  EXPECT_NEAR(first.y, 50.99, 0.05);
  ASSERT_TRUE(layer->derived);
  EXPECT_EQ(layer->derived->run, o.folder.filename().string());
  EXPECT_EQ(layer->derived->output, "strata");
  std::size_t linked = 0;
  for (const auto& out : o.record.outputs) {
    if (out.id == "strata") {
      EXPECT_EQ(out.layer, layer->idText());
      ++linked;
    } else {
      EXPECT_FALSE(out.layer) << out.id;
    }
  }
  EXPECT_EQ(linked, 1u);
  bundle.writeRun(o.record, o.folder);
  EXPECT_EQ(bundle.readRun(o.folder).outputs, o.record.outputs);

  // An output id without a record still loads; the record stays as it was.
  const auto before = o.record;
  const RunEngine::Derived loose{"other", o.derived[0].file, o.derived[0].layerName, o.derived[0].title};
  const auto again = RunEngine::load(loose, o, std::nullopt);
  EXPECT_EQ(again->derived->output, "other");
  EXPECT_EQ(o.record, before);

  // A file that is not there: the loader's error, the outcome unchanged.
  const RunEngine::Derived wrong{"strata", "outputs/gone.gpkg", o.derived[0].layerName, o.derived[0].title};
  EXPECT_THROW(RunEngine::load(wrong, o, std::nullopt), std::exception);
  EXPECT_EQ(o.record, before);
}

TEST_F(RunOutputsTest, TheNewestSuccessfulRunOfTheToolGivesTheOutputPath) {
  const auto real = opgd(R"("cont":["dist"])").record;
  struct Run {
    std::string tool = "opgd";
    std::string started;
    RunRecord::Status status = RunRecord::Status::ok;
    std::optional<std::string> path = "outputs/best.csv";
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;  // folders made in this order, so names ascend
    std::optional<std::size_t> expected;
  };
  const std::string older = "2024-01-01T00:00:00Z", newer = "2024-06-01T00:00:00Z";
  const std::vector<Case> cases = {
      {"newest failed, an older ok", {{.started = older}, {.started = newer, .status = RunRecord::Status::failed}}, 0},
      {"cancelled is not ok", {{.started = older}, {.started = newer, .status = RunRecord::Status::cancelled}}, 0},
      {"newest by started, not by folder", {{.started = newer}, {.started = older}}, 0},
      {"equal started: the later folder name", {{.started = newer}, {.started = newer}}, 1},
      {"newest ok without the path", {{.started = older}, {.started = newer, .path = std::nullopt}}, 0},
      {"a path leaving the run folder", {{.started = older}, {.started = newer, .path = "../../x.csv"}}, 0},
      {"an absolute path", {{.started = older}, {.started = newer, .path = "/etc/passwd"}}, 0},
      {"only a bad path", {{.started = newer, .path = "../x.csv"}}, std::nullopt},
      {"another tool", {{.tool = "gos", .started = newer}}, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProjectBundle project(dir / ("case" + std::to_string(n++) + ".kestrow"));
    std::vector<fs::path> folders;
    auto date = std::chrono::system_clock::now();
    for (const auto& r : c.runs) {
      const auto folder = project.makeRunFolder(r.tool, date);
      date += std::chrono::seconds(1);
      auto record = real;
      record.tool.id = r.tool;
      record.started = r.started;
      record.status = r.status;
      for (auto& out : record.outputs)
        if (out.id == "best") out.path = r.path;
      project.writeRun(record, folder);
      folders.push_back(folder);
    }
    const auto got = lastRunOutput(project.runsFolder(), "opgd", "best");
    // The same from the records read once, in any order, as a project's listing keeps them.
    std::vector<RunRecord> records;
    for (const auto& folder : folders) records.push_back(project.readRun(folder));
    std::vector<StoredRun> stored;
    for (std::size_t i = folders.size(); i-- > 0;) stored.push_back({&folders[i], &records[i]});
    const auto listed = lastRunOutput(stored, "opgd", "best");
    EXPECT_EQ(listed.has_value(), got.has_value());
    if (listed && got) {
      EXPECT_EQ(listed->jsonText(), got->jsonText());
    }
    if (!c.expected) {
      EXPECT_FALSE(got) << got->jsonText();
      continue;
    }
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->string());
    EXPECT_EQ(*got->string(), (folders[*c.expected] / "outputs/best.csv").string());
  }
  EXPECT_FALSE(lastRunOutput(dir / "nowhere.kestrow" / "runs", "opgd", "best"));

  // A received project whose newest run, or whose runs folder, is a link to
  // a folder outside it: that run's output is not the project's.
  const ProjectBundle linked(dir / "linked.kestrow");
  const auto ownFolder = linked.makeRunFolder("opgd", std::chrono::system_clock::now());
  auto own = real;
  own.started = older;
  linked.writeRun(own, ownFolder);
  const ProjectBundle elsewhere(dir / "elsewhere.kestrow");
  const auto outsideFolder = elsewhere.makeRunFolder("opgd", std::chrono::system_clock::now());
  auto outside = real;
  outside.started = "2025-01-01T00:00:00Z";
  elsewhere.writeRun(outside, outsideFolder);
  fs::create_symlink(outsideFolder, linked.runsFolder() / "2025-01-01T00-00-00_opgd");
  const auto got = lastRunOutput(linked.runsFolder(), "opgd", "best");
  ASSERT_TRUE(got && got->string());
  EXPECT_EQ(*got->string(), (ownFolder / "outputs/best.csv").string());
  const ProjectBundle linkedRuns(dir / "linked-runs.kestrow");
  fs::create_directories(linkedRuns.url());
  fs::create_directory_symlink(elsewhere.runsFolder(), linkedRuns.runsFolder());
  EXPECT_FALSE(lastRunOutput(linkedRuns.runsFolder(), "opgd", "best"));
  EXPECT_FALSE(lastRunOutput(bundle.runsFolder(), "opgd", "no_such_output"));
}

void expectBothTexts(const BridgeError& e) {
  const auto en = e.message().render(Language::en());
  const auto zh = e.message().render(Language::zh());
  EXPECT_FALSE(en.empty());
  EXPECT_FALSE(zh.empty());
  EXPECT_NE(en, zh);
}

TEST_F(RunOutputsTest, DataFilesOpenByTheirKind) {
  const auto points = meuse();
  ASSERT_TRUE(points->vector());
  EXPECT_EQ(points->vector()->kind(), data::GeometryKind::point);
  EXPECT_EQ(points->vector()->features().size(), 155u);
  ASSERT_TRUE(points->csv);
  EXPECT_EQ(points->csv->crs, "EPSG:28992");
  EXPECT_EQ(points->assignedCRS(), "EPSG:28992");
  ASSERT_TRUE(points->effectiveCRS());
  EXPECT_EQ(points->effectiveCRS()->epsg, 28992);

  const auto table =
      DataLoading::load(dir / "data" / "meuse.csv", std::nullopt, toolkit::CSVPoints{"", "y", ""}, std::nullopt);
  EXPECT_EQ(table->vector()->kind(), data::GeometryKind::none);
  EXPECT_FALSE(table->csv);

  fs::copy_file(data::testing::fixture("nc.gpkg"), dir / "data" / "NC.GPKG");
  const auto counties = DataLoading::load(dir / "data" / "NC.GPKG", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(counties->vector()->kind(), data::GeometryKind::polygon);

  const fs::path tif = dir / "data" / "grid.TIF";
  {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), tif.c_str(), 3, 2, 1, GDT_Float32, nullptr);
    double gt[6] = {180000, 100, 0, 332000, 0, -100};
    GDALSetGeoTransform(ds, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 28992);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
    float cells[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 3, 2, cells, 3, 2, GDT_Float32, 0, 0), CE_None);
    GDALClose(ds);
  }
  const auto raster = DataLoading::load(tif, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(raster->raster());
  EXPECT_EQ(raster->style().palette, "YlGnBu");

  struct Refusal {
    const char* name;
    fs::path path;
    std::optional<toolkit::CSVPoints> csv;
    std::string key;
    std::vector<std::pair<std::string, std::string>> arguments;
  };
  const std::vector<Refusal> refusals = {
      {"missing file", dir / "data" / "gone.csv", std::nullopt, "runkit.runengine.file_not_found.e3f12e",
       {{"path", (dir / "data" / "gone.csv").string()}}},
      {"unparsable system", dir / "data" / "meuse.csv", toolkit::CSVPoints{"x", "y", "EPSG:nonsense"},
       "runkit.runengine.unknown_coordinate_system_for.81e4c4",
       {{"crs", "EPSG:nonsense"}, {"lastPathComponent", "meuse.csv"}}},
      {"/vsicurl/", "/vsicurl/http://127.0.0.1:9/a.gpkg", std::nullopt,
       "runkit.runengine.only_files_on_this_computer.7d2b90", {{"path", "/vsicurl/http://127.0.0.1:9/a.gpkg"}}},
      {"http://", "http://127.0.0.1:9/a.csv", std::nullopt, "runkit.runengine.only_files_on_this_computer.7d2b90",
       {{"path", "http://127.0.0.1:9/a.csv"}}},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    try {
      DataLoading::load(r.path, std::nullopt, r.csv, std::nullopt);
      ADD_FAILURE() << "loaded";
    } catch (const BridgeError& e) {
      toolkit::TextArguments args;
      for (const auto& [name, value] : r.arguments) args.emplace_back(name, value);
      const auto expected = LocalizedText::key(r.key, args);
      EXPECT_EQ(e.message(), expected);
      EXPECT_NE(expected.render(Language::en()), r.key);  // worded in the catalogue
      expectBothTexts(e);
    }
  }
}

TEST_F(RunOutputsTest, ARunsTablesReadBackExactlyAndCompareWithR) {
  const auto o = opgd(R"("cat":["ffreq","soil","lime"],"discmethod":[])");
  // Numbers read back through the CSV reader are the worker's doubles.
  const auto factor = o.result.output("factor");
  ASSERT_TRUE(factor);
  expectWorkerDoubles(factor->table, o.folder / "outputs/factor.csv");
  const CSVTable stored(o.folder / "outputs/factor.csv");

  // q of each categorical factor alone against base R's sums of squares.
  const fs::path expectedFile = kSource / "bridge/run/testdata/meuse_zinc_factor_q.csv";
  const CSVTable expected(expectedFile);
  const std::vector<std::string> columns = {"variable", "qv"};
  const std::vector<std::string> key = {"variable"};
  const auto tol = TutorialCompare::tolerance(0, "opgd", "factor");
  const auto ok = TutorialCompare::compare(stored, expected, columns, key, tol);
  EXPECT_TRUE(ok.passed) << (ok.message ? ok.message->en() : "");
  EXPECT_LT(ok.worst, 1e-14);

  // One q moved by 1e-4 of the largest q fails the tutorial's tolerance.
  double largest = 0;
  for (std::size_t r = 0; r < expected.rowCount(); ++r)
    largest = std::max(largest, *CSVTable::number(expected.cell(r, "qv")));
  const auto soil = *CSVTable::number(expected.cell(1, "qv"));
  char moved[64];
  std::snprintf(moved, sizeof moved, "%.17g", soil + 1e-4 * largest);
  const auto shifted = CSVTable::parse("\"variable\",\"qv\"\n\"ffreq\",0.21617263359727634\n\"soil\"," +
                                       std::string(moved) + "\n\"lime\",0.41631013933187677\n");
  const auto off = TutorialCompare::compare(stored, shifted, columns, key, tol);
  EXPECT_FALSE(off.passed);
  ASSERT_TRUE(off.message);
  EXPECT_EQ(off.message->en(),
            "In column “qv”, row 2, the run differs from the reference by 0.0001 of the column’s largest reference "
            "value, more than the 1e-05 the tutorial allows.");
  EXPECT_NEAR(off.worst, 1e-4, 1e-12);
}

}  // namespace
}  // namespace kestrow::run
