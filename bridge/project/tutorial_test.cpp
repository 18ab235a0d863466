/*
 * Checks how a tutorial document is read, written, compared and loaded. Most tests start from one
 * small valid document, change it, pass it to the reader, then look either at the error thrown or
 * at the values read. Decoding errors are judged by kind, by the path to the member and by a part
 * of the description. Loading works on real files in a temporary folder, where a failure is a
 * catalogue message instead of a decoding error. A stored example tutorial at the end joins the
 * layers: document, file names and coordinate system.
 */
#include "project/tutorial.h"

#include <functional>
#include <sys/stat.h>
#include <system_error>
#include <unordered_set>

#include <gtest/gtest.h>

#include "data/crs.h"
#include "project/project_paths.h"
#include "project/testing_project.h"
#include "testing_deadline.h"

namespace kestrow::project {
namespace {

namespace fs = std::filesystem;
using toolkit::DecodingError;
using K = DecodingError::Kind;

// Built from the source folder given at compile time, so the stored example is found whatever the
// working directory is.
const fs::path kTestdata = fs::path(KESTROW_SOURCE_DIR) / "bridge/project/testdata";

// The smallest document with every required member and one of each record.
Json minimalDocument() {
  // Parsed anew on each call, so a test may change its copy without touching another's. Two runs
  // are there because later cases address runs[1], erase it or swap the pair. The "outline" member
  // is optional but present, which lets a test erase it and compare.
  return Json::parse(R"({
    "schema": "kestrow.tutorial/1",
    "tool": "strata",
    "title": {"en": "Zinc", "zh": "锌"},
    "estimatedSeconds": 20.5,
    "guide": {"en": "guide.en.md", "zh": "guide.zh.md"},
    "data": [{"id": "meuse", "path": "data/meuse.csv", "outline": true}],
    "runs": [{"tool": "strata.detect", "params": {"data": "meuse"}},
             {"tool": "strata.zones", "params": {"k": 4}}],
    "steps": [{"text": {"en": "Load.", "zh": "加载。"}, "highlight": "load"}],
    "expected": [{"output": "factors", "path": "expected/factors.csv", "tolerance": {"relative": 0.01}}],
    "tolerance": {"relative": 1e-6}
  })");
}

// Puts a whole error on one line for a failed expectation: a null guide, for example, starts with
// valueNotFound at "guide". The last branch takes whatever kind is left, so a kind added to the
// enumeration would be printed as dataCorrupted until it gets its own branch.
std::string failureText(const DecodingError& e) {
  return std::string(e.kind() == K::keyNotFound    ? "keyNotFound"
                     : e.kind() == K::typeMismatch ? "typeMismatch"
                     : e.kind() == K::valueNotFound ? "valueNotFound"
                                                    : "dataCorrupted") +
         " at \"" + toolkit::codingPathText(e.codingPath()) + "\": " + e.debugDescription();
}

// One row of the decoding table. When kind is set, path and mentions are compared and check is not
// called. When kind is empty, check is called without a test for null, so such a row must supply
// one: calling an empty std::function throws std::bad_function_call.
struct DecodeCase {
  const char* what;
  // Changes the document in place and may replace it altogether, as the row that wraps it in a
  // list does.
  std::function<void(Json&)> change;
  // Either the failure (kind, path, a part of the description) ...
  std::optional<K> kind;
  // The empty path stands for the document itself. A missing member is reported at the object that
  // lacks it: without "data" the path is empty, and without "en" in the title it is "title". A
  // member of the wrong type is reported at its own path, such as "runs[1].params".
  const char* path = "";
  // Left empty it matches any description, since searching for the empty text finds it at position
  // 0.
  const char* mentions = "";
  // ... or a test of what was read.
  std::function<void(const Tutorial&)> check = nullptr;
};

// Null has two outcomes here: for the optional "outline" and the "tolerance" of an expected output
// it reads as absent, while for the required "guide" it is a valueNotFound error. An unknown
// schema text is not an error at this layer; it is read as it stands.
const std::vector<DecodeCase> kDecodeCases = {
    {"no data", [](Json& j) { j.erase("data"); }, K::keyNotFound, "", "\"data\""},
    {"empty data", [](Json& j) { j["data"] = Json::array(); }, std::nullopt, "", "",
     [](const Tutorial& t) { EXPECT_TRUE(t.data.empty()); }},
    {"outline null", [](Json& j) { j["data"][0]["outline"] = nullptr; }, std::nullopt, "", "",
     [](const Tutorial& t) { EXPECT_FALSE(t.data[0].outline); }},
    {"tolerance null", [](Json& j) { j["expected"][0]["tolerance"] = nullptr; }, std::nullopt, "", "",
     [](const Tutorial& t) { EXPECT_FALSE(t.expected[0].tolerance); }},
    {"integer seconds", [](Json& j) { j["estimatedSeconds"] = 120; }, std::nullopt, "", "",
     [](const Tutorial& t) { EXPECT_EQ(t.estimatedSeconds, 120.0); }},
    {"foreign schema", [](Json& j) { j["schema"] = "kestrow.tutorial/2"; }, std::nullopt, "", "",
     [](const Tutorial& t) { EXPECT_EQ(t.schema, "kestrow.tutorial/2"); }},
    {"unknown members at every level",
     [](Json& j) {
       // One unknown member goes into each kind of object in the minimal document except the texts
       // and the params. The result must equal the unchanged document, which shows that such
       // members are dropped and not kept for writing.
       j["extra"] = {{"deep", true}};
       j["guide"]["fr"] = "guide.fr.md";
       j["data"][0]["format"] = "csv";
       j["runs"][0]["note"] = 1;
       j["steps"][0]["delay"] = 2;
       j["expected"][0]["sort"] = "x";
       j["tolerance"]["absolute"] = 3;
       j["expected"][0]["tolerance"]["absolute"] = 4;
     },
     std::nullopt, "", "", [](const Tutorial& t) { EXPECT_EQ(t, Tutorial::fromJSON(minimalDocument())); }},
    {"params of every JSON kind",
     [](Json& j) {
       // Covers null, boolean, fraction, whole number, text, list and object, with an empty object
       // and an empty list nested inside others, where a reader could mistake one for the other.
       j["runs"][0]["params"] = Json::parse(
           R"({"n": null, "b": false, "x": -2.5, "i": 7, "s": "meuse", "l": [1, "a", [null, {}]],
               "o": {"p": {"q": [true, {"r": []}]}}})");
     },
     std::nullopt, "", "",
     [](const Tutorial& t) {
       const auto& p = t.runs[0].params;
       // Stops this check before the at() lookups if the count is off. It returns from the lambda
       // alone, so the caller still goes on to the round trip for this row.
       ASSERT_EQ(p.size(), 7u);
       EXPECT_TRUE(p.at("n").isNull());
       EXPECT_EQ(p.at("b"), JSONValue(false));
       EXPECT_EQ(p.at("x"), JSONValue(-2.5));
       EXPECT_EQ(p.at("i"), JSONValue(7));
       // jsonText() writes a whole number without a fraction, so 1 stays 1. The encoding of a full
       // document differs: there a parameter of 42 is written as 42.0.
       EXPECT_EQ(p.at("l").jsonText(), R"([1,"a",[null,{}]])");
       EXPECT_EQ(p.at("o").jsonText(), R"({"p":{"q":[true,{"r":[]}]}})");
     }},
    {"params nested 500 deep",
     [](Json& j) {
       // 500 opening brackets, one digit and 500 closing brackets make 1001 characters, so the
       // size checked below shows that no level was lost. With the document, the runs list, the
       // run and its params around it, the value reaches 504 levels.
       std::string deep = std::string(500, '[') + "1" + std::string(500, ']');
       j["runs"][0]["params"]["deep"] = Json::parse(deep);
     },
     std::nullopt, "", "", [](const Tutorial& t) { EXPECT_EQ(t.runs[0].params.at("deep").jsonText().size(), 1001u); }},
    {"params not a map", [](Json& j) { j["runs"][1]["params"] = Json::array({1}); }, K::typeMismatch, "runs[1].params",
     "dictionary"},
    {"tolerance without relative", [](Json& j) { j["expected"][0]["tolerance"] = Json::object(); }, K::keyNotFound,
     "expected[0].tolerance", "\"relative\""},
    {"relative as text", [](Json& j) { j["tolerance"]["relative"] = "0.1"; }, K::typeMismatch, "tolerance.relative",
     "number"},
    {"guide null", [](Json& j) { j["guide"] = nullptr; }, K::valueNotFound, "guide", "guide"},
    {"title without en", [](Json& j) { j["title"] = {{"zh", "锌"}}; }, K::keyNotFound, "title", "\"en\""},
    {"step text a number", [](Json& j) { j["steps"][0]["text"] = 3; }, K::typeMismatch, "steps[0].text", "object"},
    {"data not a list", [](Json& j) { j["data"] = Json::object(); }, K::typeMismatch, "data", "array"},
    {"csv without crs", [](Json& j) { j["data"][0]["csv"] = {{"x", "x"}, {"y", "y"}}; }, K::keyNotFound, "data[0].csv",
     "\"crs\""},
    {"columns with a number", [](Json& j) { j["expected"][0]["columns"] = Json::array({"q", 2}); }, K::typeMismatch,
     "expected[0].columns[1]", "string"},
    // Members are read in declaration order and the first failure is thrown.
    {"tool and data both missing",
     [](Json& j) {
       j.erase("data");
       j.erase("tool");
     },
     K::keyNotFound, "", "\"tool\""},
    {"a document that is a list", [](Json& j) { j = Json::array({j}); }, K::typeMismatch, "", "object"},
};

// Each row changes a fresh document and dumps it to text, so the text parser is tested together
// with the reading of members.
TEST(TutorialDocumentTest, Decoding) {
  for (const auto& c : kDecodeCases) {
    // Names the row in each failure message, which is needed because the rows share the same
    // expectations.
    SCOPED_TRACE(c.what);
    Json j = minimalDocument();
    c.change(j);
    const std::string bytes = j.dump();
    if (c.kind) {
      try {
        // Returning normally is the failure here. An exception of another type is not caught and
        // ends the whole test, leaving the later rows unread.
        Tutorial::decode(bytes);
        ADD_FAILURE() << "decoded without error";
      } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), *c.kind) << failureText(e);
        EXPECT_EQ(toolkit::codingPathText(e.codingPath()), c.path) << failureText(e);
        EXPECT_NE(e.debugDescription().find(c.mentions), std::string::npos) << failureText(e);
      }
      // Without this, a row that expects an error would be decoded again below, outside the try
      // block.
      continue;
    }
    // A document that should be accepted but throws ends the test here, with the trace naming the
    // row.
    Tutorial t = Tutorial::decode(bytes);
    c.check(t);
    // Whatever was read comes back from its own encoding.
    EXPECT_EQ(Tutorial::decode(t.encode()), t);
  }
}

TEST(TutorialDocumentTest, TextsThatAreNotJSONOrTooDeep) {
  // 600 levels must be refused although 504 are accepted above, so the depth limit lies between
  // the two. The text is well-formed JSON with a list at the top, which would otherwise give
  // typeMismatch; expecting dataCorrupted shows that depth is judged before shape.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  for (const std::string& bytes : {std::string("{\"schema\": "), std::string(""), deep}) {
    try {
      Tutorial::decode(bytes);
      // Cuts the 1200 characters of the nested text down to 20; a shorter text is printed whole.
      ADD_FAILURE() << "decoded " << bytes.substr(0, 20);
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), K::dataCorrupted) << failureText(e);
    }
  }
}

TEST(TutorialDocumentTest, EncodingLeavesAbsentMembersOutAndWritesRenderedTexts) {
  Json j = minimalDocument();
  // A catalogue key comes back as its English and Chinese renderings.
  j["steps"][0]["text"] = {{"id", "toolkitcore.tutorial.a_tutorial_needs_at_least.aa24fe"}};
  // Given as a whole number and expected back as 120.0, because the member is held as a
  // floating-point value.
  j["estimatedSeconds"] = 120;
  // Leaves one run, so the expected text below stays short.
  j["runs"].erase(1);
  // The order seed, alpha, data is chosen to differ from the output, which lists the parameters by
  // key: alpha, data, seed.
  j["runs"][0]["params"] = Json::parse(R"({"seed": 42, "alpha": 0.05, "data": "meuse"})");
  Tutorial t = Tutorial::decode(j.dump());
  EXPECT_FALSE(t.summary);
  EXPECT_FALSE(t.cover);
  EXPECT_FALSE(t.displayCRS);
  // Compares the complete text, which fixes the member order, the lack of spaces and the form of
  // numbers: 1e-6 is written as 1e-06. The three absent members must not appear, not even as null.
  EXPECT_EQ(t.encode(),
            R"({"schema":"kestrow.tutorial/1","tool":"strata","title":{"en":"Zinc","zh":"锌"},"estimatedSeconds":120.0,)"
            R"("guide":{"en":"guide.en.md","zh":"guide.zh.md"},)"
            R"("data":[{"id":"meuse","path":"data/meuse.csv","outline":true}],)"
            R"("runs":[{"tool":"strata.detect","params":{"alpha":0.05,"data":"meuse","seed":42.0}}],)"
            R"("steps":[{"text":{"en":"A tutorial needs at least one run.","zh":"教程至少需要一次运行。"},"highlight":"load"}],)"
            R"("expected":[{"output":"factors","path":"expected/factors.csv","tolerance":{"relative":0.01}}],)"
            R"("tolerance":{"relative":1e-06}})");

  j["summary"] = {{"en", "S"}};
  j["cover"] = "cover.png";
  j["displayCRS"] = "EPSG:28992";
  j["data"][0]["title"] = {{"en", "Meuse"}};
  // Given as crs, y, x and written as x, y, crs, so the order comes from the writer and not from
  // the input. The empty crs is present and must be written as an empty text, unlike an absent
  // member.
  j["data"][0]["csv"] = {{"crs", ""}, {"y", "y"}, {"x", "x"}};
  j["steps"][0]["tool"] = "strata.detect";
  j["expected"][0]["tool"] = "strata.detect";
  j["expected"][0]["columns"] = {"q"};
  j["expected"][0]["key"] = {"variable"};
  // Parsed again so that single members can be compared without spelling out the whole document a
  // second time.
  Json back = Json::parse(Tutorial::decode(j.dump()).encode());
  // An absent "zh" reads as the empty text, whose Chinese rendering is the English one.
  EXPECT_EQ(back["summary"].dump(), R"({"en":"S","zh":"S"})");
  EXPECT_EQ(back["cover"], "cover.png");
  EXPECT_EQ(back["displayCRS"], "EPSG:28992");
  EXPECT_EQ(back["data"][0].dump(),
            R"({"id":"meuse","path":"data/meuse.csv","title":{"en":"Meuse","zh":"Meuse"},"csv":{"x":"x","y":"y","crs":""},"outline":true})");
  EXPECT_EQ(back["expected"][0].dump(),
            R"({"tool":"strata.detect","output":"factors","path":"expected/factors.csv","columns":["q"],"key":["variable"],"tolerance":{"relative":0.01}})");
}

TEST(TutorialDocumentTest, EqualityAndHashing) {
  const Tutorial a = Tutorial::fromJSON(minimalDocument());
  // The next two documents hold the same parameters in opposite order. The list [1, 2] keeps its
  // order in both, since order within a list does count.
  Json reordered = minimalDocument();
  reordered["runs"][0]["params"] = Json::parse(R"({"z": [1, 2], "data": "meuse"})");
  Json same = minimalDocument();
  same["runs"][0]["params"] = Json::parse(R"({"data": "meuse", "z": [1, 2]})");
  const Tutorial b = Tutorial::fromJSON(reordered);
  const Tutorial c = Tutorial::fromJSON(same);
  // The parameter map compares as a map, whatever its member order.
  EXPECT_EQ(b, c);
  // Equal values must have equal hashes, or the unordered set below would keep both.
  EXPECT_EQ(b.hashValue(), c.hashValue());
  EXPECT_NE(a, b);

  // Texts compare by their renderings, not by how they were given.
  Json keyed = minimalDocument();
  // One title is given by catalogue key and the other by the two texts that key stands for, so
  // equality cannot be a comparison of the JSON as given.
  keyed["title"] = {{"id", "toolkitcore.tutorial.a_tutorial_needs_at_least.aa24fe"}};
  Json paired = minimalDocument();
  paired["title"] = {{"en", "A tutorial needs at least one run."}, {"zh", "教程至少需要一次运行。"}};
  EXPECT_EQ(Tutorial::fromJSON(keyed), Tutorial::fromJSON(paired));
  EXPECT_EQ(Tutorial::fromJSON(keyed).hashValue(), Tutorial::fromJSON(paired).hashValue());

  // An absent optional member differs from a present one.
  Json outlined = minimalDocument();
  outlined["data"][0].erase("outline");
  EXPECT_NE(Tutorial::fromJSON(outlined), a);
  Json ordered = minimalDocument();
  // The order of runs is part of the value, unlike the order of the parameters within a run.
  std::swap(ordered["runs"][0], ordered["runs"][1]);
  EXPECT_NE(Tutorial::fromJSON(ordered), a);

  // Five values go in and three stay: a, then b and c as one, then the keyed and the paired title
  // as one.
  std::unordered_set<Tutorial> set{a, b, c, Tutorial::fromJSON(keyed), Tutorial::fromJSON(paired)};
  EXPECT_EQ(set.size(), 3u);
}

TEST(TutorialDocumentTest, PlacesCompareByVariantThenPayload) {
  using P = Tutorial::Place;
  // Neighbours differ in one respect: note(0) and result(0) share an index but not a variant, and
  // result(0) without a name differs from result(0, "x"). An equality that ignored the variant or
  // the optional name would fail below.
  const std::vector<P> distinct = {P::beforeLoad(), P::note(0), P::note(1), P::result(0, std::nullopt),
                                   P::result(0, "x"), P::result(0, "y"), P::result(1, std::nullopt)};
  // Compares each of the 49 ordered pairs, so equality is tested in both directions and each value
  // against itself.
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    for (std::size_t k = 0; k < distinct.size(); ++k) EXPECT_EQ(distinct[i] == distinct[k], i == k) << i << " " << k;
  }
  EXPECT_EQ(P::result(2, "map").hashValue(), P::result(2, std::string("map")).hashValue());
  std::unordered_set<P> set(distinct.begin(), distinct.end());
  EXPECT_EQ(set.size(), distinct.size());
}

// ---- file names -------------------------------------------------------------

TEST(TutorialDocumentTest, FileNamesStayInsideTheTutorialFolder) {
  // The label is also the path the error must report. The setter writes the name into that member,
  // so the same names are tried in each of the four places.
  const std::vector<std::pair<std::string, std::function<void(Json&, const std::string&)>>> members = {
      {"guide.en", [](Json& j, const std::string& n) { j["guide"]["en"] = n; }},
      {"guide.zh", [](Json& j, const std::string& n) { j["guide"]["zh"] = n; }},
      {"data[0].path", [](Json& j, const std::string& n) { j["data"][0]["path"] = n; }},
      {"expected[0].path", [](Json& j, const std::string& n) { j["expected"][0]["path"] = n; }},
  };
  // Covers climbing out with either kind of slash, absolute paths, drive letters, URLs and network
  // shares. The text with an explicit length of 19 has a NUL after the 14 characters of
  // "data/meuse.csv"; without the length the constructor would stop there and yield an accepted
  // name. "a\..\b" is refused although it would lead back into the folder.
  const std::vector<std::string> refused = {
      "../x.csv", "a/../../b", "a\\..\\b", "/etc/passwd", "/vsicurl/http://h/x", "http://h/x.csv", "C:/x.csv",
      std::string("data/meuse.csv\0.txt", 19), "", "..", "\\\\server\\share\\x.csv", "C:x.csv", "file:x.csv",
  };
  // A backslash, a leading "./" and letters outside ASCII are not reasons to refuse a name.
  const std::vector<std::string> accepted = {"data/meuse.csv", "guide.en.md", "./data/x.csv", "data\\meuse.csv",
                                             "données/échantillons.csv"};
  for (const auto& [path, set] : members) {
    for (const auto& name : refused) {
      SCOPED_TRACE(path + " = " + name);
      Json j = minimalDocument();
      set(j, name);
      try {
        Tutorial::decode(j.dump());
        ADD_FAILURE() << "accepted";
      } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), K::dataCorrupted) << failureText(e);
        EXPECT_EQ(toolkit::codingPathText(e.codingPath()), path);
      }
    }
    for (const auto& name : accepted) {
      SCOPED_TRACE(path + " = " + name);
      Json j = minimalDocument();
      set(j, name);
      // decode() is given text and no folder, so it judges the name alone; whether the file exists
      // is not asked here.
      EXPECT_NO_THROW(Tutorial::decode(j.dump()));
    }
  }
}

TEST(TutorialDocumentTest, GuideFilesByLanguage) {
  // One row: the English file name, the reader's language, and the names to try in order of
  // preference, with the English file last as the fallback.
  struct GuideCase {
    const char* en;
    const char* language;
    std::vector<std::string> files;
  };
  // The language takes the place of "en" before the extension: "docs/guide.en.md" in "de" gives
  // "docs/guide.de.md". "guide.md" has no such part, so it stands alone. "zh-Hans" leads to the
  // plain "zh" file, while "pt-BR" keeps its region. For "en" the one name is listed once.
  const GuideCase cases[] = {
      {"guide.en.md", "en", {"guide.en.md"}},
      {"guide.en.md", "zh-Hans", {"guide.zh.md", "guide.en.md"}},
      {"guide.en.md", "zh", {"guide.zh.md", "guide.en.md"}},
      {"guide.en.md", "fr", {"guide.fr.md", "guide.en.md"}},
      {"guide.en.md", "pt-BR", {"guide.pt-BR.md", "guide.en.md"}},
      {"docs/guide.en.md", "de", {"docs/guide.de.md", "docs/guide.en.md"}},
      {"guide.md", "fr", {"guide.md"}},
      {".en.md", "fr", {".fr.md", ".en.md"}},
      // A code that is not letters, digits and "-" never becomes part of a name.
      {"guide.en.md", "../../x", {"guide.en.md"}},
      {"guide.en.md", "fr/../..", {"guide.en.md"}},
      {"guide.en.md", "a\\b", {"guide.en.md"}},
      {"guide.en.md", "", {"guide.en.md"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.en) + " in " + c.language);
    Tutorial::Guide g{c.en, "guide.zh.md"};
    EXPECT_EQ(g.files(Language(c.language)), c.files);
  }
}

// ---- loading ----------------------------------------------------------------

// Each failure names the file and its cause in a catalogue text.
TEST(TutorialDocumentTest, LoadReadsRegularFilesOnly) {
  testing::TempFolder dir;
  // With an empty folder path the files below would be created relative to the working directory.
  ASSERT_FALSE(dir.path().empty());
  const fs::path fifo = dir.path() / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Larger than any tutorial: refused before it is read (a sparse file).
  const fs::path huge = dir.path() / "huge.json";
  // The file must exist before it can be resized. Its single "{" is not valid JSON, so a refusal
  // for size also shows that the content was not parsed first.
  testing::writeBytes(huge, "{");
  // 17 shifted by 20 bits is 17,825,792 bytes, just above the limit that the message gives as 16
  // MB.
  fs::resize_file(huge, std::uintmax_t(17) << 20);
  testing::writeBytes(dir.path() / "bad.json", "{");
  testing::writeBytes(dir.path() / "list.json", "[1]");
  Json outside = minimalDocument();
  outside["data"][0]["path"] = "../../../../etc/passwd";
  testing::writeBytes(dir.path() / "outside.json", outside.dump());
  struct Case {
    fs::path file;
    const char* key;
    toolkit::TextArguments arguments;
  };
  const std::string d = dir.path().string();
  // A catalogue key with its arguments, not a finished sentence, so a change of wording in the
  // catalogue does not break these rows.
  const Case cases[] = {
      {dir.path() / "missing.json", "runkit.runengine.file_not_found.e3f12e", {{"path", d + "/missing.json"}}},
      {dir.path(), "toolkit.filefailure.cannot_be_read_a_folder.a19832", {{"file", d}}},
      // A pipe is refused before it is opened for reading (which would block).
      {fifo, "toolkit.filefailure.cannot_be_read_not_a_regular.6bd1d8", {{"file", fifo.string()}}},
      {huge, "toolkit.filefailure.cannot_be_read_too_large.bc0458", {{"file", huge.string()}, {"limit", "16 MB"}}},
      {dir.path() / "bad.json", "project.tutorial.is_not_valid_json.76af26", {{"file", d + "/bad.json"}}},
      {dir.path() / "list.json", "project.tutorial.is_not_a_tutorial.5f0caa", {{"file", d + "/list.json"}}},
      {dir.path() / "outside.json", "project.tutorial.names_a_file_outside.1c6a62", {{"name", "../../../../etc/passwd"}}},
  };
  for (const Case& c : cases) {
    try {
      // Opening the pipe for reading would wait for a writer without end.
      deadlines::withinDeadline("Loading the tutorial", [&] { Tutorial::load(c.file); });
      ADD_FAILURE() << c.file;
    } catch (const ProjectError& e) {
      // A decoding error must have been turned into a ProjectError by load(); otherwise it would
      // pass this handler and end the test.
      EXPECT_EQ(e.message(), toolkit::L(c.key, c.arguments)) << c.file;
      // A name leading outside the folder has its own error type, so a caller can tell it from the
      // other failures. The second half of the comparison makes sure that no other row yields that
      // type.
      EXPECT_EQ(dynamic_cast<const TutorialFileRefusal*>(&e) != nullptr, c.file.filename() == "outside.json");
    }
  }
}

// The example tutorial: meuse samples in RD New, one run, four steps and one
// reference table.
TEST(TutorialDocumentTest, MeuseTutorialReadsRoundTripsAndNamesItsFiles) {
  const fs::path folder = kTestdata / "tutorial";
  const Tutorial t = Tutorial::load(folder / "tutorial.json");
  EXPECT_EQ(t.schema, Tutorial::schemaID);
  EXPECT_EQ(t.title.en(), "Zinc in the Meuse floodplain");
  EXPECT_EQ(t.title.zh(), "默兹河漫滩的锌含量");
  EXPECT_EQ(t.estimatedSeconds, 20.0);
  EXPECT_EQ(t.displayCRS, std::string(Tutorial::centredDisplay));
  // The sizes are asserted, not just expected, because the lines after them index into these
  // lists.
  ASSERT_EQ(t.data.size(), 1u);
  EXPECT_EQ(t.data[0].csv, (CSVPoints{"x", "y", "EPSG:28992"}));
  ASSERT_EQ(t.runs.size(), 1u);
  EXPECT_EQ(t.runs[0].params.at("factors"), JSONValue::array({"ffreq", "soil", "landuse"}));
  ASSERT_EQ(t.steps.size(), 4u);
  ASSERT_EQ(t.expected.size(), 1u);
  EXPECT_FALSE(t.expected[0].tolerance);
  EXPECT_EQ(t.tolerance.relative, 1e-6);

  // Compares value, hash and text after one round trip. The text matters too: encoding what was
  // decoded must give the same bytes again.
  const Tutorial again = Tutorial::decode(t.encode());
  EXPECT_EQ(again, t);
  EXPECT_EQ(again.hashValue(), t.hashValue());
  EXPECT_EQ(again.encode(), t.encode());

  // Every name resolves inside the folder to a file that is there.
  std::vector<std::string> names = t.guide.files(Language::zhHans());
  // The guide list for Chinese already holds both languages, so guides, data and reference tables
  // are all looked up below.
  for (const auto& d : t.data) names.push_back(d.path);
  for (const auto& e : t.expected) names.push_back(e.path);
  for (const auto& name : names) {
    // Gives an empty result for a name it will not resolve, hence the assertion before the
    // dereference.
    auto resolved = ProjectPaths::inside(name, folder.string());
    ASSERT_TRUE(resolved) << name;
    EXPECT_TRUE(fs::is_regular_file(*resolved)) << *resolved;
  }
  // The points' coordinate system is one the limited parser accepts.
  auto crs = data::CRS::fromUserInput(t.data[0].csv->crs);
  ASSERT_TRUE(crs);
  EXPECT_EQ(crs->epsg, 28992);
}

// A document's coordinate-system texts reach GDAL only through the limited
// parser: a local .prj file or a URL named there is never read.
TEST(TutorialDocumentTest, CoordinateSystemTextsNamingFilesOrURLsAreRefused) {
  testing::TempFolder dir;
  // The .prj file gets a valid definition, so a refusal below cannot be blamed on its content.
  auto wgs = data::CRS::fromUserInput("EPSG:4326");
  ASSERT_TRUE(wgs);
  testing::writeBytes(dir.path() / "display.prj", wgs->wkt);
  const std::vector<std::string> texts = {(dir.path() / "display.prj").string(), "http://127.0.0.1:9/epsg/4326.prj",
                                          "https://epsg.io/28992.wkt"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    Json j = minimalDocument();
    j["displayCRS"] = text;
    j["data"][0]["csv"] = {{"x", "x"}, {"y", "y"}, {"crs", text}};
    const Tutorial t = Tutorial::decode(j.dump());
    // Decoding accepts the text and keeps it unchanged. The refusal belongs to CRS::fromUserInput,
    // which code using these members must therefore go through.
    ASSERT_EQ(t.displayCRS, text);
    EXPECT_FALSE(data::CRS::fromUserInput(*t.displayCRS));
    EXPECT_FALSE(data::CRS::fromUserInput(t.data[0].csv->crs));
  }
}

}  // namespace
}  // namespace kestrow::project
