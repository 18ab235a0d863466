// A host adding sources through the layer chooser: what the chooser says of
// a layer is what the add does, each reason or note is said once in an
// import, and every entry and file is named so that two never read the same.
// GeoPackages, folders and zip archives of shapefiles, geodatabases and CSV
// tables are written here with GDAL and Python.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"
#include "property.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path&) {}

namespace {

const std::string kMeuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";

void ran(const std::vector<std::string>& args) {
  const ProgramRun run = runProgram(args);
  ASSERT_EQ(run.status, 0) << args.at(1) << "\n" << run.out;
}

// meuse's 155 points written by ogr2ogr as `layer` of `file` (a further
// layer when the file is there), in EPSG:28992 unless `srs` is empty.
fs::path meuseAs(const fs::path& file, const std::string& driver, const std::string& layer,
                 const std::string& srs = "EPSG:28992") {
  fs::create_directories(file.parent_path());
  std::vector<std::string> args{"/usr/bin/ogr2ogr", "-q", "-f", driver, "-nln", layer, "-oo", "X_POSSIBLE_NAMES=x",
                                "-oo", "Y_POSSIBLE_NAMES=y", file.string(), kMeuse};
  if (!srs.empty()) args.insert(args.begin() + 2, {"-a_srs", srs});
  if (driver != "ESRI Shapefile" && fs::exists(file)) args.insert(args.begin() + 2, "-update");
  ran(args);
  return file;
}

// Python run in `folder`, with `argument` as sys.argv[2].
void python(const fs::path& folder, const std::string& code, const std::string& argument = "") {
  ran({"/usr/bin/python3", "-c", "import os, sys, sqlite3, zipfile\nos.chdir(sys.argv[1])\n" + code, folder.string(),
       argument});
}

// The files below `folder`, by their paths inside it, zipped as `zip`.
void zipped(const fs::path& folder, const fs::path& zip) {
  python(folder,
         "z = zipfile.ZipFile(sys.argv[2], 'w')\n"
         "for root, dirs, files in sorted(os.walk('.')):\n"
         "    for f in sorted(files):\n"
         "        z.write(os.path.relpath(os.path.join(root, f)))\n"
         "z.close()\n",
         zip.string());
}

// Every alert text of the replies, in order.
std::vector<std::string> saidIn(const std::vector<Reply>& replies) {
  std::vector<std::string> said;
  for (const Reply& r : replies) {
    for (const Reply& a : alerts(r)) said.push_back(a["text"].get<std::string>());
  }
  return said;
}

std::size_t occurrences(const std::vector<std::string>& texts, const std::string& part) {
  std::size_t n = 0;
  for (const std::string& t : texts) {
    for (std::size_t at = t.find(part); at != std::string::npos; at = t.find(part, at + part.size())) ++n;
  }
  return n;
}

// ---- a layer that cannot be added ----

// A source of meuse's points as "a", "b" and the damaged "bad".
struct Damaged {
  std::string name;
  std::string damage;
};

fs::path damagedSource(const Damaged& c, const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  if (c.name == "GeoPackage") {
    const fs::path file = folder / "three.gpkg";
    for (const char* layer : {"a", "b", "bad"}) meuseAs(file, "GPKG", layer);
    const std::string dropTriggers =
        "for t in [r[0] for r in db.execute(\"SELECT name FROM sqlite_master WHERE type = 'trigger'\")]:\n"
        "    db.execute('DROP TRIGGER \"%s\"' % t)\n";
    const std::string damage = c.damage == "blobs" ? "db.execute(\"UPDATE bad SET geom = x'' WHERE fid <= 3\")\n"
                                                   : "db.execute('ALTER TABLE bad RENAME COLUMN geom TO shape')\n";
    python(folder, "db = sqlite3.connect('three.gpkg')\n" + dropTriggers + damage + "db.commit()\n");
    return file;
  }
  if (c.name == "geodatabase") {
    // The index of the table written last, "bad"'s, removed.
    const fs::path gdb = folder / "three.gdb";
    for (const char* layer : {"a", "b", "bad"}) meuseAs(gdb, "OpenFileGDB", layer);
    std::string last;
    for (const auto& e : fs::directory_iterator(gdb)) {
      if (e.path().extension() == ".gdbtablx") last = std::max(last, e.path().filename().string());
    }
    fs::remove(gdb / last);
    return gdb;
  }
  const fs::path shapes = folder / "shapes";
  fs::create_directories(shapes);
  for (const char* stem : {"a", "b", "bad"}) meuseAs(shapes / (std::string(stem) + ".shp"), "ESRI Shapefile", stem);
  if (c.damage == "nodbf") {
    fs::remove(shapes / "bad.dbf");
  } else {
    fs::resize_file(shapes / "bad.dbf", 600);
  }
  if (c.name == "folder") return shapes;
  zipped(shapes, folder / "shapes.zip");
  return folder / "shapes.zip";
}

class KestrowAddOnceDamagedHostTest : public ::testing::TestWithParam<std::tuple<Damaged, std::string>> {};

// The chooser offers the damaged layer without a count and says why it
// cannot be added; choosing every layer adds the sound ones, and the reason
// is not said again: once across "add_data", "add_items" and "add_done".
TEST_P(KestrowAddOnceDamagedHostTest, EachReasonIsSaidOncePerAdd) {
  const auto& [source, language] = GetParam();
  const fs::path path = damagedSource(source, testFolder("damaged") / (source.name + "-" + source.damage));
  ASSERT_FALSE(HasFatalFailure());
  send({{"op", "set_language"}, {"lang", language}});
  send({{"op", "new_project"}});
  const Reply planned = send({{"op", "add_data"}, {"paths", {path.string()}}});
  ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump();
  const Reply& items = planned["plan"][0]["layers"]["items"];
  ASSERT_EQ(items.size(), 3u) << items.dump();
  std::vector<std::int64_t> every{0, 1, 2};
  const Reply chosen = send({{"op", "add_items"}, {"path", path.string()}, {"chosen", every}});
  const Reply done = send({{"op", "add_done"}});
  const std::vector<std::string> said = saidIn({planned, chosen, done});
  EXPECT_EQ(occurrences(said, "“bad”"), 1u) << nlohmann::json(said).dump();
  // Said before the choice, where it helps.
  EXPECT_EQ(occurrences(saidIn({planned}), "“bad”"), 1u) << planned["effects"].dump();
  std::vector<std::string> names = layerNames(done);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  send({{"op", "set_language"}, {"lang", "en"}});
}

// What the process writes to its standard error while the value lives.
class StandardErrorKept {
 public:
  explicit StandardErrorKept(const fs::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StandardErrorKept() { givenBack(); }
  std::string text() {
    givenBack();
    return readText(file_);
  }
  StandardErrorKept(const StandardErrorKept&) = delete;
  StandardErrorKept& operator=(const StandardErrorKept&) = delete;

 private:
  void givenBack() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_ = -1;
};

// GDAL warns and errs as it lists and reads these sources (a table its
// contents list does not hold, shapes it cannot read, an attribute table
// missing or cut short); the user hears of them in our words only, and the
// host's standard error gets none of GDAL's.
TEST_P(KestrowAddOnceDamagedHostTest, NoWordOfGDALReachesTheHostsStandardError) {
  const auto& [source, language] = GetParam();
  const fs::path folder = testFolder("stderr") / (source.name + "-" + source.damage);
  const fs::path path = damagedSource(source, folder);
  ASSERT_FALSE(HasFatalFailure());
  if (source.name == "GeoPackage") {
    python(folder,
           "db = sqlite3.connect('three.gpkg')\n"
           "db.execute(\"INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES ('gone', 'features', 'gone')\")\n"
           "db.commit()\n");
  }
  send({{"op", "set_language"}, {"lang", language}});
  send({{"op", "new_project"}});
  std::string written;
  std::vector<Reply> replies;
  {
    StandardErrorKept kept(folder.parent_path() / (source.name + "-" + source.damage + ".stderr"));
    replies.push_back(send({{"op", "add_data"}, {"paths", {path.string()}}}));
    replies.push_back(send({{"op", "add_items"}, {"path", path.string()}, {"chosen", {0, 1, 2}}}));
    replies.push_back(send({{"op", "add_done"}}));
    written = kept.text();
  }
  EXPECT_EQ(written, "");
  EXPECT_EQ(occurrences(saidIn(replies), "“bad”"), 1u) << nlohmann::json(saidIn(replies)).dump();
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The damaged layer chosen alone adds nothing, so the answer says why again
// (one alert with add_done); the chooser left unanswered says nothing more.
TEST_P(KestrowAddOnceDamagedHostTest, AChoiceThatAddsNothingSaysWhy) {
  const auto& [source, language] = GetParam();
  const fs::path path = damagedSource(source, testFolder("alone") / (source.name + "-" + source.damage));
  ASSERT_FALSE(HasFatalFailure());
  send({{"op", "set_language"}, {"lang", language}});
  for (const std::size_t times : {1, 2, 0}) {
    SCOPED_TRACE(times);
    send({{"op", "new_project"}});
    const Reply planned = send({{"op", "add_data"}, {"paths", {path.string()}}});
    ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump();
    // The refused layer is offered without a count.
    const std::vector<std::string> items = planned["plan"][0]["layers"]["items"].get<std::vector<std::string>>();
    const auto bad = std::find(items.begin(), items.end(), "bad");
    ASSERT_NE(bad, items.end()) << nlohmann::json(items).dump();
    const std::vector<std::int64_t> chosen(times, bad - items.begin());
    const std::vector<std::string> before = saidIn({planned});
    ASSERT_EQ(occurrences(before, "“bad”"), 1u) << planned["effects"].dump();
    const Reply answered = send({{"op", "add_items"}, {"path", path.string()}, {"chosen", chosen}});
    const Reply done = send({{"op", "add_done"}});
    EXPECT_TRUE(layerNames(done).empty()) << done["layers"].dump();
    // Said by the choice's answer, once: the import's end says nothing more.
    EXPECT_TRUE(saidIn({done}).empty()) << done["effects"].dump();
    const std::vector<std::string> after = saidIn({answered});
    if (chosen.empty()) {
      EXPECT_TRUE(after.empty()) << answered.dump();
      continue;
    }
    ASSERT_EQ(after.size(), 1u) << answered.dump();
    EXPECT_EQ(occurrences(after, "“bad”"), 1u) << after[0];
    // In the words the chooser used.
    EXPECT_NE(before[0].find(after[0]), std::string::npos) << before[0] << "\n" << after[0];
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

INSTANTIATE_TEST_SUITE_P(
    Sources, KestrowAddOnceDamagedHostTest,
    ::testing::Combine(::testing::Values(Damaged{"GeoPackage", "blobs"}, Damaged{"GeoPackage", "column"},
                                         Damaged{"geodatabase", "noindex"}, Damaged{"folder", "nodbf"},
                                         Damaged{"folder", "cutdbf"},
                                         Damaged{"zip", "nodbf"}, Damaged{"zip", "cutdbf"}),
                       ::testing::Values("en", "zh-Hans")),
    [](const ::testing::TestParamInfo<std::tuple<Damaged, std::string>>& info) {
      std::string language = std::get<1>(info.param);
      std::erase(language, '-');
      return std::get<0>(info.param).name + "_" + std::get<0>(info.param).damage + "_" + language;
    });

// A layer chosen twice without a coordinate system, on a map that has one:
// its note is said once.
TEST(KestrowAddOnceHostTest, TheNoteOfALayerChosenTwiceIsSaidOnce) {
  const fs::path folder = testFolder("twice");
  const fs::path file = folder / "plain.gpkg";
  fs::remove(file);
  meuseAs(file, "GPKG", "first", "");
  meuseAs(file, "GPKG", "second", "");
  send({{"op", "new_project"}});
  meuseOnMap();
  const Reply planned = send({{"op", "add_data"}, {"paths", {file.string()}}});
  ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump();
  const Reply answered = send({{"op", "add_items"}, {"path", file.string()}, {"chosen", {1, 1}}});
  const Reply done = send({{"op", "add_done"}});
  const std::string note = wording("morvex.importer.has_no_coordinate_system_it.159406", {{"name", "second"}});
  EXPECT_EQ(occurrences(saidIn({planned, answered, done}), note), 1u) << answered.dump() << done["effects"].dump();
}

// ---- archives ----

// Shapefiles of one name in two folders of an archive, and one in the only
// folder of another: each is named by its path inside the archive, and the
// advice to unzip it is given once.
TEST(KestrowAddOnceHostTest, ShapefilesInFoldersOfAnArchiveAreNamedByTheirPathsAndUnzippingIsAdvisedOnce) {
  struct Case {
    std::string zip;
    std::vector<std::string> folders;
    std::vector<std::string> top;
  };
  const std::vector<Case> cases{{"ab.zip", {"a", "b"}, {}},
                                {"sub.zip", {"sub"}, {}},
                                {"mixed.zip", {"a", "b"}, {"mixed"}}};
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      SCOPED_TRACE(language + ": " + c.zip);
      const fs::path root = testFolder("archives") / (language + "-" + c.zip);
      fs::remove_all(root);
      for (const std::string& f : c.folders) meuseAs(root / "in" / f / "x.shp", "ESRI Shapefile", "x");
      // An archive of one shapefile at its top is added as that layer, under the archive's name.
      if (!c.top.empty()) meuseAs(root / "in" / "top.shp", "ESRI Shapefile", "top");
      fs::copy_file(kMeuse, root / "in" / "table.csv");
      zipped(root / "in", root / c.zip);
      send({{"op", "new_project"}});
      const Reply planned = send({{"op", "add_data"}, {"paths", {(root / c.zip).string()}}});
      const Reply done = send({{"op", "add_done"}});
      const std::vector<std::string> said = saidIn({planned, done});
      for (const std::string& f : c.folders) {
        EXPECT_EQ(occurrences(said, "“" + f + "/x.shp”"), 1u) << nlohmann::json(said).dump();
      }
      EXPECT_EQ(occurrences(said, language == "en" ? "nzip" : "解压"), 1u) << nlohmann::json(said).dump();
      EXPECT_EQ(layerNames(done), c.top);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A zipped shapefile without its .dbf is told to have it put into the archive.
TEST(KestrowAddOnceHostTest, AZippedShapefileWithoutItsDbfIsAdvisedForTheArchive) {
  const fs::path root = testFolder("nodbf");
  fs::remove_all(root);
  meuseAs(root / "in" / "pts.shp", "ESRI Shapefile", "pts");
  fs::remove(root / "in" / "pts.dbf");
  zipped(root / "in", root / "pts.zip");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    const Reply planned = send({{"op", "add_data"}, {"paths", {(root / "pts.zip").string()}}});
    const std::vector<std::string> said = saidIn({planned, send({{"op", "add_done"}})});
    ASSERT_EQ(said.size(), 1u) << nlohmann::json(said).dump();
    EXPECT_EQ(said[0], wording("datakit.datasource.the_shapefile_s_attribute_table.1d7a58",
                               {{"name", "pts.shp"}, {"dbf", "pts.dbf"}, {"archive", "pts.zip"}}, language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// ---- CSV ----

// A header that writes "x" twice offers two distinct columns, and the one
// chosen is the one read; the renaming is said.
TEST(KestrowAddOnceHostTest, ARepeatedCSVColumnNameIsOfferedAndReadAsDistinctColumns) {
  const fs::path csv = testFolder("csv") / "dup.csv";
  // The first "x" holds easting 181000 and the second 180000.
  writeFile(csv, "x,x,y,v\n181000,180000,333000,1\n181010,180010,333010,2\n181020,180020,333020,3\n");
  send({{"op", "new_project"}});
  const Reply planned = send({{"op", "add_data"}, {"paths", {csv.string()}}});
  ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump();
  const std::vector<std::string> columns = planned["plan"][0]["csv"]["columns"].get<std::vector<std::string>>();
  EXPECT_EQ(columns, (std::vector<std::string>{"x", "x_2", "y", "v"}));
  EXPECT_NE(planned["plan"][0]["csv"]["text"].get<std::string>().find(wording(
                "datakit.sourcetext.repeats_column_names_in_its.4f8d1c", {{"file", "dup.csv"}, {"names", "“x” → “x_2”"}})),
            std::string::npos)
      << planned["plan"][0]["csv"].dump();
  for (const auto& [column, easting] : {std::pair{"x", 181000.0}, std::pair{"x_2", 180000.0}}) {
    SCOPED_TRACE(column);
    send({{"op", "new_project"}});
    send({{"op", "add_data"}, {"paths", {csv.string()}}});
    EXPECT_EQ(send({{"op", "add_csv"}, {"path", csv.string()}, {"x", column}, {"y", "y"}, {"crs", "EPSG:28992"}}),
              Reply({{"ok", true}}));
    const Reply done = send({{"op", "add_done"}});
    ASSERT_EQ(layerNames(done).size(), 1u) << done.dump();
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(done, "dup")}});
    ASSERT_EQ(drawn["features"].size(), 3u) << drawn.dump();
    // The point of the first row lies at the chosen column's easting.
    EXPECT_NE(drawn["features"][0].dump().find(std::to_string(static_cast<int>(easting))), std::string::npos)
        << drawn["features"][0].dump();
  }
}

// A header cell without a name (empty or blanks alone) gives its column the
// name of its position, made distinct when a written name holds it; the
// dialog says so as it says a repeat's new name, in one text beside it, and
// the layer, its CSV copy and the project reopened hold the same names.
TEST(KestrowAddOnceHostTest, AHeaderCellWithoutANameIsSaidWithTheNameItsColumnGets) {
  struct Case {
    std::string file;
    std::string header;
    std::vector<std::string> columns;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> notes;
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    // Two names, as a sentence lists them.
    const std::string separator = language == "en" ? " and " : "、";
    const std::vector<Case> cases{
        {"one.csv", "x,,v", {"x", "field_2", "v"},
         {{"datakit.sourcetext.has_a_header_cell_without.6b1d3e", {{"file", "one.csv"}, {"name", "field_2"}}}}},
        {"two.csv", "x,,v,", {"x", "field_2", "v", "field_4"},
         {{"datakit.sourcetext.has_header_cells_without_a.9c27f4", {{"file", "two.csv"}, {"names", "“field_2”" + separator + "“field_4”"}}}}},
        {"both.csv", "x,x,,v", {"x", "x_2", "field_3", "v"},
         {{"datakit.sourcetext.repeats_column_names_in_its.4f8d1c", {{"file", "both.csv"}, {"names", "“x” → “x_2”"}}},
          {"datakit.sourcetext.has_a_header_cell_without.6b1d3e", {{"file", "both.csv"}, {"name", "field_3"}}}}},
        // Blanks alone, quoted or not, name no column either.
        {"spaces.csv", "x,y,  ,zinc", {"x", "y", "field_3", "zinc"},
         {{"datakit.sourcetext.has_a_header_cell_without.6b1d3e", {{"file", "spaces.csv"}, {"name", "field_3"}}}}},
        {"quoted.csv", "x,y,\"  \",zinc", {"x", "y", "field_3", "zinc"},
         {{"datakit.sourcetext.has_a_header_cell_without.6b1d3e", {{"file", "quoted.csv"}, {"name", "field_3"}}}}},
        {"tab.csv", "x,\t,v", {"x", "field_2", "v"},
         {{"datakit.sourcetext.has_a_header_cell_without.6b1d3e", {{"file", "tab.csv"}, {"name", "field_2"}}}}},
        {"mixed.csv", "x,y,,zinc,\"  \",field_4", {"x", "y", "field_3", "zinc", "field_5", "field_4"},
         {{"datakit.sourcetext.has_header_cells_without_a.9c27f4",
           {{"file", "mixed.csv"}, {"names", "“field_3”" + separator + "“field_5”"}}}}},
        // A position's name that a written name holds already is made distinct
        // as a repeat is, and a repeat takes no position's name.
        {"taken.csv", "x,y,,field_3", {"x", "y", "field_3_2", "field_3"},
         {{"datakit.sourcetext.has_a_header_cell_without.6b1d3e", {{"file", "taken.csv"}, {"name", "field_3_2"}}}}},
        {"repeat.csv", "field,,field", {"field", "field_2", "field_3"},
         {{"datakit.sourcetext.repeats_column_names_in_its.4f8d1c", {{"file", "repeat.csv"}, {"names", "“field” → “field_3”"}}},
          {"datakit.sourcetext.has_a_header_cell_without.6b1d3e", {{"file", "repeat.csv"}, {"name", "field_2"}}}}},
        {"named.csv", "x,y,v", {"x", "y", "v"}, {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(language + ": " + c.header);
      const fs::path csv = testFolder("blank-" + language) / c.file;
      std::string rows = c.header + "\n";
      for (int i = 0; i < 3; ++i) {
        std::string row;
        for (std::size_t k = 0; k < c.columns.size(); ++k) row += (k ? "," : "") + std::to_string(181000 + 10 * i + k);
        rows += row + "\n";
      }
      writeFile(csv, rows);
      send({{"op", "new_project"}});
      const Reply planned = send({{"op", "add_data"}, {"paths", {csv.string()}}});
      ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump();
      const Reply& dialog = planned["plan"][0]["csv"];
      EXPECT_EQ(dialog["columns"].get<std::vector<std::string>>(), c.columns);
      const std::string text = dialog["text"].get<std::string>();
      std::string said;
      for (const auto& [key, arguments] : c.notes) said += (said.empty() ? "" : " ") + wording(key, arguments, language);
      if (said.empty()) {
        EXPECT_EQ(text.find("\n\n"), std::string::npos) << text;
      } else {
        EXPECT_NE(text.find("\n\n" + said), std::string::npos) << text;
      }
      // The layer added, and the project saved and opened again, hold the
      // columns under the names the dialog offered.
      EXPECT_EQ(send({{"op", "add_csv"}, {"path", csv.string()}, {"x", c.columns.front()}, {"y", c.columns.back()},
                      {"crs", "EPSG:28992"}}),
                Reply({{"ok", true}}));
      const Reply done = send({{"op", "add_done"}});
      const std::string stem = fs::path(c.file).stem().string();
      std::vector<std::string> expected = c.columns;
      expected.insert(expected.begin(), "#");
      const auto titles = [&](const Reply& state) {
        std::vector<std::string> t;
        const Reply table = send({{"op", "layer_table"}, {"layer", layerID(state, stem)}});
        for (const Reply& column : table["table"]["columns"]) t.push_back(column.value("title", ""));
        return t;
      };
      EXPECT_EQ(titles(done), expected);
      // The CSV copy's header names them so too.
      const fs::path copy = testFolder("blank-" + language) / (stem + "-copy.csv");
      send({{"op", "layer_export"}, {"layer", layerID(done, stem)}, {"format", "csv"}, {"path", copy.string()}});
      std::ifstream copied(copy);
      std::string first, written;
      std::getline(copied, first);
      for (const std::string& n : c.columns) written += (written.empty() ? "" : ",") + n;
      EXPECT_EQ(first, written);
      const fs::path bundle = testFolder("blank-" + language) / (stem + ".kestrow");
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      send({{"op", "new_project"}});
      EXPECT_EQ(titles(send({{"op", "open_project"}, {"path", bundle.string()}})), expected);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// ---- a refusal said again ----

// A trial's repro, as a host sent it: after "x":"abc" had been refused, the
// same file's "y":"abc" answered only {"ok":true}, with no layer and no
// alert, as the import dropped an alert it had said before. Each refusal is
// said in its own reply, naming the member that asked for the column, and
// no layer comes in.
TEST(KestrowAddOnceHostTest, ACoordinateColumnRefusedAgainIsSaidAgainNamingItsMember) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    const auto member = [&](const std::string& m, const std::string& n) {
      return wording("datakit.csvimport.has_no_column_the_member_names.7a3d52",
                     {{"file", "meuse.csv"}, {"member", m}, {"n", n}}, language);
    };
    const std::string both = wording("datakit.csvimport.has_neither_column_for_x_nor_y.2f6b81",
                                     {{"file", "meuse.csv"}, {"x", "abc"}, {"y", "abc2"}}, language);
    struct Case {
      std::string x, y, said;
    };
    const std::vector<Case> cases{
        {"abc", "y", member("x", "abc")},
        {"x", "abc", member("y", "abc")},
        {"x", "abc", member("y", "abc")},
        {"abc", "abc2", both},
        {"abc", "abc2", both},
        {"abc", "y", member("x", "abc")},
    };
    send({{"op", "add_data"}, {"paths", {kMeuse}}});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.x + "," + c.y);
      const Reply r = send({{"op", "add_csv"}, {"path", kMeuse}, {"x", c.x}, {"y", c.y}, {"crs", "EPSG:28992"}});
      const std::vector<std::string> said = saidIn({r});
      ASSERT_EQ(said.size(), 1u) << r.dump();
      EXPECT_EQ(said[0], c.said);
    }
    const Reply done = send({{"op", "add_done"}});
    EXPECT_TRUE(saidIn({done}).empty()) << done["effects"].dump();
    EXPECT_TRUE(layerNames(done).empty()) << done["layers"].dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A new user's two CSV files of one name in one add, /a/pts.csv and
// /b/pts.csv, each answered with a column neither has: both refusals read
// "“pts.csv” has no column “nope”…", and the user could not tell which
// dialog was refused. Each names its file as the choosers tell same-named
// layers apart, by its whole path; so do two rasters of one name that
// cannot be read; a file whose name is its own in the add keeps its name.
TEST(KestrowAddOnceHostTest, TwoFilesOfOneNameInOneAddAreRefusedEachByItsPath) {
  const fs::path folder = testFolder("one_name");
  std::vector<fs::path> csvs, rasters;
  for (const char* sub : {"a", "b"}) {
    fs::create_directories(folder / sub);
    fs::copy_file(kMeuse, folder / sub / "pts.csv", fs::copy_options::overwrite_existing);
    csvs.push_back(folder / sub / "pts.csv");
    std::ofstream(folder / sub / "grid.tif") << "not a raster";
    rasters.push_back(folder / sub / "grid.tif");
  }
  fs::copy_file(kMeuse, folder / "a" / "own.csv", fs::copy_options::overwrite_existing);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    const auto lacking = [&](const std::string& file) {
      return wording("datakit.csvimport.has_no_column_the_member_names.7a3d52",
                     {{"file", file}, {"member", "x"}, {"n", "nope"}}, language);
    };
    const Reply planned =
        send({{"op", "add_data"}, {"paths", {csvs[0].string(), csvs[1].string(), (folder / "a" / "own.csv").string()}}});
    ASSERT_EQ(planned["plan"].size(), 3u) << planned.dump().substr(0, 600);
    for (const auto& [file, named] : std::vector<std::pair<fs::path, std::string>>{
             {csvs[0], csvs[0].string()}, {csvs[1], csvs[1].string()}, {folder / "a" / "own.csv", "own.csv"}}) {
      SCOPED_TRACE(file.string());
      const Reply r = send({{"op", "add_csv"}, {"path", file.string()}, {"x", "nope"}, {"y", "y"}, {"crs", "EPSG:28992"}});
      const std::vector<std::string> said = saidIn({r});
      ASSERT_EQ(said.size(), 1u) << r.dump().substr(0, 600);
      EXPECT_EQ(said[0], lacking(named));
    }
    send({{"op", "add_done"}});
    // Rasters GDAL cannot read, their reasons said under their paths.
    const Reply added = send({{"op", "add_data"}, {"paths", {rasters[0].string(), rasters[1].string()}}});
    const std::vector<std::string> said = saidIn({added});
    ASSERT_EQ(said.size(), 2u) << added.dump().substr(0, 800);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_NE(said[k].find("\u201c" + rasters[k].string() + "\u201d"), std::string::npos) << said[k];
      EXPECT_NE(said[k], said[1 - k]);
    }
    send({{"op", "add_done"}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A GeoPackage of the layers "a" and "b" and "bad", whose shapes are empty
// blobs, for the property below: made where the test root lacks it, as a
// repeated run begins with a root of its own.
fs::path refusingSource() {
  const fs::path folder = testFolder("refusals") / "source";
  const fs::path file = folder / "three.gpkg";
  return fs::exists(file) ? file : damagedSource(Damaged{"GeoPackage", "blobs"}, folder);
}

// Generated sequences of import requests (good and bad adds of a CSV's
// points and of a GeoPackage's layers, coordinate columns the file lacks,
// layers that cannot be read, positions past a chooser's list, files that
// are not there, each as likely to repeat the one before as not, with other
// commands between them), in either language: every add that brings no layer
// in says why in its own reply (an alert, a note or an error), whatever was
// said before, and every one known bad brings none in (every good one, one
// or more).
KESTROW_PROPERTY(KestrowAddOnceHostProperty, EveryAddThatAddsNothingSaysWhyInItsOwnReply, 25, ()) {
  const fs::path gpkg = refusingSource();
  RC_ASSERT(fs::exists(gpkg));
  const std::string csv = kMeuse;
  const std::string missing = (testFolder("refusals") / "gone.csv").string();
  struct Request {
    Reply request;
    bool bad;  // adds nothing, whatever the session holds
  };
  const std::vector<Request> adds{
      {Reply{{"op", "add_csv"}, {"path", csv}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}}, false},
      {Reply{{"op", "add_csv"}, {"path", csv}, {"x", "abc"}, {"y", "y"}, {"crs", "EPSG:28992"}}, true},
      {Reply{{"op", "add_csv"}, {"path", csv}, {"x", "x"}, {"y", "abc"}, {"crs", "EPSG:28992"}}, true},
      {Reply{{"op", "add_csv"}, {"path", csv}, {"x", "abc"}, {"y", "zz"}}, true},
      {Reply{{"op", "add_csv"}, {"path", csv}, {"x", "x"}, {"y", "x"}}, true},
      {Reply{{"op", "add_csv"}, {"path", csv}, {"x", "landuse"}, {"y", "y"}}, true},
      {Reply{{"op", "add_csv"}, {"path", csv}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:nowhere"}}, true},
      {Reply{{"op", "add_csv"}, {"path", missing}, {"x", "x"}, {"y", "y"}}, true},
      {Reply{{"op", "add_csv"}, {"path", csv}, {"x", 99}, {"y", "y"}}, true},
      {Reply{{"op", "add_items"}, {"path", gpkg.string()}, {"chosen", {0}}}, false},
      {Reply{{"op", "add_items"}, {"path", gpkg.string()}, {"chosen", {0, 2}}}, false},
      {Reply{{"op", "add_items"}, {"path", gpkg.string()}, {"chosen", {2}}}, true},
      {Reply{{"op", "add_items"}, {"path", gpkg.string()}, {"chosen", {2, 2}}}, true},
      {Reply{{"op", "add_items"}, {"path", gpkg.string()}, {"chosen", {7}}}, true},
      {Reply{{"op", "add_items"}, {"path", missing}, {"chosen", {0}}}, true},
      {Reply{{"op", "add_data"}, {"paths", {missing}}}, true},
  };
  const std::vector<Reply> others{
      Reply{{"op", "add_data"}, {"paths", {csv}}},
      Reply{{"op", "add_data"}, {"paths", {gpkg.string()}}},
      Reply{{"op", "add_data"}, {"paths", {csv, gpkg.string()}}},
      Reply{{"op", "add_done"}},
      Reply{{"op", "state"}},
      Reply{{"op", "page"}, {"page", 2}},
      Reply{{"op", "page"}, {"page", 0}},
  };
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  send({{"op", "set_language"}, {"lang", language}});
  send({{"op", "new_project"}});
  const int steps = *rc::gen::inRange(2, 10);
  std::optional<std::size_t> last;
  for (int step = 0; step < steps; ++step) {
    const int what = *rc::gen::inRange(0, 4);
    if (what == 0) {
      send(others[*rc::gen::inRange<std::size_t>(0, others.size())]);
      continue;
    }
    const std::size_t at =
        last && *rc::gen::arbitrary<bool>() ? *last : *rc::gen::inRange<std::size_t>(0, adds.size());
    last = at;
    const Request& add = adds[at];
    const std::size_t before = layerNames(send({{"op", "state"}})).size();
    const Reply reply = send(add.request);
    const std::size_t after = layerNames(send({{"op", "state"}})).size();
    RC_LOG() << add.request.dump() << " -> " << reply.dump().substr(0, 300) << "\n";
    // A good add brings its layer in, as the state shows before the import ends.
    const bool added = after > before;
    RC_ASSERT(added == !add.bad);
    if (!added) {
      const bool said = !alerts(reply).empty() || reply.contains("note") || reply.value("ok", true) == false;
      RC_ASSERT(said);
    }
  }
  send({{"op", "add_done"}});
  send({{"op", "set_language"}, {"lang", "en"}});
}

// ---- geodatabases ----

// A geodatabase without its catalogue, an empty one, and one whose layer
// lost its index: each says plainly what is wrong.
TEST(KestrowAddOnceHostTest, AGeodatabaseThatCannotBeReadSaysWhy) {
  const fs::path root = testFolder("gdb");
  const auto written = [&](const std::string& name) {
    const fs::path gdb = root / name;
    fs::remove_all(gdb);
    meuseAs(gdb, "OpenFileGDB", "pts");
    return gdb;
  };
  const fs::path nocatalogue = written("nocatalogue.gdb");
  fs::remove(nocatalogue / "a00000001.gdbtable");
  const fs::path empty = root / "empty.gdb";
  fs::create_directories(empty);
  const fs::path noindex = written("noindex.gdb");
  std::string index;
  for (const auto& e : fs::directory_iterator(noindex)) {
    const std::string f = e.path().filename().string();
    if (e.path().extension() == ".gdbtablx" && f > index) index = f;
  }
  ASSERT_FALSE(index.empty());
  fs::remove(noindex / index);
  struct Case {
    fs::path gdb;
    std::string key;
    std::vector<std::pair<std::string, std::string>> arguments;
  };
  const std::vector<Case> cases{
      {nocatalogue, "datakit.datasource.is_not_a_readable_file_geodatabase.3c9f52",
       {{"lastPathComponent", "nocatalogue.gdb"}, {"catalogue", "a00000001.gdbtable"}}},
      {empty, "datakit.datasource.has_no_vector_layer.c99ade", {{"lastPathComponent", "empty.gdb"}}},
      {noindex, "datakit.datasource.lacks_its_index_file.5a20c8",
       {{"file", "noindex.gdb"}, {"layer", "pts"}, {"index", index}}},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      SCOPED_TRACE(language + ": " + c.gdb.filename().string());
      send({{"op", "new_project"}});
      const Reply planned = send({{"op", "add_data"}, {"paths", {c.gdb.string()}}});
      const Reply done = send({{"op", "add_done"}});
      const std::vector<std::string> said = saidIn({planned, done});
      ASSERT_EQ(said.size(), 1u) << nlohmann::json(said).dump();
      EXPECT_EQ(said[0], wording(c.key, c.arguments, language));
      EXPECT_TRUE(layerNames(done).empty());
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

}  // namespace
}  // namespace kestrow::host_testing
