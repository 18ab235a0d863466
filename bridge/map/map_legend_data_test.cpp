// The legend of real styled layers drawn on the SVG surface, read back with
// pugixml and held against the listing queries; golden legends in English
// and Chinese; labels cut at character boundaries whatever their script.
// Run with KESTROW_WRITE_GOLDEN=1 to rewrite the golden files, then look at
// every changed file.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "charts/svg_check_testing.h"
#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/map_document.h"
#include "data/symbology.h"
#include "data/testing_data.h"
#include "data/testing_raster.h"
#include "map/map_renderer.h"
#include "map/svg_surface.h"
#include "toolkit/unicode.h"
#include "workerclient/utf8.h"

namespace kestrow::map {
namespace {

namespace fs = std::filesystem;
using data::Layer;
using data::LayerStyle;
using Renderer = LayerStyle::Renderer;
using toolkit::Language;

constexpr double kGreatest = std::numeric_limits<double>::max();

fs::path fixture(const std::string& name) { return fs::path(KESTROW_SOURCE_DIR) / "bridge/map/testdata" / name; }

void style(Layer& layer, const std::function<void(LayerStyle&)>& change) {
  layer.updateStyle(change);
  data::Symbology::apply(layer);
}

// A layer of one point added to `document`, drawn by categories whose
// legend lists `labels` under `title`.
std::shared_ptr<Layer> classesOnOnePoint(data::MapDocument& document, const std::string& name, const std::string& title,
                                         const std::vector<std::string>& labels) {
  std::vector<data::Feature> features(1);
  features[0].parts = {{CGPoint{0, 0}}};
  auto vd = std::make_shared<data::VectorData>(data::GeometryKind::point, std::vector<data::Field>{},
                                               std::move(features), std::vector<std::vector<std::string>>(1),
                                               std::vector<std::optional<std::vector<double>>>{});
  auto layer = Layer::make(name, "/tmp/" + name + ".csv", std::nullopt, "CSV", std::nullopt, vd, CGRect{0, 0, 1, 1});
  document.add(layer, false);
  layer->updateStyle([&](LayerStyle& s) {
    s.renderer = Renderer::categories;
    s.legendTitle = title;
  });
  data::Rendering r;
  for (const auto& l : labels) r.legend.push_back(data::LegendEntry{l, data::RGB{0.5, 0.5, 0.5}});
  layer->setRendering(r);
  return layer;
}

struct Documents {
  data::testing::TempDir dir;
  // nc by SID74 classes, meuse's points by land use, a GeoTIFF's ramp.
  data::MapDocument mixed;
  // nc's 100 counties by name, whose 8 colours repeat.
  data::MapDocument names;

  Documents() {
    fs::copy_file(fixture("nc.gpkg"), dir / "nc.gpkg");
    fs::copy_file(fixture("meuse.csv"), dir / "meuse.csv");
    auto nc = data::DataSource::loadVector(dir / "nc.gpkg");
    mixed.add(nc, false);
    style(*nc, [](LayerStyle& s) {
      s.renderer = Renderer::graduated;
      s.field = "SID74";
      s.legendTitle = "SIDS 1974";
    });
    auto meuse =
        data::CSVImport::load(dir / "meuse.csv", "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
    mixed.add(meuse, false);
    style(*meuse, [](LayerStyle& s) {
      s.renderer = Renderer::categories;
      s.field = "landuse";
      s.pointDisplay = LayerStyle::PointDisplay::points;
    });
    data::testing::RasterSpec spec;
    spec.width = 6;
    spec.height = 4;
    auto tif = data::testing::writeTiff(dir / "r.tif", spec, [](int, int c, int r) { return 0.25 * c + r; });
    auto raster = data::DataSource::loadRaster(tif, std::nullopt, "YlGnBu");
    mixed.add(raster, false);
    auto counties = data::DataSource::loadVector(dir / "nc.gpkg");
    names.add(counties, false);
    style(*counties, [](LayerStyle& s) {
      s.renderer = Renderer::categories;
      s.field = "NAME";
      s.palette = "Set2";
    });
  }
};

std::vector<pugi::xml_node> all(const pugi::xml_document& doc, const char* query) {
  std::vector<pugi::xml_node> out;
  for (const auto& n : doc.select_nodes(query)) out.push_back(n.node());
  return out;
}

std::vector<std::string> texts(const pugi::xml_document& doc) {
  std::vector<std::string> out;
  for (const auto& n : all(doc, "//text")) out.push_back(n.child_value());
  return out;
}

// Patches are stroked rectangles, point symbols circles, lines rectangles 2 high.
std::size_t swatches(const pugi::xml_document& doc) {
  return all(doc, "//rect[@stroke]").size() + all(doc, "//circle").size() + all(doc, "//rect[@height='2']").size();
}

bool holds(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The map view's legend picture: a fresh renderer whose clip is the view.
std::optional<std::string> overlay(const data::MapDocument& document, double w, double h) {
  MapRenderer renderer;
  renderer.clip = {0, 0, w, h};
  SVGSurface surface({w, h}, "Helvetica");
  if (!renderer.drawLegend(document, surface, std::nullopt, kGreatest, kGreatest)) return std::nullopt;
  return surface.render("legend");
}

std::string page(const data::MapDocument& document, double w, double h) {
  MapRenderer renderer;
  renderer.forPrint = true;
  renderer.legendFont = "Helvetica";
  renderer.legendFontSize = 9;
  SVGSurface surface({w, h}, "Helvetica");
  renderer.drawLegend(document, surface, CGPoint{10, h - 10}, w - 20, h - 20);
  return surface.render("legend");
}

void expectGolden(const std::string& name, const std::string& svg) {
  const fs::path path = fixture("golden") / name;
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

// A renderer kept from page to page takes a legend it drew before again only
// where nothing it is made of changed: after each change of the document,
// the language or the renderer, it draws what a fresh renderer draws, and
// drawn again unchanged it lays out nothing anew.
TEST(MapLegendDataTest, ALegendDrawnAgainIsTheLegendAFreshRendererDraws) {
  Documents docs;
  MapRenderer kept;
  const auto configure = [](MapRenderer& r, double size, bool print) {
    r.forPrint = print;
    r.legendFont = "Helvetica";
    r.legendFontSize = size;
  };
  const auto drawn = [](const MapRenderer& r, const data::MapDocument& document, bool onPage, double w, double h) {
    SVGSurface surface({w, h}, "Helvetica");
    const auto box = onPage ? r.drawLegend(document, surface, CGPoint{10, h - 10}, w - 20, h - 20)
                            : r.drawLegend(document, surface, std::nullopt, kGreatest, kGreatest);
    return std::pair{box ? surface.render("legend") : std::string(), r.legendRowsReadAlike()};
  };
  const auto check = [&](const data::MapDocument& document, double size, bool print, bool onPage, double w, double h,
                         const std::string& step) {
    SCOPED_TRACE(step);
    configure(kept, size, print);
    kept.clip = {0, 0, w, h};
    MapRenderer fresh;
    configure(fresh, size, print);
    fresh.clip = kept.clip;
    EXPECT_EQ(drawn(kept, document, onPage, w, h), drawn(fresh, document, onPage, w, h));
    const std::int64_t laidOut = kept.legendLayouts();
    EXPECT_EQ(drawn(kept, document, onPage, w, h), drawn(fresh, document, onPage, w, h));
    EXPECT_EQ(kept.legendLayouts(), laidOut);
  };
  check(docs.names, 9, true, true, 260, 300, "the page");
  check(docs.names, 9, true, true, 200, 300, "a narrower room");
  check(docs.names, 10, true, true, 200, 300, "a larger font");
  check(docs.names, 10, false, false, 300, 240, "the map's overlay");
  check(docs.mixed, 9, true, true, 260, 300, "another document");
  toolkit::Language::setCurrent(toolkit::Language::zh());
  check(docs.mixed, 9, true, true, 260, 300, "in Chinese");
  toolkit::Language::setCurrent(toolkit::Language::en());
  // Each change follows a drawing of the page it changes.
  check(docs.names, 9, true, true, 260, 300, "the page again");
  const auto& counties = docs.names.layers().front();
  style(*counties, [](LayerStyle& s) { s.palette = "Dark2"; });
  check(docs.names, 9, true, true, 260, 300, "other colours");
  style(*counties, [](LayerStyle& s) { s.legendTitle = "Counties"; });
  check(docs.names, 9, true, true, 260, 300, "another title");
  style(*counties, [](LayerStyle& s) { s.field = "CNTY_ID"; });
  check(docs.names, 9, true, true, 260, 300, "another field");
}

// A layer of 200,000 classes, as a reader's parcels by their number: the
// map's legend lists its first rows, and every reply drew it anew (its key
// spelt every class's text, megabytes too long to keep). Drawn again
// unchanged it is the drawing it was, laid out once; a class renamed beyond
// the rows it lists lays it out again, as a fresh renderer draws it.
TEST(MapLegendDataTest, ALegendOfManyClassesDrawnAgainIsNotLaidOutAnew) {
  data::MapDocument document;
  std::vector<std::string> labels;
  for (int i = 0; i < 200000; ++i) labels.push_back("cadastral parcel " + std::to_string(1000000 + i));
  const std::shared_ptr<Layer> layer = classesOnOnePoint(document, "parcels", "parcel", labels);
  const auto drawn = [&](const MapRenderer& renderer) {
    SVGSurface surface({300, 240}, "Helvetica");
    renderer.drawLegend(document, surface, std::nullopt, kGreatest, kGreatest);
    return surface.render("legend");
  };
  const auto configured = [](MapRenderer& renderer) {
    renderer.legendFont = "Helvetica";
    renderer.legendFontSize = 10;
    renderer.clip = {0, 0, 300, 240};
  };
  MapRenderer kept;
  configured(kept);
  const std::string first = drawn(kept);
  ASSERT_NE(first.find("cadastral parcel 1000003"), std::string::npos) << first.substr(0, 400);
  const std::int64_t laidOut = kept.legendLayouts();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(drawn(kept), first);
  EXPECT_EQ(kept.legendLayouts(), laidOut);

  layer->updateRendering([](data::Rendering& rendering) { rendering.legend[150000].label = "cadastral parcel 1000003"; });
  MapRenderer fresh;
  configured(fresh);
  EXPECT_EQ(drawn(kept), drawn(fresh));
  EXPECT_GT(kept.legendLayouts(), laidOut);
}

TEST(MapLegendDataTest, ListingsAgreeWithTheDrawing) {
  Documents docs;
  const auto& nameLegend = docs.names.layers().front()->rendering();
  ASSERT_EQ(nameLegend.legend.size(), 100u);
  ASSERT_TRUE(nameLegend.legendNote);
  struct Case {
    const char* name;
    const data::MapDocument* document;
    double w, h;
  };
  const Case cases[] = {{"mixed, tall view", &docs.mixed, 600, 600},
                        {"mixed, short view", &docs.mixed, 600, 150},
                        {"names", &docs.names, 500, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto svg = overlay(*c.document, c.w, c.h);
    ASSERT_TRUE(svg);
    pugi::xml_document doc;
    charts::testing::expectSoundSVG(*svg, doc);
    MapRenderer renderer;
    renderer.clip = {0, 0, c.w, c.h};
    const auto box = renderer.legendSize(*c.document, true);
    const auto listing = renderer.legendListing(*c.document, std::min(c.h - 20, box->height) - 16);
    ASSERT_TRUE(listing);
    EXPECT_EQ(swatches(doc), static_cast<std::size_t>(listing->rows));
    const auto shown = texts(doc);
    for (const auto& note : listing->notes) EXPECT_TRUE(holds(shown, note)) << note;

    const std::string printed = page(*c.document, c.w, c.h);
    pugi::xml_document pdoc;
    charts::testing::expectSoundSVG(printed, pdoc);
    MapRenderer print;
    print.legendFont = "Helvetica";
    print.legendFontSize = 9;
    const auto pl = print.pageLegendListing(*c.document, c.w - 20, c.h - 20);
    ASSERT_TRUE(pl);
    EXPECT_EQ(swatches(pdoc), static_cast<std::size_t>(pl->rows));
    const auto ptexts = texts(pdoc);
    const auto layout = print.legendColumns(*print.legendPlan(*c.document, 1000), c.w - 20, c.h - 20);
    if (layout.footText) {
      // The footer's wrapped lines close the page, and read as its message.
      std::string joined;
      for (std::size_t k = ptexts.size() - layout.foot.size(); k < ptexts.size(); ++k) {
        joined += (joined.empty() ? "" : " ") + ptexts[k];
      }
      EXPECT_EQ(joined, *layout.footText);
      EXPECT_EQ(pl->notes.back(), *layout.footText);
    }
  }
  // The short view cuts the mixed legend; the names page reports its rows in a footer.
  MapRenderer renderer;
  // Land use has 16 values for 9 colours: its note, then the and-more line.
  const auto cut = renderer.legendListing(docs.mixed, 150 - 20 - 16)->notes;
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0], "There are 16 values but only 9 colours, so the map repeats its colours.");
  EXPECT_EQ(cut[1].substr(0, 8), "\xE2\x80\xA6 and ");
  MapRenderer print;
  print.legendFont = "Helvetica";
  print.legendFontSize = 9;
  const auto names = print.pageLegendListing(docs.names, 280, 180);
  EXPECT_LT(names->rows, 100);
  ASSERT_GE(names->notes.size(), 2u);
  EXPECT_EQ(names->notes.front(), nameLegend.legendNote->render(Language::current()));
  EXPECT_NE(names->notes.back().find(std::to_string(100 - names->rows)), std::string::npos);
}

TEST(MapLegendDataTest, GoldenLegendsInBothLanguages) {
  Documents docs;
  for (const auto& [language, suffix] : {std::pair{Language::en(), "en"}, std::pair{Language::zhHans(), "zh"}}) {
    SCOPED_TRACE(suffix);
    const Language saved = Language::current();
    Language::setCurrent(language);
    const auto box = overlay(docs.names, 260, 160);
    const auto mixed = overlay(docs.mixed, 300, 400);
    const std::string printed = page(docs.names, 300, 160);
    ASSERT_TRUE(box && mixed);
    EXPECT_EQ(overlay(docs.names, 260, 160), box);
    EXPECT_EQ(page(docs.names, 300, 160), printed);
    for (const auto& [name, svg] : {std::pair{std::string("legend_names_box_") + suffix + ".svg", *box},
                                    std::pair{std::string("legend_mixed_box_") + suffix + ".svg", *mixed},
                                    std::pair{std::string("legend_names_page_") + suffix + ".svg", printed}}) {
      SCOPED_TRACE(name);
      charts::testing::expectSoundSVG(svg);
      expectGolden(name, svg);
    }
    // Beside the golden page: at k = 9/11 the columns stand their widths and a
    // gap of 12k apart from the corner (10, 150), labels 24k after their
    // swatches, rows 16k apart with the swatch 2k above the row's bottom.
    const double k = 9.0 / 11;
    MapRenderer print;
    print.legendFont = "Helvetica";
    print.legendFontSize = 9;
    const auto layout = print.legendColumns(*print.legendPlan(docs.names, 1000), 280, 140);
    ASSERT_GE(layout.columns.size(), 2u);
    pugi::xml_document pdoc;
    ASSERT_TRUE(pdoc.load_string(printed.c_str()));
    const auto rects = all(pdoc, "//g/rect");
    std::vector<double> lefts;
    for (const auto& r : rects) {
      const double x = std::stod(r.attribute("x").value());
      if (lefts.empty() || x > lefts.back() + 1e-6) lefts.push_back(x);
    }
    ASSERT_EQ(lefts.size(), layout.columns.size());
    double x = 10;
    for (std::size_t i = 0; i < lefts.size(); ++i) {
      EXPECT_NEAR(lefts[i], x, 0.006) << i;
      x += layout.widths[i] + 12 * k;
    }
    EXPECT_NEAR(std::stod(rects[1].attribute("y").value()) - std::stod(rects[0].attribute("y").value()), 16 * k, 0.011);
    EXPECT_NEAR(std::stod(rects[0].attribute("width").value()), 18 * k, 0.006);
    const auto firstLabel = pdoc.select_node("//g/rect/following-sibling::text[1]").node();
    EXPECT_NEAR(std::stod(firstLabel.attribute("x").value()), 10 + 24 * k, 0.006);
    Language::setCurrent(saved);
  }
}

TEST(MapLegendDataTest, LabelsCutAtCharacters) {
  const NSFontRef font = NSFont::systemFont(11);
  const std::string labels[] = {
      "Cafe\xCC\x81 e\xCC\x81te\xCC\x81 na\xC3\xAFve",                                 // combining acute accents
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 family \xF0\x9F\x87\xA8\xF0\x9F\x87\xB3",  // ZWJ family, flag
      "\xE5\x9C\xB0\xE7\x90\x86\xE6\x8E\xA2\xE6\xB5\x8B\xE5\x99\xA8\xE4\xB8\x8E\xE7\xA9\xBA\xE9\x97\xB4\xE5\x88\x86\xE5\xBC\x82",  // CJK
      "bad \xFF\xFE bytes \xC3 end \xE2\x82",                                          // ill-formed UTF-8
  };
  for (const auto& label : labels) {
    const std::string repaired = workerclient::utf8Repaired(label);
    const auto clusters = toolkit::graphemeClusters(repaired);
    const double full = font->width(repaired);
    for (double w = 0; w <= full + 1; w += 0.5) {
      const std::string got = MapRenderer::fit(label, *font, w);
      ASSERT_EQ(workerclient::utf8Repaired(got), got) << w;
      if (got == repaired) continue;
      ASSERT_GE(got.size(), 3u);
      ASSERT_EQ(got.substr(got.size() - 3), "\xE2\x80\xA6");
      const std::string prefix = got.substr(0, got.size() - 3);
      // The prefix is whole characters of the label, and the longest that fits.
      const auto kept = toolkit::graphemeClusters(prefix);
      ASSERT_LE(kept.size(), clusters.size());
      for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], clusters[i]) << w;
      if (!prefix.empty()) {
        EXPECT_LE(font->width(got), w);
      }
      if (kept.size() < clusters.size()) {
        std::string longer = prefix + std::string(clusters[kept.size()]) + "\xE2\x80\xA6";
        EXPECT_GT(font->width(longer), w);
      }
    }
  }
  // Drawn, a cut label stays well-formed SVG.
  data::MapDocument document;
  classesOnOnePoint(document, "u", labels[3], std::vector<std::string>(std::begin(labels), std::end(labels)));
  MapRenderer renderer;
  renderer.clip = {0, 0, 90, 200};
  SVGSurface surface({90, 200}, "Helvetica");
  renderer.drawLegend(document, surface, std::nullopt, kGreatest, kGreatest);
  charts::testing::expectSoundSVG(surface.render("legend"));
}

// Seven category names alike but for their last character: however narrow
// the room, a cut keeps them apart and shows that it cut.
TEST(MapLegendDataTest, CutLabelsStayDistinct) {
  data::testing::TempDir dir;
  std::string csv = "x,y,name\n";
  std::vector<std::string> names;
  for (int i = 0; i < 7; ++i) {
    names.push_back("A very long category name that goes on and on and on number " + std::to_string(i));
    csv += std::to_string(i) + ",0,\"" + names.back() + "\"\n";
  }
  data::testing::writeFile(dir / "long.csv", csv);
  auto layer = data::CSVImport::load(dir / "long.csv", "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
  data::MapDocument document;
  document.add(layer, false);
  style(*layer, [](LayerStyle& s) {
    s.renderer = Renderer::categories;
    s.field = "name";
  });
  ASSERT_EQ(layer->rendering().legend.size(), 7u);

  // The entries read back from the drawing: each swatch's label and the
  // lines under it its label continues on.
  auto entriesOf = [&](const std::string& svg) {
    pugi::xml_document doc;
    charts::testing::expectSoundSVG(svg, doc);
    std::vector<std::vector<std::string>> out;
    for (const auto& n : all(doc, "//g/*")) {
      const std::string_view name = n.name();
      if (name == "rect" || name == "circle") {
        out.emplace_back();
      } else if (name == "text" && std::string(n.attribute("font-weight").value()) != "bold" && !out.empty()) {
        out.back().push_back(n.child_value());
      }
    }
    return out;
  };
  const NSFontRef screen = NSFont::systemFont(11);
  const NSFontRef print = NSFont::named("Helvetica", 9);
  // Where the legend has the height for every entry over the lines it wraps
  // to, a long label wraps at its words; where not, each keeps one line.
  struct Case {
    const char* name;
    bool page;
    double w, h;
    bool wraps;
  };
  const Case cases[] = {{"map view, narrow", false, 220, 200, false},
                        {"map view, very narrow", false, 90, 200, false},
                        {"layout strip", true, 200, 160, false},
                        {"layout strip, very narrow", true, 70, 160, false},
                        {"map view, wide", false, 700, 200, false},
                        {"map view, narrow and tall", false, 220, 700, true},
                        {"map view, very narrow and tall", false, 90, 2000, true},
                        {"layout strip, tall", true, 200, 500, true},
                        {"layout strip, very narrow and tall", true, 70, 1600, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::vector<std::string>> shown = entriesOf(c.page ? page(document, c.w, c.h) : *overlay(document, c.w, c.h));
    ASSERT_EQ(shown.size(), 7u);
    // Inside the room the label has: the block less the swatch and its gap.
    const NSFont& font = *(c.page ? print : screen);
    const double room = c.page ? c.w - 20 - 24 * 9.0 / 11 : c.w - 20 - 16 - 24;
    // Where each word fits the room, a wrapped label reads whole; where one
    // does not, that word is cut, seen to be cut.
    bool wordsFit = true;
    for (const char* word : {"category", "number"}) wordsFit = wordsFit && font.drawnWidth(word) <= room;
    std::set<std::string> distinct;
    const bool cut = c.w < 600;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      std::string joined;
      for (const std::string& line : shown[i]) {
        SCOPED_TRACE(line);
        joined += (joined.empty() ? "" : " ") + line;
        EXPECT_LE(font.width(line), room + 1e-9);
      }
      SCOPED_TRACE(joined);
      distinct.insert(joined);
      EXPECT_EQ(shown[i].size() > 1, c.wraps);
      if (c.wraps) {
        if (wordsFit) {
          EXPECT_EQ(joined, names[i]);
        } else {
          EXPECT_NE(joined.find("\xE2\x80\xA6"), std::string::npos);
        }
        continue;
      }
      if (!cut) {
        EXPECT_EQ(joined, names[i]);
        continue;
      }
      // Cut, and seen to be cut; what it keeps is the name's own start and end.
      const std::size_t dots = joined.find("\xE2\x80\xA6");
      ASSERT_NE(dots, std::string::npos);
      EXPECT_EQ(names[i].substr(0, dots), joined.substr(0, dots));
      const std::string tail = joined.substr(dots + 3);
      EXPECT_EQ(names[i].substr(names[i].size() - tail.size()), tail);
      EXPECT_EQ(tail.back(), names[i].back());
    }
    EXPECT_EQ(distinct.size(), 7u);
  }

  // Labels that are alike in full stay alike; labels that fit stay whole;
  // labels that differ early keep the plain cut at their end.
  const NSFontRef font = NSFont::systemFont(11);
  const std::string same = "Precipitation of the wettest month of the year";
  const auto alike = MapRenderer::fitDistinct({{same, 80}, {same, 80}}, *font);
  EXPECT_EQ(alike[0], alike[1]);
  EXPECT_EQ(alike[0], MapRenderer::fit(same, *font, 80));
  const auto early = MapRenderer::fitDistinct({{"Alpha and a long tail of words", 60}, {"Beta and a long tail of words", 60}}, *font);
  EXPECT_EQ(early[0], MapRenderer::fit("Alpha and a long tail of words", *font, 60));
  EXPECT_EQ(early[1], MapRenderer::fit("Beta and a long tail of words", *font, 60));
  const auto whole = MapRenderer::fitDistinct({{"Low", 60}, {"High", 60}}, *font);
  EXPECT_EQ(whole, (std::vector<std::string>{"Low", "High"}));
  // Numbered names of one word keep their whole number after the "…": the
  // names ending 10, 20 and 30 never all read "…0", nor 1 and 11 "…1".
  std::vector<std::string> numbered;
  std::vector<std::pair<std::string_view, double>> rooms;
  for (int i = 1; i <= 30; ++i) numbered.push_back("Precipitation_of_the_wettest_month_" + std::to_string(i));
  for (const std::string& n : numbered) rooms.emplace_back(n, 90);
  const auto cut = MapRenderer::fitDistinct(rooms, *font);
  EXPECT_EQ(std::set<std::string>(cut.begin(), cut.end()).size(), cut.size());
  for (std::size_t i = 0; i < cut.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    EXPECT_TRUE(cut[i].ends_with("\xE2\x80\xA6" + number)) << cut[i];
    EXPECT_LE(font->width(cut[i]), 90) << cut[i];
  }
  // Names of one long stem that differ in their last word, as a user's
  // land-use classes read: every cut keeps a part of its name that no other
  // shares, where it starts or where it ends, the first name's too, though
  // once the others keep their ends its start alone reads unlike them.
  const std::string stem = "Cultivated land on gentle slopes in the northern hills, ";
  const std::vector<std::string> ends{"abandoned", "fallow", "flooded", "irrigated", "rainfed", "terraced"};
  for (double room = 100; room <= 320; room += 5) {
    SCOPED_TRACE(room);
    std::vector<std::string> stems;
    std::vector<std::pair<std::string_view, double>> landUse;
    for (const std::string& e : ends) stems.push_back(stem + e);
    for (const std::string& n : stems) landUse.emplace_back(n, room);
    const auto kept = MapRenderer::fitDistinct(landUse, *font);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_LE(font->width(kept[i]), room) << kept[i];
      const std::size_t dots = kept[i].find("\xE2\x80\xA6");
      if (dots == std::string::npos) continue;
      const std::string start = kept[i].substr(0, dots), tail = kept[i].substr(dots + 3);
      const auto onlyItsOwn = [&](auto&& holds) {
        return holds(stems[i]) && std::count_if(stems.begin(), stems.end(), holds) == 1;
      };
      const bool byStart =
          start.size() > stem.size() && onlyItsOwn([&](const std::string& n) { return n.starts_with(start); });
      const bool byTail = !tail.empty() && onlyItsOwn([&](const std::string& n) { return n.ends_with(tail); });
      EXPECT_TRUE(byStart || byTail) << kept[i];
    }
  }
  // Chinese names alike but for their last character, cut at characters.
  const std::string zh = "\xE5\x9C\xB0\xE7\x90\x86\xE6\x8E\xA2\xE6\xB5\x8B\xE5\x99\xA8\xE4\xB8\x8E\xE7\xA9\xBA\xE9\x97\xB4";
  const auto cjk = MapRenderer::fitDistinct({{zh + "\xE7\x94\xB2", 60}, {zh + "\xE4\xB9\x99", 60}}, *font);
  EXPECT_NE(cjk[0], cjk[1]);
  for (const auto& t : cjk) {
    EXPECT_EQ(workerclient::utf8Repaired(t), t);
    EXPECT_LE(font->width(t), 60);
  }
}

}  // namespace
}  // namespace kestrow::map
