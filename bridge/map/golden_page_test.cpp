// A whole page drawn on the SVG surface, compared byte for byte with reviewed
// files. Run with KESTROW_WRITE_GOLDEN=1 to rewrite them, then look at every
// changed file.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <png.h>

#include <pugixml.hpp>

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

charts::ChartSpec histogram(const char* title, std::vector<double> values) {
  charts::ChartSpec s("histogram", charts::ChartSize(80, 60),
                      charts::ChartData({charts::Column("zinc", std::move(values),
                                                        toolkit::LocalizedText::pair("Zinc (ppm)", "锌（ppm）"))}),
                      {});
  charts::Series series;
  series.x = "zinc";
  s.series.push_back(series);
  s.title = toolkit::LocalizedText::same(title);
  return s;
}

std::string page(const Language& language) {
  const Language saved = Language::current();
  Language::setCurrent(language);
  SVGSurface s({420, 297}, "Helvetica");
  s.embed(charts::SVGRenderer::render(histogram("Zinc", {113, 150, 198, 210, 250, 320, 406, 553}), language),
          {20, 150, 180, 130});
  s.embed(charts::SVGRenderer::render(histogram("Lead", {37, 48, 60, 71, 85, 94, 120, 250, 654}), language),
          {220, 150, 180, 130});
  s.save();
  s.clip(*CGPath::rect({20, 20, 380, 120}));
  s.rect({20, 20, 380, 120}, CGColor::srgb(0.95, 0.95, 0.9, 1), CGColor::gray(0.6, 1), 0.5);
  s.save();
  s.setAlpha(0.6);
  auto diamond = CGMutablePath::make();
  diamond->addLines({{60, 30}, {100, 80}, {60, 130}, {20, 80}});
  diamond->closeSubpath();
  s.clip(*diamond);
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const auto a = static_cast<std::uint8_t>(x == 0 ? 0 : x == 5 ? 128 : 255);
      px.insert(px.end(), {static_cast<std::uint8_t>(a * x / 5), static_cast<std::uint8_t>(a * y / 3),
                           static_cast<std::uint8_t>(a / 2), a});
    }
  }
  s.image(data::CGImage(6, 4, px), {20, 30, 80, 100});
  s.restore();
  s.cells(*CGPath::rect({120, 40, 10, 10}), CGColor::srgb(0.2, 0.4, 0.6, 1));
  s.ellipse({150, 40, 20, 20}, CGColor::srgb(0.9, 0.3, 0.1, 0.8), CGColor::gray(0, 1), 0.5);
  s.stroke(*CGPath::roundedRect({190, 40, 60, 30}, 6, 6), CGColor::srgb(0, 0.3, 0.6, 1), 1.2);
  s.text("Zinc in the Meuse floodplain", {120, 110}, *NSFont::named("Helvetica-Bold", 12), *NSColor::black());
  s.text("默兹河洪泛区的锌含量", {120, 90}, *NSFont::systemFont(10), *NSColor::separatorColor());
  s.text("Noto Serif", {270, 90}, *NSFont::named("Noto Serif", 9), *NSColor::black()->withAlphaComponent(0.5));
  s.restore();
  std::string svg = s.render("Kestrow page");
  Language::setCurrent(saved);
  return svg;
}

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
  if (const char* w = std::getenv("KESTROW_WRITE_GOLDEN"); w && std::string(w) == "1") {
    std::ofstream(path, std::ios::binary) << svg;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), svg) << name;
}

TEST(GoldenPageTest, PageInBothLanguages) {
  for (const auto& [language, name] : {std::pair{Language::en(), "page_en.svg"}, std::pair{Language::zhHans(), "page_zh.svg"}}) {
    SCOPED_TRACE(name);
    const std::string svg = page(language);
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
