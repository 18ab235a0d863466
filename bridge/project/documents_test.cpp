// project.json and run.json: byte-exact documents, round trips, and every way
// a stored document can fail to read.

#include <gtest/gtest.h>

#include "property.h"

#include "project/document.h"
#include "project/project.h"
#include "project/project_bundle.h"
#include "project/run_record.h"
#include "project/testing_project.h"
#include "toolkit/localized_text.h"
#include "toolkit/stored_json.h"

namespace kestrow::project {
namespace {

using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;
using toolkit::Language;

Timestamp::Seconds at(std::int64_t s) { return Timestamp::Seconds(std::chrono::seconds(s)); }
constexpr std::int64_t k20240501T100000 = 1714557600;

Project fullProject() {
  Project p("Study", at(k20240501T100000));
  p.appVersion = "2.1.0";
  p.displayCRS = "EPSG:3857";
  p.recentDisplayCRS = std::vector<std::string>{"EPSG:4326", "EPSG:3857"};
  p.page = Page::chart;
  ProjectLayer points("6F1C2A9E-0000-4000-8000-000000000001", "Meuse points",
                      LayerSource("../data/meuse.csv", std::nullopt, CSVPoints{"x", "y", "EPSG:28992"}), true, 0.75);
  points.style = JSONValue();  // present, holding null
  points.derived = DerivedFrom("2024-05-01T09-05-03_opgd", "strata");
  ProjectLayer counties("6F1C2A9E-0000-4000-8000-000000000002", "Counties",
                        LayerSource("/srv/gis/nc.gpkg", std::string("nc"), std::nullopt), false, 1);
  counties.style = JSONValue::object({{"fill", "#ff0000"}, {"width", 0.5}});
  p.layers = {points, counties};
  p.layouts = std::vector<std::string>{"layouts/layout1.json"};
  p.view = JSONValue::object({{"zoom", 3}, {"centre", JSONValue::array({1.5, -2})}});
  return p;
}

RunRecord fullRun() {
  RunRecord r(RunRecord::Tool("opgd", "1.2"),
              RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "opgd", std::string("2.1.0")),
              at(1714554303), 12.25, RunRecord::Status::failed,
              {{"y", "zinc"}, {"discnum", JSONValue::array({3, 4, 5})}, {"flag", true}, {"none", nullptr}},
              {InputRecord("data", std::string("Meuse"), "../data/meuse.shp", std::nullopt,
                           CSVPoints{"x", "y", ""},
                           {FileFingerprint("meuse.dbf", std::string(64, 'a'), 9007199254740993ull),
                            FileFingerprint("meuse.shp", std::string(64, 'b'), 18446744073709551615ull)})},
              {OutputRecord("strata", OutputType::field, std::string("outputs/strata.gpkg"),
                            std::string("6F1C2A9E-0000-4000-8000-000000000003")),
               OutputRecord("q", OutputType::chart, std::nullopt, std::nullopt)});
  r.app = RunRecord::App("2.1.0", std::string("Linux 6.1.0 x86_64"));
  r.log = "log.txt";
  r.error = toolkit::LocalizedText("The run failed.", "运行失败。");
  r.randomSeeds = std::vector<std::string>{"42", "7"};
  return r;
}

TEST(DocumentsTest, NewProjectIsWrittenWithItsFiveMembers) {
  Project p("Study", at(k20240501T100000));
  EXPECT_EQ(documentText(p.toJSON()),
            "{\n"
            "  \"created\": \"2024-05-01T10:00:00Z\",\n"
            "  \"layers\": [],\n"
            "  \"modified\": \"2024-05-01T10:00:00Z\",\n"
            "  \"name\": \"Study\",\n"
            "  \"schema\": \"kestrow.project/1\"\n"
            "}\n");
  EXPECT_EQ(Project::fromJSON(toolkit::parseJsonDocument(documentText(p.toJSON()))), p);
}

TEST(DocumentsTest, FullProjectGolden) {
  std::string text = documentText(fullProject().toJSON());
  EXPECT_EQ(text, R"({
  "appVersion": "2.1.0",
  "created": "2024-05-01T10:00:00Z",
  "displayCRS": "EPSG:3857",
  "layers": [
    {
      "derived": {
        "output": "strata",
        "run": "2024-05-01T09-05-03_opgd"
      },
      "id": "6F1C2A9E-0000-4000-8000-000000000001",
      "name": "Meuse points",
      "opacity": 0.75,
      "source": {
        "csv": {
          "crs": "EPSG:28992",
          "x": "x",
          "y": "y"
        },
        "path": "../data/meuse.csv"
      },
      "style": null,
      "visible": true
    },
    {
      "id": "6F1C2A9E-0000-4000-8000-000000000002",
      "name": "Counties",
      "opacity": 1.0,
      "source": {
        "path": "/srv/gis/nc.gpkg",
        "sublayer": "nc"
      },
      "style": {
        "fill": "#ff0000",
        "width": 0.5
      },
      "visible": false
    }
  ],
  "layouts": [
    "layouts/layout1.json"
  ],
  "modified": "2024-05-01T10:00:00Z",
  "name": "Study",
  "page": "chart",
  "recentDisplayCRS": [
    "EPSG:4326",
    "EPSG:3857"
  ],
  "schema": "kestrow.project/1",
  "view": {
    "centre": [
      1.5,
      -2.0
    ],
    "zoom": 3.0
  }
}
)");
  // A null style reads back as absent; everything else comes back equal.
  Project expected = fullProject();
  expected.layers[0].style.reset();
  Project read = Project::fromJSON(toolkit::parseJsonDocument(text));
  EXPECT_EQ(read, expected);
  EXPECT_EQ(std::hash<Project>{}(read), std::hash<Project>{}(expected));
  EXPECT_NE(read, fullProject());
}

TEST(DocumentsTest, ProjectsDifferingInOneFieldAreNotEqual) {
  Project a = fullProject(), b = fullProject();
  b.modified = "2024-05-01T10:00:01Z";
  EXPECT_NE(a, b);
  b = a;
  b.layers[1].style.reset();
  EXPECT_NE(a, b);
  b = a;
  std::swap(b.layers[0], b.layers[1]);
  EXPECT_NE(a, b);
  b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<Project>{}(a), std::hash<Project>{}(b));
}

TEST(DocumentsTest, FreshRunRecordHasItsNineMembers) {
  RunRecord r(RunRecord::Tool("opgd", ""), RunRecord::EngineInfo(toolkit::Engine::Kind::builtin, "points", std::nullopt),
              std::chrono::system_clock::time_point(std::chrono::seconds(1714554303)) + std::chrono::milliseconds(999),
              0.5, RunRecord::Status::ok, {}, {}, {});
  EXPECT_EQ(documentText(r.toJSON()), R"({
  "elapsedSeconds": 0.5,
  "engine": {
    "entry": "points",
    "kind": "builtin"
  },
  "inputs": [],
  "outputs": [],
  "params": {},
  "schema": "kestrow.run/1",
  "started": "2024-05-01T09:05:03Z",
  "status": "ok",
  "tool": {
    "id": "opgd",
    "version": ""
  }
}
)");
  EXPECT_EQ(RunRecord::fromJSON(toolkit::parseJsonDocument(documentText(r.toJSON()))), r);
}

TEST(DocumentsTest, FullRunRecordGolden) {
  std::string text = documentText(fullRun().toJSON());
  EXPECT_EQ(text, R"({
  "app": {
    "platform": "Linux 6.1.0 x86_64",
    "version": "2.1.0"
  },
  "elapsedSeconds": 12.25,
  "engine": {
    "entry": "opgd",
    "kind": "morvexcore",
    "version": "2.1.0"
  },
  "error": {
    "en": "The run failed.",
    "zh": "运行失败。"
  },
  "inputs": [
    {
      "csv": {
        "crs": "",
        "x": "x",
        "y": "y"
      },
      "files": [
        {
          "bytes": 9007199254740993,
          "path": "meuse.dbf",
          "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
        },
        {
          "bytes": 18446744073709551615,
          "path": "meuse.shp",
          "sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
        }
      ],
      "name": "Meuse",
      "param": "data",
      "path": "../data/meuse.shp"
    }
  ],
  "log": "log.txt",
  "outputs": [
    {
      "id": "strata",
      "layer": "6F1C2A9E-0000-4000-8000-000000000003",
      "path": "outputs/strata.gpkg",
      "type": "field"
    },
    {
      "id": "q",
      "type": "chart"
    }
  ],
  "params": {
    "discnum": [
      3.0,
      4.0,
      5.0
    ],
    "flag": true,
    "none": null,
    "y": "zinc"
  },
  "randomSeeds": [
    "42",
    "7"
  ],
  "schema": "kestrow.run/1",
  "started": "2024-05-01T09:05:03Z",
  "status": "failed",
  "tool": {
    "id": "opgd",
    "version": "1.2"
  }
}
)");
  RunRecord read = RunRecord::fromJSON(toolkit::parseJsonDocument(text));
  EXPECT_EQ(read, fullRun());
  EXPECT_EQ(read.inputs[0].files[0].bytes, 9007199254740993ull);
  EXPECT_EQ(std::hash<RunRecord>{}(read), std::hash<RunRecord>{}(fullRun()));
  RunRecord swapped = fullRun();
  swapped.inputs.push_back(InputRecord("other", std::nullopt, "x.csv", std::nullopt, std::nullopt, {}));
  RunRecord reversed = swapped;
  std::swap(reversed.inputs[0], reversed.inputs[1]);
  EXPECT_NE(swapped, reversed);
}

// The rows and system a run read of its input are kept with it, and a record
// written before they were kept reads back without them.
TEST(DocumentsTest, AnInputsKeptRowsAndSystemRoundTrip) {
  RunRecord kept = fullRun();
  kept.inputs[0].rows = 155;
  kept.inputs[0].crs = "PROJCS[\"unknown\"]";
  const Json j = kept.toJSON();
  EXPECT_EQ(j["inputs"][0]["rows"], 155);
  EXPECT_EQ(j["inputs"][0]["crs"], "PROJCS[\"unknown\"]");
  const RunRecord read = RunRecord::fromJSON(j);
  EXPECT_EQ(read, kept);
  EXPECT_NE(std::hash<RunRecord>{}(read), std::hash<RunRecord>{}(fullRun()));
  const Json old = fullRun().toJSON();
  EXPECT_FALSE(old["inputs"][0].contains("rows"));
  EXPECT_FALSE(old["inputs"][0].contains("crs"));
  EXPECT_FALSE(RunRecord::fromJSON(old).inputs[0].rows.has_value());
}

// When a layer's record of its files was made round-trips; a project of an
// earlier version has none, and one that is no time is not read (the project
// then goes by its save), never a refusal of the project.
TEST(DocumentsTest, ALayersRecordTimeRoundTripsAndOneThatIsNoTimeIsNotRead) {
  Project kept = fullProject();
  kept.layers[0].style.reset();  // a null style reads back as absent
  kept.layers[1].source.files = std::vector<FileFingerprint>{FileFingerprint("nc.gpkg", std::string(64, 'c'), 12)};
  kept.layers[1].source.recorded = "2024-05-01T09:05:03Z";
  const Json j = kept.toJSON();
  EXPECT_EQ(j["layers"][1]["source"]["recorded"], "2024-05-01T09:05:03Z");
  EXPECT_EQ(Project::fromJSON(j), kept);
  EXPECT_NE(std::hash<Project>{}(Project::fromJSON(j)), std::hash<Project>{}(fullProject()));
  EXPECT_FALSE(fullProject().toJSON()["layers"][1]["source"].contains("recorded"));
  for (const Json& bad : {Json(12345), Json("yesterday"), Json(nullptr), Json("2024-05-01 09:05:03")}) {
    Json edited = j;
    edited["layers"][1]["source"]["recorded"] = bad;
    EXPECT_FALSE(Project::fromJSON(edited).layers[1].source.recorded.has_value()) << bad.dump();
  }
}

TEST(DocumentsTest, UnknownKeysAreIgnoredAndGoneOnWriting) {
  Json j = fullProject().toJSON();
  j["note"] = "kept by another program";
  j["layers"][0]["extra"] = 1;
  j["layers"][0]["source"]["csv"]["more"] = true;
  Project read = Project::fromJSON(j);
  std::string again = documentText(read.toJSON());
  EXPECT_EQ(again.find("note"), std::string::npos);
  EXPECT_EQ(again.find("extra"), std::string::npos);
  EXPECT_EQ(again.find("more"), std::string::npos);

  Json r = fullRun().toJSON();
  r["note"] = "x";
  r["inputs"][0]["files"][0]["mtime"] = 5;
  std::string run = documentText(RunRecord::fromJSON(r).toJSON());
  EXPECT_EQ(run, documentText(fullRun().toJSON()));
}

TEST(DocumentsTest, RunRecordReadingRules) {
  Json base = fullRun().toJSON();
  auto reads = [](const Json& j) {
    try {
      RunRecord::fromJSON(j);
      return true;
    } catch (const toolkit::DecodingError&) {
      return false;
    }
  };
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    bool readable;
  } cases[] = {
      {"status running", [](Json& j) { j["status"] = "running"; }, false},
      {"status Ok", [](Json& j) { j["status"] = "Ok"; }, false},
      {"kind unknown", [](Json& j) { j["engine"]["kind"] = "python"; }, false},
      {"output type Table", [](Json& j) { j["outputs"][0]["type"] = "Table"; }, false},
      {"bytes fractional", [](Json& j) { j["inputs"][0]["files"][0]["bytes"] = 1.5; }, false},
      {"bytes negative", [](Json& j) { j["inputs"][0]["files"][0]["bytes"] = -1; }, false},
      {"bytes text", [](Json& j) { j["inputs"][0]["files"][0]["bytes"] = "12"; }, false},
      {"bytes whole float", [](Json& j) { j["inputs"][0]["files"][0]["bytes"] = 12.0; }, true},
      {"elapsed text", [](Json& j) { j["elapsedSeconds"] = "1"; }, false},
      {"params array", [](Json& j) { j["params"] = Json::array(); }, false},
      {"inputs missing", [](Json& j) { j.erase("inputs"); }, false},
      {"files null", [](Json& j) { j["inputs"][0]["files"] = nullptr; }, false},
      {"tool version missing", [](Json& j) { j["tool"].erase("version"); }, false},
      {"log null", [](Json& j) { j["log"] = nullptr; }, true},
      {"app null", [](Json& j) { j["app"] = nullptr; }, true},
      {"other schema", [](Json& j) { j["schema"] = "kestrow.run/2"; }, true},
      {"error without zh", [](Json& j) { j["error"] = Json{{"en", "Failed."}}; }, true},
      {"error as text", [](Json& j) { j["error"] = "Failed."; }, false},
      {"seeds holding a number", [](Json& j) { j["randomSeeds"] = Json::array({1}); }, false},
  };
  for (const auto& c : cases) {
    Json j = base;
    c.change(j);
    EXPECT_EQ(reads(j), c.readable) << c.what;
  }
  Json j = base;
  j["log"] = nullptr;
  j["schema"] = "kestrow.run/2";
  j["error"] = Json{{"en", "Failed."}};
  RunRecord r = RunRecord::fromJSON(j);
  EXPECT_FALSE(r.log);
  EXPECT_EQ(r.schema, "kestrow.run/2");
  EXPECT_EQ(r.error->en(), "Failed.");
  EXPECT_EQ(*r.error, toolkit::LocalizedText("Failed.", ""));
}

// ---- project.json through the bundle --------------------------------------

struct LoadFailure {
  std::string en, zh;
};

LoadFailure loadFailure(const ProjectBundle& bundle) {
  try {
    bundle.load();
  } catch (const ProjectError& e) {
    return {e.message().render(Language::en()), e.message().render(Language::zhHans())};
  }
  return {"loaded", "loaded"};
}

TEST(DocumentsTest, ProjectLoadFailures) {
  TempFolder tmp;
  const std::string valid = documentText(fullProject().toJSON());
  const std::string damaged = "“Study.kestrow” cannot be opened: its project file is damaged or is not a Kestrow project document.";
  const std::string damagedZh = "无法打开“Study.kestrow”：其项目文件已损坏，或不是 Kestrow 项目文档。";
  // A member the project cannot be read without, named (within its layer,
  // where it is a layer's).
  const auto member = [](const std::string& name) -> std::pair<std::string, std::string> {
    return {"“Study.kestrow” cannot be opened: its project file is damaged. Its setting " + name +
                " is missing, of the wrong kind or holds a value it cannot have.",
            "无法打开“Study.kestrow”：其项目文件已损坏。其设置 " + name + " 缺失、类型不符，或取了它不能取的值。"};
  };
  // Chinese words are set without the spaces kept around a Latin name.
  const auto memberZh = [](const std::string& words) {
    return "无法打开“Study.kestrow”：其项目文件已损坏。其设置" + words + "缺失、类型不符，或取了它不能取的值。";
  };
  const auto ofLayer = [](const std::string& name, const std::string& layer) -> std::pair<std::string, std::string> {
    return {"“Study.kestrow” cannot be opened: its project file is damaged. The setting " + name + " of the layer “" +
                layer + "” is missing, of the wrong kind or holds a value it cannot have.",
            "无法打开“Study.kestrow”：其项目文件已损坏。图层“" + layer + "”的设置 " + name +
                " 缺失、类型不符，或取了它不能取的值。"};
  };
  auto edited = [&](const std::function<void(Json&)>& f) {
    Json j = toolkit::parseJsonDocument(valid);
    f(j);
    return j.dump();
  };
  struct Case {
    const char* what;
    std::optional<std::string> document;  // nothing: no project.json
    std::string en, zh;
  } cases[] = {
      {"missing", std::nullopt, "“Study.kestrow” has no project.json: it is not a Kestrow project folder.",
       "“Study.kestrow”中没有 project.json：它不是 Kestrow 项目文件夹。"},
      {"malformed", std::string("{\"schema\": "), damaged, damagedZh},
      {"empty file", std::string(), damaged, damagedZh},
      {"top-level array", std::string("[]"), damaged, damagedZh},
      {"no schema", edited([](Json& j) { j.erase("schema"); }), damaged, damagedZh},
      // The list of layers is named as the list of layouts is, in the language shown.
      {"no layers", edited([](Json& j) { j.erase("layers"); }), member("the list of layers (“layers”)").first,
       memberZh("图层列表（“layers”）")},
      {"a layer that is no object", edited([](Json& j) { j["layers"][1] = 8; }),
       member("entry 2 of the list of layers (“layers”)").first, memberZh("图层列表（“layers”）的第 2 项")},
      {"layer without opacity", edited([](Json& j) { j["layers"][0].erase("opacity"); }),
       ofLayer("opacity", "Meuse points").first, ofLayer("opacity", "Meuse points").second},
      {"layer without visible", edited([](Json& j) { j["layers"][1].erase("visible"); }),
       ofLayer("visible", "Counties").first, ofLayer("visible", "Counties").second},
      {"source without path", edited([](Json& j) { j["layers"][1]["source"].erase("path"); }),
       ofLayer("source.path", "Counties").first, ofLayer("source.path", "Counties").second},
      {"derived without run", edited([](Json& j) { j["layers"][0]["derived"].erase("run"); }),
       ofLayer("derived.run", "Meuse points").first, ofLayer("derived.run", "Meuse points").second},
      {"layers as object", edited([](Json& j) { j["layers"] = Json::object(); }),
       member("the list of layers (“layers”)").first, memberZh("图层列表（“layers”）")},
      {"name as number", edited([](Json& j) { j["name"] = 3; }), member("name").first, member("name").second},
      {"csv as text", edited([](Json& j) { j["layers"][0]["source"]["csv"] = "x,y"; }),
       ofLayer("source.csv", "Meuse points").first, ofLayer("source.csv", "Meuse points").second},
      {"another schema", edited([](Json& j) { j["schema"] = "kestrow.project/2"; }),
       "Unknown project format “kestrow.project/2”: this project was written by another version of Kestrow.",
       "未知的项目格式“kestrow.project/2”：此项目由其他版本的 Kestrow 写入。"},
      {"another kind", edited([](Json& j) { j["schema"] = "kestrow.run/1"; }),
       "Unknown project format “kestrow.run/1”: this project was written by another version of Kestrow.",
       "未知的项目格式“kestrow.run/1”：此项目由其他版本的 Kestrow 写入。"},
      {"too deep", std::string(100000, '['), damaged, damagedZh},
      {"too deep, balanced", std::string(100000, '[') + std::string(100000, ']'), damaged, damagedZh},
      // Which list the writer meant is not known, and a save would lose the other.
      {"layers twice", "{\"layers\": []," + valid.substr(1), damaged, damagedZh},
      // Which layer a run's link or a derived layer names is not known.
      {"a layer id repeated", edited([](Json& j) { j["layers"][1]["id"] = j["layers"][0]["id"]; }),
       "“Study.kestrow” cannot be opened: its project file gives the layers “Meuse points” and “Counties” the same id "
       "6F1C2A9E-0000-4000-8000-000000000001, and which of them its runs name cannot be told. Give one of them another "
       "id in project.json.",
       "无法打开“Study.kestrow”：其项目文件给图层“Meuse points”和“Counties”赋予了同一个 id "
       "6F1C2A9E-0000-4000-8000-000000000001，无法判断其运行记录指的是哪一个。请在 project.json 中为其中一个改用另一个 id。"},
      {"a layer's member twice", edited([](Json&) {}).insert(edited([](Json&) {}).find("\"opacity\""), "\"opacity\": 1,"),
       damaged, damagedZh},
      // A setting of the wrong kind or stored as null opens with its
      // default, and is named when the project opens.
      {"visible as text", edited([](Json& j) { j["layers"][0]["visible"] = "true"; }), "loaded", "loaded"},
      {"visible as null", edited([](Json& j) { j["layers"][0]["visible"] = nullptr; }), "loaded", "loaded"},
      {"opacity as text", edited([](Json& j) { j["layers"][0]["opacity"] = "1"; }), "loaded", "loaded"},
      {"page Map", edited([](Json& j) { j["page"] = "Map"; }), "loaded", "loaded"},
  };
  for (const auto& c : cases) {
    auto folder = tmp.path() / c.what / "Study.kestrow";
    std::filesystem::create_directories(folder);
    if (c.document) writeBytes(folder / "project.json", *c.document);
    LoadFailure f = loadFailure(ProjectBundle(folder));
    EXPECT_EQ(f.en, c.en) << c.what;
    EXPECT_EQ(f.zh, c.zh) << c.what;
  }
  // "map" reads, optional members may be null.
  auto folder = tmp.path() / "ok" / "Study.kestrow";
  std::filesystem::create_directories(folder);
  writeBytes(folder / "project.json", edited([](Json& j) {
               j["page"] = "map";
               j["view"] = nullptr;
               j["layouts"] = nullptr;
             }));
  Project p = ProjectBundle(folder).load();
  EXPECT_EQ(p.page, Page::map);
  EXPECT_FALSE(p.view);
  EXPECT_FALSE(p.layouts);
}

// A project.json written member by member in any order, with members
// another layout adds, a member named twice, a layer id repeated, or a number
// out of range.
struct GeneratedDocument {
  std::string text;
  bool damaged = false;
};

std::string objectText(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + Json(members[i].first).dump() + ":" + members[i].second;
  return out + "}";
}

// Writes `j`'s members (the first layer's too) in a generated order, with
// the generated additions.
GeneratedDocument generatedDocument(const Json& j) {
  std::vector<std::pair<std::string, std::string>> layer;
  for (auto it = j["layers"][0].begin(); it != j["layers"][0].end(); ++it) layer.emplace_back(it.key(), it.value().dump());
  std::vector<std::pair<std::string, std::string>> top;
  for (auto it = j.begin(); it != j.end(); ++it) top.emplace_back(it.key(), it.value().dump());
  GeneratedDocument doc;
  const auto change = [&](std::vector<std::pair<std::string, std::string>>& members) {
    const int kind = *rc::gen::inRange(0, 6);
    if (kind == 1) {
      // A member named again, with its own value or another.
      const auto& again = members[*rc::gen::inRange<std::size_t>(0, members.size())];
      members.emplace_back(again.first, *rc::gen::element(again.second, std::string("null"), std::string("[]")));
      doc.damaged = true;
    } else if (kind == 2) {
      const std::string name = "x" + *rc::gen::container<std::string>(rc::gen::elementOf(std::string("abcz_0")));
      // Numbers as another version may write them: integers past 2^53 and
      // past int64, fractions that need every digit.
      const std::string value = *rc::gen::element(
          std::string("[1]"), std::string("{\"k\":{\"n\":2}}"), std::string("\"t\""), std::string("9007199254740993"),
          std::string("[12345678901234567890,-9223372036854775808,7]"), std::string("1.0000000000000002"),
          std::string("{\"x\":1}"));
      // Beside the record's own members, or inside one of its records (a
      // style or view is a free value, read whole), or inside an entry of a
      // source's list of files.
      auto& in = members[*rc::gen::inRange<std::size_t>(0, members.size())];
      if ((in.first == "source" || in.first == "derived") && *rc::gen::arbitrary<bool>()) {
        Json nested = Json::parse(in.second);
        Json& into = nested.contains("files") && *rc::gen::arbitrary<bool>() ? nested["files"][0] : nested;
        if (into.is_object()) {
          into[name] = Json::parse(value);
          in.second = nested.dump();
        }
      } else {
        members.emplace_back(name, value);
      }
    } else if (kind == 3) {
      for (auto& [name, value] : members) {
        if (name != "opacity") continue;
        value = "1e999";
        doc.damaged = true;
      }
    } else if (kind == 5) {
      // Layout files beside the one this version keeps.
      for (auto& [name, value] : members) {
        if (name != "layouts") continue;
        value = *rc::gen::element(std::string("[\"layouts/layout1.json\",\"layouts/zwei.json\"]"),
                                  std::string("[\"layouts/anders.json\"]"), std::string("[]"));
      }
    } else if (kind == 4) {
      // The layer given another layer's id.
      for (auto& [name, value] : members) {
        if (name != "id") continue;
        value = j["layers"][*rc::gen::inRange<std::size_t>(1, j["layers"].size())]["id"].dump();
        doc.damaged = true;
      }
    }
    const auto order = *rc::gen::container<std::vector<int>>(members.size(), rc::gen::arbitrary<int>());
    std::vector<std::size_t> at(members.size());
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
    std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) { return order[a] < order[b]; });
    std::vector<std::pair<std::string, std::string>> sorted;
    for (std::size_t i : at) sorted.push_back(members[i]);
    members = std::move(sorted);
  };
  change(layer);
  std::string layers = "[" + objectText(layer);
  for (std::size_t i = 1; i < j["layers"].size(); ++i) layers += "," + j["layers"][i].dump();
  layers += "]";
  for (auto& [name, value] : top) {
    if (name == "layers") value = layers;
  }
  change(top);
  doc.text = objectText(top);
  return doc;
}

// Whether `written` holds each member of `read` that is not null, the same
// at the same place.
bool holdsEveryMember(const Json& read, const Json& written) {
  if (read.is_object()) {
    if (!written.is_object()) return false;
    for (const auto& [key, value] : read.items()) {
      if (value.is_null()) continue;
      if (!written.contains(key) || !holdsEveryMember(value, written[key])) return false;
    }
    return true;
  }
  if (read.is_array()) {
    if (!written.is_array() || written.size() != read.size()) return false;
    for (std::size_t i = 0; i < read.size(); ++i) {
      if (!holdsEveryMember(read[i], written[i])) return false;
    }
    return true;
  }
  // Equal as numbers is not enough: 7 read is not 7.0 written.
  return read == written && read.dump() == written.dump();
}

// Every generated project.json opens whole or is refused as damaged, and
// what opens is what the file holds, written again without a member lost.
KESTROW_PROPERTY(DocumentsTest, AProjectDocumentOpensWholeOrIsRefused, 200, ()) {
  // The project as its own document reads back (a member holding null reads as absent).
  Project base = fullProject();
  base.layers[0].source.files = std::vector<FileFingerprint>{FileFingerprint("meuse.csv", std::string(64, 'a'), 2048)};
  const Project full = Project::fromJSON(base.toJSON());
  const GeneratedDocument doc = generatedDocument(full.toJSON());
  TempFolder tmp;
  const auto folder = tmp.path() / "Study.kestrow";
  std::filesystem::create_directories(folder);
  writeBytes(folder / "project.json", doc.text);
  const LoadFailure f = loadFailure(ProjectBundle(folder));
  if (doc.damaged) {
    // Refused whole, as damaged, or naming the member it cannot be read without.
    RC_ASSERT(f.en == "“Study.kestrow” cannot be opened: its project file is damaged or is not a Kestrow project document." ||
              f.en.starts_with("“Study.kestrow” cannot be opened: its project file is damaged. ") ||
              f.en.starts_with("“Study.kestrow” cannot be opened: its project file gives the layers "));
    return;
  }
  RC_ASSERT(f.en == "loaded");
  Json document;
  Project read = ProjectBundle(folder).load(nullptr, &document);
  // The layout list may have been generated otherwise; the rest reads as written.
  Project same = read;
  same.layouts = full.layouts;
  RC_ASSERT(same == full);
  RC_ASSERT(documentText(same.toJSON()) == documentText(full.toJSON()));
  // Saved again unchanged, it holds every member it was read with, those no
  // field reads among them, each with the text it was read with; the layout
  // list too, which the save writes as the one file it keeps.
  if (read.layouts) read.layouts = std::vector<std::string>{"layouts/layout1.json"};
  const Json written = read.toJSON();
  read.kept = ProjectBundle::keptAsRead(document, written, written);
  RC_ASSERT(holdsEveryMember(document, read.toJSON()));
}

// Any stored document (the layout file's shape: settings, a list of panel
// records) read with members of another version and values of the wrong
// kind or null at any depth, numbers among them in texts no double or
// 64-bit integer writes back the same, then some settings changed: what a
// save writes holds each changed setting as it is now, and every other
// member as it was read, with the text it was read with.
KESTROW_PROPERTY(DocumentsTest, ADocumentSavedHoldsWhatWasReadUntilASettingChanges, 300, ()) {
  const Json opened = Json::parse(R"({"widthMM": 297.0, "title": "", "font": "Helvetica", "fontSize": 8.0,
      "labels": true, "panels": [{"kind": "map"}, {"kind": "chart", "chart": "c.json"}]})");
  const std::vector<std::string> settings{"/widthMM", "/title", "/font", "/fontSize", "/labels",
                                          "/panels/0/kind", "/panels/1/kind", "/panels/1/chart"};
  const std::vector<std::string> objects{"", "/panels/0", "/panels/1"};
  // A value by its texts in the file: numberAsRead writes any text as it is.
  const auto value = [] {
    const auto as = [](const char* text) { return numberAsRead(text); };
    return *rc::gen::element<Json>(
        as("\"acht\""), as("7"), as("12345678901234567890"), as("1.0000000000000002"), Json::array({as("1"), as("\"a\"")}),
        Json{{"k", {{"n", as("2")}}}}, as("false"), as("null"), as("123456789012345678901234567890"),
        as("-123456789012345678901234567890"), as("1e-400"), as("-0"), as("0.50"), as("1E2"),
        Json::array({as("-0"), as("1e-400")}), Json{{"n", as("1.250")}});
  };
  Json stored = opened;
  const int unknown = *rc::gen::inRange(0, 4);
  for (int i = 0; i < unknown; ++i) {
    const Json::json_pointer at(*rc::gen::elementOf(objects));
    stored[at]["future" + std::to_string(i)] = value();
  }
  for (const std::string& setting : *rc::gen::container<std::vector<std::string>>(rc::gen::elementOf(settings))) {
    stored[Json::json_pointer(setting)] = value();
  }
  // Panels past those this version holds.
  const int extra = *rc::gen::inRange(0, 3);
  for (int i = 0; i < extra; ++i) stored["panels"].push_back(*rc::gen::arbitrary<bool>() ? value() : Json{{"kind", "map"}});
  // The file as a reader meets it, and each value by the text it has there.
  const auto asRead = [](const std::string& text) {
    toolkit::NumberTexts numbers;
    Json document = toolkit::parseStoredJsonDocument(text, 512, &numbers);
    return withNumbersAsRead(std::move(document), numbers);
  };
  const Json read = asRead(documentText(stored));
  // What the reader made of it: a setting of the wrong kind reads as the default.
  Json now = opened;
  const auto changed = *rc::gen::container<std::vector<std::string>>(rc::gen::elementOf(settings));
  for (const std::string& setting : changed) now[Json::json_pointer(setting)] = "changed";
  if (*rc::gen::arbitrary<bool>()) now["panels"][0]["extent"] = Json::array({1, 2, 3, 4});
  Json kept = now;
  layOver(kept, keptAsRead(read, opened, now));
  const Json written = asRead(documentText(kept));
  // A member absent reads as null, as one stored null does.
  const auto text = [](const Json& document, const Json::json_pointer& at) {
    return document.contains(at) ? documentText(document[at]) : documentText(Json());
  };
  for (const std::string& setting : settings) {
    const Json::json_pointer at(setting);
    const bool change = std::find(changed.begin(), changed.end(), setting) != changed.end();
    RC_ASSERT(text(written, at) == text(change ? now : stored, at));
  }
  for (const std::string& object : objects) {
    for (const auto& [key, member] : stored[Json::json_pointer(object)].items()) {
      if (!opened[Json::json_pointer(object)].contains(key)) {
        RC_ASSERT(text(written, Json::json_pointer(object + "/" + key)) == documentText(member));
      }
    }
  }
  if (now["panels"][0].contains("extent")) RC_ASSERT(written["panels"][0]["extent"] == now["panels"][0]["extent"]);
  RC_ASSERT(written["panels"].size() == read["panels"].size());
  for (std::size_t i = opened["panels"].size(); i < read["panels"].size(); ++i) {
    const Json::json_pointer at("/panels/" + std::to_string(i));
    RC_ASSERT(text(written, at) == text(stored, at));
  }
}

// A stored style setting or layer opacity the layer was not drawn with is
// written back as it was read while the setting written at its place is the
// one written on opening, and gives way once the user changes that setting.
TEST(DocumentsTest, ASettingNotReadIsWrittenBackUntilItIsChanged) {
  const auto document = [](const Json& layer) {
    Json layerWithID = layer;
    layerWithID["id"] = "L";
    return Json{{"schema", "kestrow.project/1"}, {"name", "n"}, {"created", "c"}, {"modified", "m"},
                {"layers", Json::array({layerWithID})}};
  };
  const auto layer = [](const Json& style, double opacity) {
    return Json{{"name", "a"}, {"source", {{"path", "a.csv"}}}, {"visible", true}, {"opacity", opacity}, {"style", style}};
  };
  const struct {
    const char* what;
    Json read, opened, now, kept;
  } cases[] = {
      {"a class count of the wrong kind, unchanged", layer({{"classes", 2.5}, {"fill", "#123456"}}, 1),
       layer({{"classes", 5}, {"fill", "#123456"}}, 1), layer({{"classes", 5}, {"fill", "#123456"}}, 1),
       Json{{"style", {{"classes", 2.5}}}}},
      {"a class count of the wrong kind, then changed", layer({{"classes", 2.5}}, 1), layer({{"classes", 5}}, 1),
       layer({{"classes", 9}}, 1), Json()},
      {"a style that is no object, unchanged", layer("a style", 1), layer({{"classes", 5}}, 1),
       layer({{"classes", 5}}, 1), Json{{"style", "a style"}}},
      {"a style that is no object, then changed", layer("a style", 1), layer({{"classes", 5}}, 1),
       layer({{"classes", 6}}, 1), Json()},
      {"a layer opacity not drawn with, unchanged", layer({{"opacity", 1}}, 0.5), layer({{"opacity", 1}}, 1),
       layer({{"opacity", 1}}, 1), Json{{"opacity", 0.5}}},
      {"a layer opacity not drawn with, then changed", layer({{"opacity", 1}}, 0.5), layer({{"opacity", 1}}, 1),
       layer({{"opacity", 0.3}}, 0.3), Json()},
      {"a style member no version reads, the style changed", layer({{"dash", 3}, {"classes", 5}}, 1),
       layer({{"classes", 5}}, 1), layer({{"classes", 7}}, 1), Json{{"style", {{"dash", 3}}}}},
  };
  for (const auto& c : cases) {
    const Json kept = ProjectBundle::keptAsRead(document(c.read), document(c.opened), document(c.now));
    const Json expected = c.kept.is_null() ? Json::object() : Json{{"layers", Json::array({c.kept})}};
    EXPECT_EQ(kept, expected) << c.what << ": " << kept.dump();
  }
}

// A layer removed and another added in its place: what was kept of the one
// removed goes with it, never onto the layer now at its index.
TEST(DocumentsTest, AMemberOfARemovedLayerIsNotPutOnTheLayerAtItsPlace) {
  const auto layer = [](const char* id) {
    return Json{{"id", id}, {"name", id}, {"source", {{"path", std::string(id) + ".csv"}}}, {"visible", true}, {"opacity", 1.0}};
  };
  const auto document = [](Json layers) {
    return Json{{"schema", "kestrow.project/1"}, {"name", "n"}, {"created", "c"}, {"modified", "m"}, {"layers", layers}};
  };
  Json x = layer("X");
  x["future"] = 1;
  x["source"]["future"] = 2;
  const Json read = document(Json::array({x, layer("Y")}));
  const Json opened = document(Json::array({layer("X"), layer("Y")}));
  const Json now = document(Json::array({layer("Y"), layer("Z")}));
  EXPECT_EQ(ProjectBundle::keptAsRead(read, opened, now), Json::object());
  // Moved, it keeps them.
  const Json moved = document(Json::array({layer("Y"), layer("X")}));
  const Json kept = ProjectBundle::keptAsRead(read, opened, moved);
  EXPECT_EQ(documentText(kept), documentText(Json{{"layers", Json::array({nullptr, {{"future", 1}, {"source", {{"future", 2}}}}})}}));
}

TEST(DocumentsTest, ProjectJsonThatIsAFolderCannotBeOpened) {
  TempFolder tmp;
  auto folder = tmp.path() / "Study.kestrow";
  std::filesystem::create_directories(folder / "project.json");
  EXPECT_EQ(loadFailure(ProjectBundle(folder)).en,
            "“Study.kestrow” cannot be opened: its project file is damaged or is not a Kestrow project document.");
}

}  // namespace
}  // namespace kestrow::project
