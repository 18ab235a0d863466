// The plot frame: margins, titles and captions, category labels, the square
// and equal-axes plots, label thinning, the clip path and the too-small plot.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "charts/drawing.h"
#include "charts/renderer_testing.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_ink_testing.h"
#include "property.h"
#include "toolkit/unicode.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using testing::refusalOf;
using toolkit::Language;

constexpr double fs = 8;

Drawing drawing(ChartSpec s = testing::scatter(), const Language& lang = Language::en()) {
  s.font = ChartFont(std::nullopt, fs);
  return Drawing::init(s, lang);
}

std::string repeated(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A y axis whose two labels are each 20 points wide at fs 8, estimated and
// as drawn ("c" is half an em in both).
std::optional<Axis> twentyPointLabels() {
  Axis a;
  a.breaks = std::vector<double>{0, 1};
  a.labels = std::vector<std::string>{"ccccc", "ccccc"};
  return a;
}

std::string svgOf(const Drawing& d) { return d.doc.render(std::nullopt, d.family); }

TEST(DrawingFrameTest, MarginsOfThePlainChartAndItsClipPath) {
  Drawing d = drawing();
  const auto framed =
      d.frame(Scale::linear(0, 1), Scale::linear(0, 1), std::nullopt, twentyPointLabels(), std::nullopt, std::nullopt,
              {}, std::nullopt);
  // left 4.8 + 22.44 ("ccccc" as DejaVu Sans draws it, 1.02 × 0.55 em a
  // letter) + 2.4 + 2.8; bottom 8 + 2.8 + 2.4 + 0.6 fs; right half the last
  // tick label "1.0" (12.97 wide so drawn) and 0.4 fs: 6.49 + 3.2.
  EXPECT_NEAR(d.laidOutFit.left, 32.44, 1e-9);
  EXPECT_NEAR(d.laidOutFit.right, 1.02 * 1.59 * fs / 2 + 0.4 * fs, 1e-9);
  EXPECT_NEAR(d.laidOutFit.top, 6.4, 1e-9);
  EXPECT_NEAR(d.laidOutFit.bottom, 18, 1e-9);
  ASSERT_EQ(d.doc.defs().size(), 1u);
  EXPECT_EQ(d.doc.defs()[0],
            "<clipPath id=\"plot\"><rect x=\"32.44\" y=\"6.4\" width=\"411.42\" height=\"259.06\"/></clipPath>");
  EXPECT_EQ(framed.x.r0, framed.frame.x0);
  EXPECT_EQ(framed.y.r0, framed.frame.y1);  // values grow upwards
  EXPECT_EQ(d.laidOutLegend.position, Legend::Position::none);
  EXPECT_FALSE(d.laidOutLegend.shown);
  ASSERT_TRUE(d.laidOut.frame);
  EXPECT_EQ(*d.laidOut.frame, framed.frame);

  pugi::xml_document x;
  expectSoundSVG(svgOf(d), x);
  const auto axes = x.child("svg").find_child_by_attribute("g", "id", "axes");
  ASSERT_TRUE(axes);
  EXPECT_STREQ(axes.attribute("stroke-linecap").value(), "square");
  // Both y labels are 259 points apart; every tick has its line.
  int labels = 0;
  for (const auto& t : axes.children("text")) labels += std::string(t.text().get()) == "ccccc";
  EXPECT_EQ(labels, 2);
}

TEST(DrawingFrameTest, TopRoomGrowsWithTitleAndSubtitleAndCaptionLinesTakeBottomRoom) {
  struct Case {
    bool title, subtitle;
    double top;
  };
  for (const Case c : {Case{false, false, 0.8 * fs}, Case{true, false, 2.9 * fs}, Case{true, true, 4.4 * fs}}) {
    ChartSpec s = testing::scatter();
    if (c.title) s.title = LocalizedText::same("Zinc");
    if (c.subtitle) s.subtitle = LocalizedText::same("Meuse");
    Drawing d = drawing(s);
    EXPECT_NEAR(d.titles().first, c.top, 1e-9) << c.title << c.subtitle;
  }
  ChartSpec s = testing::scatter();
  // 65 full-width characters fill one line at 0.85 fs in a 160 mm figure.
  s.caption = LocalizedText::same(repeated("数", 150));
  Drawing d = drawing(s);
  const auto lines = d.captionLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], repeated("数", 65));
  EXPECT_EQ(lines[2], repeated("数", 20));
  EXPECT_NEAR(d.titles().second, 0.6 * fs + 3.6 * fs, 1e-9);
  // Written in reading order, as text taken from the picture reads: the last
  // line sits 0.6 fs above the bottom, each earlier one 1.2 fs higher.
  pugi::xml_document x;
  expectSoundSVG(svgOf(d), x);
  std::vector<double> ys;
  std::vector<std::string> texts;
  for (const auto& t : x.child("svg").children("text")) {
    ys.push_back(t.attribute("y").as_double());
    texts.push_back(t.child_value());
  }
  EXPECT_EQ(texts, lines);
  ASSERT_EQ(ys.size(), 3u);
  EXPECT_NEAR(ys[2], d.region.y1 - 4.8, 0.01);
  EXPECT_NEAR(ys[1], ys[2] - 9.6, 0.01);
  EXPECT_NEAR(ys[0], ys[1] - 9.6, 0.01);
}

TEST(DrawingFrameTest, CaptionLinesBreakAfterBlanksAndFullWidthCharacters) {
  struct Case {
    std::string caption;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      // "。" may not begin a line, and a character with its "。" is still a
      // character alone: the line takes two along.
      {repeated("中", 64) + "文。", {repeated("中", 63), "中文。"}},
      // Nor does a character stand alone on a line: it takes one along too.
      {repeated("中", 65) + "x", {repeated("中", 64), "中x"}},
      // Blanks break Latin text and are trimmed from the finished line.
      {repeated("c", 80) + " " + repeated("x", 60), {repeated("c", 80), repeated("x", 60)}},
      // Without a break point the line is cut where it is full, as drawn
      // ("c" is 1.02 × 0.55 em in the stand-in face).
      {repeated("c", 140), {repeated("c", 116), repeated("c", 24)}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    ChartSpec s = testing::scatter();
    s.caption = LocalizedText::same(c.caption);
    EXPECT_EQ(drawing(s).captionLines(), c.lines) << c.caption;
  }
  EXPECT_TRUE(drawing().captionLines().empty());
}

// The legend's note of what it leaves out, in a room one character short of
// it: its last character does not stand alone.
TEST(DrawingFrameTest, AWrappedTextLeavesNoCharacterAloneAndOpensNoLineWithClosingPunctuation) {
  struct Case {
    std::string text;
    double ems;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"……另有 82 项未列出", 9, {"……另有 82 项未", "列出"}},
      {"……另有 82 项未列出。", 9.5, {"……另有 82 项未", "列出。"}},
      // The caption a reader found ending on "棒。".
      {"仅有一行的层没有误差棒。", 5.5, {"仅有一行的", "层没有误", "差棒。"}},
      {"共 12 类，其余未列出", 5.5, {"共 12 类，", "其余未列出"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Drawing::wrapped(c.text, c.ems * 10, 10), c.lines) << c.text;
}

// A text of Chinese and Latin words, numbers, punctuation and the codes of
// fields named in Chinese, wrapped in any room of several characters and
// told the codes: nothing is lost, every line fits, no line holds one
// character alone, none but the first opens with closing punctuation, and a
// code the room holds is on one line whole.
KESTROW_PROPERTY(DrawingFrameProperty, WrappedLinesKeepCjkLineRules, 300, ()) {
  static const std::vector<std::string> hanzi = {"另", "有", "项", "未", "列", "出", "数", "据", "类", "别", "空", "间"};
  static const std::vector<std::string> closing = {"，", "。", "、", "；", "：", "！", "？", "）", "」", "》", ",", ".", ")", "%"};
  const int tokens = *rc::gen::inRange(1, 40);
  std::string text = *rc::gen::element(std::string(), std::string("……"));
  std::vector<std::string> codes;
  for (int t = 0; t < tokens; ++t) {
    switch (*rc::gen::inRange(0, 5)) {
      case 4: {
        // "降水量…_004" among "d：…；" as a figure's caption lists its maps.
        std::string code;
        for (int n = *rc::gen::inRange(2, 17); n > 0; --n) code += *rc::gen::elementOf(hanzi);
        code += *rc::gen::element(std::string("_001"), std::string("_p_b6000"), std::string());
        codes.push_back(code);
        text += *rc::gen::element(std::string("d："), std::string(" d: "), std::string("、d：")) + code + "；";
        break;
      }
      case 0:
        for (int n = *rc::gen::inRange(1, 12); n > 0; --n) text += *rc::gen::elementOf(hanzi);
        break;
      case 1: {
        if (!text.empty() && text.back() != ' ') text += ' ';
        const int n = *rc::gen::inRange(2, 7);
        for (int i = 0; i < n; ++i) text += *rc::gen::elementOf(std::string("abcmwxyzTWM"));
        text += ' ';
        break;
      }
      case 2:
        text += std::to_string(*rc::gen::inRange(0, 10000));
        break;
      default:
        if (!text.empty()) text += *rc::gen::elementOf(closing);
    }
  }
  const double size = *rc::gen::inRange(6, 15);
  const double limit = size * *rc::gen::inRange(10, 41);
  const auto lines = Drawing::wrapped(text, limit, size, codes);
  RC_LOG() << "text " << text << " in " << limit / size << " ems\n";
  // Closing punctuation holds on to the character before it: a line of one
  // character and its punctuation holds that character alone.
  const auto marks = [](std::string_view line) {
    std::size_t n = 0;
    for (const auto c : toolkit::graphemeClusters(line)) {
      n += c == " " || std::find(closing.begin(), closing.end(), std::string(c)) != closing.end() ? 0 : 1;
    }
    return n;
  };
  // `code` with the closing punctuation that follows it where `at` begins
  // with it: no line opens with that punctuation, so it goes with the code.
  const auto withClosing = [&](const std::string& code, std::string_view at) {
    std::string held = code;
    for (const auto c : toolkit::graphemeClusters(at.substr(code.size()))) {
      if (std::find(closing.begin(), closing.end(), std::string(c)) == closing.end()) break;
      held += c;
    }
    return held;
  };
  std::string all, kept;
  for (const auto& line : lines) kept += line;
  for (const char c : text) all += c == ' ' ? std::string() : std::string(1, c);
  std::erase(kept, ' ');
  RC_ASSERT(kept == all);
  for (std::size_t j = 0; j < lines.size(); ++j) {
    RC_LOG() << "line " << j << ": " << lines[j] << "\n";
    if (marks(lines[j]) > 1) RC_ASSERT(TextMetrics::reach(toolkit::trimmedWhitespace(lines[j]), size) <= limit + 1e-9);
    // A name is never broken: a character may stand alone before one that,
    // with the punctuation that holds on to it, could not join it on its line.
    const auto beforeAName = [&] {
      if (j + 1 >= lines.size()) return false;
      const std::string next(toolkit::trimmedWhitespace(lines[j + 1]));
      return std::any_of(codes.begin(), codes.end(), [&](const std::string& code) {
        if (!next.starts_with(code)) return false;
        return TextMetrics::reach(std::string(toolkit::trimmedWhitespace(lines[j])) + withClosing(code, next), size) >
               limit;
      });
    };
    if (lines.size() > 1 && marks(text) > 1 && !beforeAName()) RC_ASSERT(marks(lines[j]) != 1);
    if (j > 0 && !lines[j].empty()) {
      const char32_t first = toolkit::firstScalar(lines[j]);
      for (const auto& c : closing) RC_ASSERT(first != toolkit::firstScalar(c));
    }
  }
  for (const std::string& code : codes) {
    // A line is full when its characters' reaches, one by one, fill the room.
    // With the punctuation that closes it, which no line opens with.
    const std::string held = withClosing(code, std::string_view(text).substr(text.find(code)));
    double reach = 0;
    for (const auto c : toolkit::graphemeClusters(held)) reach += TextMetrics::reach(c, size);
    if (reach > limit) continue;
    RC_LOG() << "code " << code << "\n";
    RC_ASSERT(std::any_of(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(code) != std::string::npos; }));
  }
}

TEST(DrawingFrameTest, RotatedCategoryLabelsKeepTheFirstInsideTheRegion) {
  std::vector<std::string> cats;
  for (int i = 0; i < 8; ++i) cats.push_back("category label " + std::to_string(i) + " of the zinc data");
  Drawing d = drawing();
  const auto framed = d.frame(Scale::band(cats), Scale::linear(0, 1), std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, {}, std::nullopt);
  pugi::xml_document x;
  expectSoundSVG(svgOf(d), x);
  const auto axes = x.child("svg").find_child_by_attribute("g", "id", "axes");
  int rotated = 0;
  for (const auto& t : axes.children("text")) {
    if (std::string(t.attribute("transform").value()).starts_with("rotate(-45 ")) {
      ++rotated;
      EXPECT_STREQ(t.attribute("text-anchor").value(), "end");
    }
  }
  EXPECT_EQ(rotated, 8);
  const double w = TextMetrics::reach(cats[0], fs);
  EXPECT_GE(framed.x.center(0) - 0.71 * (0.7 * fs + w), 0.3 * fs - 1e-9);
  // The room below grows by 0.71 × the widest label.
  EXPECT_NEAR(d.laidOutFit.bottom, fs + 0.35 * fs + 0.3 * fs + 0.71 * w + 0.6 * fs, 1e-9);
}

// Category labels turned by 45° stand, across their slant, at least their
// size and a gap apart, and no two of their glyphs, as librsvg sets them,
// lie over one another: over counts of categories, lengths of names, scripts
// (capitals with accents above descenders, Chinese, codes), sizes of chart
// and font.
KESTROW_PROPERTY(DrawingFrameProperty, TurnedCategoryLabelsNeverTouchAcrossTheirSlant, 40, ()) {
  const auto count = *rc::gen::inRange<std::size_t>(2, 160);
  const auto length = *rc::gen::inRange<std::size_t>(1, 28);
  const auto script = *rc::gen::inRange(0, 3);
  const auto width = *rc::gen::inRange(50, 260);
  const auto height = *rc::gen::inRange(40, 200);
  const double size = *rc::gen::inRange(5, 14);
  static const std::vector<std::vector<std::string>> pieces = {
      {"É", "g", "H", "y", "Å", "j", "Q", "p", "Ç", "q"}, {"区", "域", "类", "别", "第", "号", "邕", "鬱"},
      {"temper", "_", "0", "1", "precip", "x", "3"}};
  std::vector<std::string> cats;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name;
    const std::size_t n = *rc::gen::inRange<std::size_t>(1, length + 1);
    for (std::size_t k = 0; k < n; ++k) {
      const auto& from = pieces[static_cast<std::size_t>(script)];
      name += from[*rc::gen::inRange<std::size_t>(0, from.size())];
    }
    cats.push_back(name + std::to_string(i));
  }
  ChartSpec spec("bar", ChartSize(width, height), ChartData(std::vector<Column>{}), {});
  spec.font = ChartFont(std::nullopt, size);
  Drawing d = Drawing::init(spec, Language::en());
  try {
    d.frame(Scale::band(cats), Scale::linear(0, 1), std::nullopt, std::nullopt, std::nullopt, std::nullopt, {},
            std::nullopt);
  } catch (const ChartError&) {
    RC_DISCARD("the plot has no room at this size");
  }
  const std::string svg = svgOf(d);
  pugi::xml_document x;
  RC_ASSERT(static_cast<bool>(x.load_string(svg.c_str())));
  // Anchors of the turned labels, left to right, with their sizes.
  std::vector<std::pair<double, double>> anchors;
  for (const auto& t : x.select_nodes("//g[starts-with(@id, 'axes')]/text[starts-with(@transform, 'rotate(-45')]")) {
    anchors.push_back({t.node().attribute("x").as_double(), t.node().attribute("font-size").as_double()});
  }
  std::sort(anchors.begin(), anchors.end());
  for (std::size_t i = 1; i < anchors.size(); ++i) {
    RC_LOG() << "labels at " << anchors[i - 1].first << " and " << anchors[i].first << ", " << anchors[i].second
             << " pt\n";
    RC_ASSERT((anchors[i].first - anchors[i - 1].first) * std::sqrt(0.5) >= anchors[i].second + 0.6 - 1e-6);
  }
  const testing::InkReader reader(svg);
  RC_ASSERT(reader.ok());
  const auto touching = testing::turnedTextsOverlapping(reader, 0);
  for (const std::string& t : touching) RC_LOG() << t << "\n";
  RC_ASSERT(touching.empty());
}

// A field's code on a category axis, level or turned, down the side or
// along the foot, that takes no more than a quarter of the chart's side is
// drawn whole or left out where labels are thinned, never cut: over counts
// of categories, codes of Latin, accented and Chinese names up to their full
// length, long names that may be cut beside them, and sizes of chart and font.
KESTROW_PROPERTY(DrawingFrameProperty, AFieldsCodeOnACategoryAxisIsNeverCut, 60, ()) {
  const auto count = *rc::gen::inRange<std::size_t>(1, 40);
  const bool alongX = *rc::gen::arbitrary<bool>();
  const auto width = *rc::gen::inRange(60, 260);
  const auto height = *rc::gen::inRange(50, 200);
  const double size = *rc::gen::inRange(6, 13);
  static const std::vector<std::string> stems = {"temperature_mean_", "précipitation_mo_", "降水量年平均值毫米平滑字段第一版_",
                                                 "soil_carbon_missing_", "x_"};
  ChartSpec spec("bar", ChartSize(width, height), ChartData(std::vector<Column>{}), {});
  spec.font = ChartFont(std::nullopt, size);
  std::vector<std::string> cats, codes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& stem = stems[*rc::gen::inRange<std::size_t>(0, stems.size())];
    char number[24];
    std::snprintf(number, sizeof number, "%03zu", i + 1);
    if (*rc::gen::inRange(0, 4) == 0) {
      // A long name that is no field: cut as names are.
      cats.push_back(stem + "of the national survey, region " + number + " west");
      continue;
    }
    const std::string code = stem == "soil_carbon_missing_" ? stem.substr(0, stem.size() - 3) + number : stem + number;
    spec.fieldCodes[code + "_the_whole_name_of_the_field"] = code;
    cats.push_back(code);
    codes.push_back(code);
  }
  // The codes are marked as the fields' where long names are cut for drawing.
  Drawing d = Drawing::init(spec.withNamesCut(), Language::en());
  try {
    d.frame(alongX ? Scale::band(cats) : Scale::linear(0, 1), alongX ? Scale::linear(0, 1) : Scale::band(cats),
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt);
  } catch (const ChartError&) {
    RC_DISCARD("the plot has no room at this size");
  }
  pugi::xml_document x;
  RC_ASSERT(static_cast<bool>(x.load_string(svgOf(d).c_str())));
  // Whether `text` is `name` cut: its start, "…" and its end.
  const auto cutOf = [](const std::string& text, const std::string& name) {
    const std::size_t dots = text.find("\u2026");
    return dots != std::string::npos && name.starts_with(text.substr(0, dots)) && name.ends_with(text.substr(dots + 3));
  };
  std::size_t whole = 0, written = 0;
  for (const auto& t : x.select_nodes("//g[starts-with(@id, 'axes')]/text")) {
    const std::string text = t.node().child_value();
    const bool longName = std::any_of(cats.begin(), cats.end(), [&](const std::string& c) {
      return std::find(codes.begin(), codes.end(), c) == codes.end() && cutOf(text, c);
    });
    // The other axis is the linear one, labelled by numbers alone.
    written += text.find_first_not_of("0123456789.-\u2212") != std::string::npos;
    for (const std::string& code : codes) {
      whole += text == code;
      const double side = (alongX ? d.region.y1 - d.region.y0 : d.region.x1 - d.region.x0);
      if (TextMetrics::reach(code, size) > 0.25 * side) continue;
      if (cutOf(text, code)) RC_LOG() << "\"" << text << "\" beside code " << code << "\n";
      RC_ASSERT(longName || !cutOf(text, code));
    }
  }
  // Labels too close to be written each are written at every step-th band,
  // the step their count tells: a code on a band left out is not cut, and
  // is owed no place (20 bands down a 51 mm chart wrote every second, and
  // the one code stood on the tenth).
  std::size_t step = 1;
  while (step < cats.size() && (cats.size() + step - 1) / step > written) ++step;
  const double least = alongX ? d.region.y1 - d.region.y0 : d.region.x1 - d.region.x0;
  bool owed = false;
  for (std::size_t i = 0; i < cats.size(); i += step) {
    owed = owed || (std::find(codes.begin(), codes.end(), cats[i]) != codes.end() &&
                    TextMetrics::reach(cats[i], size) <= 0.25 * least);
  }
  RC_LOG() << written << " of " << cats.size() << " labels written, every " << step << "\n";
  if (owed) RC_ASSERT(whole > 0);
}

// The property's shrunk case: a code on a band whose label the thinning
// leaves out is neither cut nor written, and the labels written stand on
// every step-th band. (Sixty bands: twenty now keep every label, set smaller.)
TEST(DrawingFrameTest, ACodeOnABandWhoseLabelIsLeftOutIsNeitherCutNorWritten) {
  ChartSpec spec("bar", ChartSize(60, 51), ChartData(std::vector<Column>{}), {});
  spec.font = ChartFont(std::nullopt, 8);
  std::vector<std::string> cats;
  for (int i = 1; i <= 60; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", i);
    cats.push_back(i == 12 ? std::string("x_010") : "temperature_mean_of the national survey, region " +
                                                         std::string(number) + " west");
  }
  spec.fieldCodes["x_010_the_whole_name_of_the_field"] = "x_010";
  Drawing d = Drawing::init(spec.withNamesCut(), Language::en());
  d.frame(Scale::linear(0, 1), Scale::band(cats), std::nullopt, std::nullopt, std::nullopt, std::nullopt, {},
          std::nullopt);
  pugi::xml_document x;
  ASSERT_TRUE(x.load_string(svgOf(d).c_str()));
  std::vector<std::string> labels;
  for (const auto& t : x.select_nodes("//g[starts-with(@id, 'axes')]/text")) {
    const std::string text = t.node().child_value();
    if (text.starts_with("temper") || text.starts_with("x_")) labels.push_back(text);
  }
  ASSERT_FALSE(labels.empty());
  ASSERT_LT(labels.size(), cats.size()) << "the labels are thinned at this size";
  for (const std::string& label : labels) {
    EXPECT_TRUE(label == "x_010" || label.starts_with("temper")) << label;
  }
  // Written at every fifth band from the first, the code's twelfth is not.
  EXPECT_EQ(labels.size(), 12u);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "x_010"), 0);
}

TEST(DrawingFrameTest, SquareAndEqualAxesPlots) {
  // A square chart in a wide region is a centred square.
  ChartSpec sq = testing::scatter();
  sq.square = true;
  Drawing d = drawing(sq);
  const auto f = d.frame(Scale::linear(0, 1), Scale::linear(0, 1), std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, {}, std::nullopt).frame;
  EXPECT_NEAR(f.x1 - f.x0, f.y1 - f.y0, 1e-9);
  const double px0 = d.laidOutFit.left, px1 = d.region.x1 - d.laidOutFit.right;
  EXPECT_NEAR((f.x0 + f.x1) / 2, (px0 + px1) / 2, 1e-9);

  // 0 to 10 by 0 to 5 in a 200 × 200 plot: 200 × 100, centred vertically.
  ChartSpec eq = testing::scatter();
  eq.equalAxes = true;
  Drawing e = drawing(eq);
  e.frame(Scale::linear(0, 10), Scale::linear(0, 5), std::nullopt, twentyPointLabels(), std::nullopt, std::nullopt,
          {}, std::nullopt);
  const PanelFit m = e.laidOutFit;
  Drawing g = drawing(eq);
  g.region = Frame{0, 0, m.left + 200 + m.right, m.top + 200 + m.bottom};
  const auto r = g.frame(Scale::linear(0, 10), Scale::linear(0, 5), std::nullopt, twentyPointLabels(), std::nullopt,
                         std::nullopt, {}, std::nullopt).frame;
  EXPECT_NEAR(r.x1 - r.x0, 200, 1e-9);
  EXPECT_NEAR(r.y1 - r.y0, 100, 1e-9);
  EXPECT_NEAR(r.y0 - m.top, 50, 1e-9);
  ASSERT_TRUE(g.laidOutFit.mapScale);
  EXPECT_NEAR(*g.laidOutFit.mapScale, 20, 1e-9);
}

TEST(DrawingFrameTest, OverlappingLabelsAreSkippedKeepingTheFirst) {
  Axis dense;
  dense.breaks = std::vector<double>{0, 0.001, 0.5, 0.501, 1};
  dense.labels = std::vector<std::string>{"A0", "A1", "A2", "A3", "A4"};
  Drawing d = drawing();
  d.frame(Scale::linear(0, 1), Scale::linear(0, 1), dense, dense, std::nullopt, std::nullopt, {}, std::nullopt);
  pugi::xml_document x;
  expectSoundSVG(svgOf(d), x);
  std::string shown;
  int ticks = 0;
  for (const auto& n : x.child("svg").find_child_by_attribute("g", "id", "axes").children()) {
    if (std::string(n.name()) == "text") shown += n.text().get();
    if (std::string(n.name()) == "line") ++ticks;
  }
  EXPECT_EQ(shown, "A0A2A4A0A2A4");
  EXPECT_EQ(ticks, 10);
}

TEST(DrawingFrameTest, BareMapHasAnEmptyAxesGroupAndKeepsItsTopEdge) {
  ChartSpec s = testing::scatter();
  s.equalAxes = true;
  s.map = MapStyle();
  s.map->bare = true;
  s.map->units = MapStyle::Units::metres;
  Drawing d = drawing(s);
  const auto f = d.frame(Scale::linear(0, 10), Scale::linear(0, 1), std::nullopt, twentyPointLabels(), "x", "y", {},
                         std::nullopt)
                     .frame;
  EXPECT_NEAR(d.laidOutFit.left, 0.6 * fs, 1e-9);
  EXPECT_NEAR(d.laidOutFit.bottom, 0.3 * fs + 0.6 * fs, 1e-9);
  EXPECT_NEAR(f.y0, d.laidOutFit.top, 1e-9);  // top-aligned, not centred
  pugi::xml_document x;
  expectSoundSVG(svgOf(d), x);
  const auto axes = x.child("svg").find_child_by_attribute("g", "id", "axes");
  ASSERT_TRUE(axes);
  EXPECT_FALSE(axes.first_child());
  EXPECT_EQ(d.doc.defs().size(), 1u);
}

TEST(DrawingFrameTest, TooSmallUnlessTheLegendIsMeasured) {
  ChartSpec s = testing::scatter();
  s.size = ChartSize(20, 20);
  const auto r = refusalOf([&] {
    drawing(s).frame(Scale::linear(0, 1), Scale::linear(0, 1), std::nullopt, twentyPointLabels(), std::nullopt,
                     std::nullopt, {}, std::nullopt);
  });
  EXPECT_EQ(r.key, "chartspeccore.svgrenderer.the_figure_is_too_small.ae16f0");
  EXPECT_FALSE(r.en.empty());
  EXPECT_NE(r.en, r.zh);
  EXPECT_NE(r.en, r.key);
  Drawing probe = drawing(s);
  probe.legendProbe = true;
  EXPECT_NO_THROW(probe.frame(Scale::linear(0, 1), Scale::linear(0, 1), std::nullopt, twentyPointLabels(),
                              std::nullopt, std::nullopt, {}, std::nullopt));
}

// A fixed panel cuts its category labels to 10 fs all at once, as a lone
// chart cuts them to its room: labels that differ at their end, in their
// middle or not at all among the rest each read as their own.
TEST(DrawingFrameTest, LongLabelsInFixedPanelsAreCutApart) {
  Drawing d = drawing();
  const std::string label = "abcdefghijklmnopqrstuvwxyzABCD";  // 30 characters, wider than 10 fs
  EXPECT_EQ(d.tickShown({label}), std::vector<std::string>{label});  // no panel
  d.panel = PanelContext{};
  d.panel->frameSide = 100;
  struct Case {
    const char* what;
    std::vector<std::string> labels;
  };
  const auto numbered = [](const std::string& before, const std::string& after) {
    std::vector<std::string> out;
    for (int k = 1; k <= 30; ++k) out.push_back(before + std::to_string(k) + after);
    return out;
  };
  for (const Case& c : {Case{"one long label", {label, "short"}},
                        Case{"numbered at their end", numbered("Precipitation_mean_annual_", "")},
                        Case{"numbered in their middle", numbered("Census tract ", " of Kings County, New York, 1978-1982")}}) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> shown = d.tickShown(c.labels);
    ASSERT_EQ(shown.size(), c.labels.size());
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size()) << ::testing::PrintToString(shown);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_LE(TextMetrics::width(shown[i], fs), 10 * fs + 1e-9) << shown[i];
      if (TextMetrics::width(c.labels[i], fs) <= 10 * fs) {
        EXPECT_EQ(shown[i], c.labels[i]);
      }
    }
  }
  EXPECT_EQ(d.tickShown({label, "short"})[0].substr(0, 3), "abc");
}

TEST(DrawingFrameTest, ControlsAndNonCharactersInTextsStillGiveXML) {
  ChartSpec s = testing::scatter();
  const std::string odd = "a\x01" "b\xEF\xBF\xBE" "c\xEF\xBF\xBF";
  s.title = LocalizedText::same(odd);
  s.caption = LocalizedText::same(odd);
  Drawing d = drawing(s);
  d.frame(Scale::band({odd, "b"}), Scale::linear(0, 1), std::nullopt, std::nullopt, odd, odd, {}, std::nullopt);
  d.box(*d.laidOut.frame);
  expectSoundSVG(svgOf(d));
}

TEST(DrawingFrameTest, LegendRoomAndItsShiftWithTheSquarePlot) {
  const std::vector<LegendItem> items = {{"one", "#1B9E77", LegendItem::Mark::point, false},
                                         {"two", "#D95F02", LegendItem::Mark::point, false}};
  ChartSpec s = testing::scatter();
  Drawing right = drawing(s);
  const auto f = right.frame(Scale::linear(0, 1), Scale::linear(0, 1), std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, items, std::nullopt);
  EXPECT_TRUE(right.laidOutLegend.shown);
  EXPECT_EQ(right.laidOutLegend.position, Legend::Position::right);
  EXPECT_NEAR(right.laidOutLegend.width, TextMetrics::reach("one", fs) + 1.4 * fs + fs, 1e-9);
  EXPECT_NEAR(f.frame.x1, right.region.x1 - 0.8 * fs - right.laidOutLegend.width, 1e-9);

  // A top legend moves down with a square plot centred in a wide region.
  s.square = true;
  s.legend = Legend(Legend::Position::top, std::nullopt);
  Drawing top = drawing(s);
  const auto t = top.frame(Scale::linear(0, 1), Scale::linear(0, 1), std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, items, std::nullopt);
  EXPECT_NEAR(top.laidOutFit.top, 0.8 * fs + 1.6 * fs, 1e-9);
  const double dy = t.frame.y0 - top.laidOutFit.top;
  pugi::xml_document x;
  expectSoundSVG(svgOf(top), x);
  const auto legend = x.child("svg").find_child_by_attribute("g", "id", "legend");
  ASSERT_TRUE(legend);
  EXPECT_NEAR(legend.child("text").attribute("y").as_double(), 0.8 * fs + dy + fs, 0.005);
}

TEST(DrawingFrameTest, PanelTagStripAndCaption) {
  Drawing d = drawing();
  d.panel = PanelContext{};
  d.panel->tag = "(a)";
  d.panel->strip = "Zinc";
  d.panel->caption = "n = 155";
  d.panel->frameSide = 200;
  EXPECT_NEAR(d.titles().first, 0.4 * fs + 1.8 * fs, 1e-9);
  Drawing p = drawing();
  p.panel = d.panel;
  const auto f = p.frame(Scale::linear(0, 1), Scale::linear(0, 1), std::nullopt, twentyPointLabels(), std::nullopt,
                         std::nullopt, {}, std::nullopt)
                     .frame;
  EXPECT_NEAR(p.laidOutFit.bottom, 1.8 * fs + fs + 0.35 * fs + 0.3 * fs, 1e-9);
  pugi::xml_document x;
  expectSoundSVG(svgOf(p), x);
  std::map<std::string, pugi::xml_node> texts;
  for (const auto& t : x.child("svg").children("text")) texts[t.text().get()] = t;
  ASSERT_EQ(texts.count("(a)"), 1u);
  ASSERT_EQ(texts.count("Zinc"), 1u);
  EXPECT_NEAR(texts["(a)"].attribute("y").as_double(), 1.4 * fs, 0.005);
  EXPECT_NEAR(texts["(a)"].attribute("x").as_double(), 0.6 * fs, 0.005);
  EXPECT_STREQ(texts["(a)"].attribute("font-weight").value(), "bold");
  EXPECT_NEAR(texts["Zinc"].attribute("x").as_double(), (f.x0 + f.x1) / 2, 0.005);
  EXPECT_NEAR(texts["n = 155"].attribute("y").as_double(), p.region.y1 - 0.6 * fs, 0.005);
  // No background in a panel: the figure draws it.
  EXPECT_FALSE(x.child("svg").child("rect"));
}

}  // namespace
}  // namespace kestrow::charts
