// A whole page drawn on the SVG surface, compared byte for byte with reviewed
// files. Run with KESTROW_WRITE_GOLDEN=1 to rewrite them, then look at every
// changed file.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <png.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "charts/svg_check_testing.h"
#include "charts/svg_renderer.h"
#include "map/svg_surface.h"
#include "toolkit/localized_text.h"

namespace kestrow::map {
namespace {

using toolkit::Language;

// One histogram over a single column. The series finds its data by the column's key, so `series.x`
// below has to stay the same text as the key given to the column.
charts::ChartSpec histogram(const char* title, std::vector<double> values) {
  charts::ChartSpec s("histogram", charts::ChartSize(80, 60),
                      charts::ChartData({charts::Column("zinc", std::move(values),
                                                        toolkit::LocalizedText::pair("Zinc (ppm)", "锌（ppm）"))}),
                      {});
  charts::Series series;
  series.x = "zinc";
  s.series.push_back(series);
  // The title reads alike in both languages, so between the two pages the axis label, given as a
  // pair, is what changes in the chart's own text.
  s.title = toolkit::LocalizedText::same(title);
  return s;
}

// Draws the whole page under the given language. The current language is shared state, so it is
// put back before returning; an early return between the two calls would leave later tests running
// in this page's language.
std::string page(const Language& language) {
  const Language saved = Language::current();
  Language::setCurrent(language);
  SVGSurface s({420, 297}, "Helvetica");
  // Both charts go in before the first clip. The test below looks for the ids e1, e2, clip3 and
  // clip4, so moving an embed or a clip changes those numbers as well as the reviewed files.
  s.embed(charts::SVGRenderer::render(histogram("Zinc", {113, 150, 198, 210, 250, 320, 406, 553}), language),
          {20, 150, 180, 130});
  s.embed(charts::SVGRenderer::render(histogram("Lead", {37, 48, 60, 71, 85, 94, 120, 250, 654}), language),
          {220, 150, 180, 130});
  s.save();
  s.clip(*CGPath::rect({20, 20, 380, 120}));
  s.rect({20, 20, 380, 120}, CGColor::srgb(0.95, 0.95, 0.9, 1), CGColor::gray(0.6, 1), 0.5);
  // A second saved state inside the first: the alpha and the diamond clip set here end at the next
  // restore, while the outer rectangle's clip holds until the last one.
  s.save();
  s.setAlpha(0.6);
  auto diamond = CGMutablePath::make();
  diamond->addLines({{60, 30}, {100, 80}, {60, 130}, {20, 80}});
  diamond->closeSubpath();
  s.clip(*diamond);
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      // The left column is clear, the right one half opaque and the rest solid. Colours are scaled
      // by alpha, so none exceeds it: at x = 5, y = 3 the pixel is 128, 128, 64, 128, and at x = 0
      // all four bytes are 0.
      const auto a = static_cast<std::uint8_t>(x == 0 ? 0 : x == 5 ? 128 : 255);
      px.insert(px.end(), {static_cast<std::uint8_t>(a * x / 5), static_cast<std::uint8_t>(a * y / 3),
                           static_cast<std::uint8_t>(a / 2), a});
    }
  }
  // The target rectangle is the diamond's bounding box, x 20 to 100 and y 30 to 130, so the clip
  // cuts off the image's four corners.
  s.image(data::CGImage(6, 4, px), {20, 30, 80, 100});
  s.restore();
  s.cells(*CGPath::rect({120, 40, 10, 10}), CGColor::srgb(0.2, 0.4, 0.6, 1));
  s.ellipse({150, 40, 20, 20}, CGColor::srgb(0.9, 0.3, 0.1, 0.8), CGColor::gray(0, 1), 0.5);
  s.stroke(*CGPath::roundedRect({190, 40, 60, 30}, 6, 6), CGColor::srgb(0, 0.3, 0.6, 1), 1.2);
  // The hyphen splits this name into the family Helvetica and a bold flag. "Noto Serif" below has
  // no hyphen, so all of it is the family and the weight stays regular.
  s.text("Zinc in the Meuse floodplain", {120, 110}, *NSFont::named("Helvetica-Bold", 12), *NSColor::black());
  s.text("默兹河洪泛区的锌含量", {120, 90}, *NSFont::systemFont(10), *NSColor::separatorColor());
  s.text("Noto Serif", {270, 90}, *NSFont::named("Noto Serif", 9), *NSColor::black()->withAlphaComponent(0.5));
  s.restore();
  std::string svg = s.render("Kestrow page");
  Language::setCurrent(saved);
  return svg;
}

// `EVP_DecodeBlock` writes three bytes for every four characters and counts the padding as zero
// bytes, so the bytes that "=" stands for are cut off afterwards. "TQ==" decodes to three bytes,
// has a pad of 2 and leaves one. Text it rejects gives an empty vector.
std::vector<std::uint8_t> decodeBase64(const std::string& text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

void expectGolden(const std::string& name, const std::string& svg) {
  const std::string path = std::string(KESTROW_SOURCE_DIR "/bridge/map/testdata/golden/") + name;
  // Only the exact value "1" rewrites; "0" or an empty value still compares. A rewriting run
  // returns before the comparison, so it says nothing about whether the page changed.
  if (const char* w = std::getenv("KESTROW_WRITE_GOLDEN"); w && std::string(w) == "1") {
    std::ofstream(path, std::ios::binary) << svg;
    return;
  }
  // Binary mode on reading and writing keeps line ends untranslated, which a comparison byte for
  // byte needs.
  std::ifstream in(path, std::ios::binary);
  // A fatal assertion leaves only this function; the calling test carries on with its other
  // checks.
  ASSERT_TRUE(in) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), svg) << name;
}

TEST(GoldenPageTest, PageInBothLanguages) {
  for (const auto& [language, name] : {std::pair{Language::en(), "page_en.svg"}, std::pair{Language::zhHans(), "page_zh.svg"}}) {
    SCOPED_TRACE(name);
    const std::string svg = page(language);
    // Drawing the page again must give the same bytes. An id counter that outlived one surface
    // would show up here, before any file is compared.
    EXPECT_EQ(page(language), svg);
    pugi::xml_document doc;
    charts::testing::expectSoundSVG(svg, doc);
    expectGolden(name, svg);

    const pugi::xml_node root = doc.child("svg");
    std::vector<std::string> nested;
    for (const auto& child : root.select_nodes("//svg")) nested.push_back(child.node().first_child().attribute("id").value());
    const auto images = root.select_nodes("//image");
    ASSERT_EQ(images.size(), 1u);
    const std::string href = images.first().node().attribute("xlink:href").value();
    const std::string head = "data:image/png;base64,";
    ASSERT_EQ(href.substr(0, head.size()), head);
    const std::vector<std::uint8_t> file = decodeBase64(href.substr(head.size()));
    png_image image{};
    // libpng's simplified reader needs the version set before it reads the header, and the format
    // set before `PNG_IMAGE_SIZE`, which works out the buffer's size from it.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, 6u);
    EXPECT_EQ(image.height, 4u);

    // The charts' ids carry their embedding's prefix, the page's clips come after.
    for (const char* id : {"e1-axes", "e2-axes", "clip3", "clip4"}) {
      EXPECT_TRUE(root.find_node([&](const pugi::xml_node& n) { return std::string(n.attribute("id").value()) == id; }))
          << id;
    }
  }
}

}  // namespace
}  // namespace kestrow::map

namespace kestrow::map {
namespace {

// A file that can't be opened gives an empty string, not a failure, so the caller has to check for
// that.
std::string goldenText(const std::string& name) {
  std::ifstream in(std::string(KESTROW_SOURCE_DIR "/bridge/map/testdata/golden/") + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Maps, map legends and print layouts are read as a reader reads a chart:
// every reviewed page passes the reader's check, and each fault a page can
// carry, written into a map, a legend or a layout, is found there.
TEST(GoldenPageTest, MapsAndLayoutsReadAsAReaderSeesThem) {
  const std::vector<std::string> pages = {"layout_four_panels.svg", "layout_meuse_90x60.svg", "layout_names_90x60.svg",
                                          "layout_nc_a4.svg",       "legend_mixed_box_en.svg", "legend_names_box_zh.svg",
                                          "legend_names_page_en.svg", "map_grid4x3.svg",     "map_meuse10.svg",
                                          "map_nc3.svg",            "map_raster3x2.svg",      "page_en.svg",
                                          "page_zh.svg"};
  for (const std::string& name : pages) {
    SCOPED_TRACE(name);
    const std::string svg = goldenText(name);
    ASSERT_FALSE(svg.empty());
    // Comparing with an empty list, instead of asking whether it is empty, prints the problems
    // found when a page fails.
    EXPECT_EQ(charts::testing::readerProblems(svg, 1), std::vector<std::string>{});
  }
  struct Fault {
    const char* what;
    std::string drawn;  // written last on the page
    // Part of the message the reader's check must give, matched anywhere within it.
    const char* found;
  };
  const std::vector<Fault> faults = {
      {"white text as rgb() on a white box",
       R"svg(<rect x="30" y="30" width="60" height="20" fill="#FFF"/><text x="40" y="44" font-size="8" fill="rgb(250,250,250)">label</text>)svg",
       "hardly differs"},
      {"a label in 1 pt type", R"svg(<text x="40" y="40" style="font-size:1px">label</text>)svg", "(1.00 pt)"},
      {"text without ink", R"svg(<text x="40" y="40" font-size="8" fill="none">label</text>)svg", "without ink"},
      {"a hidden label", R"svg(<text x="40" y="40" font-size="8" visibility="hidden">label</text>)svg", "text hidden"},
      {"a label under a later box",
       R"svg(<text x="40" y="40" font-size="8">label</text><rect x="30" y="30" width="40" height="20" fill="#3182BD"/>)svg",
       "covered by a later rect"},
      {"two labels over one another",
       R"svg(<text x="40" y="40" font-size="8">a label</text><text x="42" y="41" font-size="8">another</text>)svg",
       "over one another"},
      {"a label moved off the page by a nested svg",
       R"svg(<svg x="4000" y="0" width="100" height="100" viewBox="0 0 100 100"><text x="10" y="20" font-size="8">label</text></svg>)svg",
       "text past the page"},
  };
  // These four are also in the list above, whose loop has already shown them to be non-empty and
  // free of problems, so a problem found below comes from the fault written in.
  for (const std::string& name : {std::string("layout_nc_a4.svg"), std::string("map_nc3.svg"),
                                  std::string("legend_names_page_en.svg"), std::string("layout_four_panels.svg")}) {
    const std::string svg = goldenText(name);
    for (const Fault& f : faults) {
      SCOPED_TRACE(name + ": " + f.what);
      std::string broken = svg;
      // The last closing tag is the page's own; an earlier one may end a nested chart, whose
      // coordinates and clipping would then apply. Written there, the fault is also drawn on top
      // of everything else.
      broken.insert(broken.rfind("</svg>"), f.drawn);
      const std::vector<std::string> problems = charts::testing::readerProblems(broken, 1);
      // One fault may bring several problems with it, so it is enough that the expected one is
      // among them.
      EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                              [&](const std::string& p) { return p.find(f.found) != std::string::npos; }))
          << f.found << " not among " << ::testing::PrintToString(problems);
    }
  }
}

}  // namespace
}  // namespace kestrow::map
