// A host importing files: the plan of "add_data", the answers to its dialogs
// with "add_items" and "add_csv", and "add_done", through `kestrow_call` on
// real files (the example meuse table, North Carolina's counties, and
// GeoPackage, FileGDB, GeoTIFF and text files written here with GDAL).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"
#include "property.h"

namespace kestrow::host_testing {

// Importing needs no tool besides the catalogue's own. The forms' lists:
// sie's fold list, sda's lists of a model's variables, the forms of the
// tools that place their points (gc, lisp, dsi) and of gos, which draws them
// only, beside opgd's.
void writeHostTools(const fs::path& tools) {
  for (const std::string tool : {"sie", "sda", "gc", "lisp", "gos", "dsi"}) copyProjectTool(tools, tool);
}

namespace {

const std::string kMeuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";
const std::string kCounties = KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg";

Reply addData(const std::vector<std::string>& paths) {
  const Reply s = send({{"op", "add_data"}, {"paths", paths}});
  EXPECT_EQ(s.value("ok", false), true) << s.dump();
  return s;
}
Reply addCSV(const std::string& path, const std::string& crs, const std::string& x = "x", const std::string& y = "y") {
  const Reply r = send({{"op", "add_csv"}, {"path", path}, {"x", x}, {"y", y}, {"crs", crs}});
  // The answer's own reply: what it added comes with the state; the alerts
  // it raised are told at once.
  EXPECT_EQ(r["ok"], true) << r.dump();
  for (const auto& [key, value] : r.items()) EXPECT_TRUE(key == "ok" || key == "alerts") << r.dump();
  return r;
}
Reply addDone() { return send({{"op", "add_done"}}); }

const Reply* effect(const Reply& state, const std::string& name) {
  for (const Reply& e : state["effects"]) {
    if (e.contains(name)) return &e[name];
  }
  return nullptr;
}

// The vector layers on the map, as the opgd form's layer list names them.
std::vector<std::string> mapLayers() {
  const Reply s = send({{"op", "tool"}, {"tool", "opgd"}});
  const Reply* popup = withID(nodes(s), "param:layer");
  if (!popup) return {};
  std::vector<std::string> items = (*popup)["items"].get<std::vector<std::string>>();
  // The popup's first entry asks for a choice in the interface language.
  std::erase_if(items, [](const std::string& item) {
    return item == wording("morvex.datatoolpanel.choose.9d0be9", {}, "en") ||
           item == wording("morvex.datatoolpanel.choose.9d0be9", {}, "zh-Hans");
  });
  return items;
}

// Files the import refuses, in the interface's words and language: no raw
// text of a library, and the line GDAL would have stopped at.
TEST(KestrowImportHostTest, RefusedCSVFilesAreWordedInTheInterfaceLanguage) {
  const fs::path folder = RunHost::shared().root / "refused";
  fs::create_directories(folder);
  const fs::path missing = folder / "nope.csv";
  const fs::path overlong = folder / "long.csv";
  std::ofstream(overlong) << "x,y,t\n1,1,a\n2,2," << std::string(10'000'000, 'b') << "\n3,3,c\n";
  // GDAL opens no table without a separator in its header, and said why not.
  const fs::path oneColumn = folder / "one.csv";
  std::ofstream(oneColumn) << "name\nx1\nx2\n";
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const struct {
      fs::path file;
      std::string key;
      std::vector<std::pair<std::string, std::string>> arguments;
    } cases[] = {
        {overlong, "datakit.sourcetext.line_of_is_longer_than.7c41e2", {{"file", "long.csv"}, {"line", "3"}}},
        {oneColumn, "datakit.csvimport.has_one_column.5a8c3e", {{"file", "one.csv"}}},
    };
    // A missing file is the request's path, refused as every command
    // refuses it.
    const Reply refused = send({{"op", "add_data"}, {"paths", {missing.string()}}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"]["text"], wording("runkit.runengine.file_not_found.e3f12e", {{"path", missing.string()}}, language));
    for (const auto& c : cases) {
      const Reply s = addData({c.file.string()});
      EXPECT_EQ(s["plan"], Reply::array());
      const std::vector<Reply> told = alerts(s);
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
      EXPECT_EQ(told[0]["text"], wording(c.key, c.arguments, language)) << told[0].dump();
    }
    // The dialog's own add reads the file as the add of data does.
    const Reply direct = send({{"op", "add_csv"}, {"path", oneColumn.string()}, {"x", "name"}, {"y", "name"}});
    ASSERT_EQ(direct["alerts"].size(), 1u) << direct.dump();
    EXPECT_EQ(direct["alerts"][0]["text"],
              wording("datakit.csvimport.has_one_column.5a8c3e", {{"file", "one.csv"}}, language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Join's table, chosen as a file through the form: the columns offered as
// its key and any words the form holds besides them. A table needs no
// coordinates, so no reply speaks of points, and none still reads "Reading
// the columns…" once the file has been read or refused, a later state's
// neither.
struct JoinTable {
  std::vector<std::string> keys;
  bool keyOffered = false;
  bool stillReading = false;
  bool pointsSaid = false;
  std::vector<std::string> notes;
};
JoinTable joinTable(const fs::path& table, const std::string& language) {
  const Reply opened = send({{"op", "tool"}, {"tool", "data.join"}});
  const Reply* file = find(nodes(opened), [](const Reply& n) { return n.contains("fileItem"); });
  JoinTable out;
  if (!file) {
    ADD_FAILURE() << "no table chooser in " << opened.dump().substr(0, 600);
    return out;
  }
  const Reply chosen = act(action(file), table.string());
  const Reply later = send({{"op", "state"}});
  const std::string reading = wording("morvex.datatoolpanel.reading_the_columns.b71c6c", {}, language);
  const std::string points = wording("datakit.csvimport.has_one_column.5a8c3e", {{"file", table.filename().string()}}, language);
  for (const Reply* r : {&chosen, &later}) {
    out.stillReading = out.stillReading || withText(nodes(*r), "label", reading) != nullptr;
    out.pointsSaid = out.pointsSaid || withText(nodes(*r), "label", points) != nullptr;
  }
  const std::string keyLabel = wording("morvex.datatoolpanel.table_key.441665", {}, language);
  if (const Reply* key = field(nodes(later), keyLabel)) {
    out.keyOffered = true;
    if (const Reply* popup = find(*key, [](const Reply& n) { return n.value("k", "") == "popup"; })) {
      for (const Reply& item : popup->value("items", Reply::array())) out.keys.push_back(item.get<std::string>());
    }
  }
  find(nodes(later), [&](const Reply& n) {
    if (n.value("k", "") == "label" && n.value("style", "") == "note") out.notes.push_back(n.value("text", ""));
    return false;
  });
  return out;
}

// A table of one column chosen as Join's table was read as points: refused
// with the reason that points need a pair of coordinate columns, and the
// form waited on its columns through every later reply. Its one column is
// the key offered; a table that cannot be read says its own reason where the
// columns would be.
TEST(KestrowImportHostTest, AJoinsTableOfOneColumnOffersItAsTheKey) {
  const fs::path folder = testFolder("join-one-column");
  fs::create_directories(folder);
  const fs::path soil = folder / "soilkey.csv";
  writeFile(soil, "soil\n1\n2\n3\n");
  const fs::path gone = folder / "gone.csv";
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    addData({kMeuse});
    addCSV(kMeuse, "EPSG:28992");
    addDone();
    const JoinTable one = joinTable(soil, language);
    EXPECT_FALSE(one.pointsSaid);
    EXPECT_FALSE(one.stillReading);
    EXPECT_TRUE(one.keyOffered);
    EXPECT_EQ(one.keys, (std::vector<std::string>{"soil"}));

    const JoinTable missing = joinTable(gone, language);
    EXPECT_FALSE(missing.stillReading);
    EXPECT_FALSE(missing.keyOffered);
    const bool said = std::any_of(missing.notes.begin(), missing.notes.end(), [&](const std::string& n) {
      return n.find("gone.csv") != std::string::npos;
    });
    EXPECT_TRUE(said) << ::testing::PrintToString(missing.notes);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Generated CSV tables (one to four columns, each dialect of separator,
// with or without a byte-order mark, line ends of either kind, names in
// Latin or Chinese, a few rows of numbers or words) chosen as Join's table
// through the form, in either language: the columns offered as its key are
// exactly the file's, whatever their count, and no reply speaks of points or
// still reads "Reading the columns…".
KESTROW_PROPERTY(KestrowImportHostProperty, AnyTableChosenForAJoinOffersItsColumnsAsTheKey, 16, ()) {
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const std::size_t count = *rc::gen::inRange<std::size_t>(1, 5);
  const std::vector<std::string> pool{"soil", "nm", "Zn", "key_2", "名称", "土壤", "code", "lu"};
  std::vector<std::string> names;
  for (std::size_t at : *rc::gen::unique<std::vector<std::size_t>>(count, rc::gen::inRange<std::size_t>(0, pool.size())))
    names.push_back(pool[at]);
  const std::string separator = *rc::gen::element<std::string>(",", ";", "\t");
  const std::string end = *rc::gen::element<std::string>("\n", "\r\n");
  std::string text = *rc::gen::arbitrary<bool>() ? "\xEF\xBB\xBF" : "";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? separator : "") + names[i];
  const int rows = *rc::gen::inRange(1, 5);
  for (int r = 0; r < rows; ++r) {
    text += end;
    for (std::size_t i = 0; i < names.size(); ++i)
      text += (i ? separator : "") + (i == 0 ? *rc::gen::element<std::string>("1", "2.5", "-7", "clay", "沙土")
                                             : *rc::gen::element<std::string>("1", "2.5", "clay", ""));
  }
  if (*rc::gen::arbitrary<bool>()) text += end;
  const fs::path file = testFolder("join-tables") / ("t" + std::to_string(caseNumber()) + "-" +
                                                     std::to_string(std::hash<std::string>{}(text)) + ".csv");
  fs::create_directories(file.parent_path());
  writeFile(file, text);
  send({{"op", "set_language"}, {"lang", language}});
  const JoinTable chosen = joinTable(file, language);
  send({{"op", "set_language"}, {"lang", "en"}});
  RC_ASSERT(!chosen.pointsSaid);
  RC_ASSERT(!chosen.stillReading);
  RC_ASSERT(chosen.keyOffered);
  RC_ASSERT(chosen.keys == names);
}

// A folder of CSV tables, each naming one column, was refused as holding
// "files of other formats" (GDAL opens no table of one column, and gives up
// on a folder whose first table is one): it is read as its tables, and a
// folder with a table of two columns beside one of one as both.
TEST(KestrowImportHostTest, AFolderOfTablesOfOneColumnIsReadAsItsTables) {
  const fs::path root = testFolder("one-column-folders");
  const fs::path ones = root / "tabdir", mixed = root / "mixed";
  fs::create_directories(ones);
  fs::create_directories(mixed);
  writeFile(ones / "onecol.csv", "soil\n1\n2\n3\n");
  writeFile(ones / "soil2.csv", "nm\na\nb\n");
  writeFile(mixed / "a.csv", "soil\n1\n2\n");
  writeFile(mixed / "b.csv", "soil,nm\n1,clay\n2,sand\n");
  struct Case {
    fs::path folder;
    std::map<std::string, std::vector<std::string>> columns;
  };
  const std::vector<Case> cases{{ones, {{"onecol", {"soil"}}, {"soil2", {"nm"}}}},
                                {mixed, {{"a", {"soil"}}, {"b", {"soil", "nm"}}}}};
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.folder.string());
      send({{"op", "new_project"}});
      const Reply planned = addData({c.folder.string()});
      EXPECT_TRUE(alerts(planned).empty()) << planned["effects"].dump();
      ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump().substr(0, 600);
      send({{"op", "add_items"}, {"path", c.folder.string()}, {"chosen", {0, 1}}});
      const Reply done = addDone();
      std::vector<std::string> names = layerNames(done);
      std::sort(names.begin(), names.end());
      std::vector<std::string> expected;
      for (const auto& [name, columns] : c.columns) expected.push_back(name);
      ASSERT_EQ(names, expected) << done["effects"].dump();
      // Each table's columns are its own, as its attribute table lists them.
      for (const auto& [name, columns] : c.columns) {
        const Reply table = send({{"op", "layer_table"}, {"layer", layerID(done, name)}});
        std::vector<std::string> shown;
        for (const Reply& column : table["table"]["columns"]) shown.push_back(column.value("title", ""));
        std::vector<std::string> want = columns;
        want.insert(want.begin(), "#");
        EXPECT_EQ(shown, want) << table["table"].dump().substr(0, 400);
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A folder of CSV files is read as its tables, which have no shapes: the
// information sheet's extent read "x inf … inf\ny inf … inf". It says what
// the geometry row says of a table, in either language, and no row holds an
// infinity.
TEST(KestrowImportHostTest, ATableOfACSVFolderHasNoExtentAndSaysSo) {
  const fs::path folder = testFolder("csv-folder-tables") / "csvdir";
  fs::create_directories(folder);
  fs::copy_file(kMeuse, folder / "meuse.csv", fs::copy_options::overwrite_existing);
  writeFile(folder / "soil.csv", "soil,name\n1,clay\n2,sand\n");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    const Reply planned = addData({folder.string()});
    ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump().substr(0, 600);
    send({{"op", "add_items"}, {"path", folder.string()}, {"chosen", {0, 1}}});
    const Reply done = addDone();
    ASSERT_EQ(layerNames(done).size(), 2u) << done["layers"].dump();
    for (const std::string name : {"meuse", "soil"}) {
      SCOPED_TRACE(name);
      const Reply shown = send({{"op", "select_layer"}, {"layer", layerID(done, name)}});
      const std::optional<std::string> extent =
          infoRow(shown, wording("morvex.datatoolpanel.extent.a428bb", {}, language), language);
      ASSERT_TRUE(extent);
      EXPECT_EQ(*extent, wording("morvex.inspector.none_table.9181dc", {}, language));
      EXPECT_EQ(send({{"op", "state"}}).dump().find("inf \u2026"), std::string::npos);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A folder's table read its coordinate columns of whole numbers as
// "Integer" where the file added alone as points read them as "Real", and the
// folder's dialog listed its tables in the order the file system gave them.
// A file reads the same column types alone and in its folder, and the
// folder's tables are listed by name, as a file manager lists them.
TEST(KestrowImportHostTest, AFoldersTablesAreListedByNameAndReadTheColumnTypesOfTheFileAlone) {
  const fs::path folder = testFolder("csv-folder-types") / "survey";
  fs::create_directories(folder);
  writeFile(folder / "c_sites.csv", "site,soil\n1,clay\n2,sand\n");
  writeFile(folder / "d_extra.csv", "k,n\n1,2\n");
  writeFile(folder / "b_grid.csv", "x,y,v,w\n1,2,3.5,1.0\n2,3,4,2.0\n3,1,0.5,\n");
  writeFile(folder / "a_boston.csv", "tract,medv\n1,24.0\n2,21.6\n");
  writeFile(folder / "plot10.csv", "k,n\n1,2\n");
  writeFile(folder / "plot9.csv", "k,n\n1,2\n");
  writeFile(folder / "Zone.csv", "k,n\n1,2\n");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const auto kinds = [&](const Reply& done) {
      const Reply shown = send({{"op", "select_layer"}, {"layer", layerID(done, "b_grid")}});
      std::vector<std::string> out;
      for (const std::string column : {"x", "y", "v", "w"}) out.push_back(infoRow(shown, column, language).value_or("(none)"));
      return out;
    };
    const std::string integer = wording("morvex.inspector.integer.ddb0c7", {}, language);
    const std::string real = wording("morvex.inspector.real.5a9f0c", {}, language);

    // The file alone, as points from x and y.
    send({{"op", "new_project"}});
    const std::string file = (folder / "b_grid.csv").string();
    addData({file});
    addCSV(file, "EPSG:4326");
    const std::vector<std::string> alone = kinds(addDone());
    // The claim: whole numbers are integers, as a table reads them.
    EXPECT_EQ(alone, (std::vector<std::string>{integer, integer, real, real}));

    send({{"op", "new_project"}});
    const Reply planned = addData({folder.string()});
    ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump().substr(0, 800);
    EXPECT_EQ(planned["plan"][0]["layers"]["items"],
              Reply::array({"a_boston  (2)", "b_grid  (3)", "c_sites  (2)", "d_extra  (1)", "plot9  (1)", "plot10  (1)",
                            "Zone  (1)"}));
    send({{"op", "add_items"}, {"path", folder.string()}, {"chosen", {1}}});
    EXPECT_EQ(kinds(addDone()), alone);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The user's trial: a folder of CSV files came in as tables with no word,
// and no tool's list offered them; the same file alone comes in as points
// through its dialog. The add says that a folder's CSV files are tables and
// how to place one's points.
TEST(KestrowImportHostTest, AFoldersCSVTablesAreSaidToComeInWithoutPlaces) {
  const fs::path folder = testFolder("csv-folder-places") / "plots";
  fs::create_directories(folder);
  writeFile(folder / "a.csv", "x,y,v\n181000,333000,1\n181100,333100,2\n");
  writeFile(folder / "b.csv", "x,y,v\n181200,333200,3\n");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const bool both : {true, false}) {
      SCOPED_TRACE(both ? "both" : "one");
      send({{"op", "new_project"}});
      addData({folder.string()});
      std::vector<Reply> told =
          alerts(send({{"op", "add_items"}, {"path", folder.string()}, {"chosen", both ? Reply::array({0, 1}) : Reply::array({1})}}));
      const std::vector<Reply> done = alerts(addDone());
      told.insert(told.end(), done.begin(), done.end());
      const std::string expected =
          both ? wording("morvex.importer.folder_tables_have_no_places.b36c8a",
                         {{"tables", wording("toolkitcore.localizedtext.list_last.591486", {{"first", "\u201Ca\u201D"}, {"next", "\u201Cb\u201D"}}, language)},
                          {"folder", "plots"}},
                         language)
               : wording("morvex.importer.folder_table_has_no_places.21c354", {{"tables", "\u201Cb\u201D"}, {"folder", "plots"}}, language);
      std::vector<std::string> texts;
      for (const Reply& a : told) texts.push_back(a.value("text", ""));
      EXPECT_EQ(std::count(texts.begin(), texts.end(), expected), 1) << Reply(texts).dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The user's trial: a folder of 200 CSV files added whole gave one alert
// naming all 200 tables, some 1,600 characters. It names the first few and
// counts the rest, in the session's language.
TEST(KestrowImportHostTest, AFolderOfManyTablesNamesItsFirstFewAndCountsTheRest) {
  struct Case {
    int tables;
    std::size_t named;  // the tables the alert names; the rest are counted
  };
  // One more than the few is named rather than counted.
  for (const Case c : {Case{5, 5}, Case{6, 6}, Case{7, 5}, Case{200, 5}}) {
    SCOPED_TRACE(c.tables);
    const fs::path folder = testFolder("csv-folder-many-" + std::to_string(c.tables)) / "plots";
    fs::create_directories(folder);
    std::vector<std::string> quoted;
    Reply chosen = Reply::array();
    for (int i = 0; i < c.tables; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "t%03d", i);
      writeFile(folder / (std::string(name) + ".csv"), "k,v\n" + std::to_string(i) + ",1.5\n");
      quoted.push_back("\u201C" + std::string(name) + "\u201D");
      chosen.push_back(i);
    }
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      send({{"op", "new_project"}});
      addData({folder.string()});
      std::vector<Reply> told = alerts(send({{"op", "add_items"}, {"path", folder.string()}, {"chosen", chosen}}));
      const std::vector<Reply> done = alerts(addDone());
      told.insert(told.end(), done.begin(), done.end());
      // The one alert of the tables: the first few named, the rest counted.
      const std::string head = wording("morvex.importer.folder_tables_have_no_places.b36c8a", {{"tables", ""}, {"folder", "plots"}},
                                       language)
                                   .substr(0, 10);
      std::vector<std::string> said;
      for (const Reply& a : told)
        if (a.value("text", "").starts_with(head)) said.push_back(a.value("text", ""));
      ASSERT_EQ(said.size(), 1u) << Reply(said).dump().substr(0, 2000);
      for (std::size_t i = 0; i < quoted.size(); ++i)
        EXPECT_EQ(said[0].find(quoted[i]) != std::string::npos, i < c.named) << quoted[i] << " in " << said[0];
      const std::string rest =
          wording("toolkitcore.localizedtext.and_more.e7c2a4", {{"n", std::to_string(quoted.size() - c.named)}}, language);
      EXPECT_EQ(said[0].find(rest) != std::string::npos, c.named < quoted.size()) << said[0];
      EXPECT_LT(said[0].size(), 500u);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

namespace {

// A host that, at each ask during a request, has another program act on
// the files: what it does at the ask `at` (counted from 1), told the
// message the ask comes with.
struct ActorAtAsks {
  std::function<void(int at, const std::string& message)> act;
  int calls = 0;
  static int32_t asked(void* context, double, const char* message) {
    auto* self = static_cast<ActorAtAsks*>(context);
    self->act(++self->calls, message ? message : "");
    return 0;
  }
};

}  // namespace

// One add of a folder's tables looked at each file once: a table another
// program saved between the loads of two chosen tables was read from the
// copy made before, under the identity of its new bytes, so the layer held
// rows its record did not. Each table is read as the bytes its identity
// hashed.
TEST(KestrowImportHostTest, ATableSavedBetweenTwoLoadsOfOneAddIsReadAsItsNewBytes) {
  const fs::path folder = testFolder("saved-between-loads") / "plots";
  fs::create_directories(folder);
  const std::string beijing = "\xB1\xB1\xBE\xA9", zhongwen = "\xD6\xD0\xCE\xC4";  // 北京, 中文 in GB18030
  writeFile(folder / "a.csv", "soil\n1\n2\n");              // one column: a copy
  writeFile(folder / "b.csv", "n," + beijing + "\n1,2\n");  // GB18030: a copy
  send({{"op", "new_project"}});
  addData({folder.string()});
  // The asks: two for each listed table while the listing is checked again,
  // then one before each chosen table is loaded. At the first, a saved (the
  // add decides the folder again); at the last, b saved.
  constexpr int kLastAsk = 6;
  ActorAtAsks actor{[&](int at, const std::string&) {
                      if (at == 1) writeFile(folder / "a.csv", "soil\n1\n2\n3\n");
                      if (at == kLastAsk) writeFile(folder / "b.csv", "n," + zhongwen + ",m\n5,6,7\n8,9,10\n");
                    },
                    0};
  const Reply added = RunHost::shared().send({{"op", "add_items"}, {"path", folder.string()}, {"chosen", {0, 1}}},
                                             &ActorAtAsks::asked, &actor);
  ASSERT_EQ(actor.calls, kLastAsk) << added.dump().substr(0, 800);
  const Reply done = addDone();
  std::vector<std::string> names = layerNames(done);
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names, (std::vector<std::string>{"a", "b"})) << done["effects"].dump().substr(0, 800);
  // The claim: b's rows are its new bytes, the ones its identity hashed.
  const fs::path copy = testFolder("saved-between-loads") / "b-copy.csv";
  const Reply exported =
      send({{"op", "layer_export"}, {"layer", layerID(done, "b")}, {"format", "csv"}, {"path", copy.string()}});
  std::ifstream copied(copy);
  std::vector<std::string> lines;
  for (std::string line; std::getline(copied, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"n,\xE4\xB8\xAD\xE6\x96\x87,m", "5,6,7", "8,9,10"}));
  // And the layer is the bytes it holds: its copy is written without a word.
  EXPECT_TRUE(alerts(exported).empty()) << exported["effects"].dump().substr(0, 800);
}

// Every text a reply holds, wherever it stands.
void stringsIn(const Reply& value, std::vector<std::string>& out) {
  if (value.is_string()) out.push_back(value.get<std::string>());
  if (value.is_array() || value.is_object()) {
    for (const Reply& member : value) stringsIn(member, out);
  }
}

// A table's columns as its attribute table shows them: title and whether
// they hold numbers.
std::vector<std::pair<std::string, bool>> columnsShown(const Reply& state, const std::string& layer) {
  const Reply table = send({{"op", "layer_table"}, {"layer", layerID(state, layer)}});
  std::vector<std::pair<std::string, bool>> out;
  for (const Reply& column : table["table"]["columns"]) {
    if (column.value("key", "") != "#") out.emplace_back(column.value("title", ""), column.value("numeric", false));
  }
  return out;
}

// A CSV reached through its folder is read as the file added alone: the
// same columns with the same number detection, the same notes, and a file
// refused alone refused in the folder with the same words, naming the file.
// A folder's tables were all read as text, and prepared apart from the file
// alone: neither decoded from UTF-16 or GB18030 nor refused for a NUL.
TEST(KestrowImportHostTest, AFoldersCSVFileIsReadAndRefusedAsTheFileAlone) {
  const fs::path folder = testFolder("csv-folder-as-alone") / "tables";
  fs::create_directories(folder);
  std::string wide = "\xFF\xFE";
  for (const char c : std::string("x,y,v\r\n1,2,3.5\r\n4,5,6\r\n")) wide += std::string{c, '\0'};
  const std::string zhongwenGB = "\xD6\xD0\xCE\xC4";  // 中文 in GB18030
  const struct Case {
    std::string stem, bytes;
    bool refused;
  } cases[] = {
      {"wide", wide, false},
      {"gb", "x,y," + zhongwenGB + "\n1,2,7\n3,4,8\n", false},
      {"nul", std::string("x,y,v\n1,2,3\n4,5,") + '\0' + "\n", true},
      {"repeated", "x,y,v,v\n1,2,3,4\n5,6,7,8\n", false},
      {"plain", "x,y,v,name\n1,2,3.5,clay\n4,5,6,sand\n", false},
  };
  for (const Case& c : cases) writeFile(folder / (c.stem + ".csv"), c.bytes);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    // Each file alone, as its dialog adds it.
    std::map<std::string, std::vector<std::pair<std::string, bool>>> alone;
    std::map<std::string, std::vector<std::string>> toldAlone;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.stem);
      send({{"op", "new_project"}});
      const std::string path = (folder / (c.stem + ".csv")).string();
      const Reply planned = addData({path});
      if (c.refused) {
        ASSERT_EQ(alerts(planned).size(), 1u) << planned["effects"].dump();
        toldAlone[c.stem].push_back(alerts(planned)[0]["text"]);
        continue;
      }
      std::vector<std::string> said;
      stringsIn(planned["plan"], said);
      const Reply answered = addCSV(path, "EPSG:4326");
      stringsIn(answered, said);
      const Reply done = addDone();
      ASSERT_EQ(layerNames(done), std::vector<std::string>{c.stem}) << answered.dump() << planned.dump().substr(0, 1500);
      stringsIn(done["effects"], said);
      // The lines that speak of the file: its notes, wherever the add says them.
      for (const std::string& text : said) {
        std::size_t from = 0;
        for (std::size_t end; from <= text.size(); from = end + 1) {
          end = std::min(text.find('\n', from), text.size());
          const std::string line = text.substr(from, end - from);
          if (line.find("\u201C" + c.stem + ".csv\u201D") != std::string::npos) toldAlone[c.stem].push_back(line);
        }
      }
      alone[c.stem] = columnsShown(done, c.stem);
    }
    EXPECT_EQ(alone["plain"], (std::vector<std::pair<std::string, bool>>{
                                  {"x", true}, {"y", true}, {"v", true}, {"name", false}}));
    EXPECT_EQ(alone["wide"].size(), 3u);
    EXPECT_EQ(toldAlone["gb"], std::vector<std::string>{wording("datakit.sourcetext.is_not_in_utf_8.e4dddb",
                                                                {{"file", "gb.csv"}}, language)});
    EXPECT_FALSE(toldAlone["repeated"].empty());
    EXPECT_EQ(toldAlone["nul"], std::vector<std::string>{wording("datakit.sourcetext.line_of_holds_a_nul.0b9f3d",
                                                                 {{"file", "nul.csv"}, {"line", "3"}}, language)});

    // The folder: its tables each as the file alone.
    send({{"op", "new_project"}});
    const Reply planned = addData({folder.string()});
    ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump().substr(0, 800);
    std::vector<std::string> said;
    stringsIn(planned, said);
    stringsIn(send({{"op", "add_items"}, {"path", folder.string()}, {"chosen", {0, 1, 2, 3, 4}}}), said);
    const Reply done = addDone();
    stringsIn(done["effects"], said);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.stem);
      for (const std::string& text : toldAlone[c.stem]) {
        EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                                [&](const std::string& s) { return s.find(text) != std::string::npos; }))
            << text << "\n" << planned.dump().substr(0, 2000) << "\n" << done["effects"].dump();
      }
      if (c.refused) {
        const std::vector<std::string> names = layerNames(done);
        EXPECT_EQ(std::count(names.begin(), names.end(), c.stem), 0);
        continue;
      }
      EXPECT_EQ(columnsShown(done, c.stem), alone[c.stem]);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The columns of the first layer of a GeoPackage a tool wrote, row by row,
// as GDAL gives each cell's text; nothing where it is not found.
std::vector<std::vector<std::string>> writtenColumns(const std::string& fileName,
                                                     const std::vector<std::string>& columns) {
  fs::path file;
  for (const auto& e : fs::recursive_directory_iterator(RunHost::shared().root)) {
    if (e.path().filename() == fileName) file = e.path();
  }
  std::vector<std::vector<std::string>> rows;
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!ds) return rows;
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
  for (OGRFeatureH f; (f = OGR_L_GetNextFeature(layer)) != nullptr; OGR_F_Destroy(f)) {
    std::vector<std::string> row;
    for (const std::string& column : columns) {
      const int at = OGR_FD_GetFieldIndex(defn, column.c_str());
      row.push_back(at < 0 ? "(no column)" : !OGR_F_IsFieldSetAndNotNull(f, at) ? "(null)" : OGR_F_GetFieldAsString(f, at));
    }
    rows.push_back(std::move(row));
  }
  GDALClose(ds);
  return rows;
}

// Fills a data tool's form: each pop-up under its label set to its item,
// each text by its id, then runs it; the status line.
std::string ranTool(const std::string& tool, const std::vector<std::pair<std::string, std::string>>& popups,
                    const std::vector<std::pair<std::string, std::string>>& texts) {
  Reply s = send({{"op", "tool"}, {"tool", tool}});
  for (const auto& [label, item] : popups) {
    const Reply* column = field(nodes(s), wording(label));
    const Reply* popup = column ? find((*column)["items"], [](const Reply& n) { return n.value("k", "") == "popup"; })
                                : nullptr;
    if (!popup) {
      ADD_FAILURE() << label << " not in " << nodes(s).dump().substr(0, 1500);
      return "";
    }
    s = act(action(popup), indexOf(popup, item));
  }
  for (const auto& [id, value] : texts) s = act(action(withID(nodes(s), id)), value);
  s = act(action(withID(nodes(s), "run")));
  const Reply* status = withID(nodes(s), "status");
  return status ? status->value("text", "") : "(no status)";
}

// A data tool on a table of a CSV folder read the folder's first table's
// written text and no copy without NA cells: Calculate on `b` and a Join
// with `b` as its table wrote `a`'s words in `b`'s column and `b`'s numbers
// as text. Both write what they write from the file `b.csv` added alone.
TEST(KestrowImportHostTest, ADataToolOnAFoldersTableReadsItAsTheFileAlone) {
  const fs::path root = testFolder("folder-table-tools");
  const fs::path folder = root / "tables";
  fs::create_directories(folder);
  // Words GDAL would read as Booleans, kept as written; a number column
  // with an NA cell.
  writeFile(folder / "a.csv", "id,x,y,dir,v\n1,5,5,E,50\n2,6,6,W,60\n3,7,7,SE,70\n");
  writeFile(folder / "b.csv", "id,x,y,dir,v\n1,1,1,N,10\n2,2,2,S,NA\n3,3,3,NE,30\n");
  const fs::path target = root / "t.csv";
  writeFile(target, "key,x,y\n1,1,1\n2,2,2\n3,3,3\n");
  const std::vector<std::string> columns{"dir", "v", "w"};
  const std::vector<std::string> joined{"key", "dir", "v"};
  std::map<std::string, std::vector<std::vector<std::string>>> written;
  for (const std::string how : {"alone", "folder"}) {
    SCOPED_TRACE(how);
    send({{"op", "new_project"}});
    addData({target.string()});
    addCSV(target.string(), "EPSG:4326");
    addDone();
    if (how == "alone") {
      addData({(folder / "b.csv").string()});
      addCSV((folder / "b.csv").string(), "EPSG:4326");
      addDone();
    } else {
      const Reply planned = addData({folder.string()});
      ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump().substr(0, 600);
      send({{"op", "add_items"}, {"path", folder.string()}, {"chosen", {0, 1}}});
      const std::vector<std::string> names = layerNames(addDone());
      ASSERT_EQ(std::count(names.begin(), names.end(), "b"), 1) << ::testing::PrintToString(names);
    }
    const std::string calculated = ranTool("data.calculate", {{"morvex.datatoolpanel.layer.ae5e58", "b"}},
                                           {{"data:field", "w"}, {"data:expr", "v * 2"}, {"data:name", "calc_" + how}});
    SCOPED_TRACE(calculated);
    const std::string join = ranTool("data.join",
                                     {{"morvex.datatoolpanel.layer.ae5e58", "t"},
                                      {"morvex.datatoolpanel.key_field.46c17c", "key"},
                                      {"morvex.datatoolpanel.table.645e7a", "b"},
                                      {"morvex.datatoolpanel.table_key.441665", "id"}},
                                     {{"data:name", "join_" + how}});
    SCOPED_TRACE(join);
    written["calc " + how] = writtenColumns("calc_" + how + ".gpkg", columns);
    written["join " + how] = writtenColumns("join_" + how + ".gpkg", joined);
  }
  // The claim: b's own words and numbers, its NA cell missing.
  const std::vector<std::vector<std::string>> own{{"N", "10", "20"}, {"S", "(null)", "(null)"}, {"NE", "30", "60"}};
  EXPECT_EQ(written["calc alone"], own);
  EXPECT_EQ(written["calc folder"], written["calc alone"]);
  ASSERT_EQ(written["join alone"].size(), 3u);
  EXPECT_EQ(written["join alone"][0], (std::vector<std::string>{"1", "N", "10"}));
  EXPECT_EQ(written["join folder"], written["join alone"]);
  send({{"op", "new_project"}});
}

// The trial's note: Calculate on points whose x and y the table shows as
// integers wrote them as reals, read again as GDAL types a point's
// coordinates. A data tool reads every column as the map layer shows it.
TEST(KestrowImportHostTest, ADataToolWritesACSVsColumnsOfTheKindsItsTableShows) {
  const fs::path file = testFolder("tool-kinds") / "grid.csv";
  writeFile(file, "x,y,v\n1,2,3.5\n2,3,4\n3,1,0.5\n");
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  addData({file.string()});
  addCSV(file.string(), "EPSG:4326");
  const Reply done = addDone();
  const Reply shown = send({{"op", "select_layer"}, {"layer", layerID(done, "grid")}});
  std::vector<std::string> kinds;
  for (const std::string column : {"x", "y", "v"}) kinds.push_back(infoRow(shown, column, "en").value_or("(none)"));
  const std::string integer = wording("morvex.inspector.integer.ddb0c7"), real = wording("morvex.inspector.real.5a9f0c");
  ASSERT_EQ(kinds, (std::vector<std::string>{integer, integer, real}));
  const std::string calculated = ranTool("data.calculate", {{"morvex.datatoolpanel.layer.ae5e58", "grid"}},
                                         {{"data:field", "w"}, {"data:expr", "v * 2"}, {"data:name", "calc_kinds"}});
  SCOPED_TRACE(calculated);
  fs::path written;
  for (const auto& e : fs::recursive_directory_iterator(RunHost::shared().root)) {
    if (e.path().filename() == "calc_kinds.gpkg") written = e.path();
  }
  ASSERT_FALSE(written.empty());
  GDALDatasetH ds = GDALOpenEx(written.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  ASSERT_TRUE(ds);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(GDALDatasetGetLayer(ds, 0));
  const auto kindOf = [&](const char* column) {
    const int at = OGR_FD_GetFieldIndex(defn, column);
    if (at < 0) return std::string("(no column)");
    const OGRFieldType t = OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, at));
    return t == OFTInteger || t == OFTInteger64 ? integer : t == OFTReal ? real : std::string("(other)");
  };
  const std::vector<std::string> writtenKinds{kindOf("x"), kindOf("y"), kindOf("v")};
  GDALClose(ds);
  // The claim: the written columns are of the kinds the table showed.
  EXPECT_EQ(writtenKinds, kinds);
  std::vector<std::vector<std::string>> values = writtenColumns("calc_kinds.gpkg", {"x", "y", "w"});
  EXPECT_EQ(values, (std::vector<std::vector<std::string>>{{"1", "2", "7"}, {"2", "3", "8"}, {"3", "1", "1"}}));
  send({{"op", "new_project"}});
}

// meuse's 155 points as a shapefile whose attribute table is missing or
// damaged: each is refused with a text naming the file and what is wrong with
// the table, instead of arriving as 155 shapes without columns or with 76 rows.
TEST(KestrowImportHostTest, AShapefileWithoutAWholeAttributeTableIsRefused) {
  const fs::path folder = RunHost::shared().root / "dbf";
  fs::create_directories(folder);
  const fs::path good = folder / "good.shp";
  const ProgramRun made = runProgram({"/usr/bin/ogr2ogr", "-q", "-f", "ESRI Shapefile", "-a_srs", "EPSG:28992", "-oo",
                                      "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", good.string(), kMeuse});
  ASSERT_EQ(made.status, 0) << made.out;
  const std::string dbf = readText(folder / "good.dbf");
  ASSERT_GT(dbf.size(), 1000u);
  auto withBytes = [&](std::size_t at, std::string bytes) {
    std::string d = dbf;
    d.replace(at, bytes.size(), bytes);
    return d;
  };
  // The complete records in the first half of the table, by its header.
  const auto le16 = [&](std::size_t at) { return static_cast<unsigned char>(dbf[at]) + 256u * static_cast<unsigned char>(dbf[at + 1]); };
  const std::string halfRows = std::to_string((dbf.size() / 2 - le16(8)) / le16(10));
  const std::string missing = "datakit.datasource.the_shapefile_s_attribute_table.5e0d21";
  const std::string damaged = "datakit.dataerror.shapefile_table_damaged.1cc423";
  const std::string rows = "datakit.dataerror.shapefile_table_short.67bb12";
  const struct {
    std::string stem;
    std::optional<std::string> table;  // none: no .dbf at all
    std::string key;
    std::string rows;
  } cases[] = {
      {"no_dbf", std::nullopt, missing, ""},
      {"empty_dbf", std::string(), damaged, ""},
      {"field_255", withBytes(32 + 16, "\xFF"), damaged, ""},
      {"header_ffff", withBytes(8, "\xFF\xFF"), damaged, ""},
      {"record_0", withBytes(10, std::string("\0\0", 2)), damaged, ""},
      {"half", dbf.substr(0, dbf.size() / 2), rows, halfRows},
      {"count_100", withBytes(4, std::string("\x64\0\0\0", 4)), rows, "100"},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& c : cases) {
      SCOPED_TRACE(language + " " + c.stem);
      for (const char* ext : {".shp", ".shx", ".prj"}) {
        fs::copy_file(folder / (std::string("good") + ext), folder / (c.stem + ext), fs::copy_options::overwrite_existing);
      }
      if (c.table) writeFile(folder / (c.stem + ".dbf"), *c.table);
      const Reply s = addData({(folder / (c.stem + ".shp")).string()});
      EXPECT_EQ(s["plan"], Reply::array());
      const std::vector<Reply> told = alerts(s);
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
      std::vector<std::pair<std::string, std::string>> arguments{{"name", c.stem + ".shp"}};
      arguments.emplace_back("dbf", c.stem + ".dbf");
      if (c.key == rows) {
        arguments.emplace_back("rows", c.rows);
        arguments.emplace_back("shapes", "155");
      }
      EXPECT_NE(told[0]["text"].get<std::string>().find(wording(c.key, arguments, language)), std::string::npos)
          << told[0].dump();
    }
    // Without its index and its table, both are named in one sentence
    // (only the index was); without the index alone, the index by its name
    // and where to put it; an index that is there but unreadable, as
    // damaged, not as missing.
    for (const char* ext : {".shp", ".prj"}) {
      for (const char* stem : {"bare", "no_shx", "bad_shx"}) {
        fs::copy_file(folder / (std::string("good") + ext), folder / (std::string(stem) + ext),
                      fs::copy_options::overwrite_existing);
      }
    }
    fs::copy_file(folder / "good.dbf", folder / "no_shx.dbf", fs::copy_options::overwrite_existing);
    fs::copy_file(folder / "good.dbf", folder / "bad_shx.dbf", fs::copy_options::overwrite_existing);
    writeFile(folder / "bad_shx.shx", "not an index");
    const std::vector<std::pair<std::string, std::string>> lost = {
        {"bare", wording("datakit.dataerror.shapefile_lacks_index_and_table.7e3a91",
                         {{"name", "bare.shp"}, {"shx", "bare.shx"}, {"dbf", "bare.dbf"}}, language)},
        {"no_shx", wording("datakit.dataerror.shapefile_index_missing.4c2e87", {{"name", "no_shx.shp"}, {"shx", "no_shx.shx"}},
                           language)},
        {"bad_shx", wording("datakit.dataerror.shapefile_index_damaged.9a7d15",
                            {{"name", "bad_shx.shp"}, {"shx", "bad_shx.shx"}}, language)},
    };
    for (const auto& [stem, text] : lost) {
      SCOPED_TRACE(language + " " + stem);
      const Reply s = addData({(folder / (stem + ".shp")).string()});
      const std::vector<Reply> told = alerts(s);
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
      EXPECT_EQ(told[0]["text"], text);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  // A whole table loads, also one with a deleted record (still counted in its header).
  for (const char* ext : {".shp", ".shx", ".prj"}) {
    fs::copy_file(folder / (std::string("good") + ext), folder / (std::string("deleted") + ext));
  }
  std::string deleted = dbf;
  deleted[le16(8) + 3 * le16(10)] = '*';
  writeFile(folder / "deleted.dbf", deleted);
  for (const char* stem : {"good", "deleted"}) {
    const Reply s = addData({(folder / (std::string(stem) + ".shp")).string()});
    EXPECT_TRUE(alerts(s).empty()) << stem << s["effects"].dump();
  }
  addDone();
  const std::vector<std::string> shown = mapLayers();
  for (const auto& c : cases) EXPECT_EQ(std::find(shown.begin(), shown.end(), c.stem), shown.end()) << c.stem;
  EXPECT_NE(std::find(shown.begin(), shown.end(), "deleted"), shown.end());
}

// Text in GB18030 with characters beyond the BMP (four-byte sequences, which
// iconv -f GB18030 decodes), and a spreadsheet's "Unicode text" (UTF-16 with
// its byte-order mark, tab-separated): each arrives with its names and words.
// UTF-16 that is cut off is refused naming its encoding, not a NUL byte.
TEST(KestrowImportHostTest, GB18030AndUTF16TablesArriveWithTheirText) {
  const fs::path folder = RunHost::shared().root / "encodings";
  fs::create_directories(folder);
  // "𠀀名0" and "河口" under the column 名称, as UTF-8 here.
  const std::string rare = "\xF0\xA0\x80\x80\xE5\x90\x8D" "0", river = "\xE6\xB2\xB3\xE5\x8F\xA3";
  const std::string name = "\xE5\x90\x8D\xE7\xA7\xB0";
  // iconv -f UTF-8 -t GB18030: 𠀀 is 95 32 82 36, 名 C3 FB, 称 B3 C6, 河 BA D3, 口 BF DA.
  const std::string gb = "x,y,\xC3\xFB\xB3\xC6\n181072,333611,\x95\x32\x82\x36\xC3\xFB" "0\n181025,333558,\xBA\xD3\xBF\xDA\n";
  // The same table as UTF-16 code units: 𠀀 is the pair D840 DC00.
  const std::vector<std::uint16_t> units = {'x', '\t', 'y', '\t', 0x540D, 0x79F0, '\n', '1', '8', '1', '0', '7', '2', '\t',
                                            '3', '3', '3', '6', '1', '1', '\t', 0xD840, 0xDC00, 0x540D, '0', '\n',
                                            '1', '8', '1', '0', '2', '5', '\t', '3', '3', '3', '5', '5', '8', '\t', 0x6CB3,
                                            0x53E3, '\n'};
  auto utf16 = [&](bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (std::uint16_t u : units) {
      const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
      out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
  };
  const ProgramRun decoded = runProgram({"/usr/bin/python3", "-c",
                                         "import sys; sys.stdout.write(bytes.fromhex(sys.argv[1]).decode('gb18030'))",
                                         "95328236c3fb"});
  ASSERT_EQ(decoded.out, rare.substr(0, 7)) << "Python reads the same characters";

  const struct {
    std::string stem;
    std::string bytes;
  } cases[] = {{"gb", gb}, {"unicode_le", utf16(true)}, {"unicode_be", utf16(false)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    const fs::path file = folder / (c.stem + ".csv");
    writeFile(file, c.bytes);
    Reply s = addData({file.string()});
    EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
    ASSERT_EQ(s["plan"].size(), 1u) << s.dump();
    addCSV(file.string(), "EPSG:28992");
    s = addDone();
    EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
    send({{"op", "page"}, {"page", 2}});
    s = send({{"op", "table_layer"}, {"index", 0}});
    const std::vector<std::string> shown = s["table"]["layers"].get<std::vector<std::string>>();
    const auto at = std::find(shown.begin(), shown.end(), c.stem);
    ASSERT_NE(at, shown.end()) << s["table"].dump();
    send({{"op", "table_layer"}, {"index", at - shown.begin()}});
    const Reply rows = send({{"op", "table_rows"}, {"from", 0}, {"count", 5}})["rows"];
    ASSERT_EQ(rows.size(), 2u) << rows.dump();
    const Reply columns = send({{"op", "state"}})["table"]["columns"];
    ASSERT_EQ(columns.size(), 4u) << columns.dump();  // the feature number, then x, y and the name
    EXPECT_EQ(columns[3]["title"], name);
    EXPECT_EQ(rows[0][3], rare);
    EXPECT_EQ(rows[1][3], river);
  }
  send({{"op", "page"}, {"page", 0}});

  // Cut off in the middle of a code unit.
  const fs::path cut = folder / "cut.csv";
  const std::string whole = utf16(true);
  writeFile(cut, whole.substr(0, whole.size() - 1));
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const Reply s = addData({cut.string()});
    const std::vector<Reply> told = alerts(s);
    ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
    EXPECT_EQ(told[0]["text"], wording("datakit.sourcetext.begins_as_text_but_holds.61c2d8",
                                       {{"file", "cut.csv"}, {"encoding", "UTF-16"}}, language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Five points, a polygon, a line, a feature without geometry and a geometry
// collection in one GeoJSON: refused with the count of each kind, in both
// languages, instead of a point layer whose other rows a tool would read as
// points; a file of points and features without geometry still loads.
TEST(KestrowImportHostTest, AGeoJSONOfMixedGeometriesIsRefusedWithItsCounts) {
  const fs::path folder = RunHost::shared().root / "mixed_geometries";
  fs::create_directories(folder);
  std::string features;
  auto add = [&](const std::string& geometry, int v) {
    features += std::string(features.empty() ? "" : ",") + R"({"type":"Feature","properties":{"v":)" +
                std::to_string(v) + R"(},"geometry":)" + geometry + "}";
  };
  for (int i = 0; i < 5; ++i) add(R"({"type":"Point","coordinates":[)" + std::to_string(181000 + 100 * i) + ",333000]}", i);
  add(R"({"type":"Polygon","coordinates":[[[181000,333000],[181500,333000],[181500,333500],[181000,333000]]]})", 5);
  add(R"({"type":"LineString","coordinates":[[181000,333000],[181500,333500]]})", 6);
  add("null", 7);
  add(R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[181200,333200]}]})", 8);
  const fs::path mixed = folder / "mixed_kinds.geojson";
  writeFile(mixed, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const Reply s = addData({mixed.string()});
    const std::vector<Reply> told = alerts(s);
    ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
    // A count of one takes the singular: "5 points, 1 line, 1 polygon, …".
    const std::string comma = wording("datakit.datasource.text.6868e7", {}, language);
    const std::string kinds = wording("datakit.datasource.count_points.2c41d7", {{"count", "5"}}, language) + comma +
                              wording("datakit.datasource.1_line.6a3f90", {}, language) + comma +
                              wording("datakit.datasource.1_polygon.1f7c5d", {}, language) + comma +
                              wording("datakit.datasource.1_collection_or_other_shape.4b9d13", {}, language);
    EXPECT_NE(told[0]["text"].get<std::string>().find(wording(
                  "datakit.datasource.mixes_kinds_of_geometry.7d3e52",
                  {{"lastPathComponent", "mixed_kinds.geojson"}, {"kinds", kinds}}, language)),
              std::string::npos)
        << told[0].dump();
    EXPECT_EQ(told[0]["text"].get<std::string>().find(language == "en" ? "1 lines" : "1 polygons"), std::string::npos);
  }
  send({{"op", "set_language"}, {"lang", "en"}});

  features.clear();
  for (int i = 0; i < 3; ++i) add(R"({"type":"Point","coordinates":[)" + std::to_string(181000 + 100 * i) + ",333000]}", i);
  add("null", 3);
  const fs::path points = folder / "points_and_none.geojson";
  writeFile(points, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  const Reply s = addData({points.string()});
  // The feature without geometry stays in the table, and the add says so.
  const std::vector<Reply> told = alerts(s);
  ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(told[0].value("text", ""),
            wording("datakit.datasource.row_has_no_shape_it.d52534",
                    {{"file", "points_and_none.geojson"}, {"layer", "points_and_none"}, {"total", "4"}}));
  addDone();
  const std::vector<std::string> shown = mapLayers();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "points_and_none"), shown.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "mixed_kinds"), shown.end());
}

// meuse's lines with the x and y cells of some rows replaced, as (row from
// 0, x cell, y cell); the header as it stands, or the one given.
fs::path brokenMeuse(const std::string& name, const std::vector<std::tuple<int, std::string, std::string>>& cells,
                     const std::optional<std::string>& header = std::nullopt) {
  std::ifstream in(kMeuse);
  std::string line, text;
  std::getline(in, line);
  text = (header ? *header : line) + "\n";
  for (int row = 0; std::getline(in, line); ++row) {
    for (const auto& [at, x, y] : cells) {
      if (at != row) continue;
      const std::size_t first = line.find(','), second = line.find(',', first + 1);
      line = x + "," + y + line.substr(second);
    }
    text += line + "\n";
  }
  const fs::path file = testFolder("broken") / name;
  writeFile(file, text);
  return file;
}

// Rows whose coordinates are empty, words or NA stay in the table without a
// point, and the add says how many, in the interface language; a file whose
// every row has its point says nothing of the kind.
TEST(KestrowImportHostTest, RowsLeftWithoutAPointAreSaidWithTheirCount) {
  struct Case {
    std::string name;
    std::vector<std::tuple<int, std::string, std::string>> cells;
    std::string language;
    int unplaced;  // the rows broken above
  };
  const std::vector<Case> cases = {
      {"blank x.csv", {{0, "", "333611"}, {5, "", "333000"}, {9, "", "332000"}}, "en", 3},
      {"words.csv", {{1, "181025", "abc"}, {2, "east", "north"}}, "en", 2},
      {"na.csv", {{3, "NA", "NA"}, {154, "181000", "NA"}}, "zh-Hans", 2},
      {"mixed.csv", {{0, "", ""}, {1, "x?", "333558"}, {2, "NA", "333537"}, {154, "181000", ""}}, "zh-Hans", 4},
      {"whole.csv", {}, "en", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", c.language}});
    const fs::path file = brokenMeuse(c.name, c.cells);
    addData({file.string()});
    const Reply answered = addCSV(file.string(), "EPSG:28992");
    const Reply s = addDone();
    EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
    const std::vector<Reply> told = alerts(answered);
    if (c.unplaced == 0) {
      EXPECT_TRUE(told.empty()) << s["effects"].dump();
    } else {
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
      EXPECT_EQ(told[0].value("text", ""), wording("datakit.csvimport.rows_have_no_point_their.07d5dd",
                                                   {{"file", c.name},
                                                    {"count", std::to_string(c.unplaced)},
                                                    {"total", "155"},
                                                    {"x", "x"},
                                                    {"y", "y"}},
                                                   c.language));
    }
    // Every row is kept.
    const std::string stem = fs::path(c.name).stem().string();
    EXPECT_EQ(send({{"op", "layer_table"}, {"layer", layerID(s, stem)}})["table"]["rowCount"], 155);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The alerts that refuse, not the notes beside an add.
std::size_t refusals(const Reply& reply) {
  const std::vector<Reply> said = alerts(reply);
  return static_cast<std::size_t>(
      std::count_if(said.begin(), said.end(), [](const Reply& a) { return !a.value("info", false); }));
}

// The lines of every note beside an add, in the alerts of the answer and of
// the end alike.
std::vector<std::string> saidTexts(const std::vector<Reply>& replies) {
  std::vector<std::string> lines;
  for (const Reply& reply : replies) {
    for (const Reply& a : alerts(reply)) {
      std::istringstream text(a.value("text", ""));
      for (std::string line; std::getline(text, line);) lines.push_back(line);
    }
  }
  return lines;
}

// "a,b / 1,2 / 3 / 4,5,6,7" lost 6 and 7 without a word, alone and in a
// folder, and one row without a point was said as "1 of the 3 rows have no
// point". Each count is said beside the add, in the singular for one row.
TEST(KestrowImportHostTest, RowsWithoutAPointOrWithValuesPastTheHeaderAreCountedInTheirNumber) {
  struct Case {
    std::string name, text;
    int total, unplaced, overlong;
  };
  const std::vector<Case> cases = {
      {"ragged_alone", "a,b\n1,2\n3\n4,5,6,7\n", 3, 1, 1},
      {"two_long", "a,b\n1,2\n3,4,5\n6,7,8,9\n4,\n", 4, 1, 2},
      {"two_unplaced", "a,b\n1,2\n3\n,4\n5,6,7\n", 4, 2, 1},
      // Blank cells past the header and a separator inside quotes lose nothing.
      {"blank_tail", "a,b\n1,2,,\n3,4, \n\"5\",\"6,7\"\n", 3, 0, 0},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " in " + language);
      const fs::path folder = testFolder("overlong") / c.name;
      fs::create_directories(folder);
      const fs::path file = folder / (c.name + ".csv");
      writeFile(file, c.text);
      writeFile(folder / "other.csv", "p,q\n1,2\n");
      const std::string name = c.name + ".csv", total = std::to_string(c.total);
      std::vector<std::string> expected;
      if (c.unplaced > 0) {
        expected.push_back(wording(c.unplaced == 1 ? "datakit.csvimport.row_has_no_point_its.42dc34"
                                                   : "datakit.csvimport.rows_have_no_point_their.07d5dd",
                                   {{"file", name}, {"count", std::to_string(c.unplaced)}, {"total", total},
                                    {"x", "a"}, {"y", "b"}},
                                   language));
      }
      const std::string overlong =
          c.overlong == 0 ? std::string()
                          : wording(c.overlong == 1 ? "datakit.csvimport.row_has_more_values_than.23c9ae"
                                                    : "datakit.csvimport.rows_have_more_values_than.ffd4c7",
                                    {{"file", name}, {"count", std::to_string(c.overlong)}, {"total", total},
                                     {"columns", "2"}},
                                    language);
      if (!overlong.empty()) expected.push_back(overlong);
      // Alone, as points: every row is kept, and each count said.
      send({{"op", "new_project"}});
      addData({file.string()});
      const Reply answered = addCSV(file.string(), "EPSG:4326", "a", "b");
      const Reply done = addDone();
      EXPECT_EQ(saidTexts({answered, done}), expected);
      EXPECT_EQ(send({{"op", "layer_table"}, {"layer", layerID(done, c.name)}})["table"]["rowCount"], c.total);
      // In a folder, as a table: the values past the header are said alike.
      send({{"op", "new_project"}});
      const Reply planned = addData({folder.string()});
      ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump().substr(0, 600);
      const Reply items = send({{"op", "add_items"}, {"path", folder.string()}, {"chosen", {0, 1}}});
      const Reply inFolder = addDone();
      EXPECT_EQ(layerNames(inFolder).size(), 2u) << inFolder["effects"].dump();
      const std::vector<std::string> said = saidTexts({items, inFolder});
      // Beside it, the folder's tables are said to come in without places.
      std::vector<std::string> tables;
      for (const std::string item : planned["plan"][0]["layers"]["items"])
        tables.push_back("\u201C" + item.substr(0, item.find("  (")) + "\u201D");
      ASSERT_EQ(tables.size(), 2u);
      std::vector<std::string> inWords = overlong.empty() ? std::vector<std::string>{} : std::vector<std::string>{overlong};
      inWords.push_back(wording(
          "morvex.importer.folder_tables_have_no_places.b36c8a",
          {{"tables", wording("toolkitcore.localizedtext.list_last.591486", {{"first", tables[0]}, {"next", tables[1]}}, language)},
           {"folder", folder.filename().string()}},
          language));
      EXPECT_EQ(said, inWords);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// "a,b / 1,2 / 3 / 4,5,6,7" was hinted as projected coordinates, then
// refused under EPSG:28992 because its values "look like longitude and
// latitude"; a whole-metre plot round 0,0 alike under UTM 33N. A zone's or a
// national grid's origin lies where none of its data do, so such values are
// still refused there, in words that do not call them degrees.
TEST(KestrowImportHostTest, ValuesHintedAsProjectedAreNeverRefusedAsLongitudeAndLatitude) {
  std::string plot;
  for (int i = 0; i < 60; ++i) plot += std::to_string((i * 7) % 26 - 12) + "," + std::to_string((i * 11) % 27 - 12) + "\n";
  struct Case {
    std::string name, header, rows, crs, metres;
  };
  // hypot(4, 5) = 6.40 m; hypot(13, 14) = 19.10 m.
  const std::vector<Case> cases = {
      {"ragged_alone", "a,b", "1,2\n3\n4,5,6,7\n", "EPSG:28992", "7"},
      {"whole_metres", "a,b", plot, "EPSG:32633", "20"},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " in " + language);
      const fs::path file = testFolder("hinted_projected") / (c.name + ".csv");
      writeFile(file, c.header + "\n" + c.rows);
      send({{"op", "new_project"}});
      const Reply plan = addData({file.string()});
      ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
      EXPECT_EQ(plan["plan"][0]["csv"]["hint"], wording("morvex.importer.the_values_look_like_projected.2ba153", {}, language));
      const Reply answered = addCSV(file.string(), c.crs, "a", "b");
      EXPECT_TRUE(layerNames(addDone()).empty());
      const std::vector<Reply> said = alerts(answered);
      ASSERT_EQ(said.size(), 1u) << answered.dump();
      EXPECT_EQ(said[0]["text"], wording("datakit.csvimport.values_cannot_be_lengths_of.a9a107",
                                         {{"file", c.name + ".csv"}, {"x", "a"}, {"y", "b"},
                                          {"metres", c.metres}, {"crs", c.crs}},
                                         language));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// Any file of two coordinate columns, with values inside or outside the
// bounds of degrees, blank cells and few rows, on a map without a system:
// the dialog's hint says what the add under a world plane does (refused as
// degrees exactly when hinted so), an add in the degrees it proposes takes
// them, and no add under a zone or a national grid calls values degrees that
// the hint called projected.
KESTROW_PROPERTY(KestrowImportHostProperty, TheHintAndTheAddNeverJudgeOneFileTwoWays, 12, ()) {
  const auto [x, y] = *rc::gen::element(std::pair<std::string, std::string>{"a", "b"},
                                        std::pair<std::string, std::string>{"x", "y"},
                                        std::pair<std::string, std::string>{"lon", "lat"});
  const int kind = *rc::gen::inRange(0, 4);
  const auto value = [kind](double limit) -> std::string {
    char text[40];
    switch (kind) {
      case 0:  // a survey's small whole numbers
        return std::to_string(*rc::gen::inRange(0, 6));
      case 1:  // degrees written to four decimals
        std::snprintf(text, sizeof text, "%.4f",
                      *rc::gen::inRange(-static_cast<int>(limit * 1e4), static_cast<int>(limit * 1e4) + 1) / 1e4);
        return text;
      case 2:  // metres beyond any degrees
        return std::to_string(*rc::gen::inRange(200, 500000));
      default:  // a mix within and beyond the bounds
        return std::to_string(*rc::gen::inRange(-400, 400));
    }
  };
  const int rows = *rc::gen::inRange(1, 12);
  std::string text = x + "," + y + "\n";
  for (int r = 0; r < rows; ++r) {
    // The first row holds both, so that both columns are numbers.
    const bool blankX = r > 0 && *rc::gen::inRange(0, 5) == 0, blankY = r > 0 && *rc::gen::inRange(0, 5) == 0;
    text += (blankX ? std::string() : value(180)) + "," + (blankY ? std::string() : value(90));
    if (*rc::gen::inRange(0, 6) == 0) text += "," + value(90);
    text += "\n";
  }
  const fs::path file = testFolder("one_judgement") /
                        ("j" + std::to_string(caseNumber()) + "-" + std::to_string(std::hash<std::string>{}(text)) + ".csv");
  fs::create_directories(file.parent_path());
  writeFile(file, text);
  const std::vector<std::string> calledDegrees = {"look like longitude and latitude", "as longitude and latitude they lie",
                                                  "are named as longitude and latitude"};
  std::optional<bool> hinted;
  for (const std::string crs : {"EPSG:3857", "EPSG:28992", "EPSG:32633", "EPSG:4326"}) {
    send({{"op", "new_project"}});
    const Reply plan = send({{"op", "add_data"}, {"paths", {file.string()}}});
    RC_ASSERT(plan["plan"].size() == 1u);
    const Reply& csv = plan["plan"][0]["csv"];
    const bool degrees = csv["hint"] == wording("morvex.importer.the_values_look_like_longitude.4d28ee");
    RC_ASSERT(hinted.value_or(degrees) == degrees);
    hinted = degrees;
    RC_ASSERT((csv["crs"] == "EPSG:4326") == degrees);
    const Reply answered = send({{"op", "add_csv"}, {"path", file.string()}, {"x", x}, {"y", y}, {"crs", crs}});
    const std::size_t refused = refusals(answered);
    const bool added = layerNames(send({{"op", "add_done"}})).size() == 1u;
    RC_ASSERT(added == (refused == 0u));
    if (crs == "EPSG:3857") RC_ASSERT(added == !degrees);
    if (crs == "EPSG:4326" && degrees) RC_ASSERT(added);
    if (!degrees) {
      for (const Reply& a : alerts(answered)) {
        for (const std::string& words : calledDegrees) {
          RC_ASSERT(a.value("text", "").find(words) == std::string::npos);
        }
      }
    }
  }
}

// The column names of a CSV header are kept as written, quotes inside them
// included, whichever separator the file uses: in the import dialog, in the
// layer's table and after the project is saved and opened again.
TEST(KestrowImportHostTest, AHeaderNameIsKeptAsWritten) {
  struct Case {
    std::string header;  // written in place of meuse's first three names
    std::string third;   // the third column's name as written
    char separator;
    bool unnamed = false;  // a first column of ones without a name
  };
  const std::vector<Case> cases = {
      {R"(x,y,q"uote)", R"(q"uote)", ','},
      {R"(x,y,"q""uote")", R"(q"uote)", ','},
      {R"("x","y","say ""hi"", he said")", R"(say "hi", he said)", ','},
      {R"(x;y;q"uote)", R"(q"uote)", ';'},
      {R"(x,y,"plain")", "plain", ','},
      // A byte-order mark before the first name, which GDAL reads past.
      {"\xEF\xBB\xBF" R"("x","y","plain")", "plain", ','},
      {"\xEF\xBB\xBF" R"(x,y,q"uote)", R"(q"uote)", ','},
      // An empty name beside them is GDAL's field_ and its position.
      {R"(,x,y,"q""uote")", R"(q"uote)", ',', true},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.header);
    send({{"op", "new_project"}});
    std::ifstream in(kMeuse);
    std::string line, text = c.header + "\n";
    std::getline(in, line);
    while (std::getline(in, line)) {
      // x, y and cadmium only, in the case's separator.
      std::string row = c.unnamed ? "1," : "";
      std::size_t from = 0;
      for (int n = 0; n < 3; ++n) {
        const std::size_t to = line.find(',', from);
        row += (n ? std::string(1, c.separator) : "") + line.substr(from, to - from);
        from = to + 1;
      }
      text += row + "\n";
    }
    const std::string name = "header" + std::to_string(k) + ".csv";
    const fs::path file = testFolder("headers") / name;
    writeFile(file, text);
    const Reply plan = addData({file.string()});
    ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
    std::vector<std::string> columns = {"x", "y", c.third};
    if (c.unnamed) columns.insert(columns.begin(), "field_1");
    EXPECT_EQ(plan["plan"][0]["csv"]["columns"], Reply(columns));
    addCSV(file.string(), "EPSG:28992");
    const Reply s = addDone();
    const std::string stem = fs::path(name).stem().string();
    auto titles = [&](const Reply& state) {
      std::vector<std::string> t;
      const Reply table = send({{"op", "layer_table"}, {"layer", layerID(state, stem)}});
      for (const Reply& column : table["table"]["columns"]) t.push_back(column.value("title", ""));
      return t;
    };
    std::vector<std::string> expected = columns;
    expected.insert(expected.begin(), "#");
    EXPECT_EQ(titles(s), expected);
    // No row is taken into a name's quote.
    EXPECT_EQ(send({{"op", "layer_table"}, {"layer", layerID(s, stem)}})["table"]["rowCount"], 155);
    const fs::path bundle = testFolder("headers") / (stem + ".kestrow");
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    send({{"op", "new_project"}});
    const Reply reopened = send({{"op", "open_project"}, {"path", bundle.string()}});
    EXPECT_TRUE(alerts(reopened).empty()) << reopened["effects"].dump();
    EXPECT_EQ(titles(reopened), expected);
  }
}

// The keys of the sentences that name the fields a number list leaves out,
// for one field and for several, by reason.
const std::pair<std::string, std::string> kNumbersAsText{"morvex.toolpanel.not_offered_in_numbers_as_text_one.b0aa98",
                                                         "morvex.toolpanel.not_offered_in_numbers_as_text.027524"};
const std::pair<std::string, std::string> kTextAmongNumbers{
    "morvex.toolpanel.not_offered_in_text_among_numbers_one.0ad1a1", "morvex.toolpanel.not_offered_in_text_among_numbers.6dfa3f"};
const std::pair<std::string, std::string> kText{"morvex.toolpanel.not_offered_in_text_one.860a24",
                                                "morvex.toolpanel.not_offered_in_text.560de9"};
const std::pair<std::string, std::string> kNoValues{"morvex.toolpanel.not_offered_in_no_values_one.efc58d",
                                                    "morvex.toolpanel.not_offered_in_no_values.3f191a"};
const std::pair<std::string, std::string> kCoordinates{"morvex.toolpanel.not_offered_in_coordinates_one.0451f1",
                                                       "morvex.toolpanel.not_offered_in_coordinates.37ce55"};
const std::pair<std::string, std::string> kRecordNumbers{"morvex.toolpanel.not_offered_in_record_numbers_one.a614ab",
                                                         "morvex.toolpanel.not_offered_in_record_numbers.3006bb"};

// opgd's number lists, and all its field lists.
std::string opgdNumberLists(const std::string& language) {
  return listsInWords({"tools.opgd.y.b4aaf5", "tools.opgd.cont.7d21da"}, language);
}
std::string opgdLists(const std::string& language) {
  return listsInWords({"tools.opgd.y.b4aaf5", "tools.opgd.cont.7d21da", "tools.opgd.cat.4dbfda"}, language);
}

// Every note under a control of the shown form, in order, each as often as
// it is shown: the notes a column holds after the control it begins with.
std::vector<std::string> formNotes(const Reply& state) {
  std::vector<std::string> out;
  find(nodes(state), [&](const Reply& n) {
    if (n.value("k", "") != "column" || !n.contains("items") || n["items"].empty() ||
        n["items"][0].value("k", "") == "label")
      return false;
    for (std::size_t i = 1; i < n["items"].size(); ++i) {
      const Reply& item = n["items"][i];
      if (item.value("k", "") == "label" && item.value("style", "") == "note") out.push_back(item.value("text", ""));
    }
    return false;
  });
  return out;
}

// The longitude of row r's point in the GeoPackages below, as text that reads
// back as the same double.
std::string pointLongitude(std::size_t r) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", 5.72 + 0.001 * static_cast<double>(r));
  return text;
}

// A GeoPackage of points in longitude and latitude whose columns hold the
// cells given as text, of each column's own type; an absent cell is NULL.
struct GeoPackageColumn {
  std::string name;
  OGRFieldType type;
  std::vector<std::optional<std::string>> cells;
};
void writeGeoPackage(const fs::path& file, const std::string& table, const std::vector<GeoPackageColumn>& columns,
                     std::size_t rows) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GPKG");
  ASSERT_NE(driver, nullptr);
  fs::create_directories(file.parent_path());
  GDALDatasetH ds = GDALCreate(driver, file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(ds, nullptr) << CPLGetLastErrorMsg();
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 4326);
  OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, table.c_str(), srs, wkbPoint, nullptr);
  OSRDestroySpatialReference(srs);
  ASSERT_NE(layer, nullptr) << CPLGetLastErrorMsg();
  for (const GeoPackageColumn& c : columns) {
    OGRFieldDefnH field = OGR_Fld_Create(c.name.c_str(), c.type);
    OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
  }
  for (std::size_t r = 0; r < rows; ++r) {
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const auto& cell = columns[i].cells[r];
      if (cell) {
        OGR_F_SetFieldString(feature, static_cast<int>(i), cell->c_str());
      } else {
        OGR_F_SetFieldNull(feature, static_cast<int>(i));
      }
    }
    OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(point, 0, std::stod(pointLongitude(r)), 50.96 + 0.0007 * static_cast<double>(r % 5));
    OGR_F_SetGeometryDirectly(feature, point);
    ASSERT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
    OGR_F_Destroy(feature);
  }
  GDALClose(ds);
}

// The form of `tool` (a toolset's first step) on the layer `name` added from
// `file`, chosen as its `layerParam`, in `language`.
Reply formOn(const std::string& tool, const std::string& layerParam, const fs::path& file, const std::string& name,
             const std::string& language) {
  addData({file.string()});
  Reply s = send({{"op", "tool"}, {"tool", tool}});
  const Reply* layer = withID(nodes(s), "param:" + layerParam);
  EXPECT_NE(layer, nullptr) << nodes(s).dump().substr(0, 2000);
  if (!layer) return s;
  act(action(layer), indexOf(layer, name));
  send({{"op", "set_language"}, {"lang", language}});
  return send({{"op", "state"}});
}
Reply opgdFormOn(const fs::path& file, const std::string& name, const std::string& language) {
  return formOn("opgd", "layer", file, name, language);
}

// Every item the shown form's lists offer: its pop-ups' items and its boxes'
// texts.
std::vector<std::string> offeredInForm(const Reply& state) {
  std::vector<std::string> out;
  find(nodes(state), [&](const Reply& n) {
    const std::string k = n.value("k", "");
    if (k == "checkbox") out.push_back(n.value("text", ""));
    if (k == "popup" && n.value("id", "").starts_with("param:"))
      for (const Reply& item : n.value("items", Reply::array()))
        if (item.is_string()) out.push_back(item.get<std::string>());
    return false;
  });
  return out;
}
// Whether an item shows the field `name`, bare or with its missing count.
bool showsField(const std::string& item, const std::string& name) {
  return item == name || item.starts_with(name + " (") || item.starts_with(name + "\uFF08");
}
// The field lists of the shown form, in order: each list's label and the
// items it offers (its pop-up's items past the first, or its boxes' texts).
// A field list offers a field of `fields`, a coordinate, or nothing; the
// form's lists of choices and of layers offer none of them. The lists
// labelled as one of `elsewhere` (of another layer, or a chooser of an
// absent one) are left out.
std::vector<std::pair<std::string, std::vector<std::string>>> fieldLists(const Reply& state,
                                                                         const std::vector<std::string>& fields,
                                                                         const std::set<std::string>& elsewhere = {}) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  find(nodes(state), [&](const Reply& n) {
    if (n.value("k", "") != "column" || !n.contains("items") || n["items"].size() != 2 ||
        n["items"][0].value("k", "") != "label")
      return false;
    std::vector<std::string> items;
    bool list = false, ofFields = false;
    find(n["items"][1], [&](const Reply& c) {
      const std::string k = c.value("k", "");
      // A list that offers no field says so in place of its boxes.
      if (k == "label" && (c.value("text", "") == wording("morvex.toolpanel.choose_a_layer_first.261578", {}, "en") ||
                           c.value("text", "") == wording("morvex.toolpanel.choose_a_layer_first.261578", {}, "zh-Hans")))
        list = ofFields = true;
      if (k == "checkbox") {
        list = true;
        items.push_back(c.value("text", ""));
      }
      if (k == "popup" && c.value("id", "").starts_with("param:")) {
        list = true;
        const Reply& shown = c.value("items", Reply::array());
        // Only "Choose…" or "None": a field pop-up that offers no field.
        if (shown.size() <= 1) ofFields = true;
        for (std::size_t i = 1; i < shown.size(); ++i)
          if (shown[i].is_string()) items.push_back(shown[i].get<std::string>());
      }
      return false;
    });
    for (const std::string& item : items) {
      for (const std::string language : {"en", "zh-Hans"})
        for (const char* key : {"toolkitcore.manifest.geometry_x.194267", "toolkitcore.manifest.geometry_y.557f69"})
          if (showsField(item, wording(key, {}, language))) ofFields = true;
      for (const std::string& name : fields)
        if (showsField(item, name)) ofFields = true;
    }
    if (list && ofFields && !elsewhere.contains(n["items"][0].value("text", ""))) out.emplace_back(n["items"][0].value("text", ""), std::move(items));
    return false;
  });
  return out;
}
// Every note of the shown form, in order, each as often as it is shown.
std::vector<std::string> allNotes(const Reply& state) {
  std::vector<std::string> out;
  find(nodes(state), [&](const Reply& n) {
    if (n.value("k", "") == "label" && n.value("style", "") == "note") out.push_back(n.value("text", ""));
    return false;
  });
  return out;
}

// The fields the response pop-up offers, by name.
std::vector<std::string> offeredAsY(const Reply& state) {
  std::vector<std::string> out;
  const Reply* y = withID(nodes(state), "param:y");
  if (!y) return out;
  for (const Reply& item : (*y)["items"]) out.push_back(item.get<std::string>());
  return out;
}

// A GeoPackage whose numbers are stored as text, as ogr2ogr writes a CSV
// read without its types: the response list offered only the fields of
// numbers, and its note named one column with two "NA" cells as the only one
// left out, and said so twice in opgd's form. Every field left out is named,
// once in the form, in the sentence of its reason.
TEST(KestrowImportHostTest, AGeoPackagesNumbersStoredAsTextAreNamedOnceWithTheirReason) {
  const std::size_t rows = 12;
  std::vector<GeoPackageColumn> columns{{"zinc", OFTString, {}}, {"lead", OFTString, {}}, {"om", OFTString, {}},
                                        {"landuse", OFTString, {}}, {"dist", OFTReal, {}}, {"ffreq", OFTInteger, {}},
                                        {"e", OFTString, {}}};
  for (std::size_t r = 0; r < rows; ++r) {
    columns[0].cells.push_back(std::to_string(100 + 37 * r));
    columns[1].cells.push_back(r == 4 ? std::nullopt : std::optional<std::string>(std::to_string(40 + r) + ".5"));
    columns[2].cells.push_back(r == 2 || r == 9 ? "NA" : std::to_string(r) + ".4");
    columns[3].cells.push_back(r % 3 == 0 ? "Ah" : "W");
    columns[4].cells.push_back("0." + std::to_string(r + 10));
    columns[5].cells.push_back(std::to_string(1 + r % 3));
    columns[6].cells.push_back(std::nullopt);
  }
  const fs::path file = testFolder("text-numbers") / "meuse_ll.gpkg";
  writeGeoPackage(file, "meuse_ll", columns, rows);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    const Reply s = opgdFormOn(file, "meuse_ll", language);
    const std::string comma = wording("toolkitcore.validation.text.6868e7", {}, language);
    const std::string om = wording("morvex.toolpanel.text_in_cells.9b2e10", {{"f", "om"}, {"count", "2"}}, language);
    EXPECT_EQ(formNotes(s),
              (std::vector<std::string>{
                  wording(kNumbersAsText.second,
                          {{"count", "2"},
                           {"lists", opgdNumberLists(language)},
                           {"names", "\u201czinc\u201d" + comma + "\u201clead\u201d"}},
                          language),
                  wording(kTextAmongNumbers.first, {{"lists", opgdNumberLists(language)}, {"names", om}}, language),
                  wording(kText.first, {{"lists", opgdNumberLists(language)}, {"names", "\u201clanduse\u201d"}}, language),
                  wording(kNoValues.first, {{"lists", opgdLists(language)}, {"names", "\u201ce\u201d"}}, language),
              }))
        << nodes(s).dump().substr(0, 4000);
    const std::vector<std::string> y = offeredAsY(s);
    EXPECT_EQ(std::vector<std::string>(y.begin() + 1, y.end()), (std::vector<std::string>{"dist", "ffreq"}));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// GDAL reads a lone sign or point as a number, so a field of "-" beside a
// number was named as numbers stored as text (the property's shrunk case):
// a placeholder is text, and its cells are counted as text.
TEST(KestrowImportHostTest, ASignOrPointStandingForAValueIsText) {
  struct Case {
    std::vector<std::optional<std::string>> cells;
    const std::pair<std::string, std::string>* keys;
    std::string names;  // the note's names, in English
  };
  const std::vector<Case> cases{
      {{"1e3", "-"}, &kText, "\u201cf\u201d"},
      {{"4", "-", "5"}, &kTextAmongNumbers, "\u201cf\u201d (text in 1 cell)"},
      {{"4", ".", "5", "6", "+"}, &kTextAmongNumbers, "\u201cf\u201d (text in 2 cells)"},
      {{"4", std::nullopt, "5"}, &kNumbersAsText, "\u201cf\u201d"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string table = "signs" + std::to_string(i);
    const fs::path file = testFolder("signs") / (table + ".gpkg");
    writeGeoPackage(file, table, {{"f", OFTString, cases[i].cells}}, cases[i].cells.size());
    send({{"op", "new_project"}});
    const Reply s = opgdFormOn(file, table, "en");
    EXPECT_EQ(formNotes(s), (std::vector<std::string>{wording(cases[i].keys->first, {{"lists", opgdNumberLists("en")}, {"names", cases[i].names}})}));
  }
}

// A field of ctext.gpkg without any value: opgd's response list said it
// holds no values, and the same form offered it as a categorical factor, as
// sie offered it as the fold. A field without values stratifies, measures and
// numbers nothing: no list of a form offers it, whatever its type, and the
// form names it once.
TEST(KestrowImportHostTest, AFieldWithoutValuesIsOfferedInNoListAndNamedOnce) {
  const std::size_t rows = 12;
  std::vector<GeoPackageColumn> columns{{"v", OFTReal, {}},         {"w", OFTReal, {}},
                                        {"c", OFTString, {}},       {"k", OFTInteger, {}},
                                        {"empty_f", OFTString, {}}, {"empty_r", OFTReal, {}},
                                        {"empty_i", OFTInteger, {}}};
  for (std::size_t r = 0; r < rows; ++r) {
    columns[0].cells.push_back(std::to_string(r) + ".25");
    columns[1].cells.push_back(std::to_string(3 * r % 7) + ".5");
    columns[2].cells.push_back(r % 3 == 0 ? "clay" : "sand");
    columns[3].cells.push_back(std::to_string(1 + r % 3));
    for (std::size_t i = 4; i < columns.size(); ++i) columns[i].cells.push_back(std::nullopt);
  }
  const fs::path file = testFolder("empty-field") / "ctext.gpkg";
  writeGeoPackage(file, "ctext", columns, rows);
  const std::vector<std::string> empty{"empty_f", "empty_r", "empty_i"};
  for (const std::string tool : {"opgd", "sie"}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(tool + " " + language);
      send({{"op", "new_project"}});
      const Reply s = formOn(tool, "layer", file, "ctext", language);
      const std::vector<std::string> offered = offeredInForm(s);
      for (const std::string& name : empty) {
        EXPECT_TRUE(std::none_of(offered.begin(), offered.end(), [&](const std::string& i) { return showsField(i, name); }))
            << name << " in " << ::testing::PrintToString(offered);
      }
      for (const std::string name : {"v", "c", "k"}) {
        EXPECT_TRUE(std::any_of(offered.begin(), offered.end(), [&](const std::string& i) { return showsField(i, name); }))
            << name;
      }
      const std::string comma = wording("toolkitcore.validation.text.6868e7", {}, language);
      std::vector<std::string> lists;
      for (const auto& [label, items] : fieldLists(s, {"v", "w", "c", "k", "empty_f", "empty_r", "empty_i"}))
        lists.push_back(label);
      const std::string named = wording(
          kNoValues.second,
          {{"count", "3"},
           {"lists", listsInWords(lists, language)},
           {"names", "\u201cempty_f\u201d" + comma + "\u201cempty_r\u201d" + comma + "\u201cempty_i\u201d"}},
          language);
      const std::vector<std::string> notes = allNotes(s);
      EXPECT_EQ(std::count(notes.begin(), notes.end(), named), 1) << ::testing::PrintToString(notes);
      for (const std::string& note : notes) {
        if (note != named) {
          EXPECT_EQ(note.find("\u201cempty_"), std::string::npos) << note;
        }
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// What the list of the measure a tool's form asks for first offers: the
// response's pop-up's fields, or gc's variables (it has no response).
std::vector<std::string> offeredToMeasure(const Reply& state, const std::string& tool,
                                          const std::vector<std::string>& fields, const std::string& language) {
  if (tool != "gc") {
    const std::vector<std::string> y = offeredAsY(state);
    return y.empty() ? y : std::vector<std::string>(y.begin() + 1, y.end());
  }
  for (const auto& [label, items] : fieldLists(state, fields))
    if (label == wording("tools.gc.vars.ac018d", {}, language)) return items;
  return {};
}

// The one note that names `field` in the shown form, checked to name every
// field list of the form that leaves the field out and no list that offers
// it; empty where no note or several name it.
std::string noteNamingItsLists(const Reply& state, const std::vector<std::string>& fields, const std::string& field,
                               const std::string& language) {
  std::vector<std::string> naming;
  for (const std::string& note : allNotes(state))
    if (note.find("\u201c" + field + "\u201d") != std::string::npos) naming.push_back(note);
  if (naming.size() != 1) {
    ADD_FAILURE() << field << " named in " << ::testing::PrintToString(naming);
    return {};
  }
  std::vector<std::string> leaving;
  for (const auto& [label, items] : fieldLists(state, fields)) {
    const bool offers =
        std::any_of(items.begin(), items.end(), [&](const std::string& item) { return showsField(item, field); });
    const bool named = naming.front().find("\u201c" + label + "\u201d") != std::string::npos;
    EXPECT_NE(offers, named) << "“" << label << "” " << (offers ? "offers " : "leaves out ") << field << ": "
                             << naming.front();
    if (!offers) leaving.push_back(label);
  }
  EXPECT_NE(naming.front().find(listsInWords(leaving, language)), std::string::npos) << naming.front();
  return naming.front();
}

// The trial's GeoPackage of numbers stored as text: opgd's form said
// "Not offered here, as their values are numbers stored as text" while its
// categorical factors offered them, as sie's fold did. The note names the
// lists that leave the fields out, and only those.
TEST(KestrowImportHostTest, TheNoteOnNumbersStoredAsTextNamesTheListsThatLeaveThemOut) {
  const std::size_t rows = 12;
  std::vector<GeoPackageColumn> columns{{"dist_txt", OFTString, {}}, {"inc_txt", OFTString, {}},
                                        {"disc_txt", OFTString, {}}, {"v", OFTReal, {}},
                                        {"landuse", OFTString, {}}};
  for (std::size_t r = 0; r < rows; ++r) {
    columns[0].cells.push_back("0." + std::to_string(r + 10));
    columns[1].cells.push_back(std::to_string(3 * r + 1));
    columns[2].cells.push_back(std::to_string(1 + r % 3));
    columns[3].cells.push_back(std::to_string(r) + ".25");
    columns[4].cells.push_back(r % 3 == 0 ? "Ah" : "W");
  }
  const fs::path file = testFolder("numbers-as-text") / "colpts.gpkg";
  writeGeoPackage(file, "colpts", columns, rows);
  std::vector<std::string> names;
  for (const GeoPackageColumn& c : columns) names.push_back(c.name);
  for (const std::string tool : {"opgd", "sie"}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(tool + " " + language);
      send({{"op", "new_project"}});
      const Reply s = formOn(tool, "layer", file, "colpts", language);
      for (const std::string field : {"dist_txt", "inc_txt", "disc_txt", "landuse"})
        noteNamingItsLists(s, names, field, language);
      // The lists of categories offer them.
      const auto lists = fieldLists(s, names);
      const std::string categories = wording(tool == "opgd" ? "tools.opgd.cat.4dbfda" : "tools.sie.fold.b6ba0d", {}, language);
      const auto list = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.first == categories; });
      ASSERT_NE(list, lists.end());
      EXPECT_TRUE(std::any_of(list->second.begin(), list->second.end(),
                              [](const std::string& item) { return showsField(item, "dist_txt"); }));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The trial's points with columns repeating their longitudes and latitudes
// (xx, yy) and numbering them (recno): sda, sdo and gcf left out xx and yy
// with a note, while opgd, sie, gc, lisp and gos offered them as the
// response, factors and covariates unsaid, and every form offered recno. A
// list that measures or groups the rows leaves out the record numbers in
// every form (opgd's categories, whose tables say what such a factor
// carries, aside), and the copies of the locations in
// the form of a tool whose computation places the points itself; gos's
// similarity in covariate space reads no location (its coordinates only draw
// its map), so a copy of them is a covariate there as in opgd. The lists of
// coordinates keep offering them, and each note names the lists that leave
// its fields out.
TEST(KestrowImportHostTest, CopiesOfTheLocationsAndRecordNumbersAreLeftOutAlikeInEveryForm) {
  const std::size_t rows = 12;
  std::vector<GeoPackageColumn> columns{
      {"xx", OFTReal, {}}, {"yy", OFTReal, {}}, {"recno", OFTInteger, {}}, {"v", OFTReal, {}}, {"w", OFTReal, {}}};
  for (std::size_t r = 0; r < rows; ++r) {
    char latitude[32];
    std::snprintf(latitude, sizeof latitude, "%.17g", 50.96 + 0.0007 * static_cast<double>(r % 5));
    columns[0].cells.push_back(pointLongitude(r));
    columns[1].cells.push_back(std::string(latitude));
    columns[2].cells.push_back(std::to_string(r + 1));
    columns[3].cells.push_back(std::to_string(r % 4) + ".25");
    columns[4].cells.push_back(std::to_string(3 * r % 7) + ".5");
  }
  const fs::path file = testFolder("places") / "colpts.gpkg";
  writeGeoPackage(file, "colpts", columns, rows);
  std::vector<std::string> names;
  for (const GeoPackageColumn& c : columns) names.push_back(c.name);
  struct Case {
    std::string tool, layer;
    bool places;  // the tool places the points itself
  };
  const std::vector<Case> cases{
      {"opgd", "layer", false}, {"sie", "layer", true},      {"gc", "layer", true},
      {"lisp", "layer", true},  {"gos", "samples", false}, {"dsi", "layer", true}};
  for (const Case& c : cases) {
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(c.tool + " " + language);
      send({{"op", "new_project"}});
      const Reply s = formOn(c.tool, c.layer, file, "colpts", language);
      const auto lists = fieldLists(s, names);
      ASSERT_FALSE(lists.empty()) << nodes(s).dump().substr(0, 3000);
      const auto leaving = [&](const std::string& field) {
        std::vector<std::string> out;
        for (const auto& [label, items] : lists)
          if (std::none_of(items.begin(), items.end(), [&](const std::string& i) { return showsField(i, field); }))
            out.push_back(label);
        return out;
      };
      const std::vector<std::string> notes = allNotes(s);
      const std::string comma = wording("toolkitcore.validation.text.6868e7", {}, language);
      // The response (gc's variables) measures: it offers neither the record
      // numbers nor, where the tool places the points, their locations again.
      const std::vector<std::string> y = offeredToMeasure(s, c.tool, names, language);
      ASSERT_FALSE(y.empty());
      EXPECT_TRUE(std::none_of(y.begin(), y.end(), [](const std::string& i) { return showsField(i, "recno"); }));
      EXPECT_EQ(std::any_of(y.begin(), y.end(), [](const std::string& i) { return showsField(i, "xx"); }), !c.places);
      EXPECT_TRUE(std::any_of(y.begin(), y.end(), [](const std::string& i) { return showsField(i, "v"); }));
      EXPECT_EQ(noteNamingItsLists(s, names, "recno", language),
                wording(kRecordNumbers.first, {{"lists", listsInWords(leaving("recno"), language)}, {"names", "\u201crecno\u201d"}},
                        language));
      if (c.places) {
        EXPECT_EQ(leaving("xx"), leaving("yy"));
        EXPECT_EQ(noteNamingItsLists(s, names, "xx", language),
                  wording(kCoordinates.second,
                          {{"count", "2"},
                           {"lists", listsInWords(leaving("xx"), language)},
                           {"names", "\u201cxx\u201d" + comma + "\u201cyy\u201d"}},
                          language));
      } else {
        EXPECT_TRUE(leaving("xx").empty()) << ::testing::PrintToString(leaving("xx"));
        for (const std::string& note : notes) EXPECT_EQ(note.find("\u201cxx\u201d"), std::string::npos) << note;
      }
      // Lists of coordinates (lisp's, sie's, dsi's) offer what the lists that
      // measure leave out.
      for (const auto& [label, items] : lists) {
        const bool coordinates = std::any_of(items.begin(), items.end(), [&](const std::string& i) {
          return i == wording("toolkitcore.manifest.geometry_x.194267", {}, language);
        });
        if (coordinates) {
          EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const std::string& i) { return showsField(i, "xx"); }))
              << label;
        }
      }
      // opgd's categories keep a field of one stratum per record: its
      // factor and interaction tables say what such a factor carries.
      if (c.tool == "opgd") {
        const std::vector<std::string> out = leaving("recno");
        EXPECT_EQ(std::find(out.begin(), out.end(), wording("tools.opgd.cat.4dbfda", {}, language)), out.end());
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A CSV column of numbers with "-" for missing values and one "n/a": the
// add's dialog counted the dashes as numbers, as GDAL reads them, and named
// "n/a" its one text cell, while the tool form named three. The dialog and
// the form count the same cells as text.
TEST(KestrowImportHostTest, TheAddsDialogAndTheFormCountAColumnsTextCellsAlike) {
  std::string rows = "x,y,v\n";
  for (int i = 1; i <= 20; ++i) {
    const std::string v = i == 20 ? "n/a" : i == 3 || i == 11 ? "-" : std::to_string(i) + ".5";
    rows += std::to_string(180000 + 10 * i) + "," + std::to_string(330000 + 10 * i) + "," + v + "\n";
  }
  const fs::path file = testFolder("dashes") / "dashes.csv";
  writeFile(file, rows);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    const Reply planned = addData({file.string()});
    ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump();
    const std::string note = planned["plan"][0]["csv"]["text"];
    EXPECT_NE(note.find(wording("morvex.importer.is_numbers_apart_from_cell.fbf71e",
                                {{"column", "v"}, {"count", "3"}, {"value", "-"}, {"row", "3"}}, language)),
              std::string::npos)
        << note;
    EXPECT_TRUE(alerts(addCSV(file.string(), "EPSG:28992")).empty());
    addDone();
    Reply s = send({{"op", "tool"}, {"tool", "opgd"}});
    const Reply* layer = withID(nodes(s), "param:layer");
    ASSERT_NE(layer, nullptr);
    act(action(layer), indexOf(layer, "dashes"));
    s = send({{"op", "state"}});
    const std::string cells = wording("morvex.toolpanel.text_in_cells.9b2e10", {{"f", "v"}, {"count", "3"}}, language);
    EXPECT_EQ(formNotes(s), (std::vector<std::string>{wording(kTextAmongNumbers.first, {{"lists", opgdNumberLists(language)}, {"names", cells}}, language)}))
        << nodes(s).dump().substr(0, 4000);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Generated GeoPackages of fields of every kind (real, integer, numbers
// stored as text, numbers mixed with words, words, no values in a text, real
// or integer column, numbers of the records, the points' longitudes), in
// either language, in the form of opgd (number and factor lists, no places
// of its own), sie (a fold list and coordinate lists), sda (lists of a
// model's variables), gc, lisp or gos (tools that place the points): every
// field is either offered as the response (gc: a variable) or named in one
// note of the form, the note of its reason, with its count and every list
// that leaves it out; a field without values is offered in no list; no note
// is said twice.
KESTROW_PROPERTY(KestrowImportHostProperty, EveryFieldIsOfferedOrNamedOnceWithItsReason, 20, ()) {
  enum Kind { real, integer, numbersAsText, mixed, words, missing, recordNumbers, longitudes };
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const std::string tool = *rc::gen::element<std::string>("opgd", "sie", "sda", "gc", "lisp", "gos");
  const bool variables = tool == "sda";
  const std::size_t rows = *rc::gen::inRange<std::size_t>(2, 10);
  const std::size_t count = *rc::gen::inRange<std::size_t>(1, 7);
  std::vector<GeoPackageColumn> columns;
  std::vector<Kind> kinds;
  // Word cells of each field, for the mixed ones' counts.
  std::vector<std::size_t> worded;
  const auto number = rc::gen::element<std::string>("1", "2.5", "-7", "0.001", "1e3", "42");
  const auto word = rc::gen::element<std::string>("clay", "NA", "n/a", "\u9ad8", "1a", "-");
  for (std::size_t i = 0; i < count; ++i) {
    const Kind kind = *rc::gen::element(real, integer, numbersAsText, mixed, words, missing, recordNumbers, longitudes);
    // A column without values is of any of the three types.
    const OGRFieldType type = kind == real || kind == longitudes ? OFTReal
                              : kind == integer || kind == recordNumbers ? OFTInteger
                              : kind == missing ? *rc::gen::element(OFTString, OFTReal, OFTInteger)
                                                : OFTString;
    GeoPackageColumn c{"f" + std::to_string(i) + (kind == recordNumbers ? "_id" : ""), type, {}};
    std::size_t numbers = 0, texts = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      // A cell of each kind the field needs comes first; the rest are drawn.
      const int draw = r == 0 ? 0 : r == 1 ? 1 : *rc::gen::inRange(0, 3);
      std::optional<std::string> cell;
      switch (kind) {
        case real: cell = draw == 2 ? std::nullopt : std::optional<std::string>(*number); break;
        case integer: cell = draw == 2 ? std::nullopt : std::optional<std::string>(std::to_string(*rc::gen::inRange(-5, 50))); break;
        case numbersAsText: if (draw != 2 || r == 0) cell = *number; break;
        case mixed: if (draw != 2) cell = draw == 0 ? *number : *word; break;
        case words: if (draw != 2 || r == 0) cell = *word; break;
        case missing: if (type == OFTString && *rc::gen::arbitrary<bool>()) cell = ""; break;
        case recordNumbers: cell = std::to_string(r + 1); break;
        case longitudes: cell = pointLongitude(r); break;
      }
      if (kind == mixed && cell) ++(draw == 0 ? numbers : texts);
      c.cells.push_back(std::move(cell));
    }
    kinds.push_back(kind == mixed && texts >= numbers ? words : kind);
    worded.push_back(texts);
    columns.push_back(std::move(c));
  }
  const std::string table = "t" + std::to_string(caseNumber());
  const fs::path file = testFolder("field-kinds") / (table + ".gpkg");
  writeGeoPackage(file, table, columns, rows);
  send({{"op", "new_project"}});
  const Reply s = formOn(tool, variables || tool == "gos" ? "samples" : "layer", file, table, language);
  send({{"op", "set_language"}, {"lang", "en"}});
  fs::remove(file);
  const std::vector<std::string> notes = allNotes(s);
  RC_ASSERT(std::set<std::string>(notes.begin(), notes.end()).size() == notes.size());
  const std::vector<std::string> anywhere = offeredInForm(s);
  std::vector<std::string> names;
  for (const GeoPackageColumn& c : columns) names.push_back(c.name);
  // sda's grid and its covariates: no grid is on the map.
  const std::set<std::string> grid =
      variables ? std::set<std::string>{wording("tools.sda.grid.701c48", {}, language),
                                        wording("tools.sda.covariates.e3d571", {}, language)}
                : std::set<std::string>{};
  const auto lists = fieldLists(s, names, grid);
  const std::vector<std::string> measured = offeredToMeasure(s, tool, names, language);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string& name = columns[i].name;
    const auto shows = [&](const std::string& item) { return showsField(item, name); };
    const bool offered = std::any_of(measured.begin(), measured.end(), shows);
    if (kinds[i] == missing) RC_ASSERT(std::none_of(anywhere.begin(), anywhere.end(), shows));
    std::vector<const std::string*> naming;
    for (const std::string& note : notes)
      if (note.find("\u201c" + name + "\u201d") != std::string::npos) naming.push_back(&note);
    // opgd places no points and gos only draws them: a copy of their
    // longitudes is a measure there.
    if (kinds[i] == real || kinds[i] == integer || ((tool == "opgd" || tool == "gos") && kinds[i] == longitudes)) {
      RC_ASSERT(offered);
      RC_ASSERT(naming.empty());
      continue;
    }
    RC_ASSERT(!offered);
    RC_ASSERT(naming.size() == 1u);
    const std::string& note = *naming.front();
    // The note names every list that leaves the field out, and no other.
    std::vector<std::string> leaving;
    for (const auto& [label, items] : lists)
      if (std::none_of(items.begin(), items.end(), shows)) leaving.push_back(label);
    std::size_t named = 0;
    for (std::size_t at = note.find("\u201c"); at != std::string::npos; at = note.find("\u201c", at + 1)) ++named;
    named -= leaving.size();
    const auto& keys = kinds[i] == numbersAsText   ? kNumbersAsText
                       : kinds[i] == mixed         ? kTextAmongNumbers
                       : kinds[i] == words         ? kText
                       : kinds[i] == recordNumbers ? kRecordNumbers
                       : kinds[i] == longitudes    ? kCoordinates
                                                   : kNoValues;
    const std::string shape =
        wording(named == 1 ? keys.first : keys.second,
                {{"count", std::to_string(named)}, {"lists", listsInWords(leaving, language)}, {"names", "\x01"}}, language);
    const std::size_t cut = shape.find('\x01');
    RC_ASSERT(note.starts_with(shape.substr(0, cut)));
    RC_ASSERT(note.ends_with(shape.substr(cut + 1)));
    if (kinds[i] == mixed) {
      const std::string cells =
          worded[i] == 1 ? wording("morvex.toolpanel.text_in_one_cell.5d0b3f", {{"f", name}}, language)
                         : wording("morvex.toolpanel.text_in_cells.9b2e10", {{"f", name}, {"count", std::to_string(worded[i])}},
                                   language);
      RC_ASSERT(note.find(cells) != std::string::npos);
    }
  }
}

// A column of numbers with a few words in it is text, and so is a column
// without any value: a list of numeric fields says why it leaves them out.
TEST(KestrowImportHostTest, NumericFieldListsSayWhichColumnsTheyLeaveOut) {
  const fs::path file = RunHost::shared().root / "mixed.csv";
  {
    std::ofstream out(file);
    out << "x,y,v,w,e\n";
    for (int i = 1; i <= 12; ++i) {
      out << 180000 + 10 * i << "," << 330000 + 10 * i << "," << (i == 3 || i == 7 ? "high" : std::to_string(i))
          << "," << 2 * i << ",\n";
    }
  }
  addData({file.string()});
  addCSV(file.string(), "EPSG:28992");
  Reply s = send({{"op", "tool"}, {"tool", "opgd"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  ASSERT_NE(layer, nullptr);
  s = act(action(layer), indexOf(layer, "mixed"));
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    s = send({{"op", "state"}});
    const std::string v = wording("morvex.toolpanel.text_in_cells.9b2e10", {{"f", "v"}, {"count", "2"}}, language);
    EXPECT_EQ(formNotes(s), (std::vector<std::string>{
                                wording(kTextAmongNumbers.first, {{"lists", opgdNumberLists(language)}, {"names", v}}, language),
                                wording(kNoValues.first, {{"lists", opgdLists(language)}, {"names", "\u201ce\u201d"}}, language),
                            }));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The note counts the words of each column in their own number.
TEST(KestrowImportHostTest, TheNoteOnColumnsLeftOutCountsTheirWordsInTheirNumber) {
  const fs::path file = RunHost::shared().root / "worded.csv";
  {
    std::ofstream out(file);
    out << "x,y,one,two\n";
    for (int i = 1; i <= 12; ++i) {
      out << 180000 + 10 * i << "," << 330000 + 10 * i << "," << (i == 3 ? "high" : std::to_string(i)) << ","
          << (i == 3 || i == 7 ? "low" : std::to_string(i)) << "\n";
    }
  }
  addData({file.string()});
  addCSV(file.string(), "EPSG:28992");
  Reply s = send({{"op", "tool"}, {"tool", "opgd"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  ASSERT_NE(layer, nullptr);
  s = act(action(layer), indexOf(layer, "worded"));
  struct Case {
    std::string language, one, two;
  };
  const std::vector<Case> cases = {
      {"en", "“one” (text in 1 cell)", "“two” (text in 2 cells)"},
      {"zh-Hans", "“one”（1 个单元格为文本）", "“two”（2 个单元格为文本）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    send({{"op", "set_language"}, {"lang", c.language}});
    s = send({{"op", "state"}});
    const std::string names = c.one + wording("toolkitcore.validation.text.6868e7", {}, c.language) + c.two;
    EXPECT_EQ(formNotes(s),
              (std::vector<std::string>{wording(kTextAmongNumbers.second,
                                                        {{"count", "2"}, {"lists", opgdNumberLists(c.language)}, {"names", names}},
                                                        c.language)}));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// With the map in EPSG:32631, Amsterdam's longitudes and latitudes in
// columns E and N were proposed as EPSG:32631 with the hint that they look
// like projected coordinates, and then refused as degrees by the same add;
// a grid of 0 to 140 m by 0 to 80 m was hinted as degrees and proposed in
// EPSG:4326. The hint, the proposed system and the add's answer are one
// decision: what the dialog proposes is added, and degrees are refused in
// the map's system, whatever their columns are named. Under Web Mercator
// the grid and the transect, laid out from its origin, are its lengths;
// under a zone, whose origin lies where nobody works, every set here is
// degrees.
TEST(KestrowImportHostTest, TheDialogsHintAndSystemAreWhatTheAddDoesWithTheValues) {
  std::string amsterdam, grid, transect;
  for (int i = 0; i < 40; ++i) {
    char row[120];
    std::snprintf(row, sizeof row, "%.6f,%.6f,%d\n", 4.8 + 0.0071 * i, 52.2 + 0.0049 * ((i * 7) % 40), i % 5);
    amsterdam += row;
    std::snprintf(row, sizeof row, "%d,%d,%d\n", 20 * (i % 8), 20 * (i / 8), i % 5);
    grid += row;
    std::snprintf(row, sizeof row, "%.1f,%d,%d\n", 0.5 + i % 5, 1 + (i * 7) % 50, i % 5);
    transect += row;
  }
  struct Case {
    std::string x, y, rows;
    bool degrees;
  };
  const std::vector<Case> cases = {
      {"E", "N", amsterdam, true},          {"a", "b", amsterdam, true},     {"coord_x", "coord_y", amsterdam, true},
      {"X_m", "Y_m", amsterdam, true},      {"long", "lati", amsterdam, true}, {"e", "n", amsterdam, true},
      {"x", "y", grid, false},              {"x", "y", transect, false},
  };
  for (const std::string map : {"EPSG:3857", "EPSG:32631"}) {
    for (Case c : cases) {
      c.degrees = c.degrees || map == "EPSG:32631";
      SCOPED_TRACE(c.x + "/" + c.y + (c.degrees ? " degrees" : " metres") + " in " + map);
      const fs::path path = testFolder("one_decision") / (c.x + "_" + c.y + (c.degrees ? "_deg" : "_m") + ".csv");
      writeFile(path, c.x + "," + c.y + ",v\n" + c.rows);
      send({{"op", "new_project"}});
      ASSERT_EQ(send({{"op", "display_crs"}, {"crs", map}})["ok"], true);
      const Reply plan = addData({path.string()});
      ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
      const Reply& csv = plan["plan"][0]["csv"];
      const auto columns = csv["columns"].get<std::vector<std::string>>();
      EXPECT_EQ(columns.at(csv["x"].get<std::size_t>()), c.x);
      EXPECT_EQ(columns.at(csv["y"].get<std::size_t>()), c.y);
      EXPECT_EQ(csv["hint"], wording(c.degrees ? "morvex.importer.the_values_look_like_longitude.4d28ee"
                                               : "morvex.importer.the_values_look_like_projected.2ba153"));
      EXPECT_EQ(csv["crs"], c.degrees ? "EPSG:4326" : map);
      // The map's own system: degrees are refused, a grid is added.
      const Reply inMapSystem = addCSV(path.string(), map, c.x, c.y);
      Reply done = addDone();
      if (c.degrees) {
        const std::vector<Reply> said = alerts(inMapSystem);
        ASSERT_EQ(said.size(), 1u) << inMapSystem.dump();
        EXPECT_NE(said[0]["text"].get<std::string>().find(map), std::string::npos) << said[0]["text"];
        EXPECT_TRUE(layerNames(done).empty());
        // What the dialog proposed is added.
        addData({path.string()});
        addCSV(path.string(), csv["crs"].get<std::string>(), c.x, c.y);
        done = addDone();
      }
      EXPECT_TRUE(alerts(done).empty()) << done["effects"].dump();
      EXPECT_EQ(layerNames(done).size(), 1u) << done["effects"].dump();
    }
  }
  send({{"op", "new_project"}});
}

// With the map in EPSG:32633, Beijing's longitudes and latitudes in lon and
// lat were hinted as projected and proposed in EPSG:32633, which took them as
// lengths without a word, while the points tool proposed EPSG:4326 for them;
// the same values in x and y were proposed in EPSG:32633 by the dialog, in
// 4326 by the tool, and added as degrees without a system; a whole-degree
// grid round Berlin was hinted as projected. Under a projected map the
// dialog's hint and system, the tool's system and the add with the map's
// system or with none give one answer.
// GDAL reads "EPSG:4326x" as EPSG:4326: the add and the points tool took a
// typo as a system without a word. Both say it is no system they know, in
// the session's language.
TEST(KestrowImportHostTest, ACodeWithATypoIsAnUnknownSystemInTheAddAndThePointsTool) {
  const fs::path path = testFolder("typo") / "cities.csv";
  writeFile(path, "lon,lat,v\n116.40,39.90,1\n121.47,31.23,2\n113.26,23.13,3\n");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string unknown =
        wording("morvex.importer.unknown_coordinate_system.1a9886", {{"text", "EPSG:4326x"}}, language);
    send({{"op", "new_project"}});
    addData({path.string()});
    const std::vector<Reply> said = alerts(addCSV(path.string(), "EPSG:4326x", "lon", "lat"));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0]["text"].get<std::string>().find(unknown), std::string::npos) << said[0]["text"];
    EXPECT_TRUE(layerNames(addDone()).empty());
    Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
    s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })), path.string());
    s = act(action(withID(nodes(s), "data:crs")), "EPSG:4326x");
    s = act(action(withID(nodes(s), "run")));
    const Reply* status = withID(nodes(s), "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ((*status)["style"], "red");
    EXPECT_EQ((*status)["text"],
              wording("datakit.datatools.unknown_coordinate_system.216204", {{"s", "EPSG:4326x"}}, language));
    EXPECT_TRUE(layerNames(s).empty());
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

TEST(KestrowImportHostTest, TheDialogTheToolAndTheAddAnswerAlikeUnderAProjectedMap) {
  std::string beijing, grid;
  for (int i = 0; i < 12; ++i) {
    char row[96];
    std::snprintf(row, sizeof row, "%.5f,%.5f,%d\n", 116.2 + 0.0371 * i + 0.0013 * (i * i % 7),
                  39.75 + 0.0433 * ((i * 5) % 12) + 0.0007 * (i % 3), i);
    beijing += row;
  }
  for (int i = 0; i < 7; ++i) {
    for (int j = 0; j < 5; ++j) grid += std::to_string(10 + i) + "," + std::to_string(50 + j) + ",1\n";
  }
  struct Case {
    std::string x, y, rows;
    bool degrees;
  };
  const std::vector<Case> cases = {
      {"lon", "lat", beijing, true}, {"x", "y", beijing, true}, {"x", "y", grid, true}, {"E", "N", grid, true}};
  const std::string map = "EPSG:32633";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x + "/" + c.y + (c.rows == grid ? " grid" : " Beijing"));
    const fs::path path = testFolder("alike") / (c.x + "_" + c.y + (c.rows == grid ? "_grid" : "_bj") + ".csv");
    writeFile(path, c.x + "," + c.y + ",v\n" + c.rows);
    send({{"op", "new_project"}});
    ASSERT_EQ(send({{"op", "display_crs"}, {"crs", map}})["ok"], true);
    const Reply plan = addData({path.string()});
    ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
    const Reply csv = plan["plan"][0]["csv"];
    EXPECT_EQ(csv["hint"], wording(c.degrees ? "morvex.importer.the_values_look_like_longitude.4d28ee"
                                             : "morvex.importer.the_values_look_like_projected.2ba153"));
    EXPECT_EQ(csv["crs"], c.degrees ? "EPSG:4326" : map);
    // The points tool proposes degrees for the same columns alike.
    Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
    s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })), path.string());
    ASSERT_NE(withID(nodes(s), "data:crs"), nullptr);
    EXPECT_EQ(withID(nodes(s), "data:crs")->value("text", ""), c.degrees ? "EPSG:4326" : "");
    // The add in the map's system refuses degrees and takes lengths; without
    // a system it takes degrees and refuses lengths.
    for (const std::string& system : {map, std::string()}) {
      SCOPED_TRACE("added in \"" + system + "\"");
      send({{"op", "new_project"}});
      ASSERT_EQ(send({{"op", "display_crs"}, {"crs", map}})["ok"], true);
      addData({path.string()});
      const Reply answered = addCSV(path.string(), system, c.x, c.y);
      const Reply done = addDone();
      const bool taken = c.degrees == system.empty();
      EXPECT_EQ(refusals(answered), taken ? 0u : 1u) << answered.dump();
      EXPECT_EQ(layerNames(done).size(), taken ? 1u : 0u) << done["effects"].dump();
    }
    // What the dialog proposed is added (Beijing with a note that it lies
    // beyond what the map's system shows).
    send({{"op", "new_project"}});
    ASSERT_EQ(send({{"op", "display_crs"}, {"crs", map}})["ok"], true);
    addData({path.string()});
    const Reply answered = addCSV(path.string(), csv["crs"].get<std::string>(), c.x, c.y);
    EXPECT_EQ(refusals(answered), 0u) << answered.dump();
    EXPECT_EQ(layerNames(addDone()).size(), 1u);
  }
  send({{"op", "new_project"}});
}

// The add dialog, on a new project (on a map in `crs` if asked), hints
// longitude and latitude and proposes EPSG:4326; the points tool proposes
// it under such a map, and refuses the set with `crs` typed (saying
// `refusal` where one is given).
void expectTheDialogAndTheToolToTakeDegrees(const fs::path& path, const std::string& crs, bool onTheMap,
                                            const std::string& refusal = "", const std::string& language = "en") {
  send({{"op", "new_project"}});
  if (onTheMap) {
    ASSERT_EQ(send({{"op", "display_crs"}, {"crs", crs}})["ok"], true);
  }
  const Reply plan = addData({path.string()});
  ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
  EXPECT_EQ(plan["plan"][0]["csv"]["hint"], wording("morvex.importer.the_values_look_like_longitude.4d28ee", {}, language));
  EXPECT_EQ(plan["plan"][0]["csv"]["crs"], "EPSG:4326");
  addDone();
  Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
  s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })), path.string());
  ASSERT_NE(withID(nodes(s), "data:crs"), nullptr);
  if (onTheMap) {
    EXPECT_EQ(withID(nodes(s), "data:crs")->value("text", ""), "EPSG:4326");
  }
  s = act(action(withID(nodes(s), "data:crs")), crs);
  s = act(action(withID(nodes(s), "run")));
  const Reply* status = withID(nodes(s), "status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ((*status)["style"], "red") << (*status)["text"];
  if (!refusal.empty()) {
    EXPECT_EQ((*status)["text"], refusal);
  }
  EXPECT_TRUE(layerNames(s).empty());
}

// Rows of degrees written to the millionth over a square of `span` degrees
// from `lon`, `lat`, spread over it without repeats.
std::string scatteredDegrees(double lon, double lat, double span, int count) {
  std::string rows;
  for (int i = 0; i < count; ++i) {
    char row[96];
    std::snprintf(row, sizeof row, "%.6f,%.6f,%d\n", lon + span * ((i * 37) % count) / count,
                  lat + span * ((i * 91 + 13) % count) / count, i % 5);
    rows += row;
  }
  return rows;
}

// Beijing's degrees in columns x and y under EPSG:32633 (the map's or the
// one typed) were proposed as EPSG:32633 and added without a word as
// lengths within 124 m of the system's origin; so were Sydney's under
// 28992, Berlin's under a tmerc at 116° E and Denver's under an aea at
// 105° W, while the dialog called them longitude and latitude. Degrees
// near a projected system's origin are refused under it wherever it is
// used, and the dialog proposes EPSG:4326 for them.
TEST(KestrowImportHostTest, DegreesOutsideTheAreaOfAProjectedSystemAreRefusedUnderIt) {
  const std::string tmerc = "+proj=tmerc +lat_0=0 +lon_0=116 +k=1 +x_0=0 +y_0=0 +ellps=GRS80 +units=m +no_defs";
  const std::string aea = "+proj=aea +lat_0=0 +lon_0=-105 +lat_1=30 +lat_2=45 +x_0=0 +y_0=0 +ellps=GRS80 +units=m";
  struct Case {
    std::string name, x, y, rows, crs, shown, metres;
    bool onTheMap;
  };
  const std::vector<Case> cases = {
      // hypot(116.6, 40.1) = 123.3 m
      {"bj", "x", "y", scatteredDegrees(116.2, 39.7, 0.4, 200), "EPSG:32633", "EPSG:32633", "124", true},
      {"bj_typed", "x", "y", scatteredDegrees(116.2, 39.7, 0.4, 200), "EPSG:32633", "EPSG:32633", "124", false},
      // hypot(151.3, 33.9) = 155.05 m
      {"sydney", "x", "y", scatteredDegrees(151.0, -34.0, 0.3, 60), "EPSG:28992", "EPSG:28992", "156", false},
      {"bj_zh", "东坐标", "北坐标", scatteredDegrees(116.2, 39.7, 0.4, 60), "EPSG:32633", "EPSG:32633", "124", false},
      // hypot(13.6, 52.7) = 54.43 m; hypot(-104.8, 39.9) = 112.14 m
      {"berlin", "x", "y", scatteredDegrees(13.2, 52.3, 0.4, 60), tmerc, "", "55", false},
      {"denver", "x", "y", scatteredDegrees(-105.1, 39.6, 0.3, 60), aea, "", "113", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.crs + (c.onTheMap ? " (the map's)" : " (typed)"));
    const fs::path path = testFolder("outside_area") / (c.name + ".csv");
    writeFile(path, c.x + "," + c.y + ",v\n" + c.rows);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      send({{"op", "new_project"}});
      if (c.onTheMap) {
      ASSERT_EQ(send({{"op", "display_crs"}, {"crs", c.crs}})["ok"], true);
    }
      const Reply answered = addCSV(path.string(), c.crs, c.x, c.y);
      EXPECT_TRUE(layerNames(addDone()).empty());
      const std::vector<Reply> said = alerts(answered);
      ASSERT_EQ(said.size(), 1u) << answered.dump();
      const std::string text = said[0]["text"];
      if (!c.shown.empty()) {
        EXPECT_EQ(text, wording("datakit.csvimport.degrees_outside_a_projected_system.b71e05",
                                {{"file", c.name + ".csv"}, {"x", c.x}, {"y", c.y}, {"metres", c.metres},
                                 {"crs", c.shown}},
                                language));
      } else {
        EXPECT_NE(text.find(c.metres), std::string::npos) << text;
      }
    }
    send({{"op", "set_language"}, {"lang", "en"}});
    expectTheDialogAndTheToolToTakeDegrees(path, c.crs, c.onTheMap);
  }
  send({{"op", "new_project"}});
}

// Under a display in EPSG:32633 a file of Beijing's degrees in x and y
// with no system was refused as "not longitude and latitude", behind
// "Could not open “bj.csv”." although the file was read. Degrees without a
// system are taken as degrees on any map; only lengths need their system,
// and their refusal says so alone.
TEST(KestrowImportHostTest, DegreesWithoutASystemAreTakenUnderAProjectedDisplay) {
  std::string beijing, metres;
  for (int i = 0; i < 200; ++i) {
    char row[96];
    std::snprintf(row, sizeof row, "%.6f,%.6f,%d\n", 116.2 + 0.4 * ((i * 37) % 200) / 200,
                  39.7 + 0.4 * ((i * 91 + 13) % 200) / 200, i % 5);
    beijing += row;
    std::snprintf(row, sizeof row, "%.2f,%.2f,%d\n", 390000 + 13.7 * i, 4420000 + 29.3 * ((i * 7) % 200), i % 5);
    metres += row;
  }
  const fs::path degrees = testFolder("no_system") / "bj.csv", lengths = testFolder("no_system") / "utm.csv";
  writeFile(degrees, "x,y,v\n" + beijing);
  writeFile(lengths, "x,y,v\n" + metres);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    ASSERT_EQ(send({{"op", "display_crs"}, {"crs", "EPSG:32633"}})["ok"], true);
    addData({lengths.string()});
    const std::vector<Reply> said = alerts(addCSV(lengths.string(), "", "x", "y"));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0]["text"], wording("morvex.importer.these_coordinates_are_not_longitude.d33a3c", {}, language));
    EXPECT_TRUE(layerNames(addDone()).empty());
    addData({degrees.string()});
    const Reply answered = addCSV(degrees.string(), "", "x", "y");
    EXPECT_EQ(refusals(answered), 0u) << answered.dump();
    EXPECT_EQ(layerNames(addDone()), std::vector<std::string>{"bj"});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A grid of whole degrees in columns x and y, from `west` to `east` by
// `step` and from `south` to `north` by a degree.
struct DegreeGrid {
  std::string name, crs;
  int west, east, step, south, north;
};

// The grid is degrees in both languages: the dialog hints so and proposes
// EPSG:4326, the add under `crs` refuses it, and without a system it is added.
void expectDegreesAddedAsDegrees(const DegreeGrid& c) {
  std::string rows = "x,y,v\n";
  for (int lon = c.west; lon <= c.east; lon += c.step) {
    for (int lat = c.south; lat <= c.north; ++lat) rows += std::to_string(lon) + "," + std::to_string(lat) + ",1\n";
  }
  const fs::path path = testFolder("grids") / (c.name + ".csv");
  writeFile(path, rows);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    ASSERT_EQ(send({{"op", "display_crs"}, {"crs", c.crs}})["ok"], true);
    const Reply plan = addData({path.string()});
    ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
    EXPECT_EQ(plan["plan"][0]["csv"]["hint"], wording("morvex.importer.the_values_look_like_longitude.4d28ee", {}, language));
    EXPECT_EQ(plan["plan"][0]["csv"]["crs"], "EPSG:4326");
    EXPECT_EQ(refusals(addCSV(path.string(), c.crs, "x", "y")), 1u);
    EXPECT_TRUE(layerNames(addDone()).empty());
    addData({path.string()});
    const Reply answered = addCSV(path.string(), "", "x", "y");
    EXPECT_EQ(refusals(answered), 0u) << answered.dump();
    EXPECT_EQ(layerNames(addDone()), std::vector<std::string>{c.name});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// Grids of whole degrees round a pole in columns x and y were taken as
// lengths of EPSG:3031 and 3413 (a grid of 120 by 20 "metres" across the
// meridian passed for a survey from the origin), and the Antarctic one
// without a system was refused under a display in 3031. They are degrees:
// refused in the polar system, added without one, proposed in EPSG:4326.
TEST(KestrowImportHostTest, PolarGridsOfWholeDegreesAreDegrees) {
  for (const DegreeGrid& c : std::vector<DegreeGrid>{{"antarctic", "EPSG:3031", -60, 60, 1, -85, -65},
                                                     {"arctic", "EPSG:3413", -180, 180, 1, 60, 89}}) {
    SCOPED_TRACE(c.name);
    expectDegreesAddedAsDegrees(c);
  }
}

// A world grid of whole degrees (every 5° of longitude from 175° W to
// 175° E, every degree from 85° S to 85° N) in columns x and y was taken as
// lengths of ESRI:54030 or Web Mercator: reaching across the meridian and
// the equator, it passed for a 350 by 170 m survey laid out from the
// origin. It can only be degrees, whatever system is given.
TEST(KestrowImportHostTest, AWorldGridOfWholeDegreesIsDegreesUnderAWorldSystem) {
  for (const DegreeGrid& c : std::vector<DegreeGrid>{{"robinson", "ESRI:54030", -175, 175, 5, -85, 85},
                                                     {"mercator", "EPSG:3857", -175, 175, 5, -80, 80}}) {
    SCOPED_TRACE(c.name);
    expectDegreesAddedAsDegrees(c);
  }
}

// Grids of whole degrees between 60° S and 60° N, or 65° S and 65° N, in
// columns x and y under a world plane were taken as its lengths (a layer
// 360 by 120 m drawn with a "100 m" bar): short of three quarters of the
// world's latitudes, they passed for a survey laid out from the plane's
// origin in the Gulf of Guinea. A filled lattice of degrees 20° or more
// across each way is degrees under a system whose origin lies there.
TEST(KestrowImportHostTest, AGridOfWholeDegreesShortOfThePolesIsDegreesUnderAWorldPlane) {
  for (const DegreeGrid& c : std::vector<DegreeGrid>{{"robinson60", "ESRI:54030", -180, 180, 2, -60, 60},
                                                     {"mercator65", "EPSG:3857", -180, 180, 2, -65, 65},
                                                     {"world_mercator60", "EPSG:3395", -180, 180, 3, -60, 60},
                                                     {"mollweide65", "ESRI:54009", -175, 175, 5, -65, 65}}) {
    SCOPED_TRACE(c.name);
    expectDegreesAddedAsDegrees(c);
  }
}

// A world lattice of 5° from 100° W to 100° E and 60° S to 60° N was
// hinted as longitude and latitude with columns lon and lat but as
// projected coordinates with x and y, and then refused as degrees under a
// world plane either way; plot grids of metres laid out from their origin
// (0 to 100 by 0 to 60 m in 5 m steps, -20 to 20 by -10 to 10 m in 1 m
// steps) were hinted as projected and then refused as degrees. Filled
// lattices of whole degrees of Asia and Africa (60 to 140° E by 10 to
// 50° N in 2° steps), reaching within their size of 0° E, 0° N but not to
// it, were hinted as projected and laid down as a plot of metres at 0,0.
// The hint,
// on a map without a system, is the add's own answer under a world plane:
// the lattice is degrees under any names, the plots are lengths, and names
// of longitude and latitude make degrees of what the values leave open.
TEST(KestrowImportHostTest, TheHintOnALatticeOrAPlotGridIsWhatTheAddUnderAWorldPlaneDoes) {
  struct Case {
    std::string name, x, y;
    int west, east, south, north, step;
    bool degrees;
    std::string metres;
  };
  // hypot(100, 60) = 116.6 m; hypot(20, 10) = 22.4 m.
  const std::vector<Case> cases = {
      {"lattice_lonlat", "lon", "lat", -100, 100, -60, 60, 5, true, "117"},
      {"lattice_xy", "x", "y", -100, 100, -60, 60, 5, true, "117"},
      {"plot_5m", "x", "y", 0, 100, 0, 60, 5, false, ""},
      {"plot_1m", "x", "y", -20, 20, -10, 10, 1, false, ""},
      {"plot_5m_lonlat", "lon", "lat", 0, 100, 0, 60, 5, true, "117"},
      // Whole-degree lattices of Asia and Africa, clear of 0° E, 0° N:
      // hypot(140, 50) = 148.7; hypot(50, -34) = 60.5, within 61 m.
      {"asia_n_xy", "x", "y", 60, 140, 10, 50, 2, true, "149"},
      {"asia_eq_xy", "x", "y", 60, 140, -10, 50, 2, true, "149"},
      {"africa_xy", "x", "y", 10, 50, -34, 30, 2, true, "61"},
      {"lat2_xy", "x", "y", 20, 140, -30, 50, 4, true, "149"},
      // A plot's grid of cells' centres, half a step off its origin.
      {"plot_centres", "x", "y", 1, 79, 1, 39, 2, false, ""},
  };
  for (const Case& c : cases) {
    std::string rows = c.x + "," + c.y + ",v\n";
    for (int e = c.west; e <= c.east; e += c.step) {
      for (int n = c.south; n <= c.north; n += c.step) rows += std::to_string(e) + "," + std::to_string(n) + ",1\n";
    }
    const fs::path path = testFolder("hint_and_add") / (c.name + ".csv");
    writeFile(path, rows);
    const fs::path local = testFolder("hint_and_add") / "local.csv";
    writeFile(local, "x,y,v\n10.123,50.456,1\n10.587,50.129,2\n10.342,50.871,3\n");
    for (const std::string language : {"en", "zh-Hans"}) {
      send({{"op", "set_language"}, {"lang", language}});
      for (const std::string system : {"EPSG:3857", "ESRI:54030", "EPSG:3395", "ESRI:54009"}) {
        // On a map without a system (its one layer has none), one in
        // degrees, and one in the system the user then names.
        for (const std::string& map : {std::string(), std::string("EPSG:4326"), system}) {
          SCOPED_TRACE(c.name + " under " + system + " on a map in " + (map.empty() ? "no system" : map) + " in " +
                       language);
          send({{"op", "new_project"}});
          ASSERT_EQ(send({{"op", "display_crs"}, {"crs", map.empty() ? "EPSG:4326" : map}})["ok"], true);
          if (map.empty()) {
            addData({local.string()});
            ASSERT_EQ(refusals(addCSV(local.string(), "", "x", "y")), 0u);
            ASSERT_EQ(layerNames(addDone()), std::vector<std::string>{"local"});
          }
          const Reply plan = addData({path.string()});
          ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
          EXPECT_EQ(plan["plan"][0]["csv"]["hint"],
                    wording(c.degrees ? "morvex.importer.the_values_look_like_longitude.4d28ee"
                                      : "morvex.importer.the_values_look_like_projected.2ba153",
                            {}, language));
          EXPECT_EQ(plan["plan"][0]["csv"]["crs"] == "EPSG:4326", c.degrees);
          // No system of the map's is proposed: the map has none.
          if (map.empty()) {
            EXPECT_EQ(plan["plan"][0]["csv"]["crs"], c.degrees ? "EPSG:4326" : "");
          }
          const Reply answered = addCSV(path.string(), system, c.x, c.y);
          const std::vector<Reply> said = alerts(answered);
          if (c.degrees) {
            ASSERT_EQ(said.size(), 1u) << answered.dump();
            EXPECT_EQ(said[0]["text"], wording("datakit.csvimport.degrees_in_a_projected_system.8c41d2",
                                               {{"file", c.name + ".csv"}, {"x", c.x}, {"y", c.y},
                                                {"metres", c.metres}, {"crs", system}},
                                               language));
            EXPECT_EQ(layerNames(addDone()).size(), map.empty() ? 1u : 0u);
          } else {
            EXPECT_EQ(refusals(answered), 0u) << answered.dump();
            EXPECT_EQ(layerNames(addDone()).size(), map.empty() ? 2u : 1u);
          }
        }
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// Scattered sets of 5 m under EPSG:28992 and of 30 m under 32650 and 3031,
// off any steps, were hinted as longitude and latitude and proposed in
// EPSG:4326 while the add under the system took them as its lengths. Off
// the steps of a survey such values are degrees by the add's decision, and
// the dialog says what the add does.
TEST(KestrowImportHostTest, TheHintOnASetOffStepsNearTheOriginIsTheAddsAnswer) {
  struct Case {
    std::string name, crs;
    double size;
  };
  std::mt19937_64 draw(5);
  for (const Case& c : std::vector<Case>{{"five", "EPSG:28992", 5}, {"thirty", "EPSG:32650", 30},
                                         {"polar", "EPSG:3031", 30}}) {
    SCOPED_TRACE(c.name + " in " + c.crs);
    std::string rows = "x,y,v\n";
    for (int i = 0; i < 60; ++i) {
      char row[80];
      const double u = static_cast<double>(draw() >> 11) * 0x1p-53, v = static_cast<double>(draw() >> 11) * 0x1p-53;
      std::snprintf(row, sizeof row, "%.3f,%.3f,%d\n", c.size * u, c.size * v, i % 5);
      rows += row;
    }
    const fs::path path = testFolder("off_steps") / (c.name + ".csv");
    writeFile(path, rows);
    for (const bool onTheMap : {false, true}) {
      SCOPED_TRACE(onTheMap ? "the map's system" : "typed");
      send({{"op", "new_project"}});
      if (onTheMap) {
        ASSERT_EQ(send({{"op", "display_crs"}, {"crs", c.crs}})["ok"], true);
      }
      const Reply plan = addData({path.string()});
      ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
      const bool hintedDegrees =
          plan["plan"][0]["csv"]["hint"] == wording("morvex.importer.the_values_look_like_longitude.4d28ee");
      EXPECT_EQ(plan["plan"][0]["csv"]["crs"] == "EPSG:4326", hintedDegrees);
      const Reply answered = addCSV(path.string(), c.crs, "x", "y");
      EXPECT_EQ(refusals(answered) == 1u, hintedDegrees) << answered.dump();
      EXPECT_EQ(layerNames(addDone()).empty(), hintedDegrees);
    }
  }
  send({{"op", "new_project"}});
}

// North Carolina's points in degrees, columns x and y, added on a map in a
// US Albers system were taken as metres and drawn within 91 m of Kansas,
// where ESRI:102003's origin lies, and so were Beijing's under Asia's
// Albers (origin 105° E on the equator) and London's under the British
// grid (origin 49.77° N 7.56° W, cs2cs). A registered system's origin is
// nobody's plot: the dialog proposes EPSG:4326, the add under the system
// and the points tool refuse them as degrees where the system is used, and
// in EPSG:4326 they are added.
TEST(KestrowImportHostTest, DegreesOfAPlaceInANationalSystemsAreaAreRefusedUnderIt) {
  struct Case {
    std::string name, rows, crs, metres;
  };
  const std::vector<Case> cases = {
      // hypot(-84.3, 36.5) = 91.86 m; hypot(116.6, 40.1) = 123.30 m;
      // hypot(0.25, 51.75) = 51.75 m
      {"nc", scatteredDegrees(-84.3, 34.0, 2.5, 100), "ESRI:102003", "92"},
      {"nc_5070", scatteredDegrees(-84.3, 34.0, 2.5, 100), "EPSG:5070", "92"},
      {"bj", scatteredDegrees(116.2, 39.7, 0.4, 100), "ESRI:102012", "124"},
      {"london", scatteredDegrees(-0.35, 51.4, 0.6, 100), "EPSG:27700", "52"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.crs);
    const fs::path path = testFolder("national_area") / (c.name + ".csv");
    writeFile(path, "x,y,v\n" + c.rows);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      send({{"op", "new_project"}});
      ASSERT_EQ(send({{"op", "display_crs"}, {"crs", c.crs}})["ok"], true);
      const Reply answered = addCSV(path.string(), c.crs, "x", "y");
      EXPECT_TRUE(layerNames(addDone()).empty());
      const std::vector<Reply> said = alerts(answered);
      ASSERT_EQ(said.size(), 1u) << answered.dump();
      EXPECT_EQ(said[0]["text"], wording("datakit.csvimport.degrees_in_a_projected_system.8c41d2",
                                         {{"file", c.name + ".csv"}, {"x", "x"}, {"y", "y"}, {"metres", c.metres},
                                          {"crs", c.crs}},
                                         language));
    }
    send({{"op", "set_language"}, {"lang", "en"}});
    expectTheDialogAndTheToolToTakeDegrees(
        path, c.crs, true,
        wording("datakit.csvimport.degrees_in_a_projected_system.8c41d2",
                {{"file", c.name + ".csv"}, {"x", "x"}, {"y", "y"}, {"metres", c.metres}, {"crs", c.crs}}));
    // In the system the dialog proposes they are added.
    send({{"op", "new_project"}});
    ASSERT_EQ(send({{"op", "display_crs"}, {"crs", c.crs}})["ok"], true);
    const Reply added = addCSV(path.string(), "EPSG:4326", "x", "y");
    EXPECT_EQ(refusals(added), 0u) << added.dump();
    EXPECT_EQ(layerNames(addDone()), std::vector<std::string>{c.name});
  }
  send({{"op", "new_project"}});
}

// Under a local transverse Mercator centred on a plot at 30° N 114° E, a
// tape-and-compass plot written to the centimetre, a plot of whole metres
// offset from 0 (x 100 to 150, y 20 to 60) and 1,000 centimetre values
// scattered over 150 m by 60 m were refused as degrees "within 201 m of the
// system's origin", typed or as the map's system, where that origin is where
// they were taken; the dialog proposed EPSG:4326 for them. They are added
// in the system, which the dialog and the points tool propose.
TEST(KestrowImportHostTest, PlotsAtTheOriginOfTheirLocalSystemAreAddedInIt) {
  const std::string local = "+proj=tmerc +lat_0=30 +lon_0=114 +x_0=0 +y_0=0 +ellps=WGS84 +units=m";
  std::string tape, offset, scattered;
  double x = 0, y = 0;
  std::mt19937_64 draw(164);
  for (int i = 0; i < 120; ++i) {
    const double bearing = static_cast<double>(draw() % 360) * std::acos(-1.0) / 180;
    const double metres = 1 + static_cast<double>(draw() % 900) / 100;
    x = std::clamp(x + metres * std::sin(bearing), -60.0, 60.0);
    y = std::clamp(y + metres * std::cos(bearing), -60.0, 60.0);
    char row[80];
    std::snprintf(row, sizeof row, "%.2f,%.2f,%d\n", x, y, i % 5);
    tape += row;
  }
  for (int i = 0; i <= 50; i += 5) {
    for (int j = 0; j <= 40; j += 5) offset += std::to_string(100 + i) + "," + std::to_string(20 + j) + ",1\n";
  }
  for (int i = 0; i < 1000; ++i) {
    char row[80];
    std::snprintf(row, sizeof row, "%.2f,%.2f,%d\n", static_cast<double>(draw() % 15000) / 100,
                  static_cast<double>(draw() % 6000) / 100, i % 5);
    scattered += row;
  }
  for (const auto& [name, rows] : std::vector<std::pair<std::string, std::string>>{
           {"tape", tape}, {"offset", offset}, {"scattered", scattered}}) {
    SCOPED_TRACE(name);
    const fs::path path = testFolder("local_plot") / (name + ".csv");
    writeFile(path, "x,y,v\n" + rows);
    // Typed in the add.
    send({{"op", "new_project"}});
    addData({path.string()});
    const Reply typed = addCSV(path.string(), local, "x", "y");
    EXPECT_EQ(refusals(typed), 0u) << typed.dump();
    EXPECT_EQ(layerNames(addDone()), std::vector<std::string>{name});
    // As the map's system: the dialog's hint and system, the points tool's
    // system and the add agree.
    send({{"op", "new_project"}});
    ASSERT_EQ(send({{"op", "display_crs"}, {"crs", local}})["ok"], true);
    const Reply plan = addData({path.string()});
    ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
    EXPECT_EQ(plan["plan"][0]["csv"]["hint"], wording("morvex.importer.the_values_look_like_projected.2ba153"));
    const std::string proposed = plan["plan"][0]["csv"]["crs"];
    EXPECT_NE(proposed, "EPSG:4326");
    EXPECT_FALSE(proposed.empty());
    const Reply added = addCSV(path.string(), proposed, "x", "y");
    EXPECT_EQ(refusals(added), 0u) << added.dump();
    EXPECT_EQ(layerNames(addDone()), std::vector<std::string>{name});
    Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
    s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })), path.string());
    ASSERT_NE(withID(nodes(s), "data:crs"), nullptr);
    EXPECT_EQ(withID(nodes(s), "data:crs")->value("text", ""), "");
  }
  send({{"op", "new_project"}});
}

// Under the counties shown in Robinson (ESRI:54030) the dialog proposed a
// 600-character WKT for a plot of metres, where the map's menu shows the
// code and the field's placeholder teaches codes; under Web Mercator it
// proposed "EPSG:3857". A system is proposed by its code wherever it has
// one, as the menu names it, and by its text only where it has none; the
// add takes what is proposed.
TEST(KestrowImportHostTest, TheDialogProposesTheMapsSystemByItsCodeWhereItHasOne) {
  std::string rows = "x,y,v\n";
  for (int e = 0; e <= 80; e += 2) {
    for (int n = 0; n <= 40; n += 2) rows += std::to_string(e) + "," + std::to_string(n) + ",1\n";
  }
  const fs::path path = testFolder("proposed_code") / "plot.csv";
  writeFile(path, rows);
  const std::string ownText = "+proj=tmerc +lat_0=30 +lon_0=114 +x_0=0 +y_0=0 +ellps=WGS84 +units=m";
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    // The code proposed; none for a text of its own.
    for (const auto& [system, code] : std::vector<std::pair<std::string, std::string>>{
             {"ESRI:54030", "ESRI:54030"}, {"EPSG:3857", "EPSG:3857"}, {ownText, ""}}) {
      SCOPED_TRACE(system + " in " + language);
      send({{"op", "new_project"}});
      ASSERT_EQ(layerNames(addData({kCounties})), std::vector<std::string>{"nc"});
      const Reply shown = send({{"op", "display_crs"}, {"crs", system}});
      ASSERT_EQ(shown["ok"], true) << shown.dump();
      const Reply plan = addData({path.string()});
      ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
      const std::string proposed = plan["plan"][0]["csv"]["crs"];
      if (!code.empty()) {
        EXPECT_EQ(proposed, code);
        // The menu's title names the system by the same code.
        const std::string title = plan["crs"]["text"];
        EXPECT_EQ(title.rfind(code + " ", 0), 0u) << title;
      } else {
        EXPECT_TRUE(proposed.rfind("PROJCS[", 0) == 0 || proposed.rfind("PROJCRS[", 0) == 0) << proposed;
      }
      const Reply added = addCSV(path.string(), proposed, "x", "y");
      EXPECT_EQ(refusals(added), 0u) << added.dump();
      EXPECT_EQ(layerNames(addDone()), (std::vector<std::string>{"plot", "nc"}));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A map taken from a GeoTIFF of ESRI's Robinson or Mollweide (whose keys
// carry the projection, not the code) was named "World_Robinson" and the
// dialog proposed its 458-character WKT, where a map set by the code
// proposes the code; `projinfo --identify` takes the file's system for
// ESRI:54030 at 100 %.
TEST(KestrowImportHostTest, AMapTakenFromAGeoTIFFOfAnESRISystemProposesItsCode) {
  const fs::path folder = testFolder("esri_geotiff");
  std::string rows = "x,y,v\n";
  for (int e = 0; e <= 80; e += 2) rows += std::to_string(e) + ",0,1\n";
  writeFile(folder / "plot.csv", rows);
  for (const std::string code : {"ESRI:54030", "ESRI:54009"}) {
    const fs::path tiff = folder / (code.substr(5) + ".tif");
    const ProgramRun made = runProgram({"/usr/bin/gdal_create", "-of", "GTiff", "-outsize", "4", "2", "-bands", "1",
                                        "-burn", "1", "-a_srs", code, "-a_ullr", "-1000000", "1000000", "1000000",
                                        "0", tiff.string()});
    ASSERT_EQ(made.status, 0) << made.out;
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(code + " in " + language);
      // A host of its own: a map that has never had a system takes the
      // GeoTIFF's.
      const std::string input = Reply{{"op", "set_language"}, {"lang", language}}.dump() + "\n" +
                                Reply{{"op", "add_data"}, {"paths", {tiff.string()}}}.dump() + "\n" +
                                Reply{{"op", "add_done"}}.dump() + "\n" +
                                Reply{{"op", "add_data"}, {"paths", {(folder / "plot.csv").string()}}}.dump() + "\n";
      const ProgramRun run = runProgram({KESTROW_CLI, "--lib", KESTROW_BRIDGE_LIBRARY}, input);
      std::vector<Reply> replies;
      for (const std::string& line : lines(run.out)) {
        if (line.rfind('{', 0) == 0) replies.push_back(Reply::parse(line));
      }
      ASSERT_EQ(replies.size(), 4u) << run.out.substr(0, 2000);
      const Reply& plan = replies[3];
      ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
      EXPECT_EQ(plan["plan"][0]["csv"]["crs"], code);
      const std::string title = plan["crs"]["text"];
      EXPECT_EQ(title.rfind(code + " ", 0), 0u) << title;
    }
  }
}

// A 5 m by 50 m transect (x 0.5 to 4.5 m, y 1 to 50 m) was refused in
// EPSG:3857 as degrees that "would lie within 50 m of the system's origin".
// A grid laid out in whole quarters of a metre from the origin is read as
// the system's lengths under a world system and a text whose origin is
// 0° N, as at any origin where the system is used; under a zone or the
// Dutch grid, whose origin lies where nobody works, it is degrees
// (SetsNearTheOriginOfEachKindOfSystemAreReadAlikeByTheDialogTheToolAndTheAdd).
TEST(KestrowImportHostTest, ASmallTransectInMetresIsAddedUnderAWorldSystemOrAnOriginOfItsOwn) {
  std::string rows = "x,y,v\n";
  for (int i = 0; i < 250; ++i) {
    char row[80];
    std::snprintf(row, sizeof row, "%.1f,%.1f,%d\n", 0.5 + i / 50, 1.0 + i % 50, i % 7);
    rows += row;
  }
  const fs::path path = testFolder("transect") / "transect.csv";
  writeFile(path, rows);
  for (const std::string crs : {"EPSG:3857", "+proj=tmerc +lat_0=0 +lon_0=3 +k=1 +x_0=0 +y_0=0 +ellps=WGS84 +units=m",
                                "+proj=tmerc +lat_0=30 +lon_0=114 +x_0=0 +y_0=0 +ellps=WGS84 +units=m"}) {
    SCOPED_TRACE(crs);
    send({{"op", "new_project"}});
    addData({path.string()});
    const Reply answered = addCSV(path.string(), crs);
    const Reply done = addDone();
    EXPECT_TRUE(alerts(answered).empty()) << answered.dump();
    EXPECT_TRUE(alerts(done).empty()) << done["effects"].dump();
    EXPECT_EQ(layerNames(done), std::vector<std::string>{"transect"});
  }
  send({{"op", "new_project"}});
}

// A new user's sets, each under the system given as the map's: a plot
// computed in full precision round the origin of a transverse Mercator
// centred on it was refused as degrees; a 0.25° grid of West Africa under
// UTM 31N and a whole-metre plot round 0,0 under UTM 33N were taken as
// lengths; London's degrees under UTM 33N were said to lie "where EPSG:32633
// is used". What values near an origin are rests on where it lies: under a
// text centred on the data they are lengths unless they lie as a place's
// degrees do; under a zone, whose origin lies off its area, they are
// refused; under a national system whose origin lies in its area, degrees
// that lie in the area are refused and an offset plot elsewhere is lengths.
// The dialog's hint and system, the points tool and the add agree, in both
// languages; a refusal calls values degrees only where the hint on a map
// without a system would (not the grid and the plot reaching 0,0), and says
// where the degrees lie only where they do
// (32631 BBOX[0,0,84,6], 32633 BBOX[0,12,84,18], 102012
// BBOX[-10,25,85,-175], by `projinfo`).
TEST(KestrowImportHostTest, SetsNearTheOriginOfEachKindOfSystemAreReadAlikeByTheDialogTheToolAndTheAdd) {
  const std::string beijing = "+proj=tmerc +lat_0=39.9 +lon_0=116.4 +k=1 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs";
  std::string polar, westAfrica, wholeMetres, london, offset;
  for (int i = 0; i < 60; ++i) {
    const double bearing = i * 2.399963229728653, metres = 1 + 14.0 * ((i * 7) % 60) / 60;
    char row[96];
    std::snprintf(row, sizeof row, "%.15f,%.15f,%d\n", metres * std::sin(bearing), metres * std::cos(bearing), i % 5);
    polar += row;
    std::snprintf(row, sizeof row, "%d,%d,%d\n", (i * 7) % 26 - 12, (i * 11) % 27 - 12, i % 5);
    wholeMetres += row;
    std::snprintf(row, sizeof row, "%.0f,%.0f,%d\n", 100 + (i * 37) % 50 * 1.0, 20 + (i * 11) % 40 * 1.0, i % 5);
    offset += row;
  }
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      westAfrica += std::to_string(-5 + 0.25 * i) + "," + std::to_string(0.25 * j) + ",1\n";
    }
  }
  london = scatteredDegrees(-0.35, 51.3, 0.5, 40);
  struct Case {
    std::string name, rows, crs;
    // The refusal's key; none where the set is taken.
    std::string refusal, metres;
  };
  const std::string whereUsed = "datakit.csvimport.degrees_in_a_projected_system.8c41d2";
  const std::string outside = "datakit.csvimport.degrees_outside_a_projected_system.b71e05";
  const std::string notLengths = "datakit.csvimport.values_cannot_be_lengths_of.a9a107";
  const std::vector<Case> cases = {
      {"polar", polar, beijing, "", ""},
      // hypot(5, 10) = 11.18 m; hypot(13, 14) = 19.10 m; hypot(-0.35, 51.8) = 51.80 m
      {"west_africa", westAfrica, "EPSG:32631", notLengths, "12"},
      {"whole_metres", wholeMetres, "EPSG:32633", notLengths, "20"},
      {"london", london, "EPSG:32633", outside, "52"},
      // hypot(149, 59) = 160.26 m: as degrees East Asia, in Asia Lambert's area.
      {"offset", offset, "ESRI:102012", whereUsed, "161"},
      {"offset_gb", offset, "EPSG:27700", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.crs);
    const fs::path path = testFolder("origin_kinds") / (c.name + ".csv");
    writeFile(path, "x,y,v\n" + c.rows);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      if (c.refusal.empty()) {
        send({{"op", "new_project"}});
        ASSERT_EQ(send({{"op", "display_crs"}, {"crs", c.crs}})["ok"], true);
        const Reply plan = addData({path.string()});
        ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
        EXPECT_EQ(plan["plan"][0]["csv"]["hint"],
                  wording("morvex.importer.the_values_look_like_projected.2ba153", {}, language));
        const std::string proposed = plan["plan"][0]["csv"]["crs"];
        EXPECT_NE(proposed, "EPSG:4326");
        const Reply added = addCSV(path.string(), proposed, "x", "y");
        EXPECT_EQ(refusals(added), 0u) << added.dump();
        EXPECT_EQ(layerNames(addDone()), std::vector<std::string>{c.name});
        Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
        s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })), path.string());
        ASSERT_NE(withID(nodes(s), "data:crs"), nullptr);
        EXPECT_EQ(withID(nodes(s), "data:crs")->value("text", ""), "");
        s = act(action(withID(nodes(s), "data:crs")), c.crs);
        s = act(action(withID(nodes(s), "run")));
        const Reply* status = withID(nodes(s), "status");
        ASSERT_NE(status, nullptr);
        EXPECT_NE((*status)["style"], "red") << (*status)["text"];
        continue;
      }
      const std::string said = wording(
          c.refusal, {{"file", c.name + ".csv"}, {"x", "x"}, {"y", "y"}, {"metres", c.metres}, {"crs", c.crs}}, language);
      send({{"op", "new_project"}});
      ASSERT_EQ(send({{"op", "display_crs"}, {"crs", c.crs}})["ok"], true);
      const Reply answered = addCSV(path.string(), c.crs, "x", "y");
      EXPECT_TRUE(layerNames(addDone()).empty());
      const std::vector<Reply> alerted = alerts(answered);
      ASSERT_EQ(alerted.size(), 1u) << answered.dump();
      EXPECT_EQ(alerted[0]["text"], said);
      expectTheDialogAndTheToolToTakeDegrees(path, c.crs, true, said, language);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// Two CSVs of one name from two folders in one add: each dialog's title
// names its own file's whole path, so the user can tell which dialog's
// columns go with which file; a CSV whose name no other shares keeps its
// file name alone.
TEST(KestrowImportHostTest, TwoCSVsOfOneNameInOneAddGetDialogsTitledApart) {
  const fs::path a = testFolder("csv_alike") / "a" / "pts.csv", b = testFolder("csv_alike") / "b" / "pts.csv",
                 c = testFolder("csv_alike") / "b" / "meuse.csv";
  for (const fs::path& file : {a, b, c}) {
    fs::create_directories(file.parent_path());
    fs::copy_file(kMeuse, file, fs::copy_options::overwrite_existing);
  }
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    EXPECT_EQ(send({{"op", "set_language"}, {"lang", language}})["lang"], language);
    Reply s = addData({a.string(), b.string(), c.string()});
    ASSERT_EQ(s["plan"].size(), 3u) << s.dump();
    EXPECT_EQ(s["plan"][0]["csv"]["title"],
              wording("morvex.importer.coordinates_of.bab323", {{"lastPathComponent", a.string()}}, language));
    EXPECT_EQ(s["plan"][1]["csv"]["title"],
              wording("morvex.importer.coordinates_of.bab323", {{"lastPathComponent", b.string()}}, language));
    EXPECT_EQ(s["plan"][2]["csv"]["title"],
              wording("morvex.importer.coordinates_of.bab323", {{"lastPathComponent", "meuse.csv"}}, language));
    send({{"op", "add_done"}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

TEST(KestrowImportHostTest, MeuseIsOneDialogThenOneHundredFiftyFivePointsZoomedToTheirRange) {
  Reply s = addData({kMeuse});
  ASSERT_EQ(s["plan"].size(), 1u) << s.dump();
  EXPECT_TRUE(alerts(s).empty());
  const Reply& entry = s["plan"][0];
  EXPECT_EQ(entry["path"], kMeuse);
  const Reply& csv = entry["csv"];
  EXPECT_EQ(csv["title"], wording("morvex.importer.coordinates_of.bab323", {{"lastPathComponent", "meuse.csv"}}));
  EXPECT_EQ(csv["text"].get<std::string>().rfind(
                wording("morvex.importer.rows_choose_the_coordinate_columns.efe556", {{"rowCount", "155"}}), 0),
            0u)
      << csv["text"];
  // The numeric columns in file order; landuse holds words.
  const auto columns = csv["columns"].get<std::vector<std::string>>();
  ASSERT_GE(columns.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(columns.begin(), columns.begin() + 9),
            (std::vector<std::string>{"x", "y", "cadmium", "copper", "lead", "zinc", "elev", "dist", "om"}));
  EXPECT_EQ(std::count(columns.begin(), columns.end(), "landuse"), 0);
  EXPECT_EQ(columns.at(csv["x"].get<std::size_t>()), "x");
  EXPECT_EQ(columns.at(csv["y"].get<std::size_t>()), "y");
  EXPECT_EQ(csv["crs"], "");
  EXPECT_EQ(csv["hint"], wording("morvex.importer.the_values_look_like_projected.2ba153"));
  EXPECT_EQ(csv["placeholder"], wording("morvex.importer.e_g_epsg_4326_epsg.c9d89c"));
  EXPECT_EQ(csv["labels"], Reply::array({wording("morvex.importer.x_longitude_easting.a20ef0"),
                                         wording("morvex.importer.y_latitude_northing.002736"),
                                         wording("morvex.datatoolpanel.coordinate_system.c7bfa5")}));
  EXPECT_EQ(csv["buttons"],
            Reply::array({wording("morvex.importer.add.704ee9"), wording("morvex.displaycrsmenu.cancel.5eebbb")}));
  // The lists show the same names as the host sends them back.
  EXPECT_EQ(csv["columnTitles"], csv["columns"]);
  EXPECT_EQ(csv.size(), 11u);

  addCSV(kMeuse, "EPSG:28992");
  s = addDone();
  EXPECT_EQ(s["page"], 0);
  EXPECT_EQ(s["inspector"]["kind"], "layer");
  EXPECT_EQ(s["inspector"]["title"], "meuse");
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  // m <- read.csv("meuse.csv"); range(m$x); range(m$y)
  // [1] 178605 181390
  // [1] 329714 333611
  const Reply* zoom = effect(s, "zoom");
  ASSERT_NE(zoom, nullptr) << s["effects"].dump();
  EXPECT_EQ(*zoom, Reply::array({178605, 329714, 181390, 333611}));
  // The layer's Info tab counts 155 points.
  const Reply* tab = withID(nodes(s), "inspector-tab");
  const Reply info = act(action(tab), indexOf(tab, wording("morvex.inspector.info.a2cd8d")));
  const Reply* count = find(nodes(info), [](const Reply& n) {
    return n.value("k", "") == "row" && n.contains("items") && n["items"].size() == 2 &&
           n["items"][0].value("text", "") == wording("morvex.inspector.count.83f64b");
  });
  ASSERT_NE(count, nullptr) << nodes(info).dump();
  EXPECT_EQ((*count)["items"][1]["text"], "155");
  EXPECT_EQ(mapLayers(), std::vector<std::string>{"meuse"});
  // The batch is over: a second "add_done" selects and zooms to nothing.
  s = addDone();
  EXPECT_EQ(effect(s, "zoom"), nullptr);
}

TEST(KestrowImportHostTest, PointsWithoutASystemAreNamedOnceALayerWithOneArrives) {
  addData({kMeuse});
  addCSV(kMeuse, " \t ");
  Reply s = addDone();
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(s["inspector"]["title"], "meuse");
  ASSERT_NE(effect(s, "zoom"), nullptr);

  // The counties need no choice: added at once, with the warning that
  // meuse's metres are drawn as their degrees.
  s = addData({kCounties});
  EXPECT_EQ(s["plan"], Reply::array());
  std::vector<Reply> told = alerts(s);
  ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(told[0]["title"], wording("morvex.importer.add_data.46fa35"));
  EXPECT_EQ(told[0]["text"], wording("morvex.importer.has_no_coordinate_system_its.6d2f90", {{"name", "meuse"}}));
  EXPECT_EQ(told[0]["info"], true);
  EXPECT_EQ(s["inspector"]["title"], "nc");
  EXPECT_NE(effect(s, "zoom"), nullptr);

  // A further layer with a system names nobody.
  s = addData({kCounties});
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
}

TEST(KestrowImportHostTest, AThreeLayerGeoPackageIsAChooserAndItsPositionsAreTakenAsSent) {
  const fs::path file = testFolder("fixtures") / "three.gpkg";
  writePointLayers(file, "GPKG", {{"first", 2}, {"second", 5}, {"third", 1}});
  // A list with one mistyped element is mistyped as a whole and reads as empty.
  EXPECT_EQ(addData({})["plan"], Reply::array());
  EXPECT_EQ(send({{"op", "add_data"}, {"paths", Reply::array({file.string(), 5})}})["plan"], Reply::array());
  Reply s = addData({file.string()});
  ASSERT_EQ(s["plan"].size(), 1u) << s.dump();
  EXPECT_EQ(s["plan"][0]["path"], file.string());
  const Reply& layers = s["plan"][0]["layers"];
  EXPECT_EQ(layers["title"], wording("morvex.importer.layers_in.115e80", {{"lastPathComponent", "three.gpkg"}}));
  EXPECT_EQ(layers["text"], wording("morvex.importer.choose_the_layers_to_add.03a8d8"));
  EXPECT_EQ(layers["items"], Reply::array({"first  (2)", "second  (5)", "third  (1)"}));
  EXPECT_EQ(layers["buttons"],
            Reply::array({wording("morvex.importer.add.704ee9"), wording("morvex.displaycrsmenu.cancel.5eebbb")}));
  EXPECT_TRUE(mapLayers().empty());

  // A list of positions that are not all whole numbers adds nothing, and
  // its note says why, as every command says of a position.
  for (const Reply& mistyped : {Reply::array({1, "x"}), Reply::array({2.5}), Reply::array({"2"}), Reply::array({1, nullptr})}) {
    const Reply r = send({{"op", "add_items"}, {"path", file.string()}, {"chosen", mistyped}});
    EXPECT_EQ(r["ok"], true);
    EXPECT_TRUE(r.contains("note")) << r.dump();
    EXPECT_FALSE(r.contains("mistyped")) << r.dump();
  }
  // A position past the list adds nothing at all, said in the words every
  // position past its range is said in, quoting the member as the request's
  // text writes it (the rest was added, and the note named no member).
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& [chosen, first] : std::vector<std::pair<Reply, std::string>>{
             {Reply::array({2, 2, -1, 9}), "-1"}, {Reply::array({0, 9}), "9"}, {Reply::array({1, 1e300}), "1e+300"}}) {
      SCOPED_TRACE(chosen.dump());
      const Reply r = send({{"op", "add_items"}, {"path", file.string()}, {"chosen", chosen}});
      EXPECT_EQ(r.value("ok", false), true);
      EXPECT_EQ(r.value("note", ""), wording("kestrowbridge.requestmembers.outside_its_range.6c14d3",
                                             {{"member", "chosen"}, {"value", first}, {"low", "0"}, {"high", "2"}}, language));
      EXPECT_EQ(r.size(), 2u) << r.dump();
      EXPECT_TRUE(mapLayers().empty());
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  EXPECT_EQ(send({{"op", "add_items"}, {"path", file.string()}, {"chosen", {2, 2}}}).size(), 1u);
  s = addDone();
  EXPECT_EQ(s["inspector"]["title"], "third");
  // The chooser tells the two apart by their places, as nothing else does.
  const auto among = [](const char* place) {
    return wording("kestrowbridge.layertitles.layer_among_its_name.8c1f07",
                   {{"layer", "third"}, {"place", place}, {"count", "2"}}, "en");
  };
  EXPECT_EQ(mapLayers(), (std::vector<std::string>{among("1"), among("2")}));
}

TEST(KestrowImportHostTest, AFileGeodatabaseIsReadAsItsFolderOnceAndAnUpperCaseTIFAsARaster) {
  const fs::path gdb = testFolder("fixtures") / "sites.gdb";
  writePointLayers(gdb, "OpenFileGDB", {{"wells", 3}, {"springs", 4}});
  std::vector<std::string> inside;
  for (const auto& e : fs::directory_iterator(gdb)) {
    if (e.path().extension() == ".gdbtable") inside.push_back(e.path().string());
  }
  ASSERT_GE(inside.size(), 2u);
  const fs::path grid = testFolder("fixtures") / "GRID.TIF";
  writeGrid(grid);

  Reply s = addData({inside[0], inside[1], gdb.string(), grid.string(), grid.string()});
  ASSERT_EQ(s["plan"].size(), 1u) << s.dump();
  EXPECT_EQ(s["plan"][0]["path"], gdb.string());
  const auto items = s["plan"][0]["layers"]["items"].get<std::vector<std::string>>();
  EXPECT_EQ(items.size(), 2u);
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  // The grid is on the map at once, the import still open.
  EXPECT_EQ(effect(s, "zoom"), nullptr);

  send({{"op", "add_items"}, {"path", gdb.string()}, {"chosen", {0}}});
  s = addDone();
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(s["inspector"]["kind"], "layer");
  const Reply* zoom = effect(s, "zoom");
  ASSERT_NE(zoom, nullptr) << s["effects"].dump();
  // The grid's corners and the chosen wells, whichever of the two it is.
  EXPECT_EQ((*zoom)[0], 180000);
  EXPECT_EQ((*zoom)[3], 331000);
  EXPECT_EQ(mapLayers().size(), 1u);
}

class KestrowImportFailureHostTest : public ::testing::TestWithParam<std::string> {};

// Each broken file gives one alert and the good ones still load.
TEST_P(KestrowImportFailureHostTest, EachBrokenFileAlertsAndTheOthersStillLoad) {
  const std::string language = GetParam();
  ASSERT_EQ(send({{"op", "start"}, {"lang", language}})["lang"], language);
  const fs::path folder = testFolder("fixtures");
  writeFile(folder / "x.shp", "this is no shapefile\n");
  writeFile(folder / "one.csv", "name,value\na,1\nb,2\n");
  // A cell of 40 characters in an otherwise numeric column.
  const std::string cell = "approximately-two-hundred-and-three-mg!!";
  ASSERT_EQ(cell.size(), 40u);
  // Projected-looking coordinates: 25 rows, one of them with the cell; a
  // second column has two text cells, so both counts of the note are said.
  std::string rows = "x,y,zinc,cu\n";
  for (int i = 1; i <= 25; ++i) {
    rows += std::to_string(180000 + 10 * i) + "," + std::to_string(330000 + 10 * i) + "," +
            (i == 2 ? cell : std::to_string(i)) + "," + (i == 3 || i == 5 ? "trace" : std::to_string(i)) + "\n";
  }
  writeFile(folder / "nearly.csv", rows);

  Reply s = addData({(folder / "x.shp").string(), (folder / "one.csv").string(), kMeuse,
                     (folder / "nearly.csv").string()});
  std::vector<Reply> failed = alerts(s);
  ASSERT_EQ(failed.size(), 2u) << s["effects"].dump();
  for (const Reply& a : failed) {
    EXPECT_EQ(a["title"], wording("morvex.importer.add_data.46fa35", {}, language));
    EXPECT_FALSE(a.contains("info"));
    // Paths are cut to their file names.
    EXPECT_EQ(a["text"].get<std::string>().find(folder.string()), std::string::npos) << a["text"];
  }
  EXPECT_NE(failed[0]["text"].get<std::string>().find("x.shp"), std::string::npos) << failed[0]["text"];
  EXPECT_EQ(failed[1]["text"],
            wording("morvex.importer.could_not_open_n.3b2729",
                    {{"lastPathComponent", "one.csv"},
                     {"why", wording("morvex.importer.the_file_needs_two_numeric.a49121", {}, language)}},
                    language));
  ASSERT_EQ(s["plan"].size(), 2u) << s.dump();
  EXPECT_EQ(s["plan"][0]["path"], kMeuse);
  // The note shows the cell's first 30 characters.
  const std::string note = s["plan"][1]["csv"]["text"];
  EXPECT_NE(note.find(wording("morvex.importer.is_numbers_apart_from_one_cell.3c71d2",
                              {{"column", "zinc"}, {"value", cell.substr(0, 30)}, {"row", "2"}}, language)),
            std::string::npos)
      << note;
  EXPECT_NE(
      note.find(wording("morvex.importer.is_numbers_apart_from_cell.fbf71e",
                        {{"column", "cu"}, {"count", "2"}, {"value", "trace"}, {"row", "3"}}, language)),
      std::string::npos)
      << note;

  // A code no catalogue knows; then the good answer.
  const Reply unknown = send({{"op", "add_csv"}, {"path", kMeuse}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:99999999"}});
  EXPECT_TRUE(alerts(addCSV(kMeuse, "EPSG:28992")).empty());
  s = addDone();
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  failed = alerts(unknown);
  ASSERT_EQ(failed.size(), 1u) << unknown.dump();
  EXPECT_EQ(failed[0]["text"], wording("morvex.importer.could_not_open_n.3b2729",
                                       {{"lastPathComponent", "meuse.csv"},
                                        {"why", wording("morvex.importer.unknown_coordinate_system.1a9886",
                                                        {{"text", "EPSG:99999999"}}, language)}},
                                       language));
  EXPECT_EQ(mapLayers(), std::vector<std::string>{"meuse"});

  // No system entered for projected values on a map in EPSG:28992.
  s = addData({(folder / "nearly.csv").string()});
  EXPECT_EQ(s["plan"][0]["csv"]["crs"], "EPSG:28992");
  const Reply unplaced = addCSV((folder / "nearly.csv").string(), "");
  s = addDone();
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  failed = alerts(unplaced);
  ASSERT_EQ(failed.size(), 1u) << unplaced.dump();
  // The file was read: the refusal of its coordinates is said alone.
  EXPECT_EQ(failed[0]["text"], wording("morvex.importer.these_coordinates_are_not_longitude.d33a3c", {}, language));
  EXPECT_EQ(mapLayers(), std::vector<std::string>{"meuse"});
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, KestrowImportFailureHostTest, ::testing::Values("en", "zh-Hans"));

// GDAL would make 155 empty points of either answer; ogrinfo reads landuse
// as text, as any other program would.
TEST(KestrowImportHostTest, ACoordinateColumnMissingOrOfWordsAlertsByNameAndAddsNothing) {
  const ProgramRun info = runProgram({"/usr/bin/ogrinfo", "-ro", "-so", "-al", "-oo", "AUTODETECT_TYPE=YES", kMeuse});
  ASSERT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("landuse: String"), std::string::npos) << info.out;
  const std::vector<std::string> before = mapLayers();
  for (const auto& [x, key] : std::vector<std::pair<std::string, std::string>>{
           {"xx", "datakit.csvimport.has_no_column_the_member_names.7a3d52"},
           {"landuse", "datakit.csvimport.column_of_does_not_hold.d41a77"}}) {
    addData({kMeuse});
    const Reply r = send({{"op", "add_csv"}, {"path", kMeuse}, {"x", x}, {"y", "y"}, {"crs", "EPSG:28992"}});
    const Reply done = addDone();
    EXPECT_TRUE(alerts(done).empty()) << done["effects"].dump();
    const std::vector<Reply> said = alerts(r);
    ASSERT_EQ(said.size(), 1u) << r.dump();
    EXPECT_EQ(said[0]["title"], wording("morvex.importer.add_data.46fa35"));
    EXPECT_EQ(said[0]["text"], wording(key, {{"file", "meuse.csv"}, {"member", "x"}, {"n", x}})) << x;
    EXPECT_EQ(mapLayers(), before) << x;
  }
}

// A system in degrees is refused for coordinates that no longitude (beyond
// ±360) or latitude (beyond ±90) can be, naming the column and its farthest
// value, both where points are added and in the points tool; values at the
// bounds are degrees.
TEST(KestrowImportHostTest, CoordinatesBeyondAnyDegreesAreRefusedASystemInDegrees) {
  struct Case {
    std::string file, rows, crs;
    std::vector<std::pair<std::string, std::string>> refusal;  // none: added
  };
  // meuse's eastings run from 178605 to 181390 (R: range(sp::meuse$x)).
  const std::vector<Case> cases{
      {"meuse.csv", "", "EPSG:4326", {{"column", "x"}, {"value", "181390"}, {"limit", "360"}}},
      {"meuse.csv", "", " EPSG:4326 ", {{"column", "x"}, {"value", "181390"}, {"limit", "360"}}},
      {"north.csv", "lon,lat,v\n10,45,1\n12,95.5,2\n", "EPSG:4326",
       {{"column", "lat"}, {"value", "95.5"}, {"limit", "90"}}},
      {"west.csv", "lon,lat,v\n-361,45,1\n12,-20,2\n", "EPSG:4326",
       {{"column", "lon"}, {"value", "-361"}, {"limit", "360"}}},
      {"bounds.csv", "lon,lat,v\n360,-90,1\n-200,90,2\n", "EPSG:4326", {}},
      {"meuse.csv", "", "EPSG:28992", {}},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      SCOPED_TRACE(language + ": " + c.file + " in " + c.crs);
      std::string path = kMeuse;
      if (!c.rows.empty()) {
        path = (testFolder("degrees") / c.file).string();
        writeFile(path, c.rows);
      }
      const std::string x = c.rows.empty() ? "x" : "lon", y = c.rows.empty() ? "y" : "lat";
      std::vector<std::pair<std::string, std::string>> arguments = c.refusal;
      arguments.insert(arguments.end(), {{"file", c.file}, {"crs", "EPSG:4326"}});
      const std::string refusal = wording("datakit.csvimport.cannot_be_degrees_of.5d8e21", arguments, language);
      send({{"op", "new_project"}});
      addData({path});
      const Reply answered = send({{"op", "add_csv"}, {"path", path}, {"x", x}, {"y", y}, {"crs", c.crs}});
      const Reply done = addDone();
      if (c.refusal.empty()) {
        EXPECT_EQ(layerNames(done).size(), 1u) << done["effects"].dump();
      } else {
        EXPECT_TRUE(alerts(done).empty()) << done["effects"].dump();
        const std::vector<Reply> said = alerts(answered);
        ASSERT_EQ(said.size(), 1u) << answered.dump();
        EXPECT_EQ(said[0]["text"], refusal);
        EXPECT_TRUE(layerNames(done).empty());
      }
      // The points tool, given the same table and system.
      send({{"op", "new_project"}});
      Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
      s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })), path);
      s = act(action(withID(nodes(s), "data:crs")), c.crs);
      s = act(action(withID(nodes(s), "run")));
      const Reply* status = withID(nodes(s), "status");
      ASSERT_NE(status, nullptr);
      if (c.refusal.empty()) {
        EXPECT_EQ(layerNames(s).size(), 1u) << (*status)["text"];
      } else {
        EXPECT_EQ((*status)["text"], refusal);
        EXPECT_TRUE(layerNames(s).empty());
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// add_csv says every member it lacks at once.
TEST(KestrowImportHostTest, RequiredMembersFailBeforeAnythingChanges) {
  const auto lacking = [](const std::string& key) { return wording("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", key}}); };
  for (const auto& [request, said] : std::vector<std::pair<Reply, std::string>>{
           {{{"op", "add_items"}, {"chosen", {0}}}, lacking("path")},
           {{{"op", "add_csv"}, {"x", ""}, {"path", kMeuse}},
            wording("kestrowbridge.bridge.and_then.6c3f02", {{"first", lacking("x")}, {"next", lacking("y")}})},
           {{{"op", "add_csv"}, {"y", "y"}, {"x", 1}}, lacking("path")},
           {{{"op", "add_csv"}, {"path", kMeuse}, {"x", "x"}}, lacking("y")}}) {
    const Reply r = send(request);
    EXPECT_EQ(r["ok"], false) << request.dump();
    EXPECT_EQ(r["error"]["en"], said) << request.dump();
  }
  // Paths that are no strings are skipped; nothing is left to choose.
  const Reply s = addData({});
  EXPECT_EQ(s["plan"], Reply::array());
  EXPECT_TRUE(mapLayers().empty());
}

// One column cannot be both coordinates: the answer is refused by name before
// the file is read, instead of 155 points strewn along one line or none.
TEST(KestrowImportHostTest, TheSameColumnForXAndYIsRefusedAndAddsNothing) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const struct {
      std::string x, y, crs;
    } cases[] = {{"y", "y", ""}, {"x", "x", "EPSG:28992"}, {"zinc", "zinc", "EPSG:28992"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.x + "/" + c.y + "/" + c.crs);
      const std::vector<std::string> before = mapLayers();
      addData({kMeuse});
      const Reply r = addCSV(kMeuse, c.crs, c.x, c.y);
      const Reply done = addDone();
      EXPECT_TRUE(alerts(done).empty()) << done["effects"].dump();
      const std::vector<Reply> said = alerts(r);
      ASSERT_EQ(said.size(), 1u) << r.dump();
      EXPECT_EQ(said[0]["text"], wording("datakit.csvimport.x_and_y_from_the_same_column.5e71c4",
                                         {{"file", "meuse.csv"}, {"n", c.x}}, language));
      EXPECT_EQ(mapLayers(), before);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Where a coordinate column is not recognised, the stand-in is a numeric
// column the other proposal does not already name.
TEST(KestrowImportHostTest, TheDialogNeverProposesOneColumnForBoth) {
  const fs::path folder = testFolder("proposals");
  const struct {
    std::string name, rows, x, y;
  } cases[] = {
      // x holds a word, so only y is recognised.
      {"noxguess.csv", "x,y,v,w\n1,50.1,3,4\nabc,50.2,5,6\n", "v", "y"},
      // No column is recognised as y and the second numeric one is x.
      {"noyguess.csv", "v,x,w\n1,5.1,3\n2,5.2,4\n", "x", "v"},
      {"onlyy.csv", "y,v\n50.1,3\n50.2,4\n", "v", "y"},
      {"noguess.csv", "a,b,c\n1,2,3\n4,5,6\n", "a", "b"},
      {"both.csv", "v,lat,lon\n1,50.1,5.1\n2,50.2,5.2\n", "lon", "lat"},
      // Chinese headers: the number 编号 is neither coordinate.
      {"cn.csv", "编号,经度,纬度\n1,116.40,39.90\n2,121.47,31.23\n", "经度", "纬度"},
      {"cn2.csv", "编号,X坐标,Y坐标\n1,440000,4420000\n2,450000,4430000\n", "X坐标", "Y坐标"},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      writeFile(folder / c.name, c.rows);
      const Reply s = addData({(folder / c.name).string()});
      ASSERT_EQ(s["plan"].size(), 1u) << s.dump();
      const Reply& csv = s["plan"][0]["csv"];
      const auto columns = csv["columns"].get<std::vector<std::string>>();
      EXPECT_NE(csv["x"], csv["y"]) << csv.dump();
      EXPECT_EQ(columns.at(csv["x"].get<std::size_t>()), c.x);
      EXPECT_EQ(columns.at(csv["y"].get<std::size_t>()), c.y);
      addDone();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The points tool proposes and checks the columns as the add does: a table
// whose coordinates are written in degrees, minutes and seconds has one
// column of numbers, which the run refuses to take for both x and y instead
// of writing points without a shape; 经度 and 纬度 give points.
TEST(KestrowImportHostTest, ThePointsToolTakesTheColumnsTheAddTakes) {
  const fs::path folder = testFolder("tool columns");
  const struct {
    std::string name, rows, x, y, status;
  } cases[] = {
      {"dms.csv", "site,lat_dms,lon_dms,elev_m\nA,52°22'N,4°53'E,3\nB,51°55'N,4°28'E,0\nC,53°13'N,6°34'E,7\n",
       "elev_m", "elev_m", "red"},
      {"cn.csv", "编号,经度,纬度\n1,116.40,39.90\n2,121.47,31.23\n3,113.26,23.13\n", "经度", "纬度", "note"},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& c : cases) {
      SCOPED_TRACE(language + ": " + c.name);
      send({{"op", "new_project"}});
      writeFile(folder / c.name, c.rows);
      Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
      s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })),
              (folder / c.name).string());
      s = act(action(withID(nodes(s), "run")));
      const Reply* status = withID(nodes(s), "status");
      ASSERT_NE(status, nullptr);
      EXPECT_EQ((*status)["style"], c.status);
      if (c.status == "red") {
        EXPECT_EQ((*status)["text"], wording("datakit.csvimport.x_and_y_from_the_same_column.5e71c4",
                                             {{"file", c.name}, {"n", c.x}}, language));
        EXPECT_TRUE(layerNames(s).empty());
      } else {
        EXPECT_EQ((*status)["text"], wording("morvex.datatoolpanel.done_features_data.eb8ce4",
                                             {{"featureCount", "3"}, {"lastPathComponent", "cn_points.gpkg"}}, language));
        EXPECT_EQ(layerNames(s).size(), 1u);
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The user's trial: a table whose X坐标 holds latitudes and Y坐标 longitudes,
// made into points with no system on a map that has one, came out "Done"
// while the add refused it. The tool judges the coordinates by the add's
// own checks, against the system chosen or, without one, the map's.
TEST(KestrowImportHostTest, ThePointsToolRefusesWhatTheAddRefuses) {
  const fs::path folder = testFolder("tool refuses");
  const std::string path = (folder / "pts_zh.csv").string();
  writeFile(path, "编号,名称,Y坐标,X坐标\n0,a,174.7,-36.9\n1,b,174.792,-36.844\n2,c,174.75,-36.87\n");
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const std::string crs : {"", "EPSG:4326"}) {
      SCOPED_TRACE(language + ": system \"" + crs + "\"");
      send({{"op", "new_project"}});
      send({{"op", "add_csv"}, {"path", kMeuse}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
      ASSERT_EQ(layerNames(addDone()).size(), 1u);
      const std::vector<Reply> said =
          alerts(send({{"op", "add_csv"}, {"path", path}, {"x", "X坐标"}, {"y", "Y坐标"}, {"crs", crs}}));
      EXPECT_TRUE(alerts(addDone()).empty());
      ASSERT_EQ(said.size(), 1u);
      const std::string refusal =
          crs.empty() ? wording("morvex.importer.these_coordinates_are_not_longitude.d33a3c", {}, language)
                      : wording("datakit.csvimport.cannot_be_degrees_of.5d8e21",
                                {{"file", "pts_zh.csv"}, {"column", "Y坐标"}, {"value", "174.792"}, {"limit", "90"},
                                 {"crs", crs}},
                                language);
      const std::string added = said[0]["text"];
      EXPECT_NE(added.find(refusal), std::string::npos) << added;
      Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
      s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })), path);
      s = act(action(withID(nodes(s), "data:crs")), crs);
      s = act(action(withID(nodes(s), "run")));
      const Reply* status = withID(nodes(s), "status");
      ASSERT_NE(status, nullptr);
      EXPECT_EQ((*status)["text"], refusal);
      EXPECT_EQ((*status)["style"], "red");
      EXPECT_EQ(layerNames(s).size(), 1u);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The status line of the reprojection to EPSG:4326 of layer `name`, the
// only file of a new project; an empty object when there is none.
Reply reprojectedAlone(const fs::path& file, const std::string& name) {
  send({{"op", "new_project"}});
  addData({file.string()});
  addDone();
  Reply s = send({{"op", "tool"}, {"tool", "data.reproject"}});
  const Reply* layer = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
  s = act(action(layer), indexOf(layer, name));
  s = act(action(withID(nodes(s), "data:crs")), "EPSG:4326");
  s = act(action(withID(nodes(s), "run")));
  const Reply* status = withID(nodes(s), "status");
  return status ? *status : Reply::object();
}

// A data tool's Done line quoted its output's name as it is:
// "trail\u200b_epsg4326.gpkg" showed as "trail_epsg4326.gpkg", a name the
// user could not find or type. It shows the character by its sign.
TEST(KestrowImportHostTest, ADataToolsDoneLineShowsAnUnseenCharacterOfItsOutputsNameByItsSign) {
  const fs::path folder = testFolder("unseen-output");
  const fs::path file = folder / "trail\u200b.geojson";
  writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::28992"}},)"
                  R"("features":[{"type":"Feature","properties":{"v":1},"geometry":{"type":"Point","coordinates":[180000,330000]}}]})");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    // The layer's name in the form's list shows the character by its sign too.
    const std::string text = reprojectedAlone(file, "trail\\u200B").value("text", "");
    EXPECT_EQ(text.rfind(wording("morvex.datatoolpanel.done_feature.3b7f21", {{"lastPathComponent", "trail\\u200B_epsg4326.gpkg"}}, language), 0),
              0u)
        << text;
    EXPECT_EQ(text.find("\u200b"), std::string::npos) << text;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The user's trial: reprojecting 300 points of which 7 have no shape said
// "Done: 300 features" and named none of them. The Done note of every data
// tool that copies features counts those without a shape and gives the ids
// of the first few, as the output's table shows them; one is said as one
// ("1 of the 20 features has no shape"), as the add says its one row.
TEST(KestrowImportHostTest, AToolThatCopiesFeaturesWithoutAShapeCountsAndNamesThem) {
  const fs::path folder = testFolder("shapeless");
  struct Case {
    std::string stem;
    std::set<int> none;  // the features without a shape, by their ids in the output
    std::string named;
  };
  const int n = 20;
  for (const Case& c : std::vector<Case>{{"sites", {3, 5, 6, 9, 10, 14, 18}, "3, 5, 6, 9, 10, \u2026"}, {"site", {7}, "7"}}) {
    SCOPED_TRACE(c.stem);
    std::string features;
    for (int i = 0; i < n; ++i) {
      const bool none = c.none.contains(i + 1);
      if (!features.empty()) features += ",";
      features += R"({"type":"Feature","properties":{"v":)" + std::to_string(i) + R"(},"geometry":)" +
                  (none ? std::string("null")
                        : R"({"type":"Point","coordinates":[)" + std::to_string(180000 + 10 * i) + ",330000]}") +
                  "}";
    }
    const fs::path file = folder / (c.stem + ".geojson");
    writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::28992"}},"features":[)" +
                        features + "]}");
    const bool one = c.none.size() == 1;
    const std::string count = std::to_string(c.none.size());
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      const Reply line = reprojectedAlone(file, c.stem);
      const std::string text = line.value("text", "");
      // The claim first: they are counted and the first five named.
      EXPECT_NE(text.find(wording(one ? "morvex.datatoolpanel.feature_has_no_shape.36e6aa"
                                      : "morvex.datatoolpanel.features_have_no_shape.5c0e7a",
                                  {{"count", count}, {"total", "20"}, {"ids", c.named}}, language)),
                std::string::npos)
          << text;
      EXPECT_EQ(line["style"], "note");
      EXPECT_EQ(text.rfind(wording("morvex.datatoolpanel.done_features_data.eb8ce4",
                                   {{"featureCount", "20"}, {"lastPathComponent", c.stem + "_epsg4326.gpkg"}}, language),
                           0),
                0u)
          << text;
      // A clip keeps none of them: it counts and names them as left out.
      Reply s = send({{"op", "tool"}, {"tool", "data.clip"}});
      const Reply* layer = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
      s = act(action(layer), indexOf(layer, c.stem));
      for (const auto& [id, value] : std::vector<std::pair<std::string, std::string>>{
               {"data:xmin", "0"}, {"data:ymin", "0"}, {"data:xmax", "1000000"}, {"data:ymax", "1000000"}}) {
        if (const Reply* field = withID(nodes(s), id)) s = act(action(field), value);
      }
      s = act(action(withID(nodes(s), "run")));
      const Reply* status = withID(nodes(s), "status");
      ASSERT_NE(status, nullptr);
      const std::string clipped = (*status)["text"];
      EXPECT_NE(clipped.find(wording(one ? "morvex.datatoolpanel.feature_without_a_shape_left_out.fb83dc"
                                         : "morvex.datatoolpanel.features_without_a_shape_left_out.e41c07",
                                     {{"count", count}, {"ids", c.named}}, language)),
                std::string::npos)
          << clipped;
      EXPECT_EQ(clipped.rfind(wording("morvex.datatoolpanel.done_features_data.eb8ce4",
                                      {{"featureCount", std::to_string(n - static_cast<int>(c.none.size()))},
                                       {"lastPathComponent", c.stem + "_clip.gpkg"}},
                                      language),
                              0),
                0u)
          << clipped;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A mask whose polygons GEOS cannot merge: the red status once read
// "…invalid polygons.\nGDAL: TopologyException: Input geom 1 is invalid:
// Self-intersection at …", the geometry library's own English. It names the
// cause in the product's words, in each language, and no library text.
TEST(KestrowImportHostTest, AClipByAMaskGEOSCannotMergeNamesTheCauseInItsOwnWords) {
  const fs::path folder = testFolder("bowtie-mask");
  const std::string system = R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::4267"}})";
  writeFile(folder / "sites.geojson",
            R"({"type":"FeatureCollection",)" + system +
                R"(,"features":[{"type":"Feature","properties":{"v":1},"geometry":{"type":"Polygon","coordinates":)"
                R"([[[-79.9,35.1],[-76.5,35.1],[-76.5,35.5],[-79.9,35.5],[-79.9,35.1]]]}}]})");
  writeFile(folder / "bowtie.geojson",
            R"({"type":"FeatureCollection",)" + system +
                R"(,"features":[{"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":)"
                R"([[[-80,35],[-78,37],[-78,35],[-80,37],[-80,35]]]}},)"
                R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":)"
                R"([[[-77,35],[-76,35],[-76,36],[-77,36],[-77,35]]]}}]})");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    addData({(folder / "sites.geojson").string(), (folder / "bowtie.geojson").string()});
    addDone();
    Reply s = send({{"op", "tool"}, {"tool", "data.clip"}});
    const Reply* layer = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
    s = act(action(layer), indexOf(layer, "sites"));
    const auto popupUnder = [&](const std::string& key) {
      const Reply* column = field(nodes(s), wording("morvex.datatoolpanel." + key, {}, language));
      return column ? find((*column)["items"], [](const Reply& n) { return n.value("k", "") == "popup"; }) : nullptr;
    };
    s = act(action(popupUnder("clip_to.86207e")), 1);
    const Reply* masks = popupUnder("polygons.e57d41");
    s = act(action(masks), indexOf(masks, "bowtie"));
    s = act(action(withID(nodes(s), "run")));
    const Reply* status = withID(nodes(s), "status");
    ASSERT_NE(status, nullptr);
    const std::string text = (*status)["text"];
    EXPECT_EQ(text, wording("datakit.datatools.cannot_merge_the_polygons_of.9acd1c", {{"name", "bowtie"}}, language) +
                        "\n" + wording("datakit.datatools.cause_invalid_geometry.58c1f3", {}, language));
    EXPECT_EQ(text.find("GDAL"), std::string::npos) << text;
    EXPECT_EQ(text.find("Topology"), std::string::npos) << text;
    EXPECT_EQ((*status)["style"], "red");
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

}  // namespace
}  // namespace kestrow::host_testing
