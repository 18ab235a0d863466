// Run preparation on real layers, handed to the real worker: the checks of the
// computation system, the covariate step and the map units and system rules.

#include "run/run_engine.h"

#include <sys/stat.h>

#include <fstream>

#include <gdal.h>
#include <gtest/gtest.h>

#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/testing_data.h"
#include "workerclient/bridge_error.h"
#include "workerclient/worker_client.h"

namespace kestrow::run {
namespace {

using data::CRS;
using data::Layer;
using data::testing::TempDir;
using toolkit::JSONValue;
using toolkit::Language;
using toolkit::LocalizedText;
using toolkit::ParamValues;
using toolkit::ToolManifest;
using workerclient::BridgeError;
using workerclient::BridgeOptions;
using workerclient::CoordinateForm;
using workerclient::RunPlan;
namespace fs = std::filesystem;

const char* kUnknownTM =
    R"(PROJCS["unknown",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],)"
    R"(PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",13.5],PARAMETER["scale_factor",0.9996],)"
    R"(PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1]])";

ToolManifest opgd(const std::string& extra) {
  return ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"opgd","name":"opgd","title":{"en":"OPGD"},)"
      R"("engine":{"kind":"morvexcore","entry":"opgd"},)" +
      extra +
      R"("params":[)"
      R"({"id":"layer","type":"layer","label":{"en":"Layer"},"accepts":["point","polygon"]},)"
      R"({"id":"y","type":"field","label":{"en":"Y"},"of":"layer","kind":"numeric"},)"
      R"({"id":"cont","type":"fields","label":{"en":"X"},"of":"layer","kind":"numeric"},)"
      R"({"id":"map_units","type":"choice","label":{"en":"Units"},"choices":[{"value":"auto"},{"value":"Auto"},)"
      R"({"value":"metres"},{"value":"km"},{"value":"degrees"}],"default":"auto"},)"
      R"({"id":"compute_crs","type":"crs","label":{"en":"CRS"},"optional":true,"whenGeographic":true}]})");
}

ParamValues values(const std::string& json) { return *JSONValue::parse(json).object(); }

std::shared_ptr<Layer> meuse(const TempDir& dir, std::optional<CRS> crs = CRS::fromUserInput("EPSG:28992")) {
  if (!fs::exists(dir / "meuse.csv")) fs::copy_file(data::testing::fixture("meuse.csv"), dir / "meuse.csv");
  return data::CSVImport::load(dir / "meuse.csv", "x", "y", crs, std::nullopt);
}

std::shared_ptr<Layer> nc(const TempDir& dir) {
  if (!fs::exists(dir / "nc.gpkg")) fs::copy_file(data::testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  return data::DataSource::loadVector(dir / "nc.gpkg");
}

const workerclient::BridgeColumn* column(const workerclient::BridgeTable& t, const std::string& name) {
  for (const auto& c : t.columns)
    if (c.name == name) return &c;
  return nullptr;
}

class RunEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  workerclient::BridgeResult run(const RunEngine::Prepared& p) const {
    return workerclient::WorkerClient(MORVEXWORKER_PATH)
        .run(p.plan.engine.entry, p.workerParams, p.tables, BridgeOptions(1, BridgeOptions::Mode::fast));
  }
  static std::string rowsUsed(const workerclient::BridgeResult& r) {
    for (const auto& log : r.logs) {
      const auto en = log.text.render(Language::en());
      if (en.starts_with("Rows used:")) return en;
    }
    return "";
  }

  TempDir dir;
  RunEngine engine{MORVEXWORKER_PATH};
};

TEST_F(RunEngineTest, MeusePointsChooseMetresAndTheirOwnSystemAndRunInTheWorker) {
  const auto points = meuse(dir);
  const auto id = points->idText();
  const auto p = engine.prepare(opgd(R"("coords":"native",)"),
                                values(R"({"layer":")" + id + R"(","y":"zinc","cont":["dist","elev"]})"), {points});
  const auto params = JSONValue::parse(p.workerParams);
  ASSERT_TRUE(params.member("map_units"));
  EXPECT_EQ(*params.member("map_units")->string(), "metres");
  // The worker's texts of distances in the coordinates' own unit name it.
  ASSERT_TRUE(params.member("_units"));
  EXPECT_EQ(*params.member("_units")->string(), "metres");
  ASSERT_TRUE(p.mapCRS);
  EXPECT_EQ(p.mapCRS->epsg, 28992);
  ASSERT_EQ(p.tables.size(), 1u);
  EXPECT_EQ(p.tables[0].rowCount, 155);
  EXPECT_TRUE(column(p.tables[0], ".x") && column(p.tables[0], ".y"));
  EXPECT_EQ(p.layers.count(id), 1u);

  const auto result = run(p);
  ASSERT_TRUE(result.isOK()) << (result.error ? result.error->render(Language::en()) : "");
  EXPECT_EQ(rowsUsed(result), "Rows used: 155 (0 dropped for missing values).");
}

TEST_F(RunEngineTest, GeographicPolygonsAreNamedAndProjectedIntoTheComputationSystem) {
  const auto counties = nc(dir);
  const auto id = counties->idText();
  const std::string chosen = R"({"layer":")" + id + R"(","y":"BIR74","cont":["AREA","SID74"])";

  const auto plain = engine.prepare(opgd(R"("coords":"native","geometry":true,)"), values(chosen + "}"), {counties});
  const auto params = JSONValue::parse(plain.workerParams);
  ASSERT_TRUE(params.member("_geographic"));
  EXPECT_EQ(params.member("_geographic")->jsonText(), R"(["layer"])");
  EXPECT_FALSE(params.member("_units")) << "degrees are no unit of distance";
  EXPECT_EQ(*params.member("map_units")->string(), "degrees");
  EXPECT_EQ(plain.mapCRS, counties->effectiveCRS());
  ASSERT_TRUE(column(plain.tables[0], ".geom"));
  const auto ok = run(plain);
  ASSERT_TRUE(ok.isOK()) << (ok.error ? ok.error->render(Language::en()) : "");
  EXPECT_EQ(rowsUsed(ok), "Rows used: 100 (0 dropped for missing values).");

  // Projected coordinates in the computation system, checked against PROJ.
  const auto projected = engine.prepare(opgd(R"("coords":"projected",)"),
                                        values(chosen + R"(,"compute_crs":"EPSG:32617"})"), {counties});
  const auto projectedParams = JSONValue::parse(projected.workerParams);
  const auto* units = projectedParams.member("map_units");
  ASSERT_TRUE(units);
  EXPECT_EQ(*units->string(), "metres");
  ASSERT_TRUE(projected.mapCRS);
  EXPECT_EQ(projected.mapCRS->epsg, 32617);
  const auto* x = column(projected.tables[0], ".x");
  ASSERT_TRUE(x);
  const auto& xs = std::get<workerclient::BridgeColumn::Doubles>(x->data).values;
  ASSERT_EQ(xs.size(), 100u);
  for (double v : xs) EXPECT_TRUE(v > 1e5 && v < 1.3e6) << v;  // metres of UTM zone 17, not degrees
  const auto result = run(projected);
  ASSERT_TRUE(result.isOK()) << (result.error ? result.error->render(Language::en()) : "") << projected.workerParams;
}

TEST_F(RunEngineTest, AToolWithoutInputsGetsNoTablesAndThePlansOwnParameters) {
  const auto sleep = ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"nap","name":"nap","title":{"en":"Nap"},)"
      R"("engine":{"kind":"morvexcore","entry":"__sleep"},)"
      R"("params":[{"id":"seconds","type":"number","label":{"en":"s"},"default":0.01}]})");
  const auto p = engine.prepare(sleep, {}, {meuse(dir)});
  EXPECT_TRUE(p.tables.empty());
  EXPECT_EQ(p.workerParams, p.plan.paramsJSON);
  EXPECT_FALSE(p.mapCRS);
  EXPECT_TRUE(run(p).isOK());
}

struct Refusal {
  const char* name;
  std::string key;
  std::vector<std::pair<std::string, std::string>> arguments;  // rendered in English
};

// The key, the arguments (each by name, holding the given English text) and
// both texts of the BridgeError that `f` throws.
template <class F>
void expectRefusal(const Refusal& c, F&& f) {
  try {
    f();
    ADD_FAILURE() << c.name << ": no error";
  } catch (const BridgeError& e) {
    const auto& m = e.message();
    EXPECT_EQ(m.id(), c.key) << c.name;
    const auto* arguments = m.arguments();
    ASSERT_EQ(arguments ? arguments->size() : 0u, c.arguments.size()) << c.name;
    for (const auto& [name, text] : c.arguments) {
      const auto it = arguments->find(name);
      ASSERT_NE(it, arguments->end()) << c.name << ": " << name;
      EXPECT_NE(it->second.render(Language::en()).find(text), std::string::npos) << c.name << ": " << name;
    }
    const auto en = m.render(Language::en());
    const auto zh = m.render(Language::zhHans());
    EXPECT_NE(en, c.key) << c.name;
    EXPECT_NE(zh, en) << c.name;
  }
}

TEST_F(RunEngineTest, RefusedSystemsNameTheirLayersAndSystems) {
  const auto points = meuse(dir);
  points->setName("meuse");
  const auto counties = nc(dir);
  counties->setName("nc");
  const auto custom = meuse(dir, CRS::fromUserInput(kUnknownTM));
  custom->setName("custom");
  // The same projection as `custom`, written differently.
  const auto retold = CRS::fromUserInput("+proj=tmerc +lon_0=13.5 +k=0.9996 +x_0=500000 +datum=WGS84 +units=m");
  ASSERT_TRUE(retold && custom->effectiveCRS() && retold->wkt != custom->effectiveCRS()->wkt);
  const auto twin = meuse(dir, retold);
  twin->setName("twin");

  const auto plan = [](const std::shared_ptr<Layer>& layer, std::optional<std::string> crs) {
    RunPlan p;
    if (crs) p.params.insert_or_assign("compute_crs", JSONValue(*crs));
    RunPlan::Input input;
    input.table = "layer";
    input.layerID = layer->idText();
    p.inputs.push_back(input);
    return p;
  };
  const auto byID = [](std::vector<std::shared_ptr<Layer>> layers) {
    RunEngine::LayerByID m;
    for (auto& l : layers) m.emplace(l->idText(), l);
    return m;
  };
  const std::string path = (dir.path() / "crs.prj").string();
  std::ofstream(path) << "EPSG:3857";

  expectRefusal({"different systems", "runkit.runengine.and_must_have_the_same.50555b",
                 {{"name", "meuse"}, {"name2", "nc"}, {"a", "Amersfoort / RD New"}, {"b", "NAD27"}}},
                [&] { RunEngine::requireSameCRS({points, counties}); });
  for (const std::string& text : {std::string("no such system"), path, std::string("https://epsg.io/3857.wkt")})
    expectRefusal({"unparsable", "runkit.runengine.unknown_coordinate_system_for_computing.6597d2", {{"s", text}}},
                  [&] { RunEngine::computeCRS(plan(points, text), byID({points})); });
  expectRefusal({"geographic", "runkit.runengine.the_coordinate_system_for_computing.fbd779", {{"label", "EPSG:4326"}}},
                [&] { RunEngine::computeCRS(plan(points, "EPSG:4326"), byID({points})); });
  expectRefusal({"layer outside", "runkit.runengine.is_in_and_the_coordinate.3114d3",
                 {{"name", "meuse"}, {"label", "EPSG:28992"}, {"label2", "EPSG:3857"}}},
                [&] { RunEngine::computeCRS(plan(points, "EPSG:3857"), byID({points})); });
  // Through preparation: an "sdo." or "gcf." tool compares the systems of
  // its layers, as neither reprojects one to the other.
  for (const std::string prefix : {"sdo.", "gcf."}) {
    SCOPED_TRACE(prefix);
    const auto pair = ToolManifest::decode(
        R"({"schema":"kestrow.tool/1","id":")" + prefix + R"(pair","name":"pair","title":{"en":"Pair"},)"
        R"("engine":{"kind":"morvexcore","entry":"opgd"},"params":[)"
        R"({"id":"a","type":"layer","label":{"en":"A"},"accepts":["point","polygon"]},)"
        R"({"id":"b","type":"layer","label":{"en":"B"},"accepts":["point","polygon"]}]})");
    const std::string label = prefix + " layers";
    expectRefusal({label.c_str(), "runkit.runengine.and_must_have_the_same.50555b",
                   {{"name", "meuse"}, {"name2", "nc"}, {"a", "Amersfoort / RD New"}, {"b", "NAD27"}}},
                  [&] {
                    engine.prepare(pair, values(R"({"a":")" + points->idText() + R"(","b":")" + counties->idText() + "\"}"),
                                   {points, counties});
                  });
    const auto bareA = meuse(dir, std::nullopt), bareB = meuse(dir, std::nullopt);
    EXPECT_EQ(engine.prepare(pair, values(R"({"a":")" + bareA->idText() + R"(","b":")" + bareB->idText() + "\"}"),
                             {bareA, bareB})
                  .tables.size(),
              2u);
  }

  // What passes.
  EXPECT_FALSE(RunEngine::computeCRS(plan(points, std::nullopt), byID({points})));
  EXPECT_TRUE(RunEngine::computeCRS(plan(counties, "EPSG:3857"), byID({counties})));
  EXPECT_TRUE(RunEngine::computeCRS(plan(points, "EPSG:28992"), byID({points})));
  auto number = plan(points, std::nullopt);
  number.params.insert_or_assign("compute_crs", JSONValue(3857));
  EXPECT_FALSE(RunEngine::computeCRS(number, byID({points})));
  const auto bare = meuse(dir, std::nullopt), bare2 = meuse(dir, std::nullopt);
  EXPECT_NO_THROW(RunEngine::requireSameCRS({bare, bare2}));
  // One projection under two texts is one system: its coordinates compare.
  EXPECT_NO_THROW(RunEngine::requireSameCRS({custom, twin}));

  // "Auto" is not automatic.
  const auto p = engine.prepare(opgd(R"("coords":"native",)"),
                                values(R"({"layer":")" + points->idText() +
                                       R"(","y":"zinc","cont":["dist"],"map_units":"Auto"})"),
                                {points});
  EXPECT_FALSE(p.mapCRS);
  const auto sent = JSONValue::parse(p.workerParams);
  ASSERT_TRUE(sent.member("map_units"));
  EXPECT_EQ(*sent.member("map_units")->string(), "Auto");
  EXPECT_EQ(p.workerParams, R"({"_units":"metres",)" + p.plan.paramsJSON.substr(1));
}

TEST_F(RunEngineTest, CandidatesAddTheirGridFieldsOnceInCatalogueOrder) {
  const auto grid = meuse(dir);
  RunEngine::LayerByID layers{{grid->idText(), grid}};
  const auto catalogue = dir.path() / "catalog.csv";
  std::ofstream(catalogue) << "feature,group\nA,elev\nB,dist\nA,dist\nC,copper\nA,nosuch\nB,zinc\n";
  const auto noGroup = dir.path() / "nogroup.csv";
  std::ofstream(noGroup) << "feature,other\nA,elev\n";
  const auto noFeature = dir.path() / "nofeature.csv";
  std::ofstream(noFeature) << "name,group\nA,elev\n";
  const auto fifo = dir.path() / "fifo.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto raster = dir.path() / "raster.tif";
  {
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), raster.c_str(), 2, 2, 1, GDT_Byte, nullptr);
    ASSERT_NE(ds, nullptr);
    GDALClose(ds);
  }

  const auto planWith = [&](const fs::path& file) {
    RunPlan p;
    p.params.insert_or_assign("catalog", JSONValue(file.string()));
    p.params.insert_or_assign("candidates", JSONValue::array({JSONValue("A"), JSONValue("B")}));
    RunPlan::Input input;
    input.table = "grid";
    input.layerID = grid->idText();
    input.fields = {"zinc"};
    p.inputs.push_back(input);
    return p;
  };
  auto plan = planWith(catalogue);
  RunEngine::addCandidateCovariates(plan, layers);
  EXPECT_EQ(plan.inputs[0].fields, (std::vector<std::string>{"zinc", "elev", "dist"}));

  for (const auto& file : {dir.path() / "missing.csv", noGroup, noFeature, fifo, raster, dir.path()}) {
    auto unchanged = planWith(file);
    RunEngine::addCandidateCovariates(unchanged, layers);
    EXPECT_EQ(unchanged.inputs[0].fields, (std::vector<std::string>{"zinc"})) << file;
  }
}

// The samples get the generated fields of the run's covariates only where
// the field step left out every one of them: the selection is then given no
// candidate, and reads the reach of each sample from them. A covariate not
// ticked, with its kept variables, does not hold that back, and one of no
// generated variable sends none.
TEST_F(RunEngineTest, EveryVariableLeftOutSendsThemWithTheSamples) {
  const auto samples = meuse(dir);
  RunEngine::LayerByID layers{{samples->idText(), samples}};
  struct Case {
    const char* name;
    std::string catalogue;
    std::vector<std::string> covariates;
    std::vector<std::string> fields;
  };
  const std::string distLeftCopperKept =
      "feature,group,category,left_out\ndist,dist,X,NA\ncopper,copper,X,NA\nelev,dist,SDO_p,zero at every sample\n"
      "lead,dist,SDO_n,constant at every sample\ncadmium,copper,SDO_n,NA\n";
  const std::vector<Case> cases = {
      {"all left out", "feature,group,category,left_out\ndist,dist,X,NA\nelev,dist,SDO_p,zero at every sample\n"
                       "copper,dist,SDO_n,constant at every sample\nnosuch,dist,SDO_n,zero at every sample\n",
       {"dist"}, {"zinc", "elev", "copper"}},
      {"one kept", "feature,group,category,left_out\ndist,dist,X,NA\nelev,dist,SDO_p,zero at every sample\n"
                   "copper,dist,SDO_n,NA\n",
       {"dist"}, {"zinc"}},
      {"one kept as empty", "feature,group,category,left_out\nelev,dist,SDA,\ncopper,dist,SDA,zero at every sample\n",
       {"dist"}, {"zinc"}},
      {"no reasons", "feature,group,category\nelev,dist,SDA\n", {"dist"}, {"zinc"}},
      {"the kept covariate unticked", distLeftCopperKept, {"dist"}, {"zinc", "elev", "lead"}},
      {"the kept covariate ticked", distLeftCopperKept, {"dist", "copper"}, {"zinc"}},
      {"no covariate", distLeftCopperKept, {}, {"zinc"}},
      {"a covariate of no generated variable", distLeftCopperKept, {"ffreq"}, {"zinc"}},
  };
  for (const Case& c : cases) {
    const auto file = dir.path() / "left.csv";
    std::ofstream(file) << c.catalogue;
    RunPlan plan;
    plan.params.insert_or_assign("catalog", JSONValue(file.string()));
    JSONValue::Array covariates;
    for (const auto& name : c.covariates) covariates.emplace_back(name);
    plan.params.insert_or_assign("covariates", JSONValue::array(std::move(covariates)));
    RunPlan::Input input;
    input.table = "samples";
    input.layerID = samples->idText();
    input.fields = {"zinc"};
    plan.inputs.push_back(input);
    RunEngine::addLeftOutReach(plan, layers);
    EXPECT_EQ(plan.inputs[0].fields, c.fields) << c.name;
  }
}

TEST(RunEngineRulesTest, MapUnitsAndSystemFollowTheFormAndTheSystems) {
  const auto geographic = CRS::fromUserInput("EPSG:4326");
  const auto metres = CRS::fromUserInput("EPSG:28992");
  const auto km = CRS::fromUserInput("+proj=utm +zone=31 +datum=WGS84 +units=km");
  const auto feet = CRS::fromUserInput("EPSG:2227");
  const auto noUnit = CRS::fromUserInput(
      R"(ENGCRS["local",EDATUM["d"],CS[Cartesian,2],AXIS["x",east],AXIS["y",north]])");
  ASSERT_TRUE(geographic && metres && km && feet);
  using F = std::optional<CoordinateForm>;
  using C = std::optional<CRS>;
  using S = std::optional<std::string>;
  struct Case {
    const char* name;
    F form;
    C crs;
    C display;
    S units;
    C map;
  };
  const Case cases[] = {
      {"no system", CoordinateForm::lonlat, std::nullopt, metres, std::nullopt, std::nullopt},
      {"lonlat projected", CoordinateForm::lonlat, metres, std::nullopt, "degrees", geographic},
      {"km of metres", CoordinateForm::projectedKm, metres, std::nullopt, "km", metres},
      {"km of geographic", CoordinateForm::projectedKm, geographic, metres, "km", metres},
      {"native geographic", CoordinateForm::native, geographic, metres, "degrees", geographic},
      {"absent metres", std::nullopt, metres, std::nullopt, "metres", metres},
      {"native km", CoordinateForm::native, km, std::nullopt, "km", km},
      {"native feet", CoordinateForm::native, feet, std::nullopt, std::nullopt, feet},
      {"native no unit", CoordinateForm::native, noUnit, std::nullopt, std::nullopt, noUnit},
      {"projected geographic into metres", CoordinateForm::projected, geographic, metres, "metres", metres},
      {"projected geographic into km", CoordinateForm::projected, geographic, km, "km", km},
      {"projected geographic into feet", CoordinateForm::projected, geographic, feet, std::nullopt, feet},
      {"projected geographic, no display", CoordinateForm::projected, geographic, std::nullopt, std::nullopt,
       std::nullopt},
      {"projected metres", CoordinateForm::projected, metres, km, "metres", metres},
      {"projected feet", CoordinateForm::projected, feet, metres, std::nullopt, feet},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunEngine::mapUnits(c.form, c.crs, c.display), c.units) << c.name;
    EXPECT_EQ(RunEngine::mapCRS(c.form, c.crs, c.display), c.map) << c.name;
  }
}

}  // namespace
}  // namespace kestrow::run
