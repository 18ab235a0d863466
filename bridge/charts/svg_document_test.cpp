// The SVG writer: byte-exact documents, number texts, escaping, text boxes,
// and documents that stay well-formed XML whatever their texts and numbers hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <pugixml.hpp>

#include "charts/svg_document.h"
#include "charts/svg_ink_testing.h"

namespace kestrow::charts {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
using A = SVGDocument::Anchor;

TEST(SVGDocumentTest, NewDocumentAndPageSize) {
  EXPECT_EQ(SVGDocument(160, 100).render(std::nullopt, "Helvetica"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"160mm\" height=\"100mm\" "
            "viewBox=\"0 0 453.54 283.46\" font-family=\"Helvetica\">\n"
            "</svg>\n");
  EXPECT_EQ(SVGDocument(90, 70).render(std::string(), "F"), SVGDocument(90, 70).render(std::nullopt, "F"));
  // A page that is not finite, or not finite in points, is written as 0.
  for (double bad : {nan, inf, -inf, 1e308}) {
    const std::string svg = SVGDocument(bad, 10).render(std::nullopt, "F");
    EXPECT_NE(svg.find("width=\"0mm\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("viewBox=\"0 0 0 28.35\""), std::string::npos) << svg;
  }
  const SVGDocument d(90, 70);
  EXPECT_EQ(d.depth(), 1);
  EXPECT_TRUE(d.body().empty() && d.defs().empty() && d.textBoxes().empty());
}

TEST(SVGDocumentTest, TitleDefsGroupsPolylinesAndTexts) {
  SVGDocument d(160, 100);
  d.def("<clipPath id=\"c\"><rect x=\"0\" y=\"0\" width=\"1\" height=\"1\"/></clipPath>");
  d.open("g", {{"id", "marks"}});
  d.open("g", {{"clip-path", "url(#c)"}});
  d.polyline({{0, 0}, {10.004, 2.004}}, "#252525", 0.5, false);
  d.polyline({{1, 1}, {2, 2}, {3, 1.125}}, "#969696", 1, true);
  d.polyline({{1, 1}}, "#969696", 1, true);
  d.close("g");
  d.text("Zinc < 10 & \"x\"", 10, 20, 8, A::start, "#000000", 0, false);
  d.text("mid", 10, 30, 8, A::middle, "#525252", 0, true);
  d.text("up", 5, 40, 7.5, A::end, "black", -90, false);
  d.close("g");
  d.line("<!-- raw -->");
  EXPECT_EQ(d.render(std::string("Q < 1 & more"), "Helvetica, \"Noto Sans\""),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"160mm\" height=\"100mm\" "
            "viewBox=\"0 0 453.54 283.46\" font-family=\"Helvetica, &quot;Noto Sans&quot;\">\n"
            "  <title>Q &lt; 1 &amp; more</title>\n"
            "  <defs>\n"
            "    <clipPath id=\"c\"><rect x=\"0\" y=\"0\" width=\"1\" height=\"1\"/></clipPath>\n"
            "  </defs>\n"
            "  <g id=\"marks\">\n"
            "    <g clip-path=\"url(#c)\">\n"
            "      <polyline points=\"0,0 10,2\" fill=\"none\" stroke=\"#252525\" stroke-width=\"0.5\" "
            "stroke-linejoin=\"round\"/>\n"
            "      <polyline points=\"1,1 2,2 3,1.12\" fill=\"none\" stroke=\"#969696\" stroke-width=\"1\" "
            "stroke-linejoin=\"round\" stroke-dasharray=\"3 2\"/>\n"
            "    </g>\n"
            "    <text x=\"10\" y=\"20\" font-size=\"8\">Zinc &lt; 10 &amp; &quot;x&quot;</text>\n"
            "    <text x=\"10\" y=\"30\" font-size=\"8\" text-anchor=\"middle\" fill=\"#525252\" "
            "font-weight=\"bold\">mid</text>\n"
            "    <text x=\"5\" y=\"40\" font-size=\"7.5\" text-anchor=\"end\" fill=\"black\" "
            "transform=\"rotate(-90 5 40)\">up</text>\n"
            "  </g>\n"
            "  <!-- raw -->\n"
            "</svg>\n");
  ASSERT_EQ(d.textBoxes().size(), 3u);
  // "up" at 7.5 points takes the room it is drawn in; rotated by -90 its box is tall and narrow.
  const double up = TextMetrics::reach("up", 7.5);
  EXPECT_EQ(d.textBoxes()[2], (SVGDocument::TextBox{5 - 0.72 * 7.5, 40 - 0, 5 + 0.2 * 7.5, 40 + up}));
  EXPECT_EQ(d.depth(), 1);
  d.close("g");
  d.close("g");
  EXPECT_EQ(d.depth(), 0);  // never below zero
  EXPECT_EQ(d.body().back(), "</g>");
}

// A map's frame is laid out on a page of its own and appended where it
// needs no second layout: the page must read as if it was drawn in place,
// inside whatever group it was drawn in.
TEST(SVGDocumentTest, APartDrawnOnABlankPageAndAppendedReadsAsDrawnInPlace) {
  const auto start = [](SVGDocument& d) {
    d.def("<clipPath id=\"a\"/>");
    d.open("g", {{"id", "outer"}});
    d.text("first", 10, 20, 8, A::start, "#000", 0, false);
  };
  const auto rest = [](SVGDocument& d) {
    d.def("<clipPath id=\"b\"/>");
    d.open("g", {{"id", "axes"}});
    d.element("rect", {{"x", "1"}});
    d.text("tick", 30, 40, 8, A::middle, "#000", -90, false);
    d.hit(SVGDocument::Hit{1, 2, 3, 4, std::nullopt, {7}, std::nullopt, {}, {}});
    d.close("g");
  };
  SVGDocument direct(100, 80), appended(100, 80);
  start(direct);
  rest(direct);
  direct.close("g");
  start(appended);
  SVGDocument part = appended.blank();
  EXPECT_EQ(part.depth(), appended.depth());
  EXPECT_TRUE(part.body().empty());
  rest(part);
  appended.append(std::move(part));
  appended.close("g");
  EXPECT_EQ(appended.render("t", "Helvetica"), direct.render("t", "Helvetica"));
  EXPECT_EQ(appended.textBoxes(), direct.textBoxes());
  ASSERT_EQ(appended.hits().size(), 1u);
  EXPECT_EQ(appended.hits()[0].rows, direct.hits()[0].rows);
  EXPECT_EQ(appended.depth(), direct.depth());
}

TEST(SVGDocumentTest, NumberTexts) {
  const std::pair<double, const char*> cases[] = {
      {12, "12"},     {1.5, "1.5"},      {2.004, "2"},    {0.125, "0.12"}, {0.135, "0.14"}, {453.5433, "453.54"},
      {-0.004, "0"},  {-0.001, "0"},     {7, "7"},        {-2.5, "-2.5"},  {nan, "NA"},     {inf, "Inf"},
      {-inf, "-Inf"}, {1e20, "1e+20"},   {-0.0, "0"},     {0.005, "0"},    {0.015, "0.02"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(SVGDocument::n(x), text) << x;
  EXPECT_EQ(SVGDocument::coordinate(inf), "1000000");
  EXPECT_EQ(SVGDocument::coordinate(-inf), "-1000000");
  EXPECT_FALSE(SVGDocument::coordinate(nan));
}

TEST(SVGDocumentTest, EscapingAndAttributes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"tab\tlf\ncr\r\x01\x1f end", "tab\tlf\ncr\r end"},
      {"\xff" "x\xe4\xb8", "\xEF\xBF\xBD" "x\xEF\xBF\xBD"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"锌 😀", "锌 😀"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SVGDocument::escape(in), out);
  EXPECT_EQ(SVGDocument::attrs({}), "");
  EXPECT_EQ(SVGDocument::attrs({{"a", "1<"}, {"a", "\""}}), " a=\"1&lt;\" a=\"&quot;\"");
}

TEST(SVGDocumentTest, FontFamilies) {
  using toolkit::Language;
  const std::string sc = R"("PingFang SC", "Hiragino Sans GB", "Noto Sans CJK SC")";
  EXPECT_EQ(SVGDocument::fontFamily("Helvetica", Language::en()), "Helvetica, Arial, " + sc + ", sans-serif");
  EXPECT_EQ(SVGDocument::fontFamily("Helvetica", Language::zhHans()), "Helvetica, Arial, " + sc + ", sans-serif");
  EXPECT_EQ(SVGDocument::fontFamily("Helvetica", Language("zh-Hant")),
            R"(Helvetica, Arial, "PingFang TC", "Heiti TC", "Noto Sans CJK TC", sans-serif)");
  EXPECT_EQ(SVGDocument::fontFamily("Times New Roman", Language("ja")),
            R"(Times New Roman, Arial, "Hiragino Kaku Gothic ProN", "Hiragino Sans", "Noto Sans CJK JP", sans-serif)");
  EXPECT_EQ(SVGDocument::fontFamily("Helvetica", Language("ko")),
            R"(Helvetica, Arial, "Apple SD Gothic Neo", "Noto Sans CJK KR", sans-serif)");
}

TEST(SVGDocumentTest, WidthsAndCollisions) {
  const std::tuple<std::string, double, double> widths[] = {
      {"Ab1", 10, 17.23},       {"锌铅", 9, 18},         {"", 12, 0},       {" ',.:;|", 1, 7 * 0.278},
      {"#", 2, 0.9},            {"é", 10, 6},           {"😀", 10, 6},     {"\xff\xfe", 10, 12},
      {"\xea\xb0\x80", 1, 1},   {"\xef\xbc\xa1", 1, 1}, {"\t", 1, 0.6},
  };
  for (const auto& [t, size, w] : widths) EXPECT_NEAR(TextMetrics::width(t, size), w, 1e-12) << t;

  // Boxes overlapping by 0.5 points across do not collide; by 0.6 across and
  // 1.1 down they do. A box is as wide as its text is drawn.
  const double ab = TextMetrics::reach("ab", 10);
  auto pair = [ab](double dx, double dy) {
    SVGDocument d(100, 100);
    d.text("ab", 0, 0, 10, A::start, "#000000", 0, false);  // box 0..ab x -7.2..2
    d.text("ab", ab - dx, 2 + 7.2 - dy, 10, A::start, "#000000", 0, false);
    return d.textCollides();
  };
  EXPECT_FALSE(pair(0.5, 5));
  EXPECT_FALSE(pair(5, 1));
  EXPECT_TRUE(pair(0.6, 1.1));
  SVGDocument tilted(100, 100);
  tilted.text("ab", 0, 0, 10, A::start, "#000000", -45, false);
  tilted.text("ab", 0, 0, 10, A::start, "#000000", -45, false);
  EXPECT_TRUE(tilted.textBoxes().empty());
  EXPECT_FALSE(tilted.textCollides());
}

// The room a text takes as Helvetica and Arial draw it: their advance widths
// (thousandths of an em, from the fonts' metrics) summed by hand, never less
// than the estimate.
TEST(SVGDocumentTest, ReachIsTheWidthAsDrawnAndNeverLessThanTheEstimate) {
  const struct {
    const char* text;
    double size, reach;
  } cases[] = {
      // Helvetica's widths, or DejaVu Sans' 1.02 times, whichever are wider.
      {"TOWN", 8, 1.02 * (611 + 787 + 989 + 748) / 1000.0 * 8},  // Helvetica's 3055 thousandths, the estimate's 2668
      {"Ab1", 10, 1.02 * (711 + 635 + 636) / 1000.0 * 10},        // Helvetica's 17.79, the estimate's 17.23
      {"ccccc", 8, 1.02 * 0.55 * 5 * 8},                         // "c" is half an em in Helvetica
      {"iii", 10, 15},                                           // 0.834 drawn: the estimate's 1.5 holds
      {"中文", 9, 18},                                           // full-width characters as estimated
      {"\u2026", 10, 10},                                        // the ellipsis of a cut name is an em
      {"Census tract 1001", 8, 1.02 * 9161 / 1000.0 * 8},  // Helvetica's narrower than the estimate
      {"", 8, 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(TextMetrics::reach(c.text, c.size), c.reach, 1e-9) << c.text;
    EXPECT_GE(TextMetrics::reach(c.text, c.size), TextMetrics::width(c.text, c.size) - 1e-12) << c.text;
  }
}

TEST(SVGDocumentTest, NonFiniteNumbersNeverReachTheMarkup) {
  SVGDocument d(100, 100);
  d.text("nan x", nan, 1, 8, A::start, "#000000", 0, false);
  d.text("nan size", 1, 1, nan, A::start, "#000000", 0, false);
  d.polyline({{0, 0}, {nan, 1}}, "#000000", 1, false);
  d.polyline({{0, 0}, {1, 1}}, "#000000", nan, false);
  EXPECT_TRUE(d.body().empty());
  EXPECT_TRUE(d.textBoxes().empty());
  d.text("far", inf, -inf, 8, A::start, "#000000", nan, false);
  d.polyline({{0, inf}, {-inf, 1}}, "#000000", 1, false);
  ASSERT_EQ(d.body().size(), 2u);
  EXPECT_EQ(d.body()[0], "  <text x=\"1000000\" y=\"-1000000\" font-size=\"8\">far</text>");
  EXPECT_EQ(d.body()[1],
            "  <polyline points=\"0,1000000 -1000000,1\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" "
            "stroke-linejoin=\"round\"/>");
  EXPECT_TRUE(d.textBoxes().empty());  // a NaN angle records no box
}

// Every text the writer was given, as it must read back from the XML.
// The escaped text read back as XML element content; line ends are kept as written.
std::string readBack(const std::string& in) {
  pugi::xml_document x;
  x.load_string(("<t>" + SVGDocument::escape(in) + "</t>").c_str(), pugi::parse_default & ~pugi::parse_eol);
  return x.child("t").text().get();
}

TEST(SVGDocumentTest, HostileTextsGiveWellFormedXml) {
  std::string controls;
  for (int c = 1; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  const std::string texts[] = {
      controls,
      "quotes \" ' & < > ]]>",
      "bad \xff\xc0\x80 \xed\xa0\x80 end",
      "\xEF\xBF\xBE non \xEF\xBF\xBF",
      "锌含量 😀👩‍👩‍👧",
      "line\r\nbreak",
  };
  for (const auto& t : texts) {
    SVGDocument d(100, 100);
    d.open("g", {{"id", t}});
    d.text(t, 1, 2, 8, A::middle, t, 0, false);
    d.text(t, inf, nan, 8, A::start, "#000000", 0, false);
    d.polyline({{-inf, 0}, {1, inf}}, t, 1, true);
    d.close("g");
    const std::string svg = d.render(t, t);
    pugi::xml_document x;
    const pugi::xml_parse_result r = x.load_string(svg.c_str(), pugi::parse_default & ~pugi::parse_eol);
    ASSERT_TRUE(r) << r.description() << "\n" << svg;
    const pugi::xml_node root = x.child("svg");
    // What was written reads back whole, less the characters XML cannot hold.
    const std::string want = readBack(t);
    EXPECT_EQ(root.child("g").child("text").text().get(), want);
    EXPECT_EQ(root.child("title").text().get(), want);
    for (const char* forbidden : {"NA", "Inf", "nan"}) {
      for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        for (pugi::xml_node e : n.children()) {
          for (const char* name : {"x", "y", "font-size", "points", "stroke-width"}) {
            EXPECT_EQ(std::string(e.attribute(name).value()).find(forbidden), std::string::npos);
          }
        }
      }
    }
  }
}

TEST(SVGDocumentTest, DroppedCharactersAreExactlyTheOnesXmlCannotHold) {
  std::string in = "a\tb\nc\rd";
  for (int c = 1; c < 0x20; ++c) {
    if (c != '\t' && c != '\n' && c != '\r') in.push_back(static_cast<char>(c));
  }
  in += "\xEF\xBF\xBE\xEF\xBF\xBF" "e\xff";
  EXPECT_EQ(readBack(in), "a\tb\nc\rde\xEF\xBF\xBD");
}

}  // namespace

// Names that differ only in their blanks ("Forest  x" beside "Forest x", a
// blank at either end) are drawn with them: SVG folds a run of blanks into
// one and drops those at the ends unless told not to, so two legend rows of
// such names read alike. Judged as librsvg draws them.
TEST(SVGDocumentTest, TextsAreDrawnWithTheirBlanksAsTheyAre) {
  struct Case {
    std::string a, b;
  };
  const std::vector<Case> cases = {
      {"Forest x", "Forest  x"}, {"Forest x", "Forest    x"}, {"x", "  x"}, {"x", "x  "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    SVGDocument d(400, 100);
    d.text(c.a, 10, 30, 12, SVGDocument::Anchor::start, "#000000", 0, false);
    d.text(c.b, 10, 60, 12, SVGDocument::Anchor::start, "#000000", 0, false);
    const testing::InkReader reader(d.render("t", "t"));
    ASSERT_TRUE(reader.ok());
    const std::vector<testing::DrawnText> texts = testing::drawnTexts(reader);
    ASSERT_EQ(texts.size(), 2u);
    // Where the ink starts and ends tells the two apart: a blank more moves
    // the ink of what follows it by at least a fifth of the text's size.
    const double moved = std::max(std::fabs(texts[1].ink.x1 - texts[0].ink.x1), std::fabs(texts[1].ink.x0 - texts[0].ink.x0));
    if (c.b.back() == ' ') {
      EXPECT_NE(SVGDocument::textElement({}, c.b).find(" xml:space=\"preserve\""), std::string::npos);
    } else {
      EXPECT_GE(moved, 12.0 / 5) << texts[0].ink.x0 << "–" << texts[0].ink.x1 << " against " << texts[1].ink.x0 << "–"
                                 << texts[1].ink.x1;
    }
  }
  // A text of single blanks inside is written as before.
  EXPECT_EQ(SVGDocument::textElement({{"x", "1"}}, "Forest x"), "<text x=\"1\">Forest x</text>");
}
}  // namespace kestrow::charts
