// Every shipped tool's tutorial walked by a Chinese user, each step run
// through the real worker: every text the user can meet on the way (the
// panel's notes and refusals, the run's log, its tables and catalogues, its
// charts as drawn) is read for half-width punctuation or a space between two
// Chinese characters. Texts whose wording is fixed character for character
// are listed in testdata/fixed_chinese_wordings.txt and read as they are.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_tutorial_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  for (const char* tool : {"opgd", "gc", "dsi", "gcf", "sda", "sdo", "lisp", "sie", "gos"}) {
    copyProjectTutorial(tools, tool);
  }
}

namespace {

// The code point at `at` of a UTF-8 text and the length of its bytes.
char32_t codePoint(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > text.size()) {
    length = 1;
    return lead;
  }
  char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(at + i) & 0x3F);
  return c;
}

bool isHan(char32_t c) { return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF); }
bool isHalfWidthMark(char32_t c) {
  return c == ',' || c == ':' || c == ';' || c == '(' || c == ')' || c == '?' || c == '!';
}

// Whether a text has a half-width mark beside a Chinese character or a space
// between two of them.
bool halfWidthBesideChinese(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) points.push_back(codePoint(text, at, length));
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const char32_t a = points[i], b = points[i + 1];
    if ((isHan(a) && isHalfWidthMark(b)) || (isHalfWidthMark(a) && isHan(b))) return true;
    if (a == ' ' && i > 0 && isHan(points[i - 1]) && isHan(b)) return true;
    // Chinese sets no blank before its full-width quotes, as it does before
    // a number.
    if (a == ' ' && i > 0 && isHan(points[i - 1]) && b == U'\u201c') return true;
  }
  return false;
}

bool isFullWidthMark(char32_t c) { return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF5E); }

// Whether a text quotes with straight double quotes where Chinese quotes
// with “…”: a quote beside a Chinese character or mark (a blank between
// them too), or a quoted span holding Chinese.
bool straightQuoteRoundChinese(std::string_view text) {
  // A JSON text written in the code quotes its members straight.
  if (text.find("\"zh\":\"") != std::string_view::npos || text.find("\"}") != std::string_view::npos) return false;
  std::vector<char32_t> points;
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) points.push_back(codePoint(text, at, length));
  const auto chinese = [&](std::size_t i) { return i < points.size() && (isHan(points[i]) || isFullWidthMark(points[i])); };
  bool open = false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i] == '\n') open = false;
    if (points[i] != '"') {
      if (open && isHan(points[i])) return true;
      continue;
    }
    open = !open;
    const std::size_t before = i > 0 && points[i - 1] == ' ' ? i - 2 : i - 1;
    const std::size_t after = i + 1 < points.size() && points[i + 1] == ' ' ? i + 2 : i + 1;
    if ((i > 0 && chinese(before)) || chinese(after)) return true;
  }
  return false;
}

// Whether a list of records (or grid rows) in a Chinese text joins two of
// its numbers with ", " where Chinese joins them with "、".
bool recordsJoinedByComma(std::string_view text) {
  const auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  for (const std::string_view lead : {std::string_view("记录 "), std::string_view("格网行 ")}) {
    for (std::size_t at = text.find(lead); at != std::string_view::npos; at = text.find(lead, at + 1)) {
      std::size_t i = at + lead.size();
      while (digit(i) || text.substr(i, 3) == "、") i += digit(i) ? 1 : 3;
      if (text.substr(i, 2) == ", " && digit(i + 2)) return true;
    }
  }
  return false;
}

// The fixed wordings, one a line; a line starting with # is a comment.
const std::vector<std::string>& fixedWordings() {
  static const std::vector<std::string> wordings = [] {
    std::vector<std::string> out;
    std::ifstream in(fs::path(KESTROW_SOURCE_DIR) / "bridge/app/host/testdata/fixed_chinese_wordings.txt");
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] != '#') out.push_back(line);
    }
    // Longer wordings first: a short one inside a long one must not cut it.
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return out;
  }();
  return wordings;
}

// The text with each fixed wording in it blanked out by a line break, which
// no mark check crosses.
std::string withoutFixedWordings(std::string text) {
  for (const std::string& w : fixedWordings()) {
    for (std::size_t at = text.find(w); at != std::string::npos; at = text.find(w, at + 1)) {
      text.replace(at, w.size(), "\n");
    }
  }
  return text;
}

// The text as the user reads it: a Markdown link's target, "](output)", is
// not shown.
std::string withoutLinkTargets(std::string text) {
  for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 1)) {
    const std::size_t close = text.find(')', at);
    if (close == std::string::npos) break;
    text.erase(at + 1, close - at);
  }
  return text;
}

// Whether a text, as the user reads it, has a fault outside the fixed wordings.
// Whether a step is numbered in words ("第一步") where every other text
// numbers it in digits ("第 1 步").
bool stepNumberedInWords(std::string_view text) {
  for (const char* numeral : {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"}) {
    if (text.find(std::string("第") + numeral + "步") != std::string_view::npos) return true;
  }
  return false;
}

bool faultIn(const std::string& text) {
  const std::string shown = withoutLinkTargets(text);
  const std::string unfixed = withoutFixedWordings(shown);
  return halfWidthBesideChinese(unfixed) || straightQuoteRoundChinese(unfixed) || recordsJoinedByComma(shown) ||
         stepNumberedInWords(shown);
}

// Collects the texts with a fault, each once, with where it was met.
struct Reader {
  std::set<std::string> seen;
  std::vector<std::string> faults;
  void read(const std::string& text, const std::string& where) {
    if (!seen.insert(text).second) return;
    if (faultIn(text)) faults.push_back(where + ": " + text);
  }
  void readStrings(const nlohmann::json& j, const std::string& where) {
    if (j.is_string()) {
      read(j.get<std::string>(), where);
    } else if (j.is_structured()) {
      for (const auto& e : j) readStrings(e, where);
    }
  }
  // Each line of a file (the run's log, its CSV tables and catalogues).
  void readLines(const fs::path& file, const std::string& where) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (file.extension() != ".csv") {
        read(line, where);
        continue;
      }
      // A CSV table's quotes are its format's, not the text's: each cell is
      // read as the user reads it.
      for (const std::string& cell : csvCells(line)) read(cell, where);
    }
  }
  static std::vector<std::string> csvCells(const std::string& line) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        cells.emplace_back();
      } else {
        cells.back() += c;
      }
    }
    return cells;
  }
  // The texts of a drawn SVG page, its entities read back. A line that is
  // part of a text of the chart's own document was read there, before the
  // page wrapped it.
  void readSvg(const std::string& svg, const nlohmann::json& chart, const std::string& where) {
    std::vector<std::string> own;
    const std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& j) {
      if (j.is_string()) own.push_back(j.get<std::string>());
      if (j.is_structured()) {
        for (const auto& e : j) collect(e);
      }
    };
    collect(chart);
    for (std::size_t open = svg.find('>'); open != std::string::npos; open = svg.find('>', open + 1)) {
      const std::size_t close = svg.find('<', open);
      if (close == std::string::npos) break;
      std::string text = svg.substr(open + 1, close - open - 1);
      for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"},
                                      {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}}) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
          text.replace(at, entity.size(), c);
        }
      }
      const bool wrapped = std::any_of(own.begin(), own.end(), [&](const std::string& o) {
        return o.find(text) != std::string::npos;
      });
      if (!text.empty() && !wrapped) read(text, where);
    }
  }
};

class ChineseTextsHostTest : public ::testing::TestWithParam<std::string> {};

TEST(ChineseTextsReadingTest, AHalfWidthMarkOrASpaceBetweenChineseCharactersIsFound) {
  struct Case {
    std::string text;
    bool fault;
  };
  const std::vector<Case> cases = {
      {"甲乙，丙丁。", false},                   {"甲乙,丙丁。", true},
      {"格元(共 3 个)", true},                   {"格元（共 3 个）", false},
      {"记录 1, 2, 3", true},                    {"半径 0.2 km：1 个", false},
      {"记录 1、2、3", false},                   {"（记录 7、17）；（记录 10, 21）", true},
      {"格网行 232, 233", true},                 {"记录 1 及另外 30 个", false},
      {"两个 格元", true},                        {"q(0.2)", false},
      {"randomForest:预测", true},                {"SDA 变量", false},
      {"[入选频率](output)给出", false},          {"[入选](output)(频率)", true},
      {"标为 \"nearest\"。", true},             {"标为“nearest”。", false},
      {"见\"格网单元\"表", true},               {"：\"dist 在 160 m\"", true},
      {"字段 \"zinc\" 与 \"dist\"", true},     {"{\"id\": \"zinc\"}", false},
      {"“to”为 “abc”，但必须是整数", true},     {"“to”为“abc”，但必须是整数", false},
      {"“to”为 -1，因此", false},                {"“to”为 [0, “x”]，但", false},
      {"，第一步已列出这些样本", true},          {"，第 1 步已列出这些样本", false},
      {"第二步", true},                          {"第 {at} 步", false},
  };
  for (const Case& c : cases) EXPECT_EQ(faultIn(c.text), c.fault) << c.text;
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The ordinary string literals of a C++ source, each with its line: comments
// and raw strings (the regular expressions') are passed over.
std::vector<std::pair<std::size_t, std::string>> stringLiterals(const std::string& code) {
  std::vector<std::pair<std::size_t, std::string>> out;
  std::size_t line = 1;
  for (std::size_t at = 0; at < code.size(); ++at) {
    const char c = code[at];
    if (c == '\n') {
      ++line;
    } else if (code.compare(at, 2, "//") == 0) {
      at = code.find('\n', at) - 1;
    } else if (code.compare(at, 2, "/*") == 0) {
      const std::size_t end = code.find("*/", at + 2);
      line += std::count(code.begin() + at, code.begin() + end, '\n');
      at = end + 1;
    } else if (c == '\'' && at + 2 < code.size()) {
      // A character literal: '"' opens no string.
      at += code[at + 1] == '\\' ? 3 : 2;
    } else if (c == 'R' && code.compare(at + 1, 1, "\"") == 0 &&
               (at == 0 || !std::isalnum(static_cast<unsigned char>(code[at - 1])))) {
      const std::size_t open = code.find('(', at);
      const std::string close = ")" + code.substr(at + 2, open - at - 2) + "\"";
      const std::size_t end = code.find(close, open);
      line += std::count(code.begin() + at, code.begin() + end, '\n');
      at = end + close.size() - 1;
    } else if (c == '"') {
      std::string text;
      for (++at; at < code.size() && code[at] != '"'; ++at) {
        if (code[at] != '\\') {
          text += code[at];
        } else if (code[++at] == 'u') {
          text += utf8(static_cast<char32_t>(std::stoul(code.substr(at + 1, 4), nullptr, 16)));
          at += 4;
        } else {
          text += code[at] == 'n' ? '\n' : code[at] == 't' ? '\t' : code[at];
        }
      }
      out.emplace_back(line, std::move(text));
    }
  }
  return out;
}

// Every Chinese text of the worker's and the bridge's code, of the bridge's
// catalogue and of the shipped tools, read as the tutorial walks read what
// they meet: a text no walk reaches, a refusal or a rare note, is read too.
TEST(ChineseTextsReadingTest, EveryChineseTextOfTheCodeAndTheToolsReadsWithFullWidthPunctuation) {
  const fs::path source(KESTROW_SOURCE_DIR);
  Reader reader;
  std::size_t files = 0;
  for (const char* folder : {"core/Sources/morvexworker", "bridge"}) {
    for (const auto& e : fs::recursive_directory_iterator(source / folder)) {
      const fs::path& file = e.path();
      const std::string name = file.filename().string();
      if (!e.is_regular_file() || (file.extension() != ".cpp" && file.extension() != ".h")) continue;
      // Tests quote faults on purpose and the old forms stored runs keep.
      if (name.find("_test") != std::string::npos || name.starts_with("test")) continue;
      ++files;
      for (const auto& [line, text] : stringLiterals(readText(file)))
        reader.read(text, fs::relative(file, source).string() + ":" + std::to_string(line));
    }
  }
  EXPECT_GE(files, 100u);
  std::ifstream catalogue(source / "Resources/i18n/zh-Hans.json");
  reader.readStrings(nlohmann::json::parse(catalogue), "zh-Hans.json");
  for (const auto& e : fs::recursive_directory_iterator(source / "tools")) {
    const fs::path& file = e.path();
    const std::string where = fs::relative(file, source).string();
    if (file.extension() == ".json") {
      reader.readStrings(readJSON(file), where);
    } else if (file.filename().string().ends_with(".zh.md")) {
      reader.readLines(file, where);
    }
  }
  for (const std::string& fault : reader.faults) ADD_FAILURE() << fault;
}

// The scan of the code reads what a user reads, the literals themselves.
TEST(ChineseTextsReadingTest, TheLiteralsOfTheCodeAreReadWithoutCommentsOrPatterns) {
  const auto literals = stringLiterals(
      "// \"注释,不读\"\nauto a = \"甲\\\"乙\\u2212\" + c + '\"';\n/* \"甲,乙\"\n */ re(R\"x(甲,(乙)\")x\"); b(\"丙,丁\");");
  const std::vector<std::pair<std::size_t, std::string>> want = {{2, "甲\"乙\u2212"}, {4, "丙,丁"}};
  EXPECT_EQ(literals, want);
}

// A CSV table's cells are read without the quotes of its format.
TEST(ChineseTextsReadingTest, ACsvLineIsReadCellByCell) {
  const std::vector<std::string> want = {"a", "原始协变量 dist", "说 \"x\"", ""};
  EXPECT_EQ(Reader::csvCells("a,\"原始协变量 dist\",\"说 \"\"x\"\"\","), want);
}

// The layout page's notes of a size in points, as a reader found one that
// read "pt" where the others read 磅: every Chinese one names 磅.
TEST(ChineseTextsReadingTest, TheLayoutNotesOfASizeNameItsPointsInChinese) {
  std::ifstream in(std::filesystem::path(KESTROW_SOURCE_DIR) / "Resources/i18n/zh-Hans.json");
  ASSERT_TRUE(in.good());
  const nlohmann::json texts = nlohmann::json::parse(in);
  std::size_t sizes = 0;
  for (const auto& [key, text] : texts.at("strings").items()) {
    if (!key.starts_with("morvex.layoutpage.") || !text.is_string()) continue;
    const std::string t = text.get<std::string>();
    if (t.find("{size}") == std::string::npos) continue;
    ++sizes;
    EXPECT_EQ(t.find("pt"), std::string::npos) << key << ": " << t;
    EXPECT_NE(t.find("{size} \u78c5"), std::string::npos) << key << ": " << t;
  }
  EXPECT_GE(sizes, 2u);
}

// The notes and refusals of a request's member sent as another kind or out
// of range, as a Chinese host meets them: a text quoted with no blank before
// its quotes ("“to”为“abc”"), a number, null or a list after one.
TEST(ChineseTextsValueNotesHostTest, AValueNoteSetsNoBlankBeforeAQuotedText) {
  if (layerNames(send({{"op", "state"}})).size() < 2) meuseOnMap();
  if (layerNames(send({{"op", "state"}})).size() < 2) meuseOnMap();
  const std::string csv = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  struct Case {
    Reply request;
    std::string quoted;  // as the note quotes the value, after "为"
  };
  const std::vector<Case> cases{
      {{{"op", "layer_move"}, {"from", 0}, {"to", "abc"}}, "“abc”"},
      {{{"op", "layer_move"}, {"from", 0}, {"to", -1}}, " -1"},
      {{{"op", "layer_move"}, {"from", "1"}, {"to", 0}}, "“1”"},
      {{{"op", "table_layer"}, {"index", "x"}}, "“x”"},
      {{{"op", "table_layer"}, {"index", nullptr}}, " null"},
      {{{"op", "table_select"}, {"rows", {0, "2"}}}, " [0, “2”]"},
      {{{"op", "page"}, {"page", "1"}}, "“1”"},
      {{{"op", "sidebar_mode"}, {"mode", -2}}, " -2"},
      {{{"op", "layout_drag"}, {"dx", "a"}, {"dy", 0}}, "“a”"},
      {{{"op", "add_csv"}, {"path", csv}, {"x", true}, {"y", "y"}}, " true"},
  };
  Reader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const Reply r = send(c.request);
    const std::string said = r.value("note", r.contains("error") ? r["error"].value("text", "") : "");
    EXPECT_NE(said.find("\u4e3a" + c.quoted), std::string::npos) << said;
    reader.readStrings(r.value("note", Reply()), c.request.dump());
    reader.readStrings(r.value("error", Reply()), c.request.dump());
  }
  send({{"op", "add_done"}});
  send({{"op", "set_language"}, {"lang", "en"}});
  for (const std::string& fault : reader.faults) ADD_FAILURE() << fault;
}

TEST_P(ChineseTextsHostTest, EveryTextOfTheTutorialRunsReadsWithFullWidthPunctuation) {
  const std::string tool = GetParam();
  EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
  Reader reader;
  Reply s = send({{"op", "tutorial"}, {"tool", tool}});
  reader.readStrings(nodes(s), "tutorial page");
  s = act(action(withID(nodes(s), "load-example")));
  ASSERT_TRUE(alerts(s).empty()) << s["effects"].dump();
  reader.readStrings(nodes(s), "panel");
  std::size_t runs = 0;
  for (std::size_t guard = 0; guard < 20; ++guard) {
    if (withID(nodes(s), "run")) {
      s = runFrom(s);
      ++runs;
      const Reply* status = withID(nodes(s), "status");
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(status->value("style", ""), "note") << status->value("text", "");
      reader.readStrings(nodes(s), "panel after run " + std::to_string(runs));
    }
    const Reply* next = withID(nodes(s), "next");
    if (!next) break;
    s = act(action(next));
    reader.readStrings(nodes(s), "panel");
  }
  EXPECT_GE(runs, 1u);
  std::vector<std::string> tools;
  const nlohmann::json document = tutorialDocument(tool);
  for (const auto& run : document["runs"]) tools.push_back(run["tool"]);
  std::size_t charts = 0;
  for (const std::string& id : tools) {
    EXPECT_FALSE(runFolders(id).empty()) << id;
    for (const fs::path& run : runFolders(id)) {
      const std::string name = run.filename().string();
      const nlohmann::json record = readJSON(run / "run.json");
      reader.readStrings(record, name + "/run.json");
      for (const auto& e : fs::recursive_directory_iterator(run)) {
        const fs::path& file = e.path();
        if (file.extension() == ".txt" || file.extension() == ".csv") {
          reader.readLines(file, name + "/" + file.filename().string());
        }
      }
      for (const auto& o : record["outputs"]) {
        if (o["type"] != "chart" || !o.contains("path")) continue;
        const fs::path chart = run / o["path"].get<std::string>();
        const std::string where = name + "/" + chart.filename().string();
        const nlohmann::json chartDocument = readJSON(chart);
        reader.readStrings(chartDocument, where);
        const Reply drawn = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", "zh"}});
        EXPECT_TRUE(drawn.value("ok", false)) << where << ": " << drawn.dump().substr(0, 300);
        reader.readSvg(drawn.value("svg", ""), chartDocument, where + " drawn");
        ++charts;
      }
    }
  }
  EXPECT_GE(charts, 1u);
  for (const std::string& fault : reader.faults) ADD_FAILURE() << fault;
}

// Whether a text holds a word of two or more Latin letters that is not one of
// the names given.
bool latinWordBesides(const std::string& text, const std::set<std::string>& names) {
  for (std::size_t at = 0; at < text.size();) {
    if (!std::isalpha(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    const std::string word = text.substr(at, end - at);
    // A number's exponent ("1.2e-16") is no word.
    const bool exponent = word == "e" && at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]));
    if (word.size() >= 2 && !exponent && !names.count(word)) return true;
    at = end;
  }
  return false;
}

// gc in Chinese on variables of a few tied values, whose loess curves warn:
// every line of its log, the warnings of the loess fits among them, reads in
// Chinese, the names of the variables and of the fitting methods aside, with
// full-width punctuation.
TEST(ChineseTextsLoessHostTest, TheWarningsOfTheLoessCurvesReadInChinese) {
  struct Case {
    std::string variable;
    int levels;  // distinct values, one per row in turn
  };
  const std::vector<Case> cases = {{"grade3", 3}, {"grade4", 4}, {"grade5", 5}, {"grade7", 7}};
  const fs::path csv = testFolder("loess") / "tied.csv";
  {
    const std::vector<std::vector<std::string>> meuse =
        csvRows(fs::path(KESTROW_SOURCE_DIR) / "examples/data/meuse.csv");
    std::ofstream out(csv);
    out << "x,y";
    for (const Case& c : cases) out << "," << c.variable;
    out << "\n";
    for (std::size_t r = 1; r < meuse.size(); ++r) {
      out << meuse[r][0] << "," << meuse[r][1];
      for (const Case& c : cases) out << "," << 1 + (r * 13) % c.levels;
      out << "\n";
    }
  }
  EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
  pointsOnMap(csv, "EPSG:28992");
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "tied_points"));
  std::vector<std::string> variables;
  for (const Case& c : cases) variables.push_back(c.variable);
  tick(wording("tools.gc.vars.ac018d", {}, "zh-Hans"), variables);
  s = runShownTool();
  EXPECT_NE(withID(nodes(s), "status")->value("style", ""), "red") << withID(nodes(s), "status")->dump();
  const std::vector<fs::path> runs = runFolders("gc");
  ASSERT_EQ(runs.size(), 1u);
  const std::string log = readText(runs[0] / "log.txt");
  // Names that stay as they are in Chinese: the variables, the methods, the
  // tables, the package and loess's own setting.
  std::set<std::string> names = {"loess", "lm", "GC", "curve", "bins", "bin_curve", "geocomplexity", "span"};
  names.insert(variables.begin(), variables.end());
  std::size_t warnings = 0;
  std::istringstream lines(log);
  // The log holds each entry in English and then in Chinese; the Chinese
  // ones are those with a Chinese character.
  for (std::string line; std::getline(lines, line);) {
    std::vector<char32_t> points;
    for (std::size_t at = 0, length = 0; at < line.size(); at += length) points.push_back(codePoint(line, at, length));
    if (std::none_of(points.begin(), points.end(), isHan)) continue;
    if (line.find("R loess 警告") != std::string::npos) ++warnings;
    EXPECT_FALSE(latinWordBesides(withoutFixedWordings(line), names)) << line;
    EXPECT_FALSE(faultIn(line)) << line;
  }
  EXPECT_GE(warnings, 1u) << log;
  send({{"op", "set_language"}, {"lang", "en"}});
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ChineseTextsHostTest,
                         ::testing::Values("opgd", "gc", "dsi", "gcf", "sda", "sdo", "lisp", "sie", "gos"));

}  // namespace
}  // namespace kestrow::host_testing
