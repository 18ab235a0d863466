// A host driving the attribute table page and the command table as a whole
// through `kestrow_call`: North Carolina's counties, meuse's points and a
// small GeoTIFF added with "add_data", the table's commands read back from
// the state's "table" and from "table_rows", the replies that carry no state,
// and the required members that fail a command before it changes anything.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"
#include "property.h"

namespace kestrow::host_testing {

// A tool that computes until it is cancelled, for the concurrency tests.
void writeHostTools(const fs::path& tools) {
  writeSleeperTool(tools);
}

namespace {

const std::string kCounties = KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg";
const std::string kMeuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";

void addFile(const std::string& path) {
  const Reply s = send({{"op", "add_data"}, {"paths", {path}}});
  ASSERT_EQ(s.value("ok", false), true) << s.dump();
  if (s["plan"].empty()) return;
  const Reply r = send({{"op", "add_csv"}, {"path", path}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
  ASSERT_EQ(r, Reply({{"ok", true}})) << r.dump();
  send({{"op", "add_done"}});
}

// The grid, then the counties, then meuse, in document order.
void threeLayers() {
  const fs::path grid = testFolder("files") / "grid.tif";
  writeGrid(grid);
  addFile(grid.string());
  addFile(kCounties);
  addFile(kMeuse);
}

// The id of the layer of that name, from a fresh state.
std::string idOf(const std::string& name) { return layerID(send({{"op", "state"}}), name); }

std::vector<std::string> documentOrder() {
  const Reply state = send({{"op", "state"}});
  std::vector<std::string> names;
  for (const Reply& l : state["layers"]) names.push_back(l["name"]);
  return names;
}

Reply table(const Reply& state) { return state["table"]; }
Reply rows(std::int64_t from, std::int64_t count) {
  const Reply r = send({{"op", "table_rows"}, {"from", from}, {"count", count}});
  EXPECT_FALSE(r.contains("effects")) << "an own reply";
  return r["rows"];
}
// The column key of a field title in the shown table.
std::string column(const Reply& state, const std::string& title) {
  for (const Reply& c : state["table"]["columns"]) {
    if (c["title"] == title) return c["key"];
  }
  ADD_FAILURE() << title;
  return "";
}


TEST(KestrowPageCommandsHostTest, TableLayerCountsVectorLayersOnlyInDocumentOrder) {
  threeLayers();
  const std::vector<std::string> order = documentOrder();
  ASSERT_EQ(order.size(), 3u);
  std::vector<std::string> vectors;
  for (const std::string& name : order) {
    if (name != "grid") vectors.push_back(name);
  }
  send({{"op", "page"}, {"page", 2}});
  Reply s = send({{"op", "table_layer"}, {"index", 1}});
  EXPECT_EQ(table(s)["layers"], Reply(vectors));
  EXPECT_EQ(table(s)["layer"], 1) << "the second vector layer, " << vectors[1];
  s = send({{"op", "table_layer"}, {"index", 0}});
  EXPECT_EQ(table(s)["layer"], 0);
  // Past the list none is shown; a text is no position and changes nothing
  // (read as 0, it showed the first layer).
  for (const Reply& index : {Reply(2), Reply(-1), Reply("1")}) {
    s = send({{"op", "table_layer"}, {"index", index}});
    EXPECT_EQ(table(s)["layer"], -1) << index.dump();
    EXPECT_TRUE(s.contains("note")) << index.dump();
  }
}

// A map of no vector layer: the table's default place, 0, names none and
// shows none without a word; a place given names none, its note says so in
// both languages (the default read the first of an empty list).
// Left out, "index" is its default 0, and is said alike: a trial's map of no
// vector layer said nothing without it where "index": 0 said it names none.
TEST(KestrowPageCommandsHostTest, ATableOfNoVectorLayerShowsNoneWhateverItsPlace) {
  send({{"op", "new_project"}});
  send({{"op", "page"}, {"page", 2}});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string none = wording("kestrowbridge.requestmembers.nothing_to_name_none.8e5a13",
                                     {{"member", "index"}, {"value", "0"}}, language);
    const Reply leftOut = send({{"op", "table_layer"}});
    EXPECT_EQ(leftOut.value("ok", false), true);
    EXPECT_EQ(leftOut.value("note", ""), none);
    const Reply s = send({{"op", "table_layer"}, {"index", 0}});
    EXPECT_EQ(table(s)["layer"], -1);
    EXPECT_EQ(table(leftOut), table(s));
    EXPECT_EQ(s.value("note", ""), none);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A GeoJSON of points along the x axis, one per JSON object of properties.
void writePoints(const fs::path& file, const std::vector<std::string>& properties) {
  std::string text = R"({"type":"FeatureCollection","features":[)";
  for (std::size_t i = 0; i < properties.size(); ++i) {
    text += (i ? "," : "") + std::string(R"({"type":"Feature","properties":)") + properties[i] +
            R"(,"geometry":{"type":"Point","coordinates":[)" + std::to_string(i) + ",0]}}";
  }
  writeFile(file, text + "]}");
}

// Names as a user's layer holds them: NULL and the empty text apart, one
// word in three cases, Chinese stems. The table shows NULL as no value and
// the empty text as a text, sorts case only last and Chinese by its reading,
// and keeps NULL last whichever way it sorts.
TEST(KestrowPageCommandsHostTest, TheTableTellsNullFromEmptyTextAndSortsTextsAsReadersDo) {
  const fs::path file = testFolder("files") / "names.geojson";
  const std::vector<std::pair<std::string, int>> features = {
      {"\"乙\"", 1}, {"null", 2}, {"\"ABC\"", 3}, {"\"\"", 4}, {"\"甲\"", 5},
      {"\"abc\"", 6}, {"null", 7}, {"\"b\"", 8}, {"\"Abc\"", 9}, {"\"\"", 10}};
  std::vector<std::string> properties;
  for (const auto& [name, n] : features)
    properties.push_back(R"({"name":)" + name + R"(,"n":)" + std::to_string(n) + "}");
  writePoints(file, properties);
  addFile(file.string());
  send({{"op", "page"}, {"page", 2}});
  Reply s = send({{"op", "table_layer"}, {"index", 0}});
  ASSERT_EQ(table(s)["rowCount"], 10);
  const std::string name = column(s, "name");
  const std::size_t at = std::stoul(name) + 1;
  const auto shown = [&] {
    std::vector<Reply> cells;
    for (const Reply& row : rows(0, 10)) cells.push_back(row[at]);
    return cells;
  };
  const Reply null;
  // Feature order: the two NULLs are no value, the two empty texts a text.
  EXPECT_EQ(shown(), (std::vector<Reply>{"乙", null, "ABC", "", "甲", "abc", null, "b", "Abc", ""}));
  send({{"op", "table_sort"}, {"key", name}});
  EXPECT_EQ(shown(), (std::vector<Reply>{"", "", "abc", "Abc", "ABC", "b", "甲", "乙", null, null}));
  std::vector<std::string> numbers;
  for (const Reply& row : rows(8, 2)) numbers.push_back(row[0]);
  EXPECT_EQ(numbers, (std::vector<std::string>{"2", "7"})) << "NULLs in their own order";
  send({{"op", "table_sort"}, {"key", name}});
  EXPECT_EQ(shown(), (std::vector<Reply>{"乙", "甲", "b", "ABC", "Abc", "abc", "", "", null, null}));

  // The export keeps them apart as the table shows them: NULL is R's NA,
  // the empty text a quoted empty text, in the order shown.
  const fs::path csv = testFolder("files") / "names.csv";
  s = send({{"op", "table_export"}, {"path", csv.string()}});
  ASSERT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(readText(csv),
            "\"name\",\"n\"\n\"乙\",1\n\"甲\",5\n\"b\",8\n\"ABC\",3\n\"Abc\",9\n\"abc\",6\n\"\",4\n\"\",10\n"
            "NA,2\nNA,7\n");
}

// The user's trial: "0" and "00" interleaved in a sort either way, tied by
// their value. Texts of one value follow their own order, the fewer zeros
// first, in a column of numbers and in one of words alike.
TEST(KestrowPageCommandsHostTest, TextsOfOneValueNeverInterleaveInASort) {
  for (const bool words : {false, true}) {
    SCOPED_TRACE(words ? "words" : "numbers");
    const std::vector<std::string> codes = {"00", "0", "00", "0", words ? "a" : "7", "007"};
    const fs::path file = testFolder("files") / (words ? "words.geojson" : "codes.geojson");
    std::vector<std::string> properties;
    for (const std::string& c : codes) properties.push_back(R"({"code":")" + c + R"("})");
    writePoints(file, properties);
    send({{"op", "new_project"}});
    addFile(file.string());
    send({{"op", "page"}, {"page", 2}});
    Reply s = send({{"op", "table_layer"}, {"index", 0}});
    ASSERT_EQ(table(s)["rowCount"], 6);
    const std::string code = column(s, "code");
    const std::size_t at = std::stoul(code) + 1;
    const auto shown = [&] {
      std::vector<std::string> cells;
      for (const Reply& row : rows(0, 6)) cells.push_back(row[at]);
      return cells;
    };
    send({{"op", "table_sort"}, {"key", code}});
    const std::vector<std::string> up =
        words ? std::vector<std::string>{"0", "0", "00", "00", "007", "a"}
              : std::vector<std::string>{"0", "0", "00", "00", "7", "007"};
    EXPECT_EQ(shown(), up);
    send({{"op", "table_sort"}, {"key", code}});
    EXPECT_EQ(shown(), std::vector<std::string>(up.rbegin(), up.rend()));
  }
}

TEST(KestrowPageCommandsHostTest, FilterSelectedOnlySortSelectZoomClearAndExportOverMeuse) {
  addFile(kMeuse);
  send({{"op", "page"}, {"page", 2}});
  Reply s = send({{"op", "table_layer"}, {"index", 0}});
  EXPECT_EQ(table(s)["rowCount"], 155);
  EXPECT_EQ(rows(0, 0), Reply::array());
  EXPECT_EQ(send({{"op", "table_rows"}}), Reply({{"ok", true}, {"rows", Reply::array()}}));
  ASSERT_EQ(rows(0, 2).size(), 2u);
  EXPECT_EQ(rows(0, 2)[0][0], "1");
  EXPECT_EQ(rows(150, 10).size(), 5u);

  // meuse.csv holds 16 rows with zinc above 1000, from 1022 to 1839 (counted
  // with Python's csv module).
  s = send({{"op", "table_filter"}, {"text", "zinc > 1000"}});
  EXPECT_EQ(table(s)["filter"], "zinc > 1000");
  EXPECT_EQ(table(s)["rowCount"], 16);
  EXPECT_EQ(rows(0, 100).size(), 16u);

  const std::string zinc = column(s, "zinc");
  s = send({{"op", "table_sort"}, {"key", zinc}});
  EXPECT_EQ(table(s)["sort"], Reply({{"ascending", true}, {"key", zinc}}));
  const std::size_t z = std::stoul(zinc) + 1;
  EXPECT_EQ(rows(0, 1)[0][z], "1022");
  EXPECT_EQ(rows(15, 1)[0][z], "1839");
  s = send({{"op", "table_sort"}, {"key", zinc}});
  EXPECT_EQ(rows(0, 1)[0][z], "1839") << "the same key again turns the order";

  // A list with a row the table does not show selects none of it: taking
  // the rest selected what the host did not ask for.
  const Reply unselected = table(s)["selected"];
  s = send({{"op", "table_select"}, {"rows", {0, 2, 99}}});
  EXPECT_EQ(table(s)["selected"], unselected);
  EXPECT_EQ(s.value("note", ""), wording("kestrowbridge.requestmembers.outside_its_range.6c14d3",
                                         {{"member", "rows"}, {"value", "99"}, {"low", "0"}, {"high", "15"}}));
  // The first and third shown rows become the layer's selection.
  s = send({{"op", "table_select"}, {"rows", {0, 2}}});
  EXPECT_EQ(table(s)["selected"], Reply({0, 2}));
  const std::string first = rows(0, 1)[0][0], third = rows(2, 1)[0][0];
  std::vector<std::int64_t> features;
  for (const Reply& l : s["layers"]) features = l.value("selection", std::vector<std::int64_t>{});
  EXPECT_EQ(features, (std::vector<std::int64_t>{std::stoll(first) - 1, std::stoll(third) - 1}));
  // A list with a text in it is no list of positions: the selection stays
  // (read as none, it was cleared), and the note says why.
  s = send({{"op", "table_select"}, {"rows", {0, "2"}}});
  EXPECT_EQ(table(s)["selected"], Reply({0, 2}));
  EXPECT_EQ(s.value("note", ""),
            wording("kestrowbridge.bridge.request_member_must_be.8b2d41",
                    {{"problem", wording("kestrowbridge.bridge.is_value_must_be.4f7d2a",
                                         {{"key", "rows"},
                                          {"value", "[0, “2”]"},
                                          {"kind", wording("kestrowbridge.bridge.kind_integers.c62a09")}})}}));
  s = send({{"op", "table_select"}, {"rows", {1}}});

  s = send({{"op", "table_selected_only"}, {"on", true}});
  EXPECT_EQ(table(s)["rowCount"], 1);
  s = send({{"op", "table_selected_only"}});
  EXPECT_EQ(table(s)["rowCount"], 16);

  s = send({{"op", "table_zoom"}});
  bool zoomed = false;
  for (const Reply& e : s["effects"]) zoomed = zoomed || e.contains("zoom");
  EXPECT_TRUE(zoomed) << s["effects"].dump();
  // The zoom shows the map; the table keeps what it shows.
  s = send({{"op", "page"}, {"page", 2}});
  EXPECT_EQ(table(s)["rowCount"], 16);

  // A folder that is not there: the cause and the file, in either language.
  for (const char* language : {"zh-Hans", "en"}) {
    send({{"op", "set_language"}, {"lang", language}});
    s = send({{"op", "table_export"}, {"path", (testFolder("files") / "none" / "x.csv").string()}});
    ASSERT_EQ(alerts(s).size(), 1u) << s["effects"].dump();
    EXPECT_EQ(alerts(s)[0]["text"],
              wording("toolkit.filefailure.cannot_be_written_no_folder.72bbf8", {{"file", "x.csv"}}, language));
    // An alert's title names what failed, not the menu item that led to it ("Export Table…").
    const std::string title = alerts(s)[0]["title"];
    EXPECT_EQ(title, wording("morvex.attributetable.export_table_title.4b2e91", {}, language));
    EXPECT_EQ(title.find("\u2026"), std::string::npos) << title;
  }
  // A pipe where the file would go is refused and stays a pipe: the export
  // wrote a file in its place (a device too, as root) and answered nothing.
  const fs::path pipe = testFolder("files") / "pipe.csv";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Named without its extension, the pipe was not checked: the name typed
  // was, and the file written is the one with ".csv" added.
  const std::string typed = (testFolder("files") / "pipe").string();
  for (const char* language : {"en", "zh-Hans"}) {
    for (const std::string& named : {pipe.string(), typed}) {
      SCOPED_TRACE(named);
      send({{"op", "set_language"}, {"lang", language}});
      s = send({{"op", "table_export"}, {"path", named}});
      ASSERT_EQ(alerts(s).size(), 1u) << s["effects"].dump();
      const std::string said = alerts(s)[0]["text"];
      EXPECT_NE(said.find(wording("toolkit.filefailure.reason_not_a_regular_file.1e95fa", {}, language)), std::string::npos)
          << said;
      EXPECT_TRUE(fs::is_fifo(pipe));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  const fs::path csv = testFolder("files") / "shown.csv";
  s = send({{"op", "table_export"}, {"path", csv.string()}});
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  const auto written = csvRows(csv);
  ASSERT_EQ(written.size(), 17u) << "the header and the shown rows";
  EXPECT_NE(std::find(written[0].begin(), written[0].end(), "zinc"), written[0].end());

  s = send({{"op", "table_clear"}});
  EXPECT_EQ(table(s)["selected"], Reply::array());
  for (const Reply& l : s["layers"]) EXPECT_FALSE(l.contains("selection"));
  s = send({{"op", "table_filter"}});
  EXPECT_EQ(table(s)["filter"], "");
  EXPECT_EQ(table(s)["rowCount"], 155);
}

TEST(KestrowPageCommandsHostTest, WithoutAShownLayerZoomAndClearChangeNothing) {
  addFile(kCounties);
  send({{"op", "page"}, {"page", 2}});
  send({{"op", "table_layer"}, {"index", 5}});
  Reply before = send({{"op", "state"}});
  for (const char* op : {"table_zoom", "table_clear"}) {
    Reply s = send({{"op", op}});
    EXPECT_EQ(s["effects"], Reply::array()) << op;
    s.erase("effects");
    before.erase("effects");
    EXPECT_EQ(s, before) << op;
  }
}

TEST(KestrowPageCommandsHostTest, LayerTableShowsAVectorLayerAndLeavesARasterAlone) {
  const fs::path grid = testFolder("files") / "grid.tif";
  writeGrid(grid);
  addFile(grid.string());
  addFile(kCounties);
  send({{"op", "page"}, {"page", 0}});
  send({{"op", "select_layer"}});
  const Reply before = send({{"op", "state"}});
  Reply s = send({{"op", "layer_table"}, {"layer", idOf("grid")}});
  EXPECT_EQ(s["page"], 0);
  EXPECT_EQ(s["selectedLayer"], before["selectedLayer"]);
  EXPECT_FALSE(s.contains("table"));

  s = send({{"op", "layer_table"}, {"layer", idOf("nc")}});
  EXPECT_EQ(s["page"], 2);
  EXPECT_EQ(s["selectedLayer"], idOf("nc"));
  EXPECT_EQ(s["layerIsQuiet"], true);
  EXPECT_EQ(table(s)["layer"], 0);
  EXPECT_EQ(table(s)["rowCount"], 100);
}

// What a failure says of required member `key` sent as `value` (as the
// note quotes it), another kind than `kind` (its catalogue key).
std::string ofAnotherKind(const std::string& key, const std::string& value, const std::string& kind,
                          const std::string& language) {
  return anotherKindWording(key, value, kind, language);
}

std::string lacking(const std::string& key, const std::string& language) {
  return wording("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", key}}, language);
}

// Every required member, missing or mistyped, fails its command with the
// member's message and leaves the next state as it was.
TEST(KestrowPageCommandsHostTest, RequiredMembersFailBeforeAnythingChanges) {
  addFile(kCounties);
  const std::string id = idOf("nc");
  std::string lower = id;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  send({{"op", "page"}, {"page", 2}});
  send({{"op", "table_layer"}, {"index", 0}});
  const auto comparable = [](Reply s) {
    s.erase("effects");
    return s;
  };
  const Reply before = comparable(send({{"op", "state"}}));
  const std::string noLayer = wording("kestrowbridge.appstate.no_such_layer.321390");
  const auto noText = [](const std::string& key) {
    return wording("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", key}});
  };
  const auto notA = [](const std::string& key, const std::string& value, const char* kind) {
    return ofAnotherKind(key, value, kind, "en");
  };
  const char* const layerKind = "kestrowbridge.bridge.kind_layer.e07c5d";
  const char* const text = "kestrowbridge.bridge.kind_text.3a91c2";
  for (const auto& [request, message] : std::vector<std::pair<Reply, std::string>>{
           {{{"op", "layer_visible"}, {"on", false}}, noText("layer")},
           {{{"op", "layer_visible"}, {"layer", lower}, {"on", false}}, noLayer},
           {{{"op", "layer_remove"}, {"layer", 7}}, notA("layer", "7", layerKind)},
           {{{"op", "layer_zoom"}, {"layer", ""}}, noText("layer")},
           {{{"op", "layer_table"}, {"layer", lower}}, noLayer},
           {{{"op", "layer_draw"}}, noText("layer")},
           {{{"op", "layer_export_choices"}, {"layer", lower}}, noLayer},
           {{{"op", "layer_export"}, {"layer", id}, {"path", "/tmp/x.gpkg"}}, noText("format")},
           {{{"op", "layer_export"}, {"layer", id}, {"format", "csv"}, {"path", ""}},
            wording("kestrowbridge.bridge.the_path_is_empty.8c1f20")},
           {{{"op", "display_crs"}, {"crs", 4326}}, notA("crs", "4326", text)},
           {{{"op", "tool"}}, noText("tool")},
           {{{"op", "category"}, {"category", ""}}, noText("category")},
           {{{"op", "history_select"}}, noText("folder")},
           {{{"op", "history_check"}, {"on", false}}, noText("folder")},
           {{{"op", "tutorial"}, {"tool", nullptr}}, notA("tool", "null", text)},
           {{{"op", "table_sort"}}, noText("key")},
           {{{"op", "table_sort"}, {"key", ""}}, noText("key")},
           {{{"op", "table_export"}}, noText("path")},
           {{{"op", "table_export"}, {"path", 3}}, notA("path", "3", text)},
           {{{"op", "save_project_as"}}, noText("path")},
       }) {
    const Reply r = send(request);
    EXPECT_EQ(r["ok"], false) << request.dump();
    EXPECT_EQ(r["error"]["en"], message) << request.dump();
    EXPECT_EQ(comparable(send({{"op", "state"}})), before) << request.dump();
  }
}

// A host's member of the wrong kind was said to be missing ("paths": "x"
// answered "The request has no “paths”"), a missing layer was said to be no
// such layer, and a request lacking "format" and sending "path" as a number
// named only "format", in straight quotes. A missing member is said missing
// and one of another kind by what it must be, every such member at once.
TEST(KestrowPageCommandsHostTest, AMemberMissingOrOfAnotherKindIsSaidSoAndAllAtOnce) {
  addFile(kCounties);
  const std::string id = idOf("nc");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply paths = send({{"op", "add_data"}, {"paths", "x"}});
    send({{"op", "add_done"}});
    EXPECT_EQ(paths["mistyped"]["text"],
              wording("kestrowbridge.bridge.member_mistyped.2a6f90",
                      {{"command", "add_data"},
                       {"names", wording("kestrowbridge.bridge.quoted_member.1d7c42", {{"name", "paths"}}, language)},
                       {"kinds", wording("kestrowbridge.bridge.must_be.5e1a7c",
                                         {{"key", "paths"}, {"kind", wording("kestrowbridge.bridge.kind_paths.9f3e66", {}, language)}},
                                         language)}},
                      language))
        << paths.dump().substr(0, 600);
    EXPECT_FALSE(paths.contains("note")) << paths["note"];

    const Reply noLayer = send({{"op", "layer_export"}, {"format", "geopackage"}, {"path", (testFolder("lacking") / "x.gpkg").string()}});
    EXPECT_EQ(noLayer["ok"], false);
    EXPECT_EQ(noLayer["error"]["text"], lacking("layer", language));
    // add_csv named its members one at a time: a host that sent none was
    // told of "path", then of "x", then of "y".
    const Reply csv = send({{"op", "add_csv"}});
    EXPECT_EQ(csv["ok"], false);
    const auto andThen = [&](const std::string& first, const std::string& next) {
      return wording("kestrowbridge.bridge.and_then.6c3f02", {{"first", first}, {"next", next}}, language);
    };
    EXPECT_EQ(csv["error"]["text"],
              andThen(andThen(lacking("path", language), lacking("x", language)), lacking("y", language)));
    // A layer id of blanks names none, as a missing one; it was "There is no such layer.".
    for (const std::string blank : {"  ", "\u3000"}) {
      const Reply blankLayer = send({{"op", "layer_draw"}, {"layer", blank}});
      EXPECT_EQ(blankLayer["ok"], false);
      EXPECT_EQ(blankLayer["error"]["text"], lacking("layer", language));
    }

    const Reply two = send({{"op", "layer_export"}, {"layer", id}, {"path", 5}});
    EXPECT_EQ(two["ok"], false);
    EXPECT_EQ(two["error"]["text"],
              wording("kestrowbridge.bridge.and_then.6c3f02",
                      {{"first", lacking("format", language)},
                       {"next", ofAnotherKind("path", "5", "kestrowbridge.bridge.kind_text.3a91c2", language)}},
                      language));
    EXPECT_EQ(two["error"]["en"].get<std::string>().find('"'), std::string::npos) << two["error"]["en"];
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  EXPECT_FALSE(fs::exists(testFolder("lacking") / "x.gpkg"));
}

// A coordinate column the file lacks ("X" where it has "x", "x " with a
// blank after it) was refused for its characters, as if the file had it; a
// column of blanks was not named beside the other members missing; and a
// place of -1 was the file's alert where a place of 1.5 was the request's
// refusal. A name the file lacks is said lacking; blanks name no column; a
// place that is no whole number from 0 is refused by the request, and only
// one past the file's columns is the file's to tell.
TEST(KestrowPageCommandsHostTest, ACoordinateColumnTheFileLacksIsSaidLackingAndAPlaceBelowZeroIsRefused) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& [x, shown] : std::vector<std::pair<std::string, std::string>>{{"X", "X"}, {"x ", "x\u2423"}}) {
      SCOPED_TRACE(shown);
      send({{"op", "add_data"}, {"paths", {kMeuse}}});
      const Reply reply = send({{"op", "add_csv"}, {"path", kMeuse}, {"x", x}, {"y", "y"}, {"crs", "EPSG:28992"}});
      send({{"op", "add_done"}});
      ASSERT_EQ(reply["alerts"].size(), 1u) << reply.dump().substr(0, 600);
      const std::string said =
          wording("datakit.csvimport.has_no_column_the_member_names.7a3d52",
                  {{"file", "meuse.csv"}, {"member", "x"}, {"n", shown}}, language);
      EXPECT_NE(reply["alerts"][0].value("text", "").find(said), std::string::npos) << reply.dump().substr(0, 600);
    }
    for (const std::string blank : {"  ", "\u3000"}) {
      const Reply alone = send({{"op", "add_csv"}, {"path", kMeuse}, {"x", "x"}, {"y", blank}});
      EXPECT_EQ(alone["ok"], false);
      EXPECT_EQ(alone["error"]["text"], lacking("y", language));
      const Reply both = send({{"op", "add_csv"}, {"x", "x"}, {"y", blank}});
      EXPECT_EQ(both["ok"], false);
      EXPECT_EQ(both["error"]["text"], wording("kestrowbridge.bridge.and_then.6c3f02",
                                               {{"first", lacking("path", language)}, {"next", lacking("y", language)}}, language));
    }
    // A place is read as every position is: one not whole, or outside the
    // dialog's columns, in the words every command says it in.
    const Reply plan = send({{"op", "add_data"}, {"paths", {kMeuse}}});
    send({{"op", "add_done"}});
    const std::string last = std::to_string(plan["plan"][0]["csv"]["columns"].size() - 1);
    const auto past = [&](const std::string& value) {
      return wording("kestrowbridge.requestmembers.outside_its_range.6c14d3",
                     {{"member", "y"}, {"value", value}, {"low", "0"}, {"high", last}}, language);
    };
    const auto notWhole = [&](const std::string& value) {
      return wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61", {{"member", "y"}, {"value", value}}, language);
    };
    for (const auto& [y, said] : std::vector<std::pair<Reply, std::string>>{
             {-1, past("-1")}, {99, past("99")}, {1.5, notWhole("1.5")}, {-0.5, notWhole("-0.5")}}) {
      SCOPED_TRACE(y.dump());
      const std::size_t layers = layerNames(send({{"op", "state"}})).size();
      send({{"op", "add_data"}, {"paths", {kMeuse}}});
      const Reply reply = send({{"op", "add_csv"}, {"path", kMeuse}, {"x", "x"}, {"y", y}, {"crs", "EPSG:28992"}});
      EXPECT_EQ(layerNames(send({{"op", "add_done"}})).size(), layers);
      EXPECT_EQ(reply["ok"], false);
      EXPECT_EQ(reply["error"]["text"], said);
    }
    // Both places are said at once, as every member the import needs is.
    send({{"op", "add_data"}, {"paths", {kMeuse}}});
    const Reply both = send({{"op", "add_csv"}, {"path", kMeuse}, {"x", -2}, {"y", 0.5}});
    send({{"op", "add_done"}});
    EXPECT_EQ(both["error"]["text"],
              wording("kestrowbridge.bridge.and_then.6c3f02",
                      {{"first", wording("kestrowbridge.requestmembers.outside_its_range.6c14d3",
                                         {{"member", "x"}, {"value", "-2"}, {"low", "0"}, {"high", last}}, language)},
                       {"next", notWhole("0.5")}},
                      language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A request that did nothing answered ok without a word: a folder no run is
// in selected nothing, a sort key no column has sorted nothing, and a layer
// moved from or to a place the list has not stayed where it was; so did a
// page, a category, a table's layer or rows, a sidebar view or a map tool
// that is none, a run's tick in a folder of no run, a report's failure with
// none waiting and a table's export with no table. Each says why. A map
// tool's and a sidebar view's numbers are the host's own: any whole number
// from 0 is kept as sent, and one below names none.
TEST(KestrowPageCommandsHostTest, ARequestThatDoesNothingSaysWhy) {
  addFile(kCounties);
  send({{"op", "page"}, {"page", 2}});
  send({{"op", "table_layer"}, {"index", 0}});
  // A folder that is there but holds no run of this session (one that is
  // not there, as a run's deleted folder, is answered alike).
  const fs::path gone = testFolder("no-run") / "runs" / "x";
  fs::create_directories(gone);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const struct {
      Reply request;
      std::string said;
    } cases[] = {
        {{{"op", "history_select"}, {"folder", gone.string()}},
         wording("kestrowbridge.pagecommands.no_run_in_folder.7b3d92", {{"folder", gone.string()}}, language)},
        {{{"op", "table_sort"}, {"key", "zz"}},
         wording("kestrowbridge.tablecommands.no_column_to_sort_by.4f2a61", {{"key", "zz"}}, language)},
        {{{"op", "table_sort"}, {"key", "999"}},
         wording("kestrowbridge.tablecommands.no_column_to_sort_by.4f2a61", {{"key", "999"}}, language)},
        {{{"op", "layer_move"}, {"from", 5}, {"to", 0}},
         wording("kestrowbridge.requestmembers.outside_its_range.6c14d3", {{"member", "from"}, {"value", "5"}, {"low", "0"}, {"high", "0"}}, language)},
        {{{"op", "layer_move"}, {"from", -1}, {"to", 0}},
         wording("kestrowbridge.requestmembers.outside_its_range.6c14d3", {{"member", "from"}, {"value", "-1"}, {"low", "0"}, {"high", "0"}}, language)},
        // The places a layer can go to, from 0 (one past the last, or any
        // later, puts it last).
        {{{"op", "layer_move"}, {"from", 0}, {"to", -2}},
         wording("kestrowbridge.mapcommands.a_place_past_the_end_is_last.3f81a6", {{"member", "to"}, {"value", "-2"}}, language)},
        // Members present with a value that names nothing; a member left out
        // still takes its default without a word.
        {{{"op", "history_check"}, {"folder", gone.string()}, {"on", false}},
         wording("kestrowbridge.pagecommands.no_run_in_folder_to_show.7b3d93", {{"folder", gone.string()}}, language)},
        {{{"op", "category"}, {"category", "zzz"}},
         wording("kestrowbridge.appcommands.no_such_category.5b17c2", {{"category", "zzz"}}, language)},
        {{{"op", "sidebar_mode"}, {"mode", -1}},
         wording("kestrowbridge.requestmembers.at_least.5e2c90", {{"member", "mode"}, {"value", "-1"}, {"low", "0"}}, language)},
        {{{"op", "map_tool"}, {"tool", -3}},
         wording("kestrowbridge.requestmembers.at_least.5e2c90", {{"member", "tool"}, {"value", "-3"}, {"low", "0"}}, language)},
        {{{"op", "report_pdf_failed"}, {"path", "/nowhere/r.pdf"}},
         wording("kestrowbridge.reportcommands.no_report_waits_for.3f0e72", {{"path", "/nowhere/r.pdf"}}, language)},
        {{{"op", "table_select"}, {"rows", {-1, 99999, 3}}},
         wording("kestrowbridge.requestmembers.outside_its_range.6c14d3", {{"member", "rows"}, {"value", "-1"}, {"low", "0"}, {"high", "99"}}, language)},
        {{{"op", "table_select"}, {"rows", {3, 99999}}},
         wording("kestrowbridge.requestmembers.outside_its_range.6c14d3", {{"member", "rows"}, {"value", "99999"}, {"low", "0"}, {"high", "99"}}, language)},
        {{{"op", "table_layer"}, {"index", 99}},
         wording("kestrowbridge.requestmembers.outside_its_range_none.3b9d47", {{"member", "index"}, {"value", "99"}, {"low", "0"}, {"high", "0"}}, language)},
        {{{"op", "table_export"}, {"path", (testFolder("no-table") / "t.csv").string()}},
         wording("kestrowbridge.tablecommands.no_table_to_export.8b6a20", {}, language)},
        {{{"op", "table_select"}, {"rows", {0}}}, wording("kestrowbridge.tablecommands.no_layer_to_select_in.0d4c19", {}, language)},
        {{{"op", "table_layer"}, {"index", -1}},
         wording("kestrowbridge.requestmembers.outside_its_range_none.3b9d47", {{"member", "index"}, {"value", "-1"}, {"low", "0"}, {"high", "0"}}, language)},
        {{{"op", "page"}, {"page", -2}}, wording("kestrowbridge.requestmembers.outside_its_range.6c14d3", {{"member", "page"}, {"value", "-2"}, {"low", "0"}, {"high", "4"}}, language)},
        {{{"op", "page"}, {"page", 99}}, wording("kestrowbridge.requestmembers.outside_its_range.6c14d3", {{"member", "page"}, {"value", "99"}, {"low", "0"}, {"high", "4"}}, language)},
        // A position that is not whole was read as 0, or shown silently.
        {{{"op", "page"}, {"page", 2.5}},
         wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61", {{"member", "page"}, {"value", "2.5"}}, language)},
        {{{"op", "table_layer"}, {"index", 1.5}},
         wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61", {{"member", "index"}, {"value", "1.5"}}, language)},
        {{{"op", "sidebar_mode"}, {"mode", -0.5}},
         wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61", {{"member", "mode"}, {"value", "-0.5"}}, language)},
        {{{"op", "map_tool"}, {"tool", 0.25}},
         wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61", {{"member", "tool"}, {"value", "0.25"}}, language)},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.request.dump());
      const Reply r = send(c.request);
      EXPECT_EQ(r["ok"], true);
      EXPECT_EQ(r.value("note", ""), c.said);
      // No row became selected, those the list names inside the table
      // among them.
      for (const Reply& layer : r.value("layers", Reply::array())) EXPECT_FALSE(layer.contains("selection")) << layer.dump();
    }
    // Nothing changed by a position that is not whole.
    send({{"op", "page"}, {"page", 2}});
    send({{"op", "table_layer"}, {"index", 0}});
    const Reply table = send({{"op", "state"}});
    EXPECT_EQ(send({{"op", "page"}, {"page", 2.5}})["page"], 2);
    const Reply after = send({{"op", "table_layer"}, {"index", 1.5}});
    EXPECT_EQ(after["inspector"], table["inspector"]) << after["inspector"].dump().substr(0, 300);
    send({{"op", "page"}, {"page", 2}});
    send({{"op", "table_layer"}, {"index", 0}});
    // What does something says nothing of the kind, nor does a member left
    // out, which takes its default.
    for (const Reply& done : {Reply{{"op", "table_sort"}, {"key", "0"}}, Reply{{"op", "table_sort"}, {"key", "#"}},
                              Reply{{"op", "layer_move"}, {"from", 0}, {"to", 1}}, Reply{{"op", "table_select"}, {"rows", {0, 99}}},
                              Reply{{"op", "table_select"}}, Reply{{"op", "sidebar_mode"}, {"mode", 99}},
                              Reply{{"op", "sidebar_mode"}}, Reply{{"op", "map_tool"}}, Reply{{"op", "category"}, {"category", "pattern"}},
                              Reply{{"op", "category"}, {"category", "pattern"}}, Reply{{"op", "page"}, {"page", 4}},
                              Reply{{"op", "page"}, {"page", 2}}, Reply{{"op", "table_layer"}, {"index", 0}}}) {
      EXPECT_FALSE(send(done).contains("note")) << done.dump();
    }
    const Reply tool = send({{"op", "map_tool"}, {"tool", 7}});
    EXPECT_EQ(tool["mapTool"], 7);
    EXPECT_FALSE(tool.contains("note"));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The texts of a reply's alerts, a line each; only its notices when `info`.
std::string alertTexts(const Reply& reply, bool info = false) {
  std::string said;
  for (const Reply& e : reply["effects"]) {
    if (e.contains("alert") && (!info || e["alert"].value("info", false))) said += e["alert"]["text"].get<std::string>() + "\n";
  }
  return said;
}

// An export to ".../out" wrote "out.gpkg" and said nothing: a host looking
// for "out" found no file. As save dialogs do, the format's extension is
// added, and the reply's notice names the file it was saved under; a name
// that has the extension, in any case, is written as it is, without a word.
TEST(KestrowPageCommandsHostTest, AnExportToANameWithoutItsExtensionSaysTheNameItWasSavedUnder) {
  addFile(kCounties);
  const std::string id = idOf("nc");
  const auto notices = [](const Reply& reply) { return alertTexts(reply); };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const fs::path folder = testFolder("unextended-" + language);
    for (const auto& [format, ext] : std::vector<std::pair<std::string, std::string>>{{"geopackage", ".gpkg"}, {"geojson", ".geojson"}}) {
      const Reply r = send({{"op", "layer_export"}, {"layer", id}, {"format", format}, {"path", (folder / "out").string()}});
      ASSERT_EQ(r["ok"], true) << r.dump().substr(0, 600);
      EXPECT_TRUE(fs::exists(folder / ("out" + ext)));
      EXPECT_FALSE(fs::exists(folder / "out"));
      EXPECT_NE(notices(r).find(wording("kestrowbridge.appproject.extension_added.4a7d19", {{"file", "out" + ext}, {"ext", ext}}, language)),
                std::string::npos)
          << notices(r);
    }
    const Reply named = send({{"op", "layer_export"}, {"layer", id}, {"format", "geopackage"}, {"path", (folder / "named.GPKG").string()}});
    EXPECT_TRUE(fs::exists(folder / "named.GPKG"));
    EXPECT_EQ(notices(named), "");
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A save of the project to ".../proj1", ".../pts.csv" or an existing folder
// that is no project wrote "proj1.kestrow", "pts.kestrow" and
// "afolder.kestrow" without a word, and a table export to ".../tab1" wrote a
// file with no extension; an export to "dot." wrote "dot..gpkg". Each save
// that writes under another name than the one chosen says the name, as a
// layer export does.
TEST(KestrowPageCommandsHostTest, ASaveUnderAnotherNameThanTheOneChosenSaysTheName) {
  addFile(kCounties);
  const std::string id = idOf("nc");
  const auto notices = [](const Reply& reply) { return alertTexts(reply, true); };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const fs::path folder = testFolder("renamed-" + language);
    fs::create_directories(folder / "afolder");
    const std::string added = "kestrowbridge.appproject.extension_added.4a7d19";
    const struct {
      std::string chosen, saved, key, old;
    } projects[] = {
        {"proj1", "proj1.kestrow", added, ""},
        {"pts.csv", "pts.kestrow", "toolkit.savepath.extension_replaced.6b0e4d", ".csv"},
        {"afolder", "afolder.kestrow", added, ""},
        {"proj2.KESTROW", "proj2.KESTROW", "", ""},
    };
    for (const auto& p : projects) {
      SCOPED_TRACE(p.chosen);
      const Reply r = send({{"op", "save_project_as"}, {"path", (folder / p.chosen).string()}});
      ASSERT_EQ(r["ok"], true) << r.dump().substr(0, 600);
      EXPECT_TRUE(fs::exists(folder / p.saved / "project.json"));
      if (p.key.empty()) {
        EXPECT_EQ(notices(r), "");
      } else {
        std::vector<std::pair<std::string, std::string>> args{{"file", p.saved}, {"ext", ".kestrow"}};
        if (!p.old.empty()) args.emplace_back("old", p.old);
        EXPECT_EQ(notices(r), wording(p.key, args, language) + "\n");
      }
    }
    const Reply dot = send({{"op", "layer_export"}, {"layer", id}, {"format", "geopackage"}, {"path", (folder / "dot.").string()}});
    EXPECT_TRUE(fs::exists(folder / "dot.gpkg"));
    EXPECT_FALSE(fs::exists(folder / "dot..gpkg"));
    EXPECT_EQ(notices(dot), wording(added, {{"file", "dot.gpkg"}, {"ext", ".gpkg"}}, language) + "\n");

    send({{"op", "layer_table"}, {"layer", id}});
    const Reply table = send({{"op", "table_export"}, {"path", (folder / "tab1").string()}});
    EXPECT_TRUE(fs::exists(folder / "tab1.csv"));
    EXPECT_FALSE(fs::exists(folder / "tab1"));
    EXPECT_EQ(notices(table), wording(added, {{"file", "tab1.csv"}, {"ext", ".csv"}}, language) + "\n");
    // A CSV named with its own extension is the user's choice.
    EXPECT_EQ(notices(send({{"op", "table_export"}, {"path", (folder / "tab3.txt").string()}})), "");
    EXPECT_TRUE(fs::exists(folder / "tab3.txt"));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A view of another kind ("view": 3) was said to be missing by identify
// ("The request has no “view”…"), and no command that reads one (the
// state, pointer, select, layer_zoom) said it could not use it. Each says
// what it must be.
TEST(KestrowPageCommandsHostTest, AViewOfAnotherKindIsSaidToBeOneNotMissing) {
  addFile(kCounties);
  const std::string id = idOf("nc");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const Reply& request : std::vector<Reply>{
             {{"op", "identify"}, {"view", 3}, {"at", {1, 2}}},
             {{"op", "state"}, {"view", 3}},
             {{"op", "pointer"}, {"view", 3}, {"at", {1, 2}}},
             {{"op", "select"}, {"view", 3}, {"from", {1, 2}}, {"to", {3, 4}}},
             {{"op", "layer_zoom"}, {"layer", id}, {"view", 3}}}) {
      SCOPED_TRACE(request.dump());
      const Reply r = send(request);
      EXPECT_EQ(r["ok"], true) << r.dump().substr(0, 600);
      EXPECT_EQ(r.value("note", ""), "");
      ASSERT_TRUE(r.contains("mistyped")) << r.dump().substr(0, 600);
      EXPECT_EQ(r["mistyped"]["members"], Reply::array({"view"}));
      EXPECT_NE(r["mistyped"]["text"].get<std::string>().find(wording(
                    "kestrowbridge.bridge.must_be.5e1a7c",
                    {{"key", "view"}, {"kind", wording("kestrowbridge.bridge.kind_object.d41c2a", {}, language)}}, language)),
                std::string::npos)
          << r["mistyped"].dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Every command a required member of which is missing, an empty text or of
// another JSON kind fails, and its failure says, of each member it requires,
// that it is missing or what it must be exactly where it is so.
KESTROW_PROPERTY(KestrowPageCommandsHostProperty, EachRequiredMemberMissingOrOfAnotherKindIsSaidSo, 40, ()) {
  struct Need {
    std::string op;
    std::vector<std::string> members;
  };
  // The members each command cannot go on without; "layer" is a layer's id.
  static const std::vector<Need> needs = {
      {"layer_visible", {"layer"}},       {"layer_zoom", {"layer"}},       {"layer_table", {"layer"}},
      {"layer_draw", {"layer"}},          {"layer_export_choices", {"layer"}}, {"layer_export", {"layer", "format", "path"}},
      {"display_crs", {"crs"}},           {"tool", {"tool"}},              {"tutorial", {"tool"}},
      {"category", {"category"}},         {"history_select", {"folder"}},  {"history_check", {"folder"}},
      {"table_sort", {"key"}},            {"table_export", {"path"}},      {"save_project_as", {"path"}},
      {"open_project", {"path"}},         {"add_items", {"path"}},         {"add_csv", {"path"}}};
  enum class Sent { good, missing, empty, integer, real, boolean, null, array, object };
  static const std::string id = [] {
    addFile(kCounties);
    return idOf("nc");
  }();
  const Need& need = *rc::gen::elementOf(needs);
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  std::vector<Sent> sent = *rc::gen::container<std::vector<Sent>>(
      need.members.size(), rc::gen::element(Sent::good, Sent::missing, Sent::empty, Sent::integer, Sent::real, Sent::boolean,
                                            Sent::null, Sent::array, Sent::object));
  // One member at least is not as the command takes it.
  if (std::all_of(sent.begin(), sent.end(), [](Sent s) { return s == Sent::good; }))
    sent[*rc::gen::inRange<std::size_t>(0, sent.size())] = *rc::gen::element(Sent::missing, Sent::integer, Sent::object);
  Reply request{{"op", need.op}};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const std::string& name = need.members[i];
    const Reply good = name == "layer" ? Reply(id) : name == "format" ? Reply("geopackage") : Reply((testFolder("never") / "x.gpkg").string());
    switch (sent[i]) {
      case Sent::good: request[name] = good; break;
      case Sent::missing: break;
      case Sent::empty: request[name] = ""; break;
      case Sent::integer: request[name] = *rc::gen::arbitrary<int>(); break;
      case Sent::real: request[name] = 0.5; break;
      case Sent::boolean: request[name] = *rc::gen::arbitrary<bool>(); break;
      case Sent::null: request[name] = nullptr; break;
      case Sent::array: request[name] = Reply::array({good}); break;
      case Sent::object: request[name] = Reply{{"id", good}}; break;
    }
  }
  send({{"op", "set_language"}, {"lang", language}});
  const Reply reply = send(request);
  RC_ASSERT(reply["ok"] == false);
  const std::string said = reply["error"]["text"];
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const std::string& name = need.members[i];
    // An empty path is a path of no file, said so, not a member lacking.
    const bool path = name == "path" || name == "folder";
    const bool lacks = sent[i] == Sent::missing || (sent[i] == Sent::empty && !path);
    const bool otherKind = !lacks && sent[i] != Sent::good && sent[i] != Sent::empty;
    const std::string kind = name == "layer" ? "kestrowbridge.bridge.kind_layer.e07c5d" : "kestrowbridge.bridge.kind_text.3a91c2";
    // The member as sent, as the note quotes it: a text in quotes, cut
    // past 80 characters, in a list.
    const Reply& member = request.contains(name) ? request[name] : Reply();
    std::string quoted = member.dump();
    if (member.is_array()) {
      const std::string text = member[0].get<std::string>();
      quoted = "[\u201c" + (text.size() > 80 ? text.substr(0, 80) + "\u2026" : text) + "\u201d]";
    }
    if (member.is_object()) quoted = "{\u2026}";
    const std::string mustBe = wording(
        "kestrowbridge.bridge.is_value_must_be.4f7d2a", {{"key", name}, {"value", quoted}, {"kind", wording(kind, {}, language)}},
        language);
    RC_ASSERT((said.find(lacking(name, language)) != std::string::npos) == lacks);
    RC_ASSERT((said.find(mustBe) != std::string::npos) == otherKind);
    if (path && sent[i] == Sent::empty && sent.size() == 1 && need.op != "add_csv")  // add_csv needs x and y too
      RC_ASSERT(said == wording("kestrowbridge.bridge.the_path_is_empty.8c1f20", {}, language));
  }
  RC_ASSERT(reply["error"]["en"].get<std::string>().find('"') == std::string::npos);
  RC_ASSERT(!fs::exists(testFolder("never") / "x.gpkg"));
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Commands that only fetch or report give their own members alone; the
// effects they queue wait for the next state reply.
TEST(KestrowPageCommandsHostTest, OwnRepliesCarryNoStateAndStateRepliesCarryTheEffects) {
  addFile(kCounties);
  const std::string id = idOf("nc");
  const Reply view = {{"cx", -79}, {"cy", 35}, {"upp", 0.01}, {"width", 800}, {"height", 400}};
  // A file that is there but holds no data: the answers tell it in their
  // own replies (a file that is not there refuses the request).
  const fs::path notData = testFolder("own-replies") / "nothing.csv";
  writeFile(notData, "no data\n");
  for (const Reply& request : std::vector<Reply>{
           {{"op", "set_language"}, {"lang", "en"}},
           {{"op", "layer_draw"}, {"layer", id}},
           {{"op", "layer_export_choices"}, {"layer", id}},
           {{"op", "pointer"}, {"view", view}, {"at", {400, 200}}},
           {{"op", "crs_search"}, {"query", "4326"}},
           {{"op", "add_items"}, {"path", notData.string()}, {"chosen", {0}}},
           {{"op", "add_csv"}, {"path", notData.string()}, {"x", "x"}, {"y", "y"}},
           {{"op", "chart_hover"}},
           {{"op", "chart_outlines"}},
           {{"op", "table_rows"}},
           {{"op", "leave_question"}, {"kind", "new"}},
           {{"op", "save_as_name"}},
       }) {
    const Reply r = send(request);
    EXPECT_EQ(r.value("ok", false), true) << request.dump() << r.dump().substr(0, 300);
    EXPECT_FALSE(r.contains("effects")) << request.dump();
    EXPECT_FALSE(r.contains("layers")) << request.dump();
  }
  for (const Reply& request : std::vector<Reply>{
           {{"op", "state"}},
           {{"op", "chart_click"}},
           {{"op", "report_pdf_failed"}},
           {{"op", "table_layer"}},
           {{"op", "table_filter"}},
           {{"op", "table_selected_only"}},
           {{"op", "table_select"}},
           {{"op", "table_zoom"}},
           {{"op", "table_clear"}},
           {{"op", "layout_drag"}},
           {{"op", "layout_zoom"}},
           {{"op", "layout_panel"}},
           {{"op", "layer_table"}, {"layer", id}},
           {{"op", "add_done"}},
       }) {
    const Reply r = send(request);
    EXPECT_EQ(r.value("ok", false), true) << request.dump();
    EXPECT_TRUE(r.contains("effects")) << request.dump();
    EXPECT_TRUE(r.contains("layers")) << request.dump();
  }
  // Last, as it takes the untitled bundle away.
  EXPECT_EQ(send({{"op", "quit"}}), Reply({{"ok", true}}));
}

// ---- while the worker computes ----

const Reply kView = {{"cx", -79}, {"cy", 35}, {"upp", 0.01}, {"width", 800}, {"height", 400}};

// Served while the worker computes: they change nothing a run could meet.
const std::set<std::string> kServed = {"state",      "layer_draw",     "layer_export_choices", "pointer", "crs_search",
                                       "chart_hover", "chart_outlines", "table_rows",           "save_as_name"};
// The application commands the test sends, each with a view and the layer.
const std::vector<std::string> kCommands = {
    "select_layer", "layer_visible", "layer_move", "layer_remove", "layer_zoom", "layer_table", "layer_draw",
    "layer_export_choices", "layer_export", "map_tool", "legend", "identify", "select", "zoom_selection",
    "clear_selection", "pointer", "display_crs", "crs_search", "set_language", "state", "act", "panel_run", "page",
    "category", "tool", "tutorial", "sidebar_mode", "history_select", "history_check", "leave_question",
    "new_project", "open_project", "save_project", "save_project_as", "save_as_name", "quit",
    "add_data", "add_items", "add_csv", "add_done", "chart_click", "chart_hover", "chart_outlines",
    "report_finish", "report_pdf_failed", "table_rows", "table_layer", "table_filter", "table_selected_only",
    "table_sort", "table_select", "table_zoom", "table_clear", "table_export", "layout_panel", "layout_drag",
    "layout_zoom"};

// Every file under the test's folders, by path, with its bytes; a project
// file without its time of saving, as a save within the same second as the one
// before leaves the bytes as they were and one in the next changes them.
std::map<std::string, std::string> files() {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(RunHost::shared().root)) {
    if (!e.is_regular_file()) continue;
    if (e.path().filename() == "project.json") {
      nlohmann::json project = readJSON(e.path());
      project.erase("modified");
      out[e.path().string()] = project.dump();
    } else {
      out[e.path().string()] = readText(e.path());
    }
  }
  return out;
}
// The paths that a stretch added or changed, the run folder's own named as
// "<run>".
std::set<std::string> changes(const std::map<std::string, std::string>& before,
                              const std::map<std::string, std::string>& after, const fs::path& run) {
  std::set<std::string> out;
  for (const auto& [path, bytes] : after) {
    const auto it = before.find(path);
    if (it != before.end() && it->second == bytes) continue;
    std::string shown = path;
    if (shown.rfind(run.string(), 0) == 0) shown = "<run>" + shown.substr(run.string().size());
    out.insert(shown);
  }
  for (const auto& [path, bytes] : before) {
    if (!after.contains(path)) out.insert("gone: " + path);
  }
  return out;
}

void prepareSleeper() {
  Reply s = send({{"op", "tool"}, {"tool", "sleeper"}});
  s = act(action(withID(nodes(s), "param:seconds")), "600");
  s = act(action(withID(nodes(s), "run")));
  ASSERT_EQ(s.value("run", false), true);
}

// The layers without their drawing keys, which follow the content objects.
Reply mapLayers() {
  Reply layers = send({{"op", "state"}})["layers"];
  for (Reply& l : layers) l.erase("key");
  return layers;
}

class ConcurrencyPageCommandsHostTest : public ::testing::TestWithParam<int> {};

TEST_P(ConcurrencyPageCommandsHostTest, WhileTheWorkerComputesOnlyCommandsThatChangeNothingAreServed) {
  addFile(kCounties);
  const std::string id = idOf("nc");
  send({{"op", "page"}, {"page", GetParam()}});

  // A first run writes the untitled bundle's project file, which the layer
  // added above has left behind; the cancelled run alone comes after it.
  prepareSleeper();
  { ComputingRun first; }
  send({{"op", "page"}, {"page", GetParam()}});
  const Reply layers = mapLayers();
  auto before = files();
  prepareSleeper();
  { ComputingRun alone; }
  ASSERT_EQ(runFolders("sleeper").size(), 2u);
  const std::set<std::string> aloneChanged = changes(before, files(), runFolders("sleeper")[1]);

  send({{"op", "page"}, {"page", GetParam()}});
  before = files();
  prepareSleeper();
  {
    ComputingRun computing;
    ASSERT_EQ(computing.state()["running"], true);
    // Every command the run refuses says so in one form, in the session's
    // language: the busy alert with the state, which still shows the run, and
    // "blocked", by which a host tells a save refused from a save done.
    std::vector<std::string> sent = kCommands;
    sent.push_back("language_apply");
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      for (const std::string& name : sent) {
        if (name == "set_language") continue;
        const Reply r = send(
            {{"op", name}, {"view", kView}, {"layer", id}, {"at", {400, 200}}, {"path", "/nowhere/x.kestrow"}});
        ASSERT_EQ(r.value("ok", false), true) << name << ": " << r.dump().substr(0, 300);
        if (kServed.contains(name)) {
          EXPECT_FALSE(r.contains("blocked")) << name << ": " << r.dump().substr(0, 300);
          continue;
        }
        EXPECT_EQ(r.value("blocked", false), true) << name << ": " << r.dump().substr(0, 300);
        if (name == "save_project" || name == "save_project_as") {
          EXPECT_EQ(r.value("saved", true), false) << name;
        }
        EXPECT_EQ(r["running"], true) << name << ": " << r.dump().substr(0, 300);
        const std::vector<Reply> shown = alerts(r);
        ASSERT_EQ(shown.size(), 1u) << name << ": " << r["effects"].dump();
        EXPECT_EQ(shown[0]["title"], wording("morvex.mainwindow.a_tool_is_running.0aceb8", {}, language)) << name;
        EXPECT_EQ(shown[0]["text"], wording("morvex.mainwindow.wait_until_it_finishes_or.d5aae0", {}, language))
            << name;
      }
    }
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_EQ(send({{"op", "run_cancel"}}).value("ok", false), true);
    computing.finished();
  }
  ASSERT_EQ(runFolders("sleeper").size(), 3u);
  EXPECT_EQ(changes(before, files(), runFolders("sleeper")[2]), aloneChanged);
  EXPECT_EQ(mapLayers(), layers);
}

// A run whose folder was deleted is still named by the history the host
// shows: choosing it or ticking it failed with "File not found", where it
// names no run of the session and nothing happens but the note. A folder
// path of the wrong form is refused still.
TEST(KestrowPageCommandsHostTest, ARunWhoseFolderWasDeletedIsChosenOrTickedToNothing) {
  prepareSleeper();
  { ComputingRun cancelled; }
  const std::vector<fs::path> runs = runFolders("sleeper");
  ASSERT_FALSE(runs.empty());
  const fs::path run = runs.back();
  EXPECT_FALSE(send({{"op", "history_select"}, {"folder", run.string()}}).contains("note"));
  fs::remove_all(run);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply chosen = send({{"op", "history_select"}, {"folder", run.string()}});
    EXPECT_EQ(chosen.value("ok", false), true) << chosen.dump().substr(0, 300);
    EXPECT_EQ(chosen.value("note", ""),
              wording("kestrowbridge.pagecommands.no_run_in_folder.7b3d92", {{"folder", run.string()}}, language));
    const Reply ticked = send({{"op", "history_check"}, {"folder", run.string()}, {"on", false}});
    EXPECT_EQ(ticked.value("ok", false), true) << ticked.dump().substr(0, 300);
    EXPECT_EQ(ticked.value("note", ""),
              wording("kestrowbridge.pagecommands.no_run_in_folder_to_show.7b3d93", {{"folder", run.string()}}, language));
    const Reply relative = send({{"op", "history_check"}, {"folder", "runs/r1"}});
    EXPECT_EQ(relative.value("ok", true), false);
    EXPECT_EQ(relative["error"]["text"], wording("toolkit.savepath.not_a_full_path.c5e2a0", {{"path", "runs/r1"}}, language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Named so that the thread-sanitizer run, which takes the Concurrency suites, runs them.
INSTANTIATE_TEST_SUITE_P(Concurrency, ConcurrencyPageCommandsHostTest, ::testing::Values(0, 1, 2, 3));

// Nothing is timed: the served commands go round until the run has ended.
TEST(ConcurrencyServedCommandsHostTest, ServedCommandsAnswerWhileARealOpgdRunComputesAndStores) {
  meuseOnMap();
  const std::string id = idOf("meuse_points");
  opgdFilled({"dist", "elev"}, {"ffreq", "soil"});
  const Reply s = send({{"op", "state"}});
  ASSERT_EQ(act(action(withID(nodes(s), "run"))).value("run", false), true);
  std::atomic<bool> ended{false};
  Reply done;
  std::thread host([&] {
    done = RunHost::shared().send({{"op", "panel_run"}});
    ended = true;
  });
  std::size_t rounds = 0;
  while (!ended) {
    for (const std::string& name : kServed) {
      const Reply r = send({{"op", name}, {"view", kView}, {"layer", id}, {"at", {400, 200}}});
      EXPECT_EQ(r.value("ok", false), true) << name << ": " << r.dump().substr(0, 300);
    }
    ++rounds;
  }
  host.join();
  EXPECT_EQ(done.value("ok", false), true);
  EXPECT_GE(rounds, 1u);
  EXPECT_EQ(runFolders("opgd").size(), 1u);
}

}  // namespace
}  // namespace kestrow::host_testing
