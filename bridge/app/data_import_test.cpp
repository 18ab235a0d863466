// The import plan and the CSV dialog on an application in this process: the
// File Geodatabase folder of a path, the proposals of the CSV dialog by file
// and map, and the warnings when layers with and without a coordinate system
// meet.
#include <gdal.h>
#include <ogr_api.h>

#include "app/testing_layers.h"

namespace kestrow::app::testing {
namespace {

class DataImportTest : public LayerViewTest {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path file = home_.path() / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  // The informational alerts queued so far, emptied.
  std::vector<std::string> told() {
    std::vector<std::string> texts;
    for (const toolkit::Json& e : app_->effects) {
      if (e.contains("alert") && e["alert"].value("info", false)) texts.push_back(e["alert"]["text"]);
    }
    app_->effects.clear();
    return texts;
  }
  std::string noSystem(const std::string& name) {
    return text("morvex.importer.has_no_coordinate_system_it.159406", {{"name", name}});
  }
};

TEST_F(DataImportTest, AFileInsideAGeodatabaseReadsTheWholeFolder) {
  fs::create_directories(home_.path() / "sites.gdb/inner");
  fs::create_directories(home_.path() / "UPPER.GDB");
  write("plain.gdb", "a file, not a folder");
  const fs::path root = home_.path();
  const struct {
    fs::path given;
    std::optional<fs::path> folder;
  } cases[] = {
      {root / "sites.gdb/a00000001.gdbtable", root / "sites.gdb"},
      {root / "sites.gdb/inner/deeper", root / "sites.gdb"},
      {root / "UPPER.GDB/gdb", root / "UPPER.GDB"},
      {root / "sites.gdb", std::nullopt},
      {root / "plain.gdb/x", std::nullopt},
      {root / "nowhere/x.shp", std::nullopt},
      {"x.gdb", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(App::gdbFolder(c.given), c.folder) << c.given;
}

TEST_F(DataImportTest, TheDialogProposesColumnsAndASystemFromTheFileAndTheMap) {
  const fs::path lonlat = write("lonlat.csv", "name,val,lat,lon\na,1,50.96,5.73\nb,2,50.99,5.76\n");
  const fs::path plain = write("plain.csv", "label,a,b,c\np,181000,333000,1\nq,180000,331000,2\n");

  std::vector<toolkit::Json> plan = app_->importPlan({lonlat.string(), plain.string()});
  ASSERT_EQ(plan.size(), 2u);
  // An empty map proposes nothing for projected values.
  const struct {
    const toolkit::Json& csv;
    std::vector<std::string> columns;
    int x, y;
    std::string crs, hint;
  } empty[] = {
      {plan[0]["csv"], {"val", "lat", "lon"}, 2, 1, "EPSG:4326", "morvex.importer.the_values_look_like_longitude.4d28ee"},
      {plan[1]["csv"], {"a", "b", "c"}, 0, 1, "", "morvex.importer.the_values_look_like_projected.2ba153"},
  };
  for (const auto& c : empty) {
    EXPECT_EQ(c.csv["columns"], c.columns);
    EXPECT_EQ(c.csv["x"], c.x);
    EXPECT_EQ(c.csv["y"], c.y);
    EXPECT_EQ(c.csv["crs"], c.crs);
    EXPECT_EQ(c.csv["hint"], text(c.hint));
  }
  // A map in EPSG:28992 proposes its code; longitudes stay EPSG:4326.
  addMeuse();
  plan = app_->importPlan({lonlat.string(), plain.string()});
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0]["csv"]["crs"], "EPSG:4326");
  EXPECT_EQ(plan[1]["csv"]["crs"], "EPSG:28992");
}

// The text NA in a text column is counted in the dialog: one cell, or cells.
TEST_F(DataImportTest, TheDialogCountsTheTextNAInOneCellOrInSeveral) {
  const fs::path file = write("na.csv", "x,y,once,twice\n181000,333000,NA,NA\n180000,331000,a,NA\n");
  const std::vector<toolkit::Json> plan = app_->importPlan({file.string()});
  ASSERT_EQ(plan.size(), 1u);
  ASSERT_TRUE(plan[0].contains("csv")) << plan[0].dump();
  const std::string said = plan[0].at("csv").value("text", "");
  EXPECT_NE(said.find(text("morvex.importer.holds_the_text_na_in_one_cell.24d459", {{"column", "once"}})),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("holds the text NA in 1 cell."), std::string::npos) << said;
  EXPECT_NE(said.find(text("morvex.importer.holds_the_text_na_in.6a3d18", {{"column", "twice"}, {"count", "2"}})),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("1 cells"), std::string::npos) << said;
}

TEST_F(DataImportTest, PointsWithoutASystemKeepAnEmptyRecordAndAreNamedTogether) {
  const fs::path a = write("a.csv", "x,y\n181000,333000\n180000,331000\n");
  const fs::path b = write("b.csv", "x,y\n181500,333500\n180500,331500\n");
  app_->importPlan({a.string(), b.string()});
  app_->addCSV(a.string(), "x", "y", "");
  app_->addCSV(b.string(), "x", "y", "\t ");
  ASSERT_EQ(app_->document.layers().size(), 2u);
  for (const auto& layer : app_->document.layers()) {
    EXPECT_FALSE(layer->crs());
    EXPECT_FALSE(layer->assignedCRS());
    ASSERT_TRUE(layer->csv);
    EXPECT_EQ(layer->csv->toJSON(), (toolkit::Json{{"x", "x"}, {"y", "y"}, {"crs", ""}}));
  }
  EXPECT_EQ(told(), std::vector<std::string>{});
  EXPECT_EQ(app_->imported.size(), 2u);

  // The counties name both in one alert; a third point layer only itself; a
  // layer with a system and a table without one name nobody.
  const fs::path nc = home_.path() / "nc.gpkg";
  fs::copy_file(kData / "nc.gpkg", nc);
  app_->importPlan({nc.string()});
  // Their metres are drawn as degrees on the counties' map: said so.
  const auto asDegrees = [](const std::string& name) {
    return toolkit::L("morvex.importer.has_no_coordinate_system_its.6d2f90", {{"name", name}}).text();
  };
  EXPECT_EQ(told(), std::vector<std::string>{asDegrees("b") + "\n" + asDegrees("a")});
  // Projected values need a system on this map; longitudes may go without.
  const fs::path c = write("c.csv", "x,y\n181000,333000\n180000,331000\n");
  app_->addCSV(c.string(), "x", "y", "");
  ASSERT_EQ(app_->effects.size(), 1u);
  EXPECT_FALSE(app_->effects[0]["alert"].contains("info"));
  app_->effects.clear();
  const fs::path d = write("d.csv", "x,y\n5.73,50.96\n5.76,50.99\n");
  app_->addCSV(d.string(), "x", "y", "");
  EXPECT_EQ(told(), std::vector<std::string>{noSystem("d")});

  GDALAllRegister();
  const fs::path table = home_.path() / "table.gpkg";
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), table.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(ds, nullptr);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "rows", nullptr, wkbNone, nullptr);
  OGRFieldDefnH field = OGR_Fld_Create("v", OFTInteger);
  OGR_L_CreateField(layer, field, TRUE);
  OGR_Fld_Destroy(field);
  OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
  OGR_F_SetFieldInteger(feature, 0, 7);
  ASSERT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
  OGR_F_Destroy(feature);
  GDALClose(ds);
  app_->importPlan({table.string(), nc.string()});
  EXPECT_EQ(told(), std::vector<std::string>{});
  EXPECT_EQ(app_->imported.size(), 2u);
}

// A File Geodatabase of no table opens as a source of no layer: it adds
// nothing and says so.
TEST_F(DataImportTest, ASourceOfNoItemAddsNothingAndSaysSo) {
  GDALAllRegister();
  const fs::path empty = home_.path() / "empty.gdb";
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("OpenFileGDB"), empty.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(ds, nullptr);
  GDALClose(ds);
  ASSERT_EQ(data::DataSource::inspect(empty).size(), 0u);
  EXPECT_EQ(app_->importPlan({empty.string()}), std::vector<toolkit::Json>{});
  EXPECT_NE(toolkit::Json(app_->effects).dump().find("“empty.gdb” has no vector layer."), std::string::npos)
      << toolkit::Json(app_->effects).dump();
  EXPECT_TRUE(app_->document.layers().empty());
  EXPECT_TRUE(app_->imported.empty());
}

}  // namespace
}  // namespace kestrow::app::testing
