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

// librsvg's fonts come from fontconfig, whose caches live as long as the
// program and are never freed by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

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

}  // namespace
}  // namespace kestrow::charts::testing
