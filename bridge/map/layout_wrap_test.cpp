// Text wrapping against the cases of its rule and against a literal
// transcription of the rule that re-measures the whole line for every character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "map/layout_renderer.h"
#include "property.h"
#include "toolkit/line_breaks.h"
#include "toolkit/unicode.h"

namespace kestrow::map {
namespace {

using Lines = std::vector<std::string>;

TEST(WrapTest, CasesOfTheRule) {
  const auto f = NSFont::systemFont(10);
  const auto drawn = [&](const char* t) { return f->drawnWidth(t); };
  struct Case {
    const char* what;
    std::string text;
    double width;
    Lines want;
  } cases[] = {
      {"empty text", "", 100, {}},
      {"fits, trimmed", "  ab cd \t", 100, {"ab cd"}},
      {"third word moves down", "aa aa aa", (drawn("aa aa") + drawn("aa aa a")) / 2, {"aa aa", "aa"}},
      {"overflowing space is lost", "aaaa aa", drawn("aaaa"), {"aaaa", "aa"}},
      {"a word too wide alone is cut", "aaaaaaaa", drawn("aaaa"), {"aaaa", "aaaa"}},
      {"width 0: one character a line, spaces dropped", "ab c", 0, {"a", "b", "c"}},
      {"leading and trailing spaces", " a ", drawn("a"), {"a"}},
      {"a tab or a line feed parts as a blank does", "aa\taa\naa", 100, {"aa aa aa"}},
      {"too wide for even one character", "\xE5\x9C\xB0\xE5\x9B\xBE", 1, {"地", "图"}},
      {"a number keeps to its unit", "scale 100 km", drawn("scale 100"), {"scale", "100 km"}},
      {"a number ending its sentence keeps to the word before it", "There are 12.", drawn("There are 1"), {"There", "are 12."}},
      // Shrunk from a note the word rule of labels kept whole ("100" / "0，" before).
      {"a number with its closing mark is not cut where it fits", "1000: 1000，", 60, {"1000:", "1000，"}},
      // Shrunk from a note whose name parted after its underscore, its closing mark opening the next line.
      {"a closing mark after an underscore stays on its line", "aW_aWimiiamai_\u300B 0\u300B", 35,
       {"aW_a", "Wimii", "ama", "i_\u300B", "0\u300B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LayoutRenderer::wrap(c.text, *f, c.width), c.want);
  }
}

TEST(WrapTest, ALineExactlyAsWideAsItsRoomIsOneLine) {
  const auto f = NSFont::systemFont(10);
  for (const std::string text : {"e\xCC\x81" "111", "共有 100 个值", "Stratified heterogeneity", "（细颗粒物浓度PM2.5）"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(LayoutRenderer::wrap(text, *f, f->drawnWidth(text)), Lines{text});
    EXPECT_EQ(LayoutRenderer::wrapWords(text, *f, f->drawnWidth(text)).lines, Lines{text});
  }
}

TEST(WrapTest, LongTitleInLinearTime) {
  // 100,000 characters: re-measuring the text for every character would
  // need about 5·10^9 scalar visits.
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "stratified ";
  const Lines lines = LayoutRenderer::wrap(text, *NSFont::systemFont(10), 200);
  ASSERT_FALSE(lines.empty());
  for (const std::string& l : lines) EXPECT_LE(NSFont::systemFont(10)->drawnWidth(l), 200);
}

// A legend's Chinese note as a reader found it wrapped, with "。" alone on
// its last line and "之外" parted: in any room of three characters or more,
// notes (by the estimate) and titles and class names (as drawn) open no line
// with closing punctuation and keep the words whole, losing nothing.
TEST(LayoutWrapTest, ChineseTextsPartBetweenWordsAndBeforeNoClosingMark) {
  const std::string notes[] = {
      "“" "classes" "”" "：120 个要素中有 36 个位于该坐标系可显示的范围之外。",
      "120 个要素中有 1 个位于该坐标系可显示的范围之外。",
      "中国东部地区多尺度空间分层异质性与地理探测器分析结果图（二零二六年版，含港澳台地区）",
  };
  const auto font = NSFont::systemFont(10);
  const auto closes = [](const std::string& line) { return toolkit::opensNoLine(toolkit::firstScalar(line)); };
  for (const std::string& note : notes) {
    std::string flat = note;
    std::erase(flat, ' ');
    const double least = 3 * font->drawnWidth("国");
    for (double width = least; width < font->drawnWidth(note) + 10; width += 1) {
      SCOPED_TRACE(note + " @" + std::to_string(width));
      for (const Lines& lines : {LayoutRenderer::wrap(note, *font, width), LayoutRenderer::wrapWords(note, *font, width).lines}) {
        std::string kept;
        for (const std::string& line : lines) kept += line;
        std::erase(kept, ' ');
        EXPECT_EQ(kept, flat);
        for (std::size_t j = 0; j < lines.size(); ++j) {
          EXPECT_FALSE(j > 0 && closes(lines[j])) << lines[j - 1] << " | " << lines[j];
          EXPECT_FALSE(lines[j].ends_with("之")) << "之外 parted after " << lines[j];
          EXPECT_FALSE(lines[j].ends_with("坐")) << "坐标 parted after " << lines[j];
        }
      }
    }
  }
  // Where a word is wider than the room alone, it still parts.
  EXPECT_EQ(LayoutRenderer::wrap("之外", *font, 1), (Lines{"之", "外"}));
  EXPECT_EQ(LayoutRenderer::wrapWords("之外", *font, font->drawnWidth("之")).lines,
            (Lines{"之", "外"}));
}

// A page title breaks between words only: at spaces, and beside ideographs
// but never before a mark that closes what precedes it; a word wider than
// the width stays whole on its own line and is reported.
TEST(LayoutWrapTest, TitlesBreakBetweenWords) {
  const NSFontRef font = NSFont::boldSystemFont(10);
  const double wide = font->drawnWidth("life expectancy");
  struct Case {
    std::string text;
    double width;
    Lines lines;
    bool overflows;
  };
  const Case cases[] = {
      {"life expectancy by county", wide, {"life expectancy", "by county"}, false},
      {"expectancy", font->drawnWidth("expect"), {"expectancy"}, true},
      {"a  b", 1000, {"a b"}, false},
      {"出生数，分层", font->drawnWidth("出生数，"), {"出生数，", "分层"}, false},
      {"出生（数）", font->drawnWidth("出生（"), {"出生", "（数）"}, false},
      {"", 100, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto wrapped = LayoutRenderer::wrapWords(c.text, *font, c.width);
    EXPECT_EQ(wrapped.lines, c.lines);
    EXPECT_EQ(wrapped.overflows, c.overflows);
  }
}

// The title a generated page wrapped as "北卡罗来纳州各县婴" and "儿猝死" (90 ×
// 100 mm, 16 pt): a name too wide for its line parts between the words it
// holds, in every room of three characters to the whole title, at the sizes
// a title takes, never inside 婴儿 or 猝死.
TEST(LayoutWrapTest, ANameTooWideForItsLinePartsBetweenItsWords) {
  const std::string title = "北卡罗来纳州各县婴儿猝死";
  const auto characters = toolkit::graphemeClusters(title);
  for (const double size : {8.0, 12.0, 16.0, 20.0}) {
    const NSFontRef font = NSFont::boldSystemFont(size);
    for (std::size_t n = 3; n <= characters.size(); ++n) {
      std::string start;
      for (std::size_t i = 0; i < n; ++i) start += characters[i];
      const double room = font->drawnWidth(start) + 0.01;
      SCOPED_TRACE(std::to_string(size) + " pt in the room of " + start);
      const Lines lines = LayoutRenderer::wrapWords(title, *font, room).lines;
      std::string whole;
      for (const std::string& l : lines) whole += l;
      EXPECT_EQ(whole, title);
      for (std::size_t j = 1; j < lines.size(); ++j) {
        EXPECT_FALSE(lines[j - 1].ends_with("婴") && lines[j].starts_with("儿")) << lines[j - 1] << " / " << lines[j];
        EXPECT_FALSE(lines[j - 1].ends_with("猝") && lines[j].starts_with("死")) << lines[j - 1] << " / " << lines[j];
      }
    }
  }
}

// The property's shrunk titles, in the room of three "国）": one whose last
// words fill the room exactly, however the widths of its glyphs were summed,
// keeps them there ("分！" had been left alone on a third line); one that
// whole words can wrap only with a character alone ("层、地质》 / 地；") parts
// a word between its characters instead.
TEST(LayoutWrapTest, ShrunkTitlesKeepEveryCharacterInCompany) {
  const struct {
    double size;
    std::string text;
    Lines lines;
  } cases[] = {
      {8, "（国：东、层）层。分！", {"（国：东、", "层）层。分！"}},
      {8, "层）层。分！", {"层）层。分！"}},
      {5, "层、地质》地；", {"层、地", "质》地；"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const NSFontRef font = NSFont::boldSystemFont(c.size);
    const double room = 3 * font->drawnWidth("国）");
    const auto wrapped = LayoutRenderer::wrapWords(c.text, *font, room);
    for (const std::string& line : wrapped.lines) EXPECT_NE(toolkit::lineCharacters(line), 1u) << line;
    EXPECT_EQ(wrapped.lines, c.lines);
    EXPECT_FALSE(wrapped.overflows);
  }
}

// A Chinese title with its punctuation, wrapped in any room of three
// characters or more, as a chart's texts are: nothing is lost, every line
// fits, none but the first opens with closing punctuation and none holds
// one character alone ("区）" is one).
KESTROW_PROPERTY(LayoutWrapProperty, ChineseTitlesLeaveNoCharacterAlone, 200, ()) {
  static const std::vector<std::string> hanzi = {"中", "国", "东", "部", "地", "区", "分", "层", "异", "质", "性", "图"};
  static const std::vector<std::string> closing = {"，", "。", "、", "；", "：", "！", "？", "）", "」", "》", "…"};
  std::string text = *rc::gen::element(std::string(), std::string("（"));
  for (int n = *rc::gen::inRange(2, 60); n > 0; --n) {
    text += *rc::gen::elementOf(hanzi);
    if (*rc::gen::inRange(0, 5) == 0) text += *rc::gen::elementOf(closing);
  }
  const NSFontRef font = NSFont::boldSystemFont(*rc::gen::inRange(5, 31));
  // The widest character with the widest mark, three times over.
  const double least = 3 * font->drawnWidth("国）");
  const double width = least * *rc::gen::inRange(100, 1000) / 100.0;
  const auto wrapped = LayoutRenderer::wrapWords(text, *font, width);
  std::string kept;
  for (const auto& line : wrapped.lines) {
    RC_LOG() << line << "\n";
    kept += line;
  }
  RC_ASSERT(kept == text);
  RC_ASSERT(!wrapped.overflows);
  for (std::size_t j = 0; j < wrapped.lines.size(); ++j) {
    const std::string& line = wrapped.lines[j];
    RC_ASSERT(font->drawnWidth(line) <= width + 1e-9);
    if (j > 0) RC_ASSERT(!toolkit::opensNoLine(toolkit::firstScalar(line)));
    if (wrapped.lines.size() > 1) RC_ASSERT(toolkit::lineCharacters(line) != 1);
  }
}

// Chinese titles of the dictionary's words, some of them names of the data,
// wrapped in any room that holds the widest word: each line but the last is
// as full as its room allows, so that the next line's first word (a name of
// the data whole) does not fit beside it; nothing is lost and every line
// fits. The reader's "…北卡罗来纳州各县" had left room for "婴儿" above
// "婴儿猝死综合征…".
KESTROW_PROPERTY(LayoutWrapProperty, EachLineButTheLastLeavesNoRoomForTheNextWord, 200, ()) {
  // Words the dictionary reads as one (or whose characters it leaves alone
  // reads as one), and runs of them that keep their order ("婴儿" "猝死").
  static const std::vector<std::vector<std::string>> kRuns{
      {"北卡罗来纳州", "各县"}, {"婴儿", "猝死"}, {"综合征"}, {"发生率"}, {"分布图"}, {"黄河流域"}, {"水资源"},
      {"监测站"}, {"长期"}, {"观测"}, {"统计区"}, {"中国"}, {"东部"}, {"地区"}, {"人口密度"}, {"分析"}, {"结果"}};
  std::vector<std::string> words;
  for (int n = *rc::gen::inRange(2, 30); n > 0; --n)
    for (const std::string& w : *rc::gen::elementOf(kRuns)) words.push_back(w);
  // Some runs of words are names of the data, which keep whole.
  std::vector<std::string> names;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (*rc::gen::inRange(0, 6) != 0) continue;
    const std::size_t to = std::min(words.size(), i + static_cast<std::size_t>(*rc::gen::inRange(2, 4)));
    std::string name;
    for (std::size_t k = i; k < to; ++k) name += words[k];
    names.push_back(name);
    i = to - 1;
  }
  std::string text;
  for (const std::string& w : words) text += w;
  // Names that meet or overlap where they stand read as one, wider than
  // either: the case of another property.
  std::vector<std::pair<std::size_t, std::size_t>> placed;
  for (const std::string& n : names)
    for (std::size_t at = text.find(n); at != std::string::npos; at = text.find(n, at + n.size())) placed.emplace_back(at, at + n.size());
  std::sort(placed.begin(), placed.end());
  for (std::size_t k = 1; k < placed.size(); ++k) RC_PRE(placed[k].first >= placed[k - 1].second);
  const NSFontRef font = NSFont::boldSystemFont(*rc::gen::inRange(5, 31));
  double least = 0;
  for (const std::string& w : words) least = std::max(least, font->drawnWidth(w));
  for (const std::string& n : names) least = std::max(least, font->drawnWidth(n));
  const double width = least * *rc::gen::inRange(100, 800) / 100.0;
  RC_LOG() << text << " in " << width << " pt\n";
  const auto wrapped = LayoutRenderer::wrapWords(text, *font, width, names);
  std::string kept;
  std::vector<std::size_t> starts;
  for (const std::string& line : wrapped.lines) {
    RC_LOG() << "  " << line << "\n";
    starts.push_back(kept.size());
    kept += line;
    RC_ASSERT(font->drawnWidth(line) <= width + 1e-9);
  }
  RC_ASSERT(kept == text);
  // Where the word (or the name, wherever it stands) that each byte offset
  // of the text stands in ends.
  std::vector<std::size_t> unitEnd(text.size());
  for (std::size_t at = 0; const std::string& w : words) {
    for (std::size_t b = at; b < at + w.size(); ++b) unitEnd[b] = at + w.size();
    at += w.size();
  }
  for (const std::string& n : names)
    for (std::size_t at = text.find(n); at != std::string::npos; at = text.find(n, at + n.size()))
      for (std::size_t b = at; b < at + n.size(); ++b) unitEnd[b] = std::max(unitEnd[b], at + n.size());
  for (std::size_t j = 0; j + 1 < wrapped.lines.size(); ++j) {
    const std::size_t next = starts[j + 1];
    // What of the next line's first word comes after its start.
    const std::string unit = text.substr(next, unitEnd[next] - next);
    RC_ASSERT(!(font->drawnWidth(wrapped.lines[j] + unit) <= width));
  }
}

// The property's shrunk cases and the reader's title, wrapped as drawn.
TEST(LayoutWrapTest, ALineTakesTheNextWordsThatFitBeforeItBreaks) {
  const std::string reader = "【黄河中下游流域各县市水资源监测站渭河段长期观测年均径流量统计区】北卡罗来纳州各县婴儿猝死综合征发生率分布图";
  const NSFontRef ten = NSFont::named("Helvetica-Bold", 10);
  const struct Case {
    std::string text;
    double width;
    Lines lines;
  } cases[]{
      // The reader's 90 mm page at 8 pt, whose strip holds 22 characters.
      {reader, ten->laidOutWidth("【黄河中下游流域各县市水资源监测站渭河段长期") + 0.5,
       {"【黄河中下游流域各县市水资源监测站渭河段长期", "观测年均径流量统计区】北卡罗来纳州各县婴儿", "猝死综合征发生率分布图"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LayoutRenderer::fitTitle(c.text, "Helvetica", 8, c.width, 1e6).lines, c.lines);
  }
  // The property's shrunk case, "婴儿猝死" whole on a third line.
  const NSFontRef seven = NSFont::boldSystemFont(7);
  EXPECT_EQ(LayoutRenderer::wrapWords("监测站分析发生率结果婴儿猝死", *seven, seven->drawnWidth("发生率结果婴儿")).lines,
            (Lines{"监测站分析", "发生率结果婴儿", "猝死"}));
}

// A title shrinks from 1.25 × the body size to the body size before it is
// cut, and then keeps the lines its room holds, the last cut with "…" after
// its last whole word; a word too wide for the strip is cut inside.
TEST(LayoutWrapTest, TitlesShrinkThenCut) {
  const std::string text = "Sudden infant deaths in North Carolina";
  auto fitted = LayoutRenderer::fitTitle(text, "Helvetica", 8, 1000, 100);
  EXPECT_NEAR(fitted.font->pointSize(), 10, 1e-9);
  EXPECT_TRUE(fitted.font->isBold());
  EXPECT_EQ(fitted.lines, Lines{text});
  // Room for one line at 9.2 points (the third of the six sizes) only.
  const NSFontRef at92 = NSFont::named("Helvetica-Bold", 8 * 1.15);
  fitted = LayoutRenderer::fitTitle(text, "Helvetica", 8, at92->laidOutWidth(text) + 0.01, 12);
  EXPECT_NEAR(fitted.font->pointSize(), 9.2, 1e-9);
  EXPECT_EQ(fitted.lines, Lines{text});
  // One line of room at the body size and a width of two words.
  const NSFontRef at8 = NSFont::named("Helvetica-Bold", 8);
  fitted = LayoutRenderer::fitTitle(text, "Helvetica", 8, at8->laidOutWidth("Sudden infant…"), 5);
  EXPECT_NEAR(fitted.font->pointSize(), 8, 1e-9);
  EXPECT_EQ(fitted.lines, Lines{"Sudden infant\xE2\x80\xA6"});
  // A word too wide for the strip parts where the room holds its lines,
  // and is cut only where it does not.
  fitted = LayoutRenderer::fitTitle("Supercalifragilistic", "Helvetica", 8, at8->laidOutWidth("Super…"), 100);
  EXPECT_FALSE(fitted.cut);
  EXPECT_GT(fitted.lines.size(), 1U);
  EXPECT_EQ(std::accumulate(fitted.lines.begin(), fitted.lines.end(), std::string()), "Supercalifragilistic");
  fitted = LayoutRenderer::fitTitle("Supercalifragilistic", "Helvetica", 8, at8->laidOutWidth("Super…"), 5);
  EXPECT_EQ(fitted.lines, Lines{"Super\xE2\x80\xA6"});
  // Words run together part where one meets the next: a change of case,
  // the end of a run of capitals, letters and digits.
  const std::pair<std::string, Lines> runTogether[] = {{"NorthCarolina1974", {"NorthCarolina", "1974"}},
                                                       {"HTTPServerLog", {"HTTPServer", "Log"}},
                                                       {"CountyDeathRates", {"CountyDeath", "Rates"}}};
  for (const auto& [word, lines] : runTogether) {
    fitted = LayoutRenderer::fitTitle(word, "Helvetica", 8, at8->laidOutWidth(lines.front()) + 0.01, 100);
    EXPECT_EQ(fitted.lines, lines);
    EXPECT_FALSE(fitted.cut);
  }
  EXPECT_TRUE(LayoutRenderer::fitTitle("  ", "Helvetica", 8, 100, 100).lines.empty());
}

// The property's shrunk cases: a name that fits at the smallest size stays
// whole on its line, beside names too wide for any line, an English name of
// several words too ("population density Eastern / Province districts"
// before), and a measure whose glued words leave it too wide ("细颗粒 /
// 物浓度PM2.5年均值的…").
TEST(LayoutWrapTest, ANameThatFitsAtTheSmallestSizeStaysWhole) {
  const struct Case {
    std::string title;
    std::vector<std::string> names;
    double fs, width;
    std::string whole;
  } cases[]{
      {"呼和浩特市", {"呼和浩特市"}, 14, 74.2, "呼和浩特市"},
      {"呼和浩特市", {"呼和浩特市"}, 10, 54, "呼和浩特市"},
      {"河北省保定市清苑区内蒙古自治区呼伦贝尔市人口密度", {"河北省保定市清苑区", "内蒙古自治区呼伦贝尔市", "人口密度"}, 24, 103.2, "人口密度"},
      {"population density Eastern Province districts", {"population density", "Eastern Province districts"}, 14, 357.165,
       "Eastern Province districts"},
      {"Spatial stratified heterogeneity of PM2.5 annual mean across Eastern Province districts",
       {"PM2.5 annual mean", "Eastern Province districts"}, 14, 250, "Eastern Province districts"},
      {"细颗粒物浓度PM2.5年均值", {"细颗粒物浓度PM2.5年均值"}, 14, 190, "细颗粒物浓度PM2.5年均值"},
      // The reader's 90 × 297 mm page at 18 pt: 12.34 em as inked in a strip
      // of 12.76 em, which the estimate of 13.03 em had parted.
      {"东部省各区县细颗粒物浓度PM2.5年均值分布图", {"东部省各区县", "细颗粒物浓度PM2.5年均值"}, 18, 229.6, "细颗粒物浓度PM2.5年均值"},
      {"河北省保定市细颗粒物浓度PM2.5年均值的空间分层异质性", {"河北省保定市", "细颗粒物浓度PM2.5年均值"}, 14, 200,
       "细颗粒物浓度PM2.5年均值"},
      // In marks no line may part beside, in a strip that holds them with
      // the name at 14 pt but not at the title's 17.5 pt.
      {"保定市（细颗粒物浓度PM2.5年均值）的空间分层异质性", {"保定市", "细颗粒物浓度PM2.5年均值"}, 14,
       NSFont::named("Helvetica-Bold", 14)->laidOutWidth("（细颗粒物浓度PM2.5年均值）") + 1, "（细颗粒物浓度PM2.5年均值）"},
      // Run on into letters too wide for any line, which part from it: the
      // name alone fits, and stays whole.
      {"（东部省各区县））（北京市朝阳区望京街道）空气质量指数PM2.5zzzzzzzzzzzzzzzzzzzzCountyInfantServerLayer",
       {"东部省各区县", "北京市朝阳区望京街道", "空气质量指数PM2.5"}, 6, 57, "空气质量指数PM2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const auto fitted = LayoutRenderer::fitTitle(c.title, "Helvetica", c.fs, c.width, 1e6, c.names);
    EXPECT_NE(std::find(fitted.lines.begin(), fitted.lines.end(), c.whole), fitted.lines.end())
        << [&] {
             std::string joined;
             for (const std::string& l : fitted.lines) joined += (joined.empty() ? "" : " | ") + l;
             return joined;
           }();
  }
}

// The reader's titles on a 90 × 60 mm page's strip (70.9 pt): one opening
// with a bracket that the body size showed as "【…】" alone, which now shows
// its first characters in a smaller size; and an English one whose field,
// written with underscores, is wider than the strip at 6 pt, which lost the
// rest of the title after "(Annual_mean_NO…)" and now parts the name and
// goes on to its end.
TEST(LayoutWrapTest, ACutShowsTheTitlesStartAndANameTooWidePartsAtItsUnderscores) {
  const std::string once = "【华北平原各县市】二氧化氮柱浓度NO2季均值《二零二六年冬季观测报告（初稿）》";
  for (const double fs : {20.0, 21.6}) {
    const auto fitted = LayoutRenderer::fitTitle(once + once, "Helvetica", fs, 70.9, 30, std::vector<std::string>{"华北平原各县市"});
    ASSERT_EQ(fitted.lines.size(), 1U);
    EXPECT_TRUE(fitted.cut);
    EXPECT_EQ(fitted.lines[0].rfind("【华", 0), 0U) << fitted.lines[0];
    EXPECT_LE(fitted.font->laidOutWidth(fitted.lines[0]), 70.9);
  }
  const std::string title = "Winter map (Annual_mean_NO2_column by North_China_Counties, 2026 [excluding mountain stations])";
  const auto fitted = LayoutRenderer::fitTitle(title, "Helvetica", 6, 70.9, 200,
                                               std::vector<std::string>{"Annual_mean_NO2_column", "North_China_Counties"});
  EXPECT_FALSE(fitted.cut);
  std::string joined;
  for (const std::string& l : fitted.lines) {
    EXPECT_LE(fitted.font->laidOutWidth(l), 70.9) << l;
    joined += l;
  }
  std::string whole;
  for (const char c : title)
    if (c != ' ') whole += c;
  std::erase(joined, ' ');
  EXPECT_EQ(joined, whole);
  // So does a long word of no name of the data, between its characters.
  const auto word = LayoutRenderer::fitTitle("Supercalifragilistic and more", "Helvetica", 8, 25, 100);
  EXPECT_FALSE(word.cut);
  std::string words;
  for (const std::string& l : word.lines) {
    EXPECT_LE(word.font->laidOutWidth(l), 25 + 1e-9) << l;
    words += l;
  }
  std::erase(words, ' ');
  EXPECT_EQ(words, "Supercalifragilisticandmore");
}

// Brackets of titles, opening and closing, for what a shown title leaves open.
const std::vector<std::pair<std::string, std::string>> kTitleBrackets{{"（", "）"}, {"(", ")"}, {"《", "》"}, {"【", "】"}};

// The characters of a text but its blanks.
std::vector<std::string> nonBlank(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string_view c : toolkit::graphemeClusters(text))
    if (!toolkit::isWhitespaceCharacter(c)) out.emplace_back(c);
  return out;
}

// Whether every bracket `text` opens it also closes, each pair nested in the
// others.
bool balanced(const std::vector<std::string>& text) {
  std::vector<std::string> open;
  for (const std::string& c : text) {
    for (const auto& [opening, closing] : kTitleBrackets) {
      if (c == opening) open.push_back(closing);
      if (c == closing) {
        if (open.empty() || open.back() != c) return false;
        open.pop_back();
      }
    }
  }
  return open.empty();
}

// Titles that hold the names of a layer and its fields, Chinese or English
// place names and measures (English ones of several words), between words
// of their own and words of no name wider than the strip, glued to them
// and in brackets, long enough to be cut,
// fitted to strips of any width at any size, to the title strips of the
// pages the page field offers and to strips just wider than one of the
// names as the page lays it out: a line parts inside a name only where that
// name, as laid out, is wider than the strip even at the smallest size the
// title takes; every line fits the strip as laid out; the lines keep the
// title whole where it is not cut, and a cut title shows the title from its
// start, its only "…" at the end of what it shows, followed by no more than
// the closing marks of brackets it opened, and what it shows is balanced
// wherever the title is; a title is cut only where its room holds no more
// lines, so no text of it is dropped while it fits at its smallest size.
KESTROW_PROPERTY(LayoutWrapProperty, TitlesPartOutsideTheNamesOfTheirData, 100, ()) {
  static const std::vector<std::string> kPlaces{"内蒙古自治区呼伦贝尔市", "河北省保定市清苑区", "广东省深圳市南山区", "呼和浩特市",
                                                "新疆维吾尔自治区", "北京市朝阳区望京街道", "东部省各区县"};
  static const std::vector<std::string> kFields{"空气质量指数PM2.5", "人口密度", "归一化植被指数", "年均降水量（mm）", "细颗粒物浓度",
                                                "细颗粒物浓度PM2.5年均值"};
  static const std::vector<std::string> kWords{"的", "与", "空间分层异质性", "地理探测器", "分析结果", "（二零二六年）", "和",
                                               "因子探测", "：", "年均值", "（", "）", "分布图", "（二零二六年版，含港澳台地区）"};
  static const std::vector<std::string> kEnglishPlaces{"Eastern Province districts", "Inner Mongolia Hulunbuir",
                                                       "Greater Manchester Combined Authority wards", "Baoding",
                                                       "North_China_Counties"};
  static const std::vector<std::string> kEnglishFields{"PM2.5 annual mean", "fine particulate matter concentration",
                                                       "population density", "NDVI", "Annual_mean_NO2_column",
                                                       "mean_NO2_column_density_MolPerSquareMetre"};
  static const std::vector<std::string> kEnglishWords{"of", "across", "Spatial stratified heterogeneity", "and",
                                                      "geographical detector results", "(2026)", "in"};
  const bool english = *rc::gen::arbitrary<bool>();
  std::vector<std::string> names;
  std::string title;
  std::size_t firstPiece = 0;
  // Words that name no data and are wider than many a strip: a run of one
  // letter, or words and numbers run together ("NorthCarolinaCounty1974").
  static const std::vector<std::string> kRunTogether{"North", "Carolina", "County", "Sudden", "Infant", "Death", "Layer",
                                                     "1974", "To", "Nineteen", "HTTP", "Server", "Statistics", "x"};
  const auto wideWord = [&]() {
    if (*rc::gen::arbitrary<bool>())
      return std::string(static_cast<std::size_t>(*rc::gen::inRange(20, 300)), *rc::gen::element('z', 'W', 'i', 'm'));
    std::string word;
    for (int k = *rc::gen::inRange(4, 30); k > 0; --k) word += *rc::gen::elementOf(kRunTogether);
    return word;
  };
  for (int n = *rc::gen::inRange(1, *rc::gen::element(8, 24)); n > 0; --n) {
    const int kind = *rc::gen::inRange(0, 4);
    std::string piece = kind == 3 ? wideWord()
                                  : *rc::gen::elementOf(english ? (kind == 0 ? kEnglishPlaces : kind == 1 ? kEnglishFields : kEnglishWords)
                                                                : (kind == 0 ? kPlaces : kind == 1 ? kFields : kWords));
    if (kind < 2) names.push_back(piece);
    // A name in brackets, which hold on to its ends.
    if (kind < 2 && *rc::gen::inRange(0, 4) == 0) piece = english ? "(" + piece + ")" : "（" + piece + "）";
    if (title.empty()) firstPiece = piece.size();
    title += (english && !title.empty() ? " " : "") + piece;
  }
  // A title that opens with a bracket around its first words ("【华北平原各县市】…").
  if (*rc::gen::inRange(0, 3) == 0) {
    const auto& [opening, closing] = *rc::gen::elementOf(kTitleBrackets);
    std::size_t head = 0;
    if (english) {
      head = std::min(title.size(), title.find(' '));
    } else {
      head = firstPiece;
    }
    title = opening + title.substr(0, head) + closing + title.substr(head);
  }
  const double fs = *rc::gen::element(6.0, 8.0, 10.0, 12.0, 14.0, 18.0, 24.0);
  NSFontRef smallest = NSFont::named("Helvetica-Bold", fs);
  if (!smallest) smallest = NSFont::boldSystemFont(fs);
  // A strip of any width, one a page of the page field gives its title, or
  // one just wider than a name at the smallest size.
  const double pageMM = *rc::gen::element(56.0, 60.0, 90.0, 120.0, 140.0, 190.0, 297.0, 420.0);
  const CGRect page{0, 0, pageMM * 72 / 25.4, pageMM * 72 / 25.4};
  const int strip = *rc::gen::inRange(0, 4);
  const double width = strip == 0 || names.empty() ? fs * *rc::gen::inRange(30, 400) / 10.0
                       : strip == 1               ? page.width - 2 * Layout::margin(page)
                       : strip == 2 ? smallest->laidOutWidth(*rc::gen::elementOf(names)) * (1 + *rc::gen::inRange(0, 40) / 1000.0)
                                    // narrower than a name, down to three ems
                                    : std::max(3 * fs, smallest->laidOutWidth(*rc::gen::elementOf(names)) * *rc::gen::inRange(300, 990) / 1000.0);
  const double maxHeight = *rc::gen::element(fs * 2, fs * 6, 1e6);
  RC_LOG() << title << " in " << width << " pt at " << fs << " pt, " << maxHeight << " pt high\n";
  const auto fitted = LayoutRenderer::fitTitle(title, "Helvetica", fs, width, maxHeight, names);
  RC_ASSERT(!fitted.lines.empty());
  std::string joined;
  std::vector<std::size_t> parts;
  for (const std::string& line : fitted.lines) {
    RC_LOG() << "  " << line << "\n";
    RC_ASSERT(fitted.font->laidOutWidth(line) <= width + 1e-9 || (fitted.cut && nonBlank(line).size() <= 3));
    if (!joined.empty()) {
      // A Latin name parted inside has no blank where its lines meet.
      if (english && joined.size() < title.size() && title[joined.size()] == ' ') joined += " ";
      parts.push_back(joined.size());
    }
    joined += line;
  }
  const std::vector<std::string> titleChars = nonBlank(title);
  if (fitted.cut) {
    std::vector<std::string> shown = nonBlank(joined);
    // The title's start, then "…", then closing marks only.
    std::size_t end = shown.size();
    while (end > 0 && std::any_of(kTitleBrackets.begin(), kTitleBrackets.end(), [&](const auto& b) { return b.second == shown[end - 1]; }))
      --end;
    RC_ASSERT(end > 0 && shown[end - 1] == "…");
    RC_ASSERT(std::count(shown.begin(), shown.end(), "…") == 1);
    RC_ASSERT(end - 1 <= titleChars.size());
    RC_ASSERT(std::equal(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(end - 1), titleChars.begin()));
    if (balanced(titleChars)) {
      shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(end - 1));
      RC_ASSERT(balanced(shown));
    }
    // Something of the title's own beside its brackets, unless even the
    // smallest size the title falls back to cannot show it.
    const bool ownCharacter = std::any_of(shown.begin(), shown.end(), [](const std::string& c) {
      return std::none_of(kTitleBrackets.begin(), kTitleBrackets.end(), [&](const auto& b) { return b.first == c || b.second == c; });
    });
    RC_ASSERT(ownCharacter || fitted.font->pointSize() <= 0.75 * fs + 1e-9);
    // A cut only where the room is full: no word, however wide, ends the
    // title while its room holds another line.
    const double lines = std::max(1.0, std::floor((maxHeight + 1e-9) / fitted.font->lineHeight()));
    RC_ASSERT(static_cast<double>(fitted.lines.size()) >= lines);
    // A cut inside a name of the data only where the title's room is full:
    // a name too wide for the strip parts, never drops the rest.
    const double room = std::floor((maxHeight + 1e-9) / fitted.font->lineHeight());
    if (static_cast<double>(fitted.lines.size()) < room) {
      for (const std::string& name : names)
        for (std::size_t at = title.find(name); at != std::string::npos; at = title.find(name, at + name.size())) {
          const std::size_t from = nonBlank(title.substr(0, at)).size(), to = from + nonBlank(name).size();
          RC_ASSERT(!(end - 1 > from && end - 1 < to));
        }
    }
  } else {
    RC_ASSERT(joined == title);
  }
  for (const std::string& name : names) {
    for (std::size_t at = title.find(name); at != std::string::npos; at = title.find(name, at + name.size())) {
      // The name with the opening marks before it and the closing ones after
      // it, which no line parts from it.
      std::size_t from = at, to = at + name.size();
      for (bool more = true; more;) {
        more = false;
        for (const auto& b : kTitleBrackets)
          if (from >= b.first.size() && title.compare(from - b.first.size(), b.first.size(), b.first) == 0) {
            from -= b.first.size();
            more = true;
          }
      }
      while (to < title.size() && toolkit::opensNoLine(toolkit::firstScalar(std::string_view(title).substr(to))))
        to += toolkit::graphemeClusters(std::string_view(title).substr(to)).front().size();
      const bool fits = smallest->laidOutWidth(title.substr(from, to - from)) <= width;
      for (const std::size_t p : parts) RC_ASSERT(!(fits && p > at && p < at + name.size()));
    }
  }
}

// Notes of Chinese or English sentences holding numbers (with a blank
// beside them or none, with their units or at a sentence's end), wrapped in
// any room that holds each number with the words beside it: no line holds a
// number alone, split from its unit or its sentence, and nothing but blanks
// is lost.
KESTROW_PROPERTY(LayoutWrapProperty, NotesKeepTheirNumbersWithTheirWords, 200, ()) {
  static const std::vector<std::string> kChinese{"共有", "个值", "，但只有", "种颜色", "，因此地图上的颜色会重复使用。", "地图外有",
                                                 "个要素", "比例尺为", "公里", "。"};
  static const std::vector<std::string> kEnglish{"There are", "values but only", "colours,", "so the map repeats its colours.",
                                                 "features lie beyond the map", "km", "of", "classes"};
  const bool chinese = *rc::gen::arbitrary<bool>();
  const bool blanks = !chinese || *rc::gen::arbitrary<bool>();
  std::vector<std::string> pieces{*rc::gen::elementOf(chinese ? kChinese : kEnglish)};
  std::vector<bool> numbers{false};
  for (int n = *rc::gen::inRange(1, 12); n > 0; --n) {
    // Two numbers side by side without a word between are one number.
    const bool number = !numbers.back() && *rc::gen::inRange(0, 3) == 0;
    std::string piece = number ? std::to_string(*rc::gen::inRange(1, 100000)) : *rc::gen::elementOf(chinese ? kChinese : kEnglish);
    if (number && *rc::gen::inRange(0, 4) == 0) piece += "." + std::to_string(*rc::gen::inRange(0, 100));
    pieces.push_back(std::move(piece));
    numbers.push_back(number);
  }
  const std::string blank = blanks ? " " : "";
  std::string text = pieces.front();
  for (std::size_t i = 1; i < pieces.size(); ++i) text += blank + pieces[i];
  const NSFontRef font = NSFont::systemFont(*rc::gen::inRange(5, 25));
  // A room that holds each number with its unit, or the word before a
  // number that ends its sentence: a narrower one must part a number from its
  // words or cut a word inside.
  // Pieces so joined run on ("1.0 公里 10"), and the room holds each run.
  double least = 4 * font->drawnWidth("国");
  std::string run = pieces.front();
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const bool ends = i + 1 == pieces.size() || toolkit::opensNoLine(toolkit::firstScalar(pieces[i + 1]));
    // Closing punctuation keeps to what it closes.
    const bool joined = numbers[i - 1] || (numbers[i] && ends) || toolkit::opensNoLine(toolkit::firstScalar(pieces[i]));
    least = std::max(least, font->drawnWidth(run));
    run = joined ? run + blank + pieces[i] : pieces[i];
  }
  least = std::max(least, font->drawnWidth(run));
  const double width = least * *rc::gen::inRange(100, 1000) / 100.0;
  RC_LOG() << text << " in " << width << " pt\n";
  const std::vector<std::string> lines = LayoutRenderer::wrap(text, *font, width);
  const auto unblanked = [](std::string t) {
    std::erase(t, ' ');
    return t;
  };
  std::string kept;
  for (const std::string& line : lines) {
    RC_LOG() << "  " << line << "\n";
    kept += line;
    const bool number = std::all_of(line.begin(), line.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.' || c == ' ';
    });
    RC_ASSERT(!(number && lines.size() > 1));
  }
  RC_ASSERT(unblanked(kept) == unblanked(text));
}

// Notes and labels of Chinese, English or both (long names of the data,
// numbers, punctuation), wrapped in any room that holds a character with a
// closing mark three times: a note and a label of the same text in the same
// room have the same lines unless a word is too wide for the room alone
// (then the note parts it, where a label is capped); every note line fits
// as the legend measures it, none but the first opens with closing
// punctuation, a line parts inside a run of ideographs only where the
// line-breaking rules allow, a Latin word that fits stays whole, and
// nothing but blanks is lost.
KESTROW_PROPERTY(LayoutWrapProperty, ANoteAndALabelWrapAlikeAndFitTheirRoom, 200, ()) {
  static const std::vector<std::string> kChinese{"北卡罗来纳州", "各县", "婴儿猝死综合征", "发病率", "共有", "个值", "但只有",
                                                 "种颜色", "地图", "上的", "颜色", "会重复使用", "土地利用", "类型", "呼伦贝尔市"};
  static const std::vector<std::string> kEnglish{"There", "are", "values", "but", "only", "colours", "so", "the", "map",
                                                 "repeats", "its", "Stratified", "heterogeneity", "of", "counties", "km"};
  static const std::vector<std::string> kClosing{"，", "。", "、", "；", "：", "）", "》", ",", ".", ";", ":", ")", "…"};
  const int script = *rc::gen::inRange(0, 3);  // Chinese, English, mixed
  struct Piece {
    std::string text;
    bool latin = false;
  };
  std::vector<Piece> pieces;
  for (int n = *rc::gen::inRange(1, 25); n > 0; --n) {
    const bool chinese = script == 0 || (script == 2 && *rc::gen::arbitrary<bool>());
    const int kind = *rc::gen::inRange(0, 8);
    Piece piece;
    if (kind == 0) {
      piece.text = std::to_string(*rc::gen::inRange(0, 100000));
    } else if (kind == 1) {
      // A long name of the data, a run of letters or of ideographs.
      for (int k = *rc::gen::inRange(4, 40); k > 0; --k)
        piece.text += chinese ? *rc::gen::elementOf(kChinese) : std::string(1, *rc::gen::element('a', 'W', 'i', 'm', '_', '2'));
      piece.latin = !chinese;
    } else {
      piece.text = *rc::gen::elementOf(chinese ? kChinese : kEnglish);
      piece.latin = !chinese;
    }
    if (*rc::gen::inRange(0, 4) == 0) piece.text += *rc::gen::elementOf(kClosing);
    pieces.push_back(std::move(piece));
  }
  const bool blanks = script != 0 || *rc::gen::arbitrary<bool>();
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> latinWords;  // in `text` without its blanks
  std::size_t unblankedAt = 0;
  for (const Piece& piece : pieces) {
    // Latin words run together where no blank parts them.
    const bool blank = blanks || (piece.latin && !text.empty() && std::isalnum(static_cast<unsigned char>(text.back())) != 0);
    if (!text.empty() && blank) text += " ";
    text += piece.text;
    if (piece.latin) latinWords.emplace_back(unblankedAt, unblankedAt + piece.text.size());
    unblankedAt += piece.text.size();
  }
  const NSFontRef font = *rc::gen::arbitrary<bool>() ? NSFont::systemFont(*rc::gen::inRange(5, 25))
                                                     : NSFont::boldSystemFont(*rc::gen::inRange(5, 25));
  const double least = 3 * font->drawnWidth("国）");
  const double width = least * *rc::gen::inRange(100, 1000) / 100.0;
  RC_LOG() << text << " in " << width << " pt\n";
  const Lines note = LayoutRenderer::wrap(text, *font, width);
  const LayoutRenderer::WordLines label = LayoutRenderer::wrapWords(text, *font, width);
  for (const std::string& line : note) RC_LOG() << "  " << line << "\n";
  if (!label.overflows) RC_ASSERT(note == label.lines);
  const auto unblanked = [](std::string t) {
    std::erase(t, ' ');
    return t;
  };
  std::string kept;
  std::vector<std::size_t> parts;  // where the lines part, in `text` without its blanks
  for (std::size_t j = 0; j < note.size(); ++j) {
    const std::string& line = note[j];
    RC_ASSERT(font->drawnWidth(line) <= width + 1e-9);
    if (j > 0) {
      RC_ASSERT(!toolkit::opensNoLine(toolkit::firstScalar(line)));
      parts.push_back(unblanked(kept).size());
    }
    kept += line;
  }
  const std::string flat = unblanked(text);
  RC_ASSERT(unblanked(kept) == flat);
  const std::vector<std::size_t> legal = toolkit::ideographicBreaks(flat, false);
  for (const std::size_t p : parts) {
    // Between two ideographs a line parts only where the rules allow.
    const auto ideographAt = [&](std::size_t at) {
      const auto lead = static_cast<unsigned char>(flat[at]);
      return at + 3 <= flat.size() && lead >= 0xE4 && lead <= 0xE9;  // U+4E00..U+9FFF
    };
    const bool ideographs = p >= 3 && ideographAt(p - 3) && ideographAt(p);
    if (ideographs) RC_ASSERT(std::binary_search(legal.begin(), legal.end(), p));
    for (const auto& [from, to] : latinWords) {
      const bool fits = font->drawnWidth(flat.substr(from, to - from)) <= width;
      RC_ASSERT(!(fits && p > from && p < to));
    }
  }
}

}  // namespace
}  // namespace kestrow::map

