// The reader that reads a picture as librsvg draws it, on small pictures a
// reader found broken where markup alone looks sound: a text drawn again
// through <use>, a label moved off the page by dx="30em" or by a CSS
// transform, white text through a style sheet, a `font:` shorthand of
// 0.2 px, a clip cutting a label. Each breaks one check, and a sound
// picture breaks none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/svg_ink_testing.h"

namespace kestrow::charts::testing {
namespace {

std::string picture(const std::string& body, const std::string& style = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"200\" "
         "height=\"100\" viewBox=\"0 0 200 100\" font-family=\"sans-serif\" font-size=\"10\">" +
         (style.empty() ? "" : "<style>" + style + "</style>") +
         "<rect x=\"0\" y=\"0\" width=\"200\" height=\"100\" fill=\"#FFFFFF\"/>" + body + "</svg>";
}

struct Problems {
  std::vector<std::string> outside, small, unseen, twice;
  std::size_t count() const { return outside.size() + small.size() + unseen.size() + twice.size(); }
};

Problems read(const std::string& svg) {
  const InkReader reader(svg);
  EXPECT_TRUE(reader.ok()) << reader.message();
  return {textsOutside(reader, 0.5), textsTooSmall(reader, 2), textsUnseen(reader, 2), textsTwice(reader)};
}

TEST(SvgInkReaderTest, EachBrokenPictureBreaksItsCheck) {
  const std::string sound =
      "<text x=\"10\" y=\"20\">Zinc (ppm)</text><text x=\"10\" y=\"40\" fill=\"#333333\">100</text>"
      "<defs><clipPath id=\"c\"><rect x=\"0\" y=\"0\" width=\"120\" height=\"100\"/></clipPath></defs>"
      "<g clip-path=\"url(#c)\"><text x=\"20\" y=\"60\">Label</text></g>";
  EXPECT_EQ(read(picture(sound)).count(), 0u);

  auto twice = read(picture("<text id=\"t\" x=\"10\" y=\"20\">Zinc</text><use href=\"#t\" x=\"60\"/>"));
  EXPECT_EQ(twice.twice.size(), 1u);
  EXPECT_TRUE(twice.outside.empty());
  // The copy is where <use> puts it, as the engine draws it.
  const InkReader used(picture("<defs><text id=\"t\" x=\"10\" y=\"20\">Zinc</text></defs><use href=\"#t\" x=\"150\"/>"));
  const auto texts = drawnTexts(used);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_GT(texts[0].ink.x0, 150);

  EXPECT_EQ(read(picture("<text x=\"150\" y=\"50\" dx=\"30em\">100</text>")).outside.size(), 1u);
  EXPECT_EQ(read(picture("<text class=\"tick\" x=\"150\" y=\"50\">100</text>", ".tick{transform:translate(0px,500px)}"))
                .outside.size(),
            1u);
  EXPECT_EQ(read(picture("<text class=\"w\" x=\"10\" y=\"50\">label</text>", ".w{fill:#FFFFFF}")).unseen.size(), 1u);
  EXPECT_EQ(read(picture("<text class=\"s\" x=\"10\" y=\"50\">tiny</text>", ".s{font:0.2px sans-serif}")).small.size(),
            1u);
  const auto cut = read(picture("<defs><clipPath id=\"c\"><rect x=\"0\" y=\"0\" width=\"30\" height=\"100\"/></clipPath>"
                                "</defs><g clip-path=\"url(#c)\"><text x=\"20\" y=\"20\">A longer label</text></g>"));
  ASSERT_EQ(cut.outside.size(), 1u);
  EXPECT_NE(cut.outside[0].find("leaves its clip"), std::string::npos) << cut.outside[0];
}

// What is drawn where: ink boxes through transforms, and the page's pixels.
TEST(SvgInkReaderTest, InkBoxesAndPixels) {
  const InkReader reader(picture("<g transform=\"translate(100,0)\"><rect id=\"r\" x=\"10\" y=\"10\" width=\"20\" "
                                 "height=\"30\" fill=\"#000000\"/></g>"));
  ASSERT_TRUE(reader.ok());
  const InkBox box = reader.ink(reader.document().find_node([](const pugi::xml_node& n) {
    return std::string_view(n.attribute("id").value()) == "r";
  }));
  EXPECT_NEAR(box.x0, 110, 1e-6);
  EXPECT_NEAR(box.y0, 10, 1e-6);
  EXPECT_NEAR(box.x1, 130, 1e-6);
  EXPECT_NEAR(box.y1, 40, 1e-6);
  const auto pixels = reader.pixels(2);
  EXPECT_EQ(pixels.width, 400);
  EXPECT_TRUE(pixels.inked(120, 20));
  EXPECT_FALSE(pixels.inked(20, 20));
  EXPECT_EQ(pixels.inkedIn({110, 10, 130, 40}), 40u * 60u);
}

// Tick labels read where librsvg sets them: a label in the markup's order
// but moved by `dx` or a style sheet breaks the order along its axis.
TEST(SvgInkReaderTest, TickLabelsRiseOrFallWhereTheyAreDrawn) {
  const auto axis = [](const std::string& third, const std::string& style = "") {
    return picture("<g id=\"axes_1\"><text x=\"20\" y=\"90\">0</text><text x=\"60\" y=\"90\">10</text>" + third +
                       "<text x=\"140\" y=\"90\">30</text></g>",
                   style);
  };
  const auto problems = [](const std::string& svg) {
    const InkReader reader(svg);
    EXPECT_TRUE(reader.ok()) << reader.message();
    return ticksOutOfOrder(reader);
  };
  EXPECT_TRUE(problems(axis("<text x=\"100\" y=\"90\">20</text>")).empty());
  EXPECT_EQ(problems(axis("<text x=\"100\" y=\"90\" dx=\"-90\">20</text>")).size(), 1u);
  EXPECT_EQ(problems(axis("<text class=\"t\" x=\"100\" y=\"90\">20</text>", ".t{transform:translate(-90px,0px)}")).size(),
            1u);
  // A column of a y axis, numbers falling downwards.
  const std::string column = "<g id=\"axes_2\"><text x=\"30\" y=\"20\" text-anchor=\"end\">3</text>"
                             "<text x=\"30\" y=\"40\" text-anchor=\"end\">2</text>"
                             "<text x=\"30\" y=\"60\" text-anchor=\"end\">1</text></g>";
  EXPECT_TRUE(problems(picture(column)).empty());
}

// A swatch of a colour no mark has, whatever set it; the marks' own
// colours, set by a style sheet too, pass.
TEST(SvgInkReaderTest, ASwatchShowsAColourSomeMarkShows) {
  const std::string marks = "<g id=\"marks_1\"><circle cx=\"20\" cy=\"20\" r=\"4\" fill=\"#1F78B4\"/>"
                            "<circle class=\"m\" cx=\"40\" cy=\"20\" r=\"4\"/></g>";
  const auto problems = [](const std::string& svg) {
    const InkReader reader(svg);
    EXPECT_TRUE(reader.ok()) << reader.message();
    return swatchesWithoutMarks(reader);
  };
  const std::string key = "<g id=\"legend_1\"><rect x=\"150\" y=\"10\" width=\"6\" height=\"6\" fill=\"#1F78B4\"/>"
                          "<rect class=\"s\" x=\"150\" y=\"20\" width=\"6\" height=\"6\"/></g>";
  EXPECT_TRUE(problems(picture(marks + key, ".m{fill:#E31A1C}.s{fill:#E31A1C}")).empty());
  const auto found = problems(picture(marks + key, ".m{fill:#E31A1C}.s{fill:#33A02C}"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find("#33A02C"), std::string::npos) << found[0];
  // A mark of the swatch's colour that others cover still has it.
  const std::string covered = "<g id=\"marks_2\"><circle cx=\"80\" cy=\"20\" r=\"3\" fill=\"#33A02C\"/>"
                              "<circle cx=\"80\" cy=\"20\" r=\"6\" fill=\"#1F78B4\"/></g>";
  EXPECT_TRUE(problems(picture(marks + covered + key, ".m{fill:#E31A1C}.s{fill:#33A02C}")).empty());
}

// A colour bar's slices run along the palette's ramp and its labels in order
// of value; slices put out of order, or labels, are found.
TEST(SvgInkReaderTest, AColourBarRunsInThePalettesOrder) {
  // YlOrRd's nine classes, light to dark.
  const std::vector<std::string> ramp = {"#FFFFCC", "#FFEDA0", "#FED976", "#FEB24C", "#FD8D3C",
                                         "#FC4E2A", "#E31A1C", "#BD0026", "#800026"};
  const auto bar = [&](const std::vector<std::size_t>& order, const std::vector<std::string>& labels) {
    std::string body = "<g id=\"legend_1\">";
    for (std::size_t i = 0; i < order.size(); ++i) {
      body += "<rect x=\"150\" y=\"" + std::to_string(5 + 8 * i) + "\" width=\"6\" height=\"8\" fill=\"" + ramp[order[i]] + "\"/>";
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
      body += "<text x=\"160\" y=\"" + std::to_string(12 + 32 * i) + "\" font-size=\"6\">" + labels[i] + "</text>";
    }
    const InkReader reader(picture(body + "</g>"));
    EXPECT_TRUE(reader.ok()) << reader.message();
    return colourBarsOutOfOrder(reader, 2);
  };
  const std::vector<std::size_t> inOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_TRUE(bar(inOrder, {"0", "10", "20"}).empty());
  EXPECT_EQ(bar({0, 5, 2, 7, 4, 1, 6, 3, 8}, {"0", "10", "20"}).size(), 1u);
  EXPECT_EQ(bar(inOrder, {"0", "20", "10"}).size(), 1u);
}

// A text's characters drawn as the box of a code no font holds are found,
// and glyphs drawn are not: the Control Pictures, which no font here has,
// against letters, ideographs and the signs of a space and a tab.
TEST(SvgInkReaderTest, CharactersDrawnAsBoxesAreFound) {
  const struct {
    std::string text, family;
    std::size_t boxes;
  } cases[] = {
      {"Forest", "Helvetica", 0},          {"Forest\u2423", "Helvetica", 0}, {"Forest\u21E5", "sans-serif", 0},
      {"\u6797\u5730\u6CB3\u5317", "Helvetica", 0}, {"a\\u0001b", "Helvetica", 0}, {"\u2026 \u00A0", "serif", 0},
      {"Forest\u2420", "Helvetica", 1},   {"Forest\u2409", "sans-serif", 1}, {"\u2400\u241B\u2421", "Helvetica", 3},
      {"x\uE000", "serif", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " in " + c.family);
    const InkReader reader("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"60\" font-family=\"" +
                           c.family + "\"><text x=\"10\" y=\"40\" font-size=\"12\">" + c.text + "</text></svg>");
    ASSERT_TRUE(reader.ok()) << reader.message();
    EXPECT_EQ(boxesDrawn(reader).size(), c.boxes) << ::testing::PrintToString(boxesDrawn(reader));
  }
}

}  // namespace
}  // namespace kestrow::charts::testing
