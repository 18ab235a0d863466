// The map document: first styles and fill colours, where added layers go,
// removing and moving, selections, the full extent, the file kinds and the
// notices a test observer sees.

#include "data/map_document.h"

#include <any>

#include <gtest/gtest.h>

#include "toolkit/notification_center.h"

namespace kestrow::data {
namespace {

std::shared_ptr<Layer> vectorLayer(GeometryKind kind, std::optional<CRS> crs = std::nullopt, Rect extent = {0, 0, 1, 1}) {
  std::vector<Feature> features(2);
  features[0].parts = {{Point{0, 0}}};
  features[1].parts = {{Point{1, 1}}};
  auto data = std::make_shared<VectorData>(kind, std::vector<Field>{Field{"v", Field::Kind::real, false}},
                                           std::move(features), std::vector<std::vector<std::string>>{{"1"}, {"2"}},
                                           std::vector<std::optional<std::vector<double>>>{std::vector<double>{1, 2}});
  return Layer::make("v", "/nowhere/v.gpkg", std::nullopt, "GPKG", std::move(crs), data, extent);
}

std::shared_ptr<Layer> rasterLayer() {
  auto data = std::make_shared<RasterData>();
  return Layer::make("r", "/nowhere/r.tif", std::nullopt, "GTiff", std::nullopt, data, Rect{5, 5, 1, 1});
}

struct Seen {
  std::string name;
  const void* object;
  std::shared_ptr<Layer> layer;
};

class Observer {
 public:
  Observer()
      : a_(MapDocument::changed, [this](const toolkit::Notification& n) { note(n); }),
        b_(MapDocument::selectionChanged, [this](const toolkit::Notification& n) { note(n); }),
        c_(MapDocument::styleChanged, [this](const toolkit::Notification& n) { note(n); }) {}
  std::vector<Seen> seen;

 private:
  void note(const toolkit::Notification& n) {
    std::shared_ptr<Layer> layer;
    if (auto it = n.userInfo.find("layer"); it != n.userInfo.end()) layer = std::any_cast<std::shared_ptr<Layer>>(it->second);
    seen.push_back({n.name, n.object, layer});
  }
  toolkit::ScopedObserver a_, b_, c_;
};

TEST(MapDocumentTest, FillColoursAndFirstStyles) {
  MapDocument doc;
  std::vector<std::string> fills;
  for (int i = 0; i < 9; ++i) {
    if (i == 3) doc.add(rasterLayer(), false);
    auto l = vectorLayer(i == 5 ? GeometryKind::none : GeometryKind::point);
    doc.add(l, false);
    fills.push_back(l->style().fill.hex());
  }
  EXPECT_EQ(fills, (std::vector<std::string>{"#66C2A5", "#FC8D62", "#8DA0CB", "#E78AC3", "#A6D854", "#FFD92F",
                                             "#E5C494", "#B3B3B3", "#66C2A5"}));
  auto line = vectorLayer(GeometryKind::line), point = vectorLayer(GeometryKind::point),
       polygon = vectorLayer(GeometryKind::polygon);
  for (const auto& l : {line, point, polygon}) doc.add(l, false);
  EXPECT_FALSE(line->style().stroke);
  EXPECT_EQ(point->style().stroke, (RGB{1, 1, 1}));
  EXPECT_EQ(point->style().lineWidth, 0.6);
  EXPECT_EQ(polygon->style().lineWidth, 0.4);
  // The first rendering is installed: one entry in the layer's fill.
  ASSERT_EQ(point->rendering().legend.size(), 1u);
  EXPECT_EQ(point->rendering().legend[0].color, point->style().fill);

  MapDocument two;
  auto a = vectorLayer(GeometryKind::point), b = vectorLayer(GeometryKind::point);
  two.add(a, false);
  two.add(b, false);
  two.remove(*a);
  auto c = vectorLayer(GeometryKind::point);
  two.add(c, false);
  EXPECT_EQ(c->style().fill.hex(), "#8DA0CB");
  two.remove(*b);
  two.remove(*c);
  auto d = vectorLayer(GeometryKind::point);
  two.add(d, false);
  EXPECT_EQ(d->style().fill.hex(), "#66C2A5");
}

TEST(MapDocumentTest, AFailedFirstRenderingIsSwallowed) {
  MapDocument doc;
  auto l = vectorLayer(GeometryKind::point);
  l->setStyle([] {
    LayerStyle s;
    s.renderer = LayerStyle::Renderer::ramp;
    s.field = "no such field";
    return s;
  }());
  EXPECT_NO_THROW(doc.add(l, false));
  EXPECT_EQ(l->style().fill.hex(), "#66C2A5");
  EXPECT_TRUE(l->rendering().legend.empty());
}

TEST(MapDocumentTest, WhereLayersGo) {
  auto names = [](const MapDocument& doc) {
    std::string out;
    for (const auto& l : doc.layers()) out += l->name();
    return out;
  };
  auto named = [](std::shared_ptr<Layer> l, const char* n) {
    l->setName(n);
    return l;
  };
  auto makeOutlines = [&](MapDocument& doc) {
    auto c = named(vectorLayer(GeometryKind::polygon), "C");
    auto b = named(vectorLayer(GeometryKind::polygon), "B");
    auto a = named(vectorLayer(GeometryKind::polygon), "A");
    for (const auto& l : {c, b, a}) doc.add(l, false);
    for (const auto& l : {a, b}) l->updateStyle([](LayerStyle& s) { s.setOutlineOnly(true); });
  };
  struct Case {
    bool below;
    const char* order;
  };
  for (const Case c : {Case{true, "ABDC"}, Case{false, "DABC"}}) {
    MapDocument doc;
    makeOutlines(doc);
    doc.add(named(vectorLayer(GeometryKind::point), "D"), c.below);
    EXPECT_EQ(names(doc), c.order);
  }
  MapDocument mixed;
  auto a = named(vectorLayer(GeometryKind::polygon), "A");
  mixed.add(a, false);
  a->updateStyle([](LayerStyle& s) { s.noFill = true; });
  mixed.add(named(vectorLayer(GeometryKind::point), "D"), true);
  EXPECT_EQ(names(mixed), "AD");  // only outlines: last
  mixed.add(named(rasterLayer(), "R"), false);
  mixed.add(named(vectorLayer(GeometryKind::point), "E"), true);
  EXPECT_EQ(names(mixed), "ERAD");

  struct Move {
    std::int64_t from, to;
    const char* order;
  };
  // Settled here: a negative `to` moves the layer first; a `from` outside the list does nothing.
  for (const Move m : {Move{0, 10, "RADE"}, Move{3, 0, "DERA"}, Move{2, -4, "AERD"}, Move{1, 1, "ERAD"},
                       Move{4, 0, "ERAD"}, Move{-1, 0, "ERAD"}}) {
    MapDocument doc;
    for (const char* n : {"D", "A", "R", "E"}) doc.add(named(n[0] == 'R' ? rasterLayer() : vectorLayer(GeometryKind::point), n), false);
    Observer seen;
    doc.move(m.from, m.to);
    EXPECT_EQ(names(doc), m.order) << m.from << " " << m.to;
    const bool inside = m.from >= 0 && m.from < 4;
    EXPECT_EQ(seen.seen.size(), inside ? 1u : 0u);
  }
}

TEST(MapDocumentTest, ChosenCoordinateSystem) {
  const auto rd = CRS::fromUserInput("EPSG:28992"), wgs = CRS::fromUserInput("EPSG:4326");
  MapDocument doc;
  doc.add(vectorLayer(GeometryKind::point), false);
  EXPECT_FALSE(doc.chosenCRS());
  doc.add(vectorLayer(GeometryKind::point, rd), false);
  EXPECT_EQ(doc.chosenCRS()->wkt, rd->wkt);
  doc.add(vectorLayer(GeometryKind::point, wgs), false);
  EXPECT_EQ(doc.chosenCRS()->wkt, rd->wkt);

  MapDocument empty;
  empty.setLaunchDisplayCRS(wgs);
  EXPECT_EQ(empty.chosenCRS()->wkt, wgs->wkt);
  auto l = vectorLayer(GeometryKind::point, rd);
  empty.add(l, false);
  EXPECT_EQ(empty.chosenCRS()->wkt, wgs->wkt);
  empty.setLaunchDisplayCRS(rd);  // not empty: only stored
  EXPECT_EQ(empty.chosenCRS()->wkt, wgs->wkt);
  empty.remove(*l);
  EXPECT_EQ(empty.chosenCRS()->wkt, rd->wkt);
  EXPECT_EQ(empty.displayGeneration(), 0);
}

TEST(MapDocumentTest, NoticesSelectionsAndExtent) {
  MapDocument doc;
  Observer seen;
  auto a = vectorLayer(GeometryKind::point, std::nullopt, Rect{0, 0, 2, 2});
  doc.add(a, false);
  doc.remove(*vectorLayer(GeometryKind::point));
  ASSERT_EQ(seen.seen.size(), 2u);
  EXPECT_EQ(seen.seen[1].name, MapDocument::changed);
  EXPECT_EQ(seen.seen[1].object, &doc);
  EXPECT_FALSE(seen.seen[1].layer);

  const auto revision = a->revision();
  doc.setSelection({}, a);
  EXPECT_EQ(seen.seen.size(), 2u);
  EXPECT_EQ(a->revision(), revision);
  doc.setSelection({1}, a);
  ASSERT_EQ(seen.seen.size(), 3u);
  EXPECT_EQ(seen.seen[2].name, MapDocument::selectionChanged);
  EXPECT_EQ(seen.seen[2].layer, a);
  EXPECT_EQ(a->revision(), revision + 1);
  doc.styleDidChange(a);
  EXPECT_EQ(seen.seen[3].name, MapDocument::styleChanged);
  EXPECT_EQ(seen.seen[3].layer, a);
  EXPECT_EQ(a->revision(), revision + 1);

  auto b = vectorLayer(GeometryKind::point, std::nullopt, Rect{10, 10, 1, 1});
  doc.add(b, false);
  EXPECT_EQ(doc.fullExtent(), (Rect{0, 0, 11, 11}));
  a->setVisible(false);
  EXPECT_EQ(doc.fullExtent(), (Rect{10, 10, 1, 1}));
  b->setVisible(false);
  EXPECT_TRUE(doc.fullExtent().isNull());

  MapDocument empty;
  empty.remove(*a);
  EXPECT_EQ(seen.seen.back().object, &empty);
}

TEST(MapDocumentTest, FileKinds) {
  EXPECT_EQ(MapDocument::allExtensions(), (std::set<std::string>{"csv", "fgb", "gdb", "geojson", "gpkg", "json", "shp",
                                                                 "tif", "tiff"}));
  EXPECT_TRUE(MapDocument::vectorExtensions().contains("gdb"));
  EXPECT_FALSE(MapDocument::rasterExtensions().contains("TIF"));
  EXPECT_TRUE(MapDocument::tableExtensions().contains("csv"));
}

}  // namespace
}  // namespace kestrow::data
