// Fonts from names, the text-width estimate and the colours of the canvas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/svg_document.h"
#include "charts/svg_ink_testing.h"
#include "map/color.h"
#include "map/font.h"
#include "toolkit/localized_text.h"

namespace kestrow::map {
namespace {

TEST(FontTest, FontsFromNames) {
  struct Case {
    const char* name;
    const char* family;
    bool bold;
  } cases[] = {
      {"Helvetica-Bold", "Helvetica", true},   {"Arial-BoldItalic", "Arial", true},
      {"Noto Sans-Regular", "Noto Sans", false}, {"Serif", "Serif", false},
      {"Semi-Bold Face", "Semi", true},        {"Helvetica--Bold", "Helvetica", true},
      {"-Bold", "Bold", false},                {"Helvetica-", "Helvetica", false},
      {"Noto-SEMIBOLD", "Noto", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NSFontRef f = NSFont::named(c.name, 9);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->familyName(), std::optional<std::string>(c.family));
    EXPECT_EQ(f->isBold(), c.bold);
    EXPECT_EQ(f->pointSize(), 9);
  }
  EXPECT_FALSE(NSFont::named("", 9));
  EXPECT_FALSE(NSFont::named("---", 9));
}

TEST(FontTest, SystemFontsWeightsAndTraits) {
  EXPECT_TRUE(NSFont::systemFont(9, NSFont::Weight::semibold())->isBold());
  EXPECT_FALSE(NSFont::systemFont(9, NSFont::Weight{0.29})->isBold());
  EXPECT_TRUE(NSFont::systemFont(9, NSFont::Weight::bold())->isBold());
  EXPECT_FALSE(NSFont::systemFont(9, NSFont::Weight::regular())->isBold());
  EXPECT_EQ(NSFont::systemFont(9)->familyName(), std::optional<std::string>(".system"));
  EXPECT_TRUE(NSFont::boldSystemFont(9)->isBold());
  EXPECT_EQ(NSFont::systemFont(10)->descender(), 10 * -0.23);
  EXPECT_EQ(NSFontManager::shared().traits(*NSFont::boldSystemFont(3)), NSFontTraitMask::boldFontMask());
  EXPECT_TRUE(NSFontManager::shared().traits(*NSFont::systemFont(3)).isEmpty());
  NSFontTraitMask m{5};
  m.insert(NSFontTraitMask::boldFontMask());
  EXPECT_EQ(m.rawValue, 7);
  EXPECT_EQ(m.subtracting({1}).rawValue, 6);
  EXPECT_EQ(m.symmetricDifference({3}).rawValue, 4);
  EXPECT_TRUE(NSFontTraitMask{4}.isDisjoint({3}));
}

struct WidthCase {
  const char* what;
  std::string text;
  const NSFont& font;
  double points;
};

TEST(FontTest, WidthsByScalar) {
  const auto regular = NSFont::systemFont(10), bold = NSFont::boldSystemFont(10), twelve = NSFont::systemFont(12);
  const WidthCase cases[] = {
      {"A b 1", "Ab1", *regular, 17.23},
      {"A b 1 bold", "Ab1", *bold, 18.2638},
      {"two ideographs", "地图", *twelve, 24},
      {"é as one scalar", "\xC3\xA9", *regular, 6},
      {"é as e and a combining accent", "e\xCC\x81", *regular, 11},
      {"line feed counts as one character", "a\nb", *regular, 16},
      {"punctuation classes", " ',.:;|", *regular, 7 * 2.78},
      {"other ASCII", "!~", *regular, 9},
      {"ideographic space and full-width letter", "\xE3\x80\x80\xEF\xBC\xA1", *regular, 20},
      {"Hangul and DEL", "\xEA\xB0\x80\x7F", *regular, 12},
      {"ill-formed bytes as U+FFFD", "\xFF\xC3", *regular, 12},
      {"empty", "", *regular, 0},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.font.width(c.text), c.points, 1e-12);
  }
}

// By scalar the larger of the estimate and the DejaVu Sans advance of its
// weight (the face the page's sans families fall back to on Debian); a full
// em outside ASCII.
TEST(FontTest, DrawnWidthsByScalar) {
  const auto regular = NSFont::systemFont(10), bold = NSFont::boldSystemFont(10);
  const WidthCase cases[] = {
      {"a plus, wider than its estimate", "+", *regular, 8.38},
      {"digits", "10", *regular, 12.72},
      {"bold digits", "10", *bold, 13.92},
      {"a narrow letter keeps its estimate", "i", *regular, 5},
      {"a narrow bold letter keeps its bold estimate", "i", *bold, 5.3},
      // The brackets keep their estimate, the rest is wider as drawn.
      {"an interval label", "(1.55e+03]", *regular, 4.5 + 6.36 + 3.18 + 6.36 + 6.36 + 6.15 + 8.38 + 6.36 + 6.36 + 4.5},
      {"space", " ", *regular, 3.18},
      {"an ideograph", "地", *regular, 10},
      {"a bold ideograph keeps its bold estimate", "地", *bold, 10.6},
      {"the ellipsis", "\xE2\x80\xA6", *regular, 10},
      {"ill-formed bytes as U+FFFD", "\xFF", *regular, 10},
      {"empty", "", *regular, 0},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.font.drawnWidth(c.text), c.points, 1e-9);
    EXPECT_GE(c.font.drawnWidth(c.text), c.font.width(c.text));
  }
}

// How wide librsvg inks each text at `size` points in the pages' own
// family list, as one SVG of texts one under another; `toRight`, how far
// right of where the text starts its ink ends.
std::vector<double> inkWidths(const std::vector<std::string>& texts, double size, bool bold, bool toRight = false) {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20000" height=")" +
                    std::to_string(2 * size * static_cast<double>(texts.size() + 1)) + "\" font-family='" +
                    charts::SVGDocument::fontFamily("Helvetica", toolkit::Language::zhHans()) + "'>";
  for (std::size_t i = 0; i < texts.size(); ++i)
    svg += "<text x=\"10\" y=\"" + std::to_string(2 * size * static_cast<double>(i + 1)) + "\" font-size=\"" + std::to_string(size) +
           (bold ? "\" font-weight=\"bold\">" : "\">") + charts::SVGDocument::escape(texts[i]) + "</text>";
  const charts::testing::InkReader reader(svg + "</svg>");
  EXPECT_TRUE(reader.ok()) << reader.message();
  std::vector<double> out;
  for (const pugi::xpath_node& t : reader.document().select_nodes("//text")) {
    const charts::testing::InkBox ink = reader.ink(t.node());
    out.push_back(toRight ? ink.x1 - 10 : ink.x1 - ink.x0);
  }
  return out;
}

// Every printable ASCII character, between ideographs and between Latin
// letters, in both weights, and the ideographs, marks and the ellipsis of
// Chinese titles, at 100 pt: the width the layout lays a text out at is the
// advance librsvg gives it (what the text and its neighbours ink, less what
// the neighbours ink alone), never less and at most 3 points more (a few
// pairs kern, and "A" inks narrower than DejaVu's advance table); a whole
// data name of a reader's title ("细颗粒物浓度PM2.5年均值", 12.34 em as inked,
// which the estimate took for 13.03) is within a fifth of an em of its ink.
TEST(FontTest, LaidOutWidthsAreWhatLibrsvgLaysOut) {
  constexpr double size = 100;
  std::vector<std::string> marks;
  for (char c = 0x20; c < 0x7F; ++c) marks.emplace_back(1, c);
  for (const char* m : {"细", "（", "）", "，", "。", "\xE2\x80\xA6", "\xE3\x80\x8A", "\xE3\x80\x91"}) marks.emplace_back(m);
  for (const bool bold : {false, true}) {
    const NSFontRef font = bold ? NSFont::boldSystemFont(size) : NSFont::systemFont(size);
    for (const std::string& around : {std::string("细"), std::string("H")}) {
      std::vector<std::string> texts{around + around};
      for (const std::string& m : marks) texts.push_back(around + m + around);
      const std::vector<double> inked = inkWidths(texts, size, bold);
      ASSERT_EQ(inked.size(), texts.size());
      for (std::size_t i = 0; i < marks.size(); ++i) {
        SCOPED_TRACE("\"" + marks[i] + "\" between " + around + (bold ? " in bold" : ""));
        const double advance = inked[i + 1] - inked[0];
        const double laidOut = font->laidOutWidth(around + marks[i] + around) - font->laidOutWidth(around + around);
        EXPECT_GE(laidOut, advance - 0.05);
        EXPECT_LE(laidOut, advance + 3);
      }
    }
    const std::string name = "细颗粒物浓度PM2.5年均值";
    const double inked = inkWidths({name}, size, bold).front();
    EXPECT_GE(font->laidOutWidth(name), inked);
    EXPECT_LE(font->laidOutWidth(name), inked + 0.2 * size);
    // A line ending with a closing mark is laid out to where the mark's
    // ink ends, never short of it and at most a quarter of an em beyond.
    for (const char* m : {"）", "，", "。", "、", "】", "》", "」", "』"}) {
      SCOPED_TRACE(std::string("a line ending with ") + m + (bold ? " in bold" : ""));
      const std::string line = "（" + name + m;
      const double right = inkWidths({line}, size, bold, true).front();
      EXPECT_GE(font->laidOutWidth(line), right);
      EXPECT_LE(font->laidOutWidth(line), right + 0.25 * size);
    }
  }
}

TEST(FontTest, TextSizes) {
  EXPECT_EQ(textSize("", std::nullopt), (CGSize{0, 12 * 1.15}));
  TextAttributes notAFont{{AttributeKey::font().rawValue, std::string("Helvetica")}};
  EXPECT_EQ(textSize("Ab1", notAFont), (CGSize{NSFont::systemFont(12)->width("Ab1"), 12 * 1.15}));
  TextAttributes withFont{{AttributeKey::font().rawValue, NSFont::boldSystemFont(10)},
                          {AttributeKey::foregroundColor().rawValue, NSColor::black()}};
  const CGSize s = textSize("a\nb", withFont);
  EXPECT_NEAR(s.width, 16 * 1.06, 1e-12);
  EXPECT_DOUBLE_EQ(s.height, 11.5);
  EXPECT_EQ(AttributeKey::font().rawValue, "NSFont");
  EXPECT_EQ(AttributeKey::foregroundColor().rawValue, "NSColor");
}

TEST(ColorTest, ConstructorsNamedColoursAndAlpha) {
  const CGColorRef g = CGColor::gray(0.5, 0.25);
  EXPECT_EQ(*g->components(), (std::vector<double>{0.5, 0.5, 0.5, 0.25}));
  EXPECT_EQ(g->alpha(), 0.25);
  EXPECT_EQ(g->colorSpace()->name(), std::optional<std::string>("kCGColorSpaceSRGB"));
  // Stored unchanged, never clamped.
  const CGColorRef wild = CGColor::srgb(-1, 2, 0.5, 7);
  EXPECT_EQ(*wild->components(), (std::vector<double>{-1, 2, 0.5, 7}));
  EXPECT_EQ(CGColor::converted(wild, *CGColorSpace::named("other"), CGColorRenderingIntent::defaultIntent), wild);

  const NSColorRef& sep = NSColor::separatorColor();
  const NSColorRef half = sep->withAlphaComponent(0.5);
  EXPECT_EQ(*half->cgColor()->components(),
            (std::vector<double>{0.5882352941176471, 0.5882352941176471, 0.5882352941176471, 0.5}));
  EXPECT_EQ(half->cgColor()->alpha(), 0.5);
  EXPECT_EQ(sep->cgColor()->alpha(), 1);
  EXPECT_EQ(&NSColor::separatorColor(), &sep);
  EXPECT_EQ(NSColor::usingColorSpace(sep, NSColorSpace::sRGB()), sep);
  EXPECT_EQ(*NSColor::textBackgroundColor()->cgColor()->components(), (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(*NSColor::labelColor()->cgColor()->components(), (std::vector<double>{0, 0, 0, 1}));
  const NSColor noList(std::make_shared<const CGColor>(std::nullopt, 1, nullptr));
  EXPECT_EQ(*noList.withAlphaComponent(0.3)->cgColor()->components(), (std::vector<double>{0, 0, 0, 0.3}));
}

}  // namespace
}  // namespace kestrow::map
