// Tool runs end to end as the runner drives them: a run folder from the
// project store, preparation, the real worker, the stored files and the run
// record read back. Storing problems are shown with results made by hand.

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "charts/chart_spec.h"
#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/gpkg_writer.h"
#include "data/result_writer.h"
#include "data/testing_data.h"
#include "data/testing_shapefile.h"
#include "project/project_bundle.h"
#include "project/testing_project.h"
#include "run/locations.h"
#include "run/run_chart.h"
#include "run/run_engine.h"
#include "run/run_log.h"
#include "run/tool_catalog.h"
#include "toolkit/catalog.h"
#include "toolkit/file_failure.h"
#include "toolkit/manifest_checks.h"
#include "toolkit/panel_text.h"
#include "run/progress_stage.h"
#include "workerclient/rna.h"
#include "workerclient/test_support.h"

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
using toolkit::ParamValues;
using toolkit::ToolManifest;
using workerclient::BridgeColumn;
using workerclient::BridgeOptions;
using workerclient::BridgeResult;
using workerclient::BridgeStatus;
using workerclient::BridgeTable;
namespace fs = std::filesystem;

std::string readText(const fs::path& p) { return project::testing::readBytes(p); }

// Loads the tool definition from the source tree, not from a copy made here, so the tests that
// call this follow every change to that tool.json.
ToolManifest opgdManifest() { return ToolManifest::load(fs::path(KESTROW_SOURCE_DIR) / "tools/opgd/tool.json"); }

// Builds a small tool definition around one engine entry. The arguments are pasted in unescaped:
// id serves as both id and name, and params is the inside of a JSON array, so several parameters
// need commas between them. The fixed version 2.1 is what the worker failure test expects to find
// in the record.
ToolManifest manifest(const std::string& id, const std::string& entry, const std::string& params) {
  return ToolManifest::decode(R"({"schema":"kestrow.tool/1","id":")" + id + R"(","name":")" + id +
                              R"(","title":{"en":"T"},"version":"2.1",)"
                              R"("engine":{"kind":"morvexcore","entry":")" +
                              entry + R"("},"params":[)" + params + "]}");
}

// The text must be a valid JSON object, because the result of object() is dereferenced without a
// check. The values are copied out before the parsed temporary ends.
ParamValues values(const std::string& json) { return *JSONValue::parse(json).object(); }

// One CSV line split into cells; quoted cells keep their text without quotes.
std::vector<std::string> csvCells(const std::string& line) {
  // Starts with one open cell, so an empty line gives one empty cell and a trailing comma gives an
  // empty last cell. For example a,"b,c" gives the two cells a and b,c because the second comma is
  // met while quoted.
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // A doubled quote inside a quoted cell stands for one quote. The extra step of i passes over
      // the second one, which would otherwise be taken as the end of the cell: "a""b" becomes a"b.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

// Lines are cut before cells are, so this fits only files whose quoted cells hold no line break.
// The line feed that ends the file adds no empty row.
std::vector<std::vector<std::string>> csvRows(const fs::path& p) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(readText(p));
  for (std::string line; std::getline(in, line);) rows.push_back(csvCells(line));
  return rows;
}

// Every double of the table is in the file, bit for bit; NA as "NA".
void expectSameDoubles(const BridgeTable& table, const fs::path& file) {
  const auto rows = csvRows(file);
  // One row more than the table has, for the header. A failed ASSERT leaves only this helper and
  // the calling test goes on, but it keeps the row lookups below within bounds.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(table.rowCount) + 1) << file;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    const auto& column = table.columns[c];
    EXPECT_EQ(rows[0].at(c), column.name);
    // Columns of another kind are checked by their header alone.
    const auto* doubles = std::get_if<BridgeColumn::Doubles>(&column.data);
    if (!doubles) continue;
    for (std::size_t r = 0; r < doubles->values.size(); ++r) {
      const double v = doubles->values[r];
      const std::string& cell = rows[r + 1].at(c);
      // NaN is handled before the number is parsed: strtod finds no number in "NA" and returns 0,
      // which could not match the bits of a NaN.
      if (std::isnan(v)) {
        EXPECT_EQ(cell, "NA") << file << " " << column.name << " row " << r;
        continue;
      }
      const double back = std::strtod(cell.c_str(), nullptr);
      // Comparing bytes is stricter than ==, as it tells -0.0 from 0.0 and allows no rounding. A
      // sum of 0.1 and 0.2 written as 0.3 would fail here, because 0.3 reads back as a
      // neighbouring double.
      EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << file << " " << column.name << " row " << r << ": " << cell;
    }
  }
}

// Counts matches that do not overlap, so "aa" is found once in "aaa". The search moves on by the
// length of what, which therefore must not be empty or the loop would not end.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Takes the digest from the system's own program, so the record's fingerprint is compared with a
// value that the tested code did not compute. The output begins with 64 hex digits, followed by
// the file name, which is cut off.
std::string sha256sum(const fs::path& p) {
  const auto out = data::testing::runProgram({"/usr/bin/sha256sum", p.string()});
  return out.out.substr(0, 64);
}

// English first, then Chinese, which is the order in which RunLog pairs the lines again.
std::string twoLines(const LocalizedText& t) { return t.render(Language::en()) + "\n" + t.render(Language::zh()); }
// A warning's two lines, each with its language's mark.
std::string warningLines(const LocalizedText& t) {
  return "WARNING " + t.render(Language::en()) + "\n\u8B66\u544A\uFF1A" + t.render(Language::zh());
}

// log.txt as the format asks, built from the parts here.
std::string expectedLog(const std::vector<BridgeResult::Log>& logs, const std::vector<LocalizedText>& errors = {},
                        const std::string& told = "") {
  // Entries are joined by a line feed and one more closes the text, so a run with nothing to tell
  // is expected to leave a log of a single line feed. The order is fixed: the run's entries, then
  // the outputs that could not be stored, then the failure of the run itself.
  std::string text;
  for (const auto& log : logs) {
    if (!text.empty()) text += "\n";
    text += log.level == BridgeResult::Log::Level::warning ? warningLines(log.text) : twoLines(log.text);
  }
  for (const auto& e : errors) {
    if (!text.empty()) text += "\n";
    // The mark stands before the English line only; the Chinese line follows bare, unlike a
    // warning, where each line has its own mark.
    text += "ERROR writing output " + twoLines(e);
  }
  // told already holds both language lines, so the mark is put once in front of the pair.
  if (!told.empty()) text += (text.empty() ? "ERROR " : "\nERROR ") + told;
  return text + "\n";
}

// The verdict's wording for the problems, read from the catalogue.
std::string unstored(const Language& language, const std::vector<std::string>& problems) {
  // The problems must already be in the language asked for; only the sentence around them is
  // looked up here. They are joined one per line, in the order given.
  std::string list;
  for (const auto& p : problems) list += (list.empty() ? "" : "\n") + p;
  return LocalizedText::key("projectcore.runrecord.the_results_of_the_run.5e0c4b", {{"problems", list}})
      .render(language);
}

// Names are relative to the folder and subfolders are listed too, so a comparison with the whole
// set also reveals a file that should not be there. The set removes the directory iterator's
// unspecified order.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.insert(fs::relative(e.path(), folder).string());
  return names;
}

// Gives each test its own temporary folder, project and engine. Tests either drive a real worker
// through run() or hand a result made by hand to RunEngine::store, and mostly read the record back
// through the project.
class RunExecutionTest : public ::testing::Test {
 protected:
  // The cache folder and the current language belong to the whole process, not to the fixture.
  // Both are set anew before each test, so a language left over from an earlier one cannot change
  // the texts.
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
    Language::setCurrent(Language::en());
  }
  // Runs before the members are destroyed, so the variable is gone before the folder it names.
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  // Loads a copy of the fixture inside the temporary folder, so a test may delete the source, as
  // the hidden parameter test does. The copy is made once per test and a second call reuses it.
  std::shared_ptr<Layer> meuse() {
    const auto file = dir / "data" / "meuse.csv";
    if (!fs::exists(file)) {
      fs::create_directories(file.parent_path());
      fs::copy_file(data::testing::fixture("meuse.csv"), file);
    }
    // As the data loader marks a table loaded as points.
    auto layer = data::CSVImport::load(file, "x", "y", CRS::fromUserInput("EPSG:28992"), std::nullopt);
    // The loader is called directly here, so the marks are set by hand. The record's input must
    // carry them, and the first test checks the system read back from there.
    layer->csv = toolkit::CSVPoints{"x", "y", "EPSG:28992"};
    return layer;
  }

  // Each call must give a folder of its own, even within the same second: the tests ask for
  // several under one tool name and then check exactly what each one holds.
  fs::path runFolder(const std::string& tool) { return bundle.makeRunFolder(tool, std::chrono::system_clock::now()); }

  // One thread and no progress callback unless a test asks for them. The callback's return value
  // can stop the run: true asks for a cancel.
  RunEngine::Outcome run(const RunEngine::Prepared& p, const fs::path& folder, int threads = 1,
                         const workerclient::WorkerClient::Progress& progress = {}) {
    return engine.run(p, folder, BridgeOptions(threads, BridgeOptions::Mode::fast), stored, progress);
  }

  // Goes through the file on disk, so what the tests compare has also passed the writing and
  // reading of the record.
  RunRecord writtenAndRead(const RunEngine::Outcome& o) {
    bundle.writeRun(o.record, o.folder);
    return bundle.readRun(o.folder);
  }

  // The order of these members matters. They are initialised from top to bottom and bundle takes
  // its path from dir, so dir must stay first; it is also destroyed last, after the members that
  // use its folder.
  TempDir dir;
  ProjectBundle bundle{dir / "p.kestrow"};
  RunEngine engine{MORVEXWORKER_PATH};
  // The engine gets the project's way of writing paths as a function, so the recorded input paths
  // can be compared with bundle.storedPath. The lambda holds this and looks bundle up at each
  // call.
  RunEngine::StoredPath stored = [this](const fs::path& p) { return bundle.storedPath(p.string()); };
};

// The order counts as well as the names: the record must list its outputs in this order, followed
// by the strata layer and the charts. The eight tables take places 0 to 7, which puts strata at
// index 8.
const std::vector<std::string> kOpgdTables = {"best",       "qsurface",   "intervals", "factor",
                                              "interaction", "ecological", "riskmean",  "risk"};

// Follows one real run from preparation to the record read back, then repeats it with four
// threads. The choice of data matters: om is missing in two of the 155 rows, which gives the
// dropped rows notice something to say.
TEST_F(RunExecutionTest, OpgdOnMeuseStoresTablesLayerChartsLogAndRecord) {
  const auto points = meuse();
  const auto tool = opgdManifest();
  const auto p = engine.prepare(
      tool, values(R"({"layer":")" + points->idText() + R"(","y":"zinc","cont":["dist","om"],"cat":["ffreq"]})"),
      {points});
  // The charts' map objects are stamped with this system further down, so without it the run could
  // not give the expected text.
  ASSERT_TRUE(p.mapCRS);
  const auto folder = runFolder("opgd");
  const auto o = run(p, folder);
  ASSERT_TRUE(o.result.isOK()) << (o.result.error ? o.result.error->render(Language::en()) : "");
  // The streamed message is evaluated only when the expectation fails, which is exactly when
  // front() has an element to return.
  EXPECT_TRUE(o.problems.empty()) << o.problems.front().text();
  EXPECT_EQ(o.folder, folder);

  // Tables: every double of the worker's answer, read back from the file.
  for (const auto& id : kOpgdTables) {
    const auto out = o.result.output(id);
    ASSERT_TRUE(out) << id;
    expectSameDoubles(out->table, folder / "outputs" / (id + ".csv"));
  }

  // The derived layer, as GDAL's own tool sees it.
  ASSERT_EQ(o.derived.size(), 1u);
  EXPECT_EQ(o.derived[0].output, "strata");
  EXPECT_EQ(o.derived[0].file, "outputs/strata.gpkg");
  EXPECT_EQ(o.derived[0].layerName, data::GPKGWriter::layerName(points->name() + "_opgd_strata"));
  // The options open the file read only and print a summary of all its layers without listing the
  // features. A reader outside this program shows that the file is usable elsewhere, not just by
  // the code that wrote it.
  const auto info = data::testing::runProgram(
      {"/usr/bin/ogrinfo", "-ro", "-so", "-al", (folder / "outputs/strata.gpkg").string()});
  EXPECT_NE(info.out.find("Layer name: " + o.derived[0].layerName + "\n"), std::string::npos) << info.out;
  // All 155 points are kept, although the analysis used 153: the rows dropped for missing values
  // stay in the layer.
  EXPECT_NE(info.out.find("Feature Count: 155\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("ID[\"EPSG\",28992]"), std::string::npos) << info.out;
  // The first three fields come from the input and the last two from the worker, so the layer
  // holds both. The line feed in front ties each name to the start of a line, so that it cannot
  // match the end of a longer field name.
  for (const char* field : {"cadmium:", "zinc:", "landuse:", "dist_strata:", "om_strata:"})
    EXPECT_NE(info.out.find(std::string("\n") + field), std::string::npos) << field;

  // Charts: map objects stamped with the run's system, the rest as sent.
  ASSERT_FALSE(o.result.charts.empty());
  // Without this flag the checks on stamped maps would pass unnoticed if no chart had a map at
  // all.
  bool sawMap = false;
  for (const auto& chart : o.result.charts) {
    const auto stored = readText(folder / "outputs" / (chart.id + ".chart.json"));
    const auto maps = count(chart.json, "\"map\":{");
    if (maps == 0) {
      EXPECT_EQ(stored, chart.json) << chart.id;
      continue;
    }
    sawMap = true;
    // Each map object must have gained the system as its first member. The size check then shows
    // that nothing else was added: the inserted text is 19 bytes long, so a chart with two maps
    // must grow by exactly 38.
    EXPECT_EQ(count(stored, "\"map\":{\"crs\":\"EPSG:28992\","), maps) << chart.id;
    EXPECT_EQ(stored.size(), chart.json.size() + maps * std::strlen("\"crs\":\"EPSG:28992\","));
  }
  EXPECT_TRUE(sawMap);

  // The log holds the worker's entries and nothing else.
  EXPECT_EQ(readText(folder / "log.txt"), expectedLog(o.result.logs));
  // A note on the layer's encoding would be logged ahead of the worker's entries, so the log
  // comparison above rests on there being none.
  EXPECT_FALSE(points->encodingNote);

  // The record, through the project store.
  const auto record = writtenAndRead(o);
  // Equality covers the whole record after its way through the file. The checks that follow tie
  // single fields to values known from elsewhere, which a comparison of the record with itself
  // could not do.
  EXPECT_EQ(record, o.record);
  EXPECT_EQ(record.status, RunRecord::Status::ok);
  EXPECT_EQ(record.tool.id, "opgd");
  EXPECT_EQ(record.tool.version, *tool.version);
  EXPECT_EQ(record.engine.entry, "opgd");
  EXPECT_FALSE(record.error);
  EXPECT_EQ(record.params, p.plan.params);
  // The values passed in do not mention map_units, so this one can only come from the definition's
  // defaults.
  EXPECT_EQ(*record.params.at("map_units").string(), "auto");
  EXPECT_TRUE(record.params.count("itv"));  // resolved defaults, not the raw values
  EXPECT_GE(record.elapsedSeconds, 0.0);
  ASSERT_EQ(record.inputs.size(), 1u);
  const auto& input = record.inputs[0];
  EXPECT_EQ(input.param, "layer");
  EXPECT_EQ(input.name, points->name());
  EXPECT_EQ(input.path, bundle.storedPath((dir / "data" / "meuse.csv").string()));
  ASSERT_TRUE(input.csv);
  EXPECT_EQ(input.csv->crs, "EPSG:28992");
  ASSERT_EQ(input.files.size(), 1u);
  // The file is listed by its bare name, while the input's path above is in the form the project
  // stores.
  EXPECT_EQ(input.files[0].path, "meuse.csv");
  EXPECT_EQ(input.files[0].sha256, sha256sum(dir / "data" / "meuse.csv"));
  EXPECT_EQ(input.files[0].bytes, fs::file_size(dir / "data" / "meuse.csv"));
  std::vector<std::string> ids;
  // Compares the ids as an ordered list, so a missing, repeated or moved output shows up. It also
  // makes the fixed index 8 used below valid.
  for (const auto& out : record.outputs) ids.push_back(out.id);
  std::vector<std::string> expected = kOpgdTables;
  expected.push_back("strata");
  for (const auto& chart : o.result.charts) expected.push_back(chart.id);
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(record.outputs[0].path, "outputs/best.csv");
  EXPECT_EQ(record.outputs[8].type, toolkit::OutputType::field);
  EXPECT_EQ(record.outputs[8].path, "outputs/strata.gpkg");
  EXPECT_EQ(record.outputs.back().type, toolkit::OutputType::chart);
  ASSERT_TRUE(record.app);
  EXPECT_EQ(record.app->version, Locations::appVersion());
  EXPECT_EQ(record.app->platform, Locations::platform());
  EXPECT_EQ(record.log, "log.txt");

  // The run's own log gives (om is missing twice) its "Rows used" notice in both languages.
  const auto notices = RunLog::notices(folder);
  // The notices after it are the worker's readings of the factors (a count at
  // the top of the range searched, interactions resting on fewer rows).
  ASSERT_GE(notices.size(), 1u);
  for (std::size_t i = 1; i < notices.size(); ++i)
    EXPECT_EQ(notices[i].render(Language::en()).rfind("Factor", 0), 0u) << notices[i].render(Language::en());
  // 153 used and 2 dropped add up to the 155 points of the layer.
  EXPECT_EQ(notices[0].render(Language::en()), "Rows used: 153 (2 dropped for missing values).");
  EXPECT_EQ(notices[0].render(Language::zh()), "使用 153 行（因缺失值删除 2 行）。");

  // Four threads store the same bytes.
  const auto again = run(p, runFolder("opgd"), 4);
  ASSERT_TRUE(again.result.isOK());
  std::size_t compared = 0;
  for (const auto& out : o.record.outputs) {
    // The GeoPackage is left out of the byte comparison; its format has a field for the time of
    // the last change, so equal bytes are not to be expected from two runs.
    if (out.type == toolkit::OutputType::field) continue;
    EXPECT_EQ(readText(again.folder / *out.path), readText(folder / *out.path)) << *out.path;
    ++compared;
  }
  // Shows that exactly one output was skipped. Should more outputs become layers, the loop would
  // quietly compare less, and this line would tell.
  EXPECT_EQ(compared, o.record.outputs.size() - 1);
}

// Every text object of a manifest file: an object holding only "id" is a
// catalogue key; one holding "en" is wording written into the manifest.
void collectTexts(const toolkit::Json& j, const std::string& path,
                  std::vector<std::pair<std::string, std::string>>& keys, std::vector<std::string>& written) {
  if (j.is_object()) {
    // The size check keeps parameters and outputs apart from texts: they have an id too, but with
    // other members beside it. A key object is a leaf, so the walk stops here.
    if (j.size() == 1 && j.contains("id") && j["id"].is_string()) {
      keys.emplace_back(path, j["id"].get<std::string>());
      return;
    }
    // Only the place is noted and the walk goes on into the members, so texts nested deeper are
    // still found.
    if (j.contains("en")) written.push_back(path);
    for (auto it = j.begin(); it != j.end(); ++it) {
      // Builds a readable place for the failure message: the label of the third parameter becomes
      // params[2].label. At the top the path is empty and no dot is put in front.
      collectTexts(it.value(), path.empty() ? it.key() : path + "." + it.key(), keys, written);
    }
  } else if (j.is_array()) {
    for (std::size_t i = 0; i < j.size(); ++i) collectTexts(j[i], path + "[" + std::to_string(i) + "]", keys, written);
  }
}

// One case per folder of the shipped tools: the manifest loads, its id names
// its folder, the definition checks (which walk the flow when the manifest has
// one) find nothing, the catalogue lists it, every text is a catalogue key
// worded in English and Chinese (titles and labels apart), and every citation
// carries its DOI.
TEST_F(RunExecutionTest, EveryShippedManifestPassesTheDefinitionAndFlowChecks) {
  const fs::path shipped = fs::path(KESTROW_SOURCE_DIR) / "tools";
  const auto listed = ToolCatalog::read(shipped);
  const toolkit::Catalog catalogue(fs::path(KESTROW_SOURCE_DIR) / "Resources" / "i18n");
  std::set<std::string> seen;
  for (const auto& entry : fs::directory_iterator(shipped)) {
    if (!entry.is_directory()) continue;
    const std::string folder = entry.path().filename().string();
    SCOPED_TRACE(folder);
    const fs::path file = entry.path() / "tool.json";
    ASSERT_TRUE(fs::is_regular_file(file));
    // Declared outside the try so that the manifest outlives it. A manifest that does not load is
    // reported and the loop goes on to the next folder, whereas a folder without tool.json ends
    // the test.
    std::optional<ToolManifest> loaded;
    try {
      loaded = ToolManifest::load(file);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "does not load: " << e.what();
      continue;
    }
    const ToolManifest& tool = *loaded;
    EXPECT_EQ(tool.id, folder);
    seen.insert(folder);
    for (const auto& issue : toolkit::validate(tool)) {
      ADD_FAILURE() << issue.path << ": " << issue.message.render(Language::en());
    }
    // The catalogue reads the folder by its own path, so a manifest that loads alone could still
    // be missing from its list.
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const ToolManifest& m) { return m.id == tool.id; }));
    EXPECT_TRUE(tool.keywords && !tool.keywords->empty());

    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<std::string> written;
    collectTexts(toolkit::Json::parse(readText(file)), "", keys, written);
    for (const auto& path : written) ADD_FAILURE() << path << " is worded in the manifest, not keyed";
    // Guards the loop below, which would pass without checking anything if the walk found no
    // texts.
    EXPECT_FALSE(keys.empty());
    for (const auto& [path, key] : keys) {
      EXPECT_TRUE(catalogue.text(key, Language::en())) << path << ": " << key << " has no English wording";
      EXPECT_TRUE(catalogue.text(key, Language::zhHans())) << path << ": " << key << " has no Chinese wording";
    }
    for (const auto& member : tool.runnableTools()) {
      // Having a wording in each language is not enough, since the same words could stand in both.
      // Comparing the rendered texts finds a title or label that was left untranslated.
      const auto apart = [&](const LocalizedText& text) {
        EXPECT_NE(text.render(Language::en()), text.render(Language::zh())) << member.id << ": " << text.en();
      };
      apart(member.title);
      for (const auto& param : member.params.value_or(std::vector<toolkit::Param>{})) apart(param.label);
      for (const auto& out : member.outputs.value_or(std::vector<toolkit::Output>{})) apart(out.title);
      // ASSERT and not EXPECT, because the loop below dereferences the citation list.
      ASSERT_TRUE(member.citation && !member.citation->empty()) << member.id;
      for (const auto& c : *member.citation) {
        // Checks only the form of a DOI, the prefix 10. and a slash after it; nothing is looked
        // up.
        EXPECT_TRUE(c.doi && c.doi->rfind("10.", 0) == 0 && c.doi->find('/') != std::string::npos) << c.text;
      }
    }
  }
  // One tool known to be shipped must have been visited. With an empty tools folder the loop would
  // have nothing to check and the test would pass.
  EXPECT_TRUE(seen.count("opgd"));
}

// One row of the failure table. The two statuses are kept apart because the record is coarser than
// the worker's answer: a crash and a worker that cannot be started both end as failed, while a
// cancel keeps a status of its own.
struct WorkerFailure {
  const char* name;
  std::string entry;
  std::string params;  // manifest parameters
  std::string values;
  RunRecord::Status status;
  BridgeStatus bridge;
  bool missingWorker = false;
  bool cancel = false;
};

// Each case must leave the same traces: an empty outputs folder, a log that ends with the failure
// in both languages, and a record that holds the error. The log and record are written even when
// no worker could be started.
TEST_F(RunExecutionTest, WorkerFailuresEndInTheRecordAndStoreNoOutputs) {
  const std::string mode = R"({"id":"mode","type":"choice","label":{"en":"m"},"choices":["abort","segv","exit"]})";
  const std::string seconds = R"({"id":"seconds","type":"number","label":{"en":"s"}})";
  const std::vector<WorkerFailure> cases = {
      {"abort", "__crash", mode, R"({"mode":"abort"})", RunRecord::Status::failed, BridgeStatus::workerCrashed},
      {"segv", "__crash", mode, R"({"mode":"segv"})", RunRecord::Status::failed, BridgeStatus::workerCrashed},
      {"exit", "__crash", mode, R"({"mode":"exit"})", RunRecord::Status::failed, BridgeStatus::workerCrashed},
      {"cancelled", "__sleep", seconds, R"({"seconds":10})", RunRecord::Status::cancelled, BridgeStatus::cancelled,
       false, true},
      {"no worker", "__sleep", seconds, R"({"seconds":0})", RunRecord::Status::failed, BridgeStatus::worker, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = engine.prepare(manifest("t", c.entry, c.params), values(c.values), {});
    const auto folder = runFolder("t");
    // Only the path of the worker differs between the engines; the plan prepared by the fixture's
    // engine is used for both.
    RunEngine e{c.missingWorker ? (dir / "no-such-worker").string() : engine.workerPath};
    // Cancels only once a message has come, that is after the worker has named a stage, so the
    // case covers a run under way and not one stopped before it began. The ten seconds of sleep
    // leave time for that.
    const auto o = e.run(p, folder, BridgeOptions(1, BridgeOptions::Mode::fast), stored,
                         [&](double, const std::optional<std::string>& m) { return c.cancel && m.has_value(); });
    EXPECT_EQ(o.result.status, c.bridge);
    // is_empty throws for a path that does not exist, so this also needs the outputs folder to be
    // there after a failed run.
    EXPECT_TRUE(fs::is_empty(folder / "outputs"));
    ASSERT_TRUE(o.result.error);
    // What the panel shows of the failure, each language on one line.
    const auto told = [&](const Language& language) {
      // The log pairs lines by position, one for each language, so a message with line breaks of
      // its own would upset the pairing. They become blanks before the comparison.
      std::string text = toolkit::PanelText::scrub(o.result.error->render(language));
      std::replace(text.begin(), text.end(), '\n', ' ');
      return text;
    };
    EXPECT_NE(told(Language::en()), told(Language::zh()));
    EXPECT_EQ(readText(folder / "log.txt"),
              expectedLog(o.result.logs, {}, told(Language::en()) + "\n" + told(Language::zh())));
    const auto record = writtenAndRead(o);
    EXPECT_EQ(record.status, c.status);
    ASSERT_TRUE(record.error);
    // Compares the localized text itself and not one rendering, so both languages must survive the
    // record.
    EXPECT_EQ(*record.error, *o.result.error);
    EXPECT_TRUE(record.outputs.empty());
    EXPECT_EQ(record.tool.version, "2.1");
    if (c.cancel) {
      EXPECT_EQ(o.result.error->render(Language::en()),
                LocalizedText::key("morvexbridgecore.workerclient.the_run_was_cancelled.5aeff2").render(Language::en()));
    }
  }
}

// A worker slow to name its first stage, as on a loaded machine: while it
// started, the host was handed a share of 0 without words at every poll of
// its records, and drew a bar that said nothing (sie's progress test heard
// one under load). A share reaches the host only with its stage's words;
// before the first stage the host is only asked whether to stop, and a
// record without words moves the bar under the stage last named.
TEST_F(RunExecutionTest, AShareReachesTheHostOnlyWithItsStagesWords) {
  using workerclient::testing::hex;
  using workerclient::testing::record;
  const std::string seconds = R"({"id":"seconds","type":"number","label":{"en":"s"}})";
  auto p = engine.prepare(manifest("t", "__sleep", seconds), values(R"({"seconds":0})"), {});
  // The stand-in worker follows the script its parameters' text holds. It
  // first waits longer than a poll, then tells a share without words (as
  // the worker's stop check does before any stage), a stage, and its end
  // without words.
  p.workerParams = "sleep 200\nprogress " + hex(record(0.0, "")) + "\nsleep 150\nprogress " +
                   hex(record(0.4, "SIE models")) + "\nsleep 150\nprogress " + hex(record(1.0, "")) +
                   "\nsleep 150\n";
  // The whole script is run once per language, because the words the host hears are those of the
  // current language and not the worker's own stage name.
  for (const Language& language : {Language::en(), Language::zh()}) {
    SCOPED_TRACE(language.code());
    Language::setCurrent(language);
    std::vector<std::pair<double, std::optional<std::string>>> heard;
    RunEngine slow{FAKE_WORKER_PATH};
    // The outcome is not looked at, only the calls. Returning false lets the script play to its
    // end.
    slow.run(p, runFolder("t"), BridgeOptions(1, BridgeOptions::Mode::fast), stored,
             [&heard](double fraction, const std::optional<std::string>& message) {
               heard.emplace_back(fraction, message);
               return false;
             });
    // Must be worked out inside the loop, after the language is set, as it is the text expected in
    // that language.
    const std::string models = ProgressStage::words("SIE models").text();
    std::vector<double> shares;
    for (const auto& [fraction, message] : heard) {
      // A share that is not a number marks a call that only asks whether to stop. It carries no
      // message and may come only before the first real share.
      if (std::isnan(fraction)) {
        EXPECT_FALSE(message) << *message;
        EXPECT_TRUE(shares.empty()) << "asked only once a share was told";
        continue;
      }
      // message is optional, and an empty one is not equal to any string, so a share without words
      // fails here.
      EXPECT_EQ(message, models) << fraction;
      shares.push_back(fraction);
    }
    // Which records a poll meets depends on how the machine keeps time, so
    // only what every call must be is asserted, not which calls there are.
    ASSERT_FALSE(heard.empty());
    // The bar must not move back. The check also holds when no poll met a share and the list is
    // empty.
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    // The share of 0 sent before any stage must not get through. The final 1.0 is sent without
    // words too, but by then a stage has been named, so it arrives under that stage's words.
    for (const double share : shares) EXPECT_TRUE(share == 0.4 || share == 1.0) << share;
  }
  Language::setCurrent(Language::en());
}

// Here preparation succeeds and the refusal comes from the worker itself. Its status and both
// wordings of its message must reach the record unchanged.
TEST_F(RunExecutionTest, AWorkerRefusalKeepsItsBilingualMessage) {
  // A manifest that lets both factor lists stay empty, so the worker decides.
  const auto tool = manifest("opgd", "opgd",
                             R"({"id":"layer","type":"layer","label":{"en":"L"}},)"
                             R"({"id":"y","type":"field","label":{"en":"Y"},"of":"layer","kind":"numeric"},)"
                             R"({"id":"cont","type":"fields","label":{"en":"C"},"of":"layer","optional":true},)"
                             R"({"id":"cat","type":"fields","label":{"en":"K"},"of":"layer","optional":true})");
  const auto points = meuse();
  const auto p = engine.prepare(tool, values(R"({"layer":")" + points->idText() + R"(","y":"zinc"})"), {points});
  const auto o = run(p, runFolder("opgd"));
  EXPECT_EQ(o.result.status, BridgeStatus::invalidParams);
  const auto record = writtenAndRead(o);
  EXPECT_EQ(record.status, RunRecord::Status::failed);
  ASSERT_TRUE(record.error);
  EXPECT_EQ(record.error->render(Language::en()),
            "Select at least one explanatory variable (continuous or categorical).");
  EXPECT_EQ(record.error->render(Language::zh()), "请至少选择一个解释变量（连续或类别）。");
  ASSERT_EQ(record.inputs.size(), 1u);  // the input is recorded whatever the worker said
  EXPECT_TRUE(fs::is_empty(o.folder / "outputs"));
}

// Has 155 rows to match the Meuse points, since a fields output adds its columns to the features
// of an input layer.
BridgeTable column155(const std::string& name, const std::string& column) {
  return BridgeTable(name, {BridgeColumn(column, BridgeColumn::Doubles{std::vector<double>(155, 1.5)})}, 155);
}

// Both values are exact in binary, so their text is short and certain: the file is expected to
// read 1.25 and 2.5.
BridgeTable small(const std::string& name) {
  return BridgeTable(name, {BridgeColumn("v", BridgeColumn::Doubles{{1.25, 2.5}})}, 2);
}

// Calls store directly with results made by hand, as the real worker does not give such ids or
// targets. One bad output must not stop the others: the rest is stored and listed, yet the run as
// a whole counts as failed.
TEST_F(RunExecutionTest, OutputsThatCannotBeStoredBecomeProblemsAndTheOthersStay) {
  const auto points = meuse();
  const auto p = engine.prepare(opgdManifest(),
                                values(R"({"layer":")" + points->idText() + R"(","y":"zinc","cont":["dist"]})"), {points});
  // The three ids would climb out of the outputs folder, make a hidden file, or lead into a
  // subfolder. Each is refused as a name before it can become a path.
  for (const std::string bad : {"../x", ".hidden", "a/b"}) {
    SCOPED_TRACE(bad);
    const auto folder = runFolder("opgd");
    std::vector<BridgeResult::Output> outputs;
    outputs.push_back({bad, BridgeResult::OutputKind::table, "", small(bad)});
    // Placed after the bad output, so it is stored only if the loop carries on past the refusal.
    outputs.push_back({"good", BridgeResult::OutputKind::table, "", small("good")});
    const auto o = RunEngine::store(p, folder, BridgeResult(0, std::nullopt, std::move(outputs)),
                                    std::chrono::system_clock::now(), 0.5, stored);
    ASSERT_EQ(o.problems.size(), 1u);
    const auto message = LocalizedText::key("runkit.runengine.the_result_id_cannot_name.8e41b7", {{"id", bad}});
    EXPECT_EQ(o.problems[0].en(), bad + ": " + message.en());
    EXPECT_EQ(namesIn(folder / "outputs"), std::set<std::string>{"good.csv"});
    // From outputs, ../x leads to the run folder itself. The folder above is checked as well, in
    // case the id were resolved from the run folder.
    EXPECT_FALSE(fs::exists(folder / "x.csv"));
    EXPECT_FALSE(fs::exists(folder.parent_path() / "x.csv"));
    EXPECT_EQ(readText(folder / "log.txt"), expectedLog({}, o.problems));
    // An output the run could not store fails the run, in both languages.
    EXPECT_EQ(o.record.status, RunRecord::Status::failed);
    // The result passed in had no error, so this one was made by the storing step from its list of
    // problems.
    ASSERT_TRUE(o.record.error);
    EXPECT_EQ(o.record.error->render(Language::en()), unstored(Language::en(), {bad + ": " + message.en()}));
    EXPECT_EQ(o.record.error->render(Language::zh()), unstored(Language::zh(), {bad + ": " + message.zh()}));
    ASSERT_EQ(o.record.outputs.size(), 1u);
    EXPECT_EQ(o.record.outputs[0].id, "good");
    EXPECT_EQ(o.record.elapsedSeconds, 0.5);
  }

  // A folder where the file must go, and a fields output without its input.
  const auto folder = runFolder("opgd");
  // The folder has something inside, so neither a plain remove nor a rename of a finished file
  // over it could clear the way.
  fs::create_directories(folder / "outputs" / "best.csv" / "inside");
  std::vector<BridgeResult::Output> outputs;
  outputs.push_back({"best", BridgeResult::OutputKind::table, "", small("best")});
  // No parameter of the tool is called nowhere, so there is no layer to add the column to. The row
  // count is right, which leaves the target as the reason for the refusal.
  outputs.push_back({"strata", BridgeResult::OutputKind::fields, "nowhere", column155("strata", "s")});
  outputs.push_back({"good", BridgeResult::OutputKind::table, "", small("good")});
  std::vector<BridgeResult::Chart> charts = {{"plot", R"({"schema":"kestrow.chart/1"})"}};
  // Storing runs under Chinese here to show that problems and record carry both languages whatever
  // the interface shows. English is set again before the checks.
  Language::setCurrent(Language::zh());
  const auto o = RunEngine::store(p, folder, BridgeResult(0, std::nullopt, std::move(outputs), std::move(charts)),
                                  std::chrono::system_clock::now(), 0, stored);
  Language::setCurrent(Language::en());
  // Problems come in the order of the outputs: best first, then strata. The good table after them
  // and the chart are still stored.
  ASSERT_EQ(o.problems.size(), 2u);
  EXPECT_TRUE(o.problems[0].en().starts_with("best: ")) << o.problems[0].en();
  // A folder in the file's place is worded as a system error, never in the C library's words.
  EXPECT_EQ(o.problems[0].en(),
            "best: " + toolkit::FileFailure::text(toolkit::FileUse::write, "best.csv", EISDIR).en());
  const auto unknown = LocalizedText::key("runkit.runengine.output_names_an_unknown_input.ae0578",
                                          {{"id", "strata"}, {"target", "nowhere"}});
  EXPECT_EQ(o.problems[1].zh(), "strata: " + unknown.render(Language::zh()));
  EXPECT_EQ(o.problems[1].en(), "strata: " + unknown.render(Language::en()));
  EXPECT_FALSE(fs::exists(folder / "outputs/strata.gpkg"));
  EXPECT_TRUE(o.derived.empty());
  // The full text of a small table: the header is quoted, numbers are bare, and the last row ends
  // with a line feed.
  EXPECT_EQ(readText(folder / "outputs/good.csv"), "\"v\"\n1.25\n2.5\n");
  EXPECT_EQ(readText(folder / "outputs/plot.chart.json"), R"({"schema":"kestrow.chart/1"})");
  // The log holds the problems in the interface language of the run.
  Language::setCurrent(Language::zh());
  const std::string log = expectedLog({}, o.problems);
  Language::setCurrent(Language::en());
  EXPECT_EQ(readText(folder / "log.txt"), log);
  const auto record = writtenAndRead(o);
  EXPECT_EQ(record.status, RunRecord::Status::failed);
  ASSERT_TRUE(record.error);
  EXPECT_EQ(record.error->render(Language::en()),
            unstored(Language::en(), {o.problems[0].en(), o.problems[1].en()}));
  EXPECT_EQ(record.error->render(Language::zh()),
            unstored(Language::zh(), {o.problems[0].zh(), o.problems[1].zh()}));
  // The record lists what is on disk and not what the worker sent, so the two failed outputs are
  // missing and the chart follows the table.
  ASSERT_EQ(record.outputs.size(), 2u);
  EXPECT_EQ(record.outputs[0].id, "good");
  EXPECT_EQ(record.outputs[1].id, "plot");
}

// Both cases are warnings and not problems: the outputs are stored, and the log tells what the
// user may not expect of them.
TEST_F(RunExecutionTest, RenamedFieldsAndALargeMapAreWarnedInTheLog) {
  const auto points = meuse();
  const auto p = engine.prepare(opgdManifest(),
                                values(R"({"layer":")" + points->idText() + R"(","y":"zinc","cont":["dist"]})"), {points});
  charts::ChartSpec tiles("scatter", charts::ChartSize::single,
                          charts::ChartData({charts::Column("x", std::vector<double>(1'000'001, 1.0))}),
                          {charts::Series(charts::Series::Mark::tile, "x")});
  auto big = tiles.encode();
  // Must hold before the padding, because the subtraction on the next line is unsigned and would
  // wrap round to a huge length. Blanks after a JSON value do not change its meaning, so the chart
  // becomes exactly 4,000,001 bytes long and stays readable.
  ASSERT_LT(big.size(), 4'000'001u);
  big.append(4'000'001 - big.size(), ' ');
  const auto folder = runFolder("opgd");
  std::vector<BridgeResult::Output> outputs;
  // ZINC differs from the input's own zinc field only in case, which column names in SQLite, and
  // so in a GeoPackage, ignore. Both cannot stand in one table, so the new one is stored as
  // zinc_2.
  outputs.push_back({"more", BridgeResult::OutputKind::fields, "layer", column155("more", "ZINC")});
  std::vector<BridgeResult::Log> logs = {{BridgeResult::Log::Level::info, LocalizedText::pair("Info", "信息")}};
  const auto o = RunEngine::store(p, folder, BridgeResult(0, std::nullopt, std::move(outputs), {{"big", big}}, logs),
                                  std::chrono::system_clock::now(), 0, stored);
  EXPECT_TRUE(o.problems.empty()) << o.problems.front().text();
  // The storing step adds its warning after the entries that came with the result, so index 0 is
  // still the worker's line.
  ASSERT_EQ(o.result.logs.size(), 2u);
  const auto& renamed = o.result.logs[1];
  EXPECT_EQ(renamed.level, BridgeResult::Log::Level::warning);
  EXPECT_EQ(renamed.text, LocalizedText::key("runkit.runengine.the_field_is_called_in.c4a2a6",
                                             {{"id", "more"}, {"from", "zinc"}, {"to", "zinc_2"}}));
  ASSERT_EQ(o.derived.size(), 1u);
  EXPECT_EQ(o.derived[0].file, "outputs/more.gpkg");
  // The note on the large map is not among the result's logs, which hold two entries; it is
  // expected only as the last entry of the file.
  const auto note = RunChart::largeMapNote({big});
  ASSERT_TRUE(note);
  auto expected = expectedLog(o.result.logs);
  expected.pop_back();
  EXPECT_EQ(readText(folder / "log.txt"), expected + "\n" + warningLines(*note) + "\n");
  EXPECT_EQ(readText(folder / "outputs/big.chart.json"), big);  // no map object: nothing stamped
}

TEST_F(RunExecutionTest, InputNotesAreWarnedOnceBeforeTheWorkersLogs) {
  // Two shapefiles with the same legacy-encoded cells give one and the same note.
  std::vector<std::shared_ptr<Layer>> layers;
  for (const char* sub : {"a", "b"}) {
    fs::create_directories(dir / sub);
    const auto shp = data::testing::writeShapefile(dir / sub, "places", {{"name", 12}}, 2);
    // The .cpg file names the encoding of the table's text. With it gone, and with cells that are
    // not valid UTF-8, loading leaves a note on the layer, which the check at the end of the loop
    // requires.
    fs::remove(dir / sub / "places.cpg");
    data::testing::setCells(dir / sub / "places.dbf", {{"\xD6\xD0\xCE\xC4"}, {"\xB1\xB1\xBE\xA9"}});
    layers.push_back(data::DataSource::loadVector(shp));
    ASSERT_TRUE(layers.back()->encodingNote);
  }
  // The test means something only if the two notes are equal; different notes would rightly be
  // logged twice.
  ASSERT_EQ(*layers[0]->encodingNote, *layers[1]->encodingNote);
  const auto tool = manifest("two", "__sleep",
                             R"({"id":"first","type":"layer","label":{"en":"A"}},)"
                             R"({"id":"second","type":"layer","label":{"en":"B"}},)"
                             R"({"id":"seconds","type":"number","label":{"en":"s"}})");
  const auto p = engine.prepare(tool,
                                values(R"({"first":")" + layers[0]->idText() + R"(","second":")" +
                                       layers[1]->idText() + R"(","seconds":0})"),
                                layers);
  const auto o = run(p, runFolder("two"));
  ASSERT_TRUE(o.result.isOK());
  ASSERT_GE(o.result.logs.size(), 1u);
  EXPECT_EQ(o.result.logs[0].level, BridgeResult::Log::Level::warning);
  EXPECT_EQ(o.result.logs[0].text, *layers[0]->encodingNote);
  // The note stands first and nowhere else, although both inputs carry it.
  for (std::size_t i = 1; i < o.result.logs.size(); ++i) EXPECT_FALSE(o.result.logs[i].text == *layers[0]->encodingNote);
  EXPECT_EQ(readText(o.folder / "log.txt"), expectedLog(o.result.logs));
  // The note is merged, the inputs are not: each layer keeps its own entry in the record.
  ASSERT_EQ(o.record.inputs.size(), 2u);
  EXPECT_EQ(o.record.inputs[1].param, "second");
  std::vector<std::string> files;
  for (const auto& f : o.record.inputs[1].files) files.push_back(f.path);
  // A shapefile is fingerprinted with the files beside it, sorted by name. places.cpg is not
  // listed because it was removed above.
  EXPECT_EQ(files, (std::vector<std::string>{"places.dbf", "places.prj", "places.shp", "places.shx"}));
}

TEST_F(RunExecutionTest, ALayerParameterThatValidationHidIsNoInput) {
  const auto points = meuse();
  const auto tool = manifest("hide", "__sleep",
                             R"({"id":"pick","type":"choice","label":{"en":"P"},"choices":["a","b"]},)"
                             R"({"id":"extra","type":"layer","label":{"en":"E"},"visibleIf":{"pick":"b"}},)"
                             R"({"id":"seconds","type":"number","label":{"en":"s"}})");
  const auto id = points->idText();
  const auto hidden = engine.prepare(tool, values(R"({"pick":"a","seconds":0,"extra":")" + id + "\"}"), {points});
  // The value is still there after preparation, so the record cannot go by whether a value exists.
  // It has to leave the layer out because the parameter is not shown when pick is a.
  ASSERT_EQ(hidden.values.count("extra"), 1u);
  const auto o = run(hidden, runFolder("hide"));
  ASSERT_TRUE(o.result.isOK());
  EXPECT_TRUE(o.record.inputs.empty());

  // Shown, it is recorded; a source gone since loading leaves no fingerprints.
  const auto shown = engine.prepare(tool, values(R"({"pick":"b","seconds":0,"extra":")" + id + "\"}"), {points});
  // Deletes the test's copy after preparation, so the run itself meets the missing file. The path
  // is still recorded; only the list of files is empty.
  fs::remove(points->source());
  const auto o2 = run(shown, runFolder("hide"));
  ASSERT_EQ(o2.record.inputs.size(), 1u);
  EXPECT_EQ(o2.record.inputs[0].param, "extra");
  EXPECT_EQ(o2.record.inputs[0].path, bundle.storedPath(points->source().string()));
  EXPECT_TRUE(o2.record.inputs[0].files.empty());
}

// The texts in English and in Chinese, in order.
void expectTexts(const std::vector<LocalizedText>& got, const std::vector<std::pair<std::string, std::string>>& want) {
  // Ends this helper when the counts differ, which keeps want[i] within bounds.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].render(Language::en()), want[i].first);
    EXPECT_EQ(got[i].render(Language::zh()), want[i].second);
  }
}

// Notices are the part of the log a user should see: warnings, lines that tell of dropped rows,
// and no ordinary information.
TEST(RunLogTest, NoticesFollowTheLinesOfTheLog) {
  struct Case {
    const char* name;
    std::string log;
    std::vector<std::pair<std::string, std::string>> notices;
  };
  // Each case fixes one rule for pairing lines. The line after a warning is its Chinese half
  // unless it is missing, empty or starts with a mark of its own; then the English text stands for
  // both, so "WARNING One" followed by "WARNING Two" gives One twice. A count of 0 dropped rows is
  // no notice, while 2 dropped is. A mark needs its blank, so WARNINGS opens nothing.
  const std::vector<Case> cases = {
      {"warning entry", "WARNING Careful\n小心\n", {{"Careful", "小心"}}},
      {"warning entry, each line marked", "WARNING Careful\n警告：小心\n", {{"Careful", "小心"}}},
      {"last line without LF", "Info\n信息\nWARNING Last", {{"Last", "Last"}}},
      {"two warnings in a row", "WARNING One\nWARNING Two\n二\n", {{"One", "One"}, {"Two", "二"}}},
      {"dropped rows", "Rows used: 5 (2 dropped for missing values).\n使用 5 行\n",
       {{"Rows used: 5 (2 dropped for missing values).", "使用 5 行"}}},
      {"none dropped", "Rows used: 5 (0 dropped for missing values).\n使用 5 行\n", {}},
      {"error lines", "ERROR writing output best: Cannot write\n", {}},
      {"error that drops", "ERROR 3 dropped\n", {{"ERROR 3 dropped", "ERROR 3 dropped"}}},
      {"chinese line is an error", "WARNING W\nERROR writing output x: y\n", {{"W", "W"}}},
      {"chinese line is empty", "WARNING W\n\nzh\n", {{"W", "W"}}},
      {"empty", "", {}},
      {"single LF", "\n", {}},
      {"prefix without blank", "WARNINGS\nx\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The view selects the form that takes the log's text. A std::string would also convert to a
    // path, which is how the folder form is called.
    expectTexts(RunLog::notices(std::string_view(c.log)), c.notices);
  }
}

// A report takes every entry of the log, each from its English and Chinese
// lines; output problems stay with the record's error, and the notes on how
// the map drew an output are no finding of the run.
TEST(RunLogTest, EntriesAreEveryEntryOfTheLogButTheMapsNotes) {
  struct Case {
    const char* name;
    std::string log;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  // Unlike notices, entries take plain information and the line with 0 dropped rows. A NOTE or
  // ERROR goes together with its Chinese line, but the line after an error need not be one: Info
  // directly after it opens an entry of its own, while the line beginning with best: belongs to
  // the error.
  const std::vector<Case> cases = {
      {"information entry", "Local DSI: above 1\n局部 DSI:大于 1\n", {{"Local DSI: above 1", "局部 DSI:大于 1"}}},
      {"warning entry", "WARNING Careful\n小心\n", {{"Careful", "小心"}}},
      {"warning entry, each line marked", "WARNING Careful\n警告：小心\n", {{"Careful", "小心"}}},
      {"appended note", "NOTE Style kept\n样式保留\n", {}},
      {"all three in order", "Info\n信息\nNOTE N\n注\nWARNING W\n警告\n", {{"Info", "信息"}, {"W", "警告"}}},
      {"none dropped is still said", "Rows used: 5 (0 dropped for missing values).\n使用 5 行\n",
       {{"Rows used: 5 (0 dropped for missing values).", "使用 5 行"}}},
      {"error lines are left out", "ERROR writing output best: Cannot write\nInfo\n信息\n", {{"Info", "信息"}}},
      {"an error's chinese line is left out", "ERROR writing output best: Cannot write\nbest: 无法写入\nInfo\n信息\n",
       {{"Info", "信息"}}},
      {"a log cut short", "Info\n信息\nLast", {{"Info", "信息"}, {"Last", "Last"}}},
      {"two warnings in a row", "WARNING One\nWARNING Two\n二\n", {{"One", "One"}, {"Two", "二"}}},
      {"empty", "", {}},
      {"single LF", "\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectTexts(RunLog::entries(std::string_view(c.log)), c.entries);
  }
}

// Goes through a missing file, bytes that cannot occur in UTF-8, and a folder in the file's place.
// In each case the answer is an empty list and not an exception.
TEST(RunLogTest, AnUnreadableLogGivesNoNotices) {
  TempDir dir;
  EXPECT_TRUE(RunLog::notices(dir.path()).empty());
  data::testing::writeFile(dir / "log.txt", "WARNING \xff\xfe\nx\n");
  EXPECT_TRUE(RunLog::notices(dir.path()).empty());
  data::testing::writeFile(dir / "log.txt", "WARNING Fine\n好\n");
  // The readable log in between shows that the name and place are right, so the empty answers
  // around it come from the unreadable content.
  ASSERT_EQ(RunLog::notices(dir.path()).size(), 1u);
  fs::remove(dir / "log.txt");
  fs::create_directory(dir / "log.txt");
  EXPECT_TRUE(RunLog::notices(dir.path()).empty());
}

}  // namespace
}  // namespace kestrow::run
