#include "map/layout_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "charts/chart_stats.h"
#include "data/map_display.h"
#include "data/symbology.h"
#include "map/svg_surface.h"

namespace kestrow::map {

struct LayoutRenderer::Fonts {
  double fs = 8;
  NSFontRef body;
  NSFontRef bold;
  NSFontRef title;

  explicit Fonts(const Layout& layout) : fs(Layout::clampedFontSize(layout.fontSize)) {
    body = NSFont::named(layout.font, fs);
    if (!body) body = NSFont::systemFont(fs);
    bold = NSFont::named(layout.font + "-Bold", fs);
    if (!bold) bold = NSFont::boldSystemFont(fs);
    title = NSFont::named(layout.font + "-Bold", 1.25 * fs);
    if (!title) title = NSFont::boldSystemFont(1.25 * fs);
  }
};

struct LayoutRenderer::Scale {
  CGRect frame;
  double upp = 0;
  double aspect = 1;
  CGPoint centre;
};

struct LayoutRenderer::MapPanels {
  std::vector<std::size_t> slots;
  std::optional<Scale> scale;
  bool shared = true;
};

struct LayoutRenderer::Strip {
  struct Line {
    std::string text;
    CGPoint at;
  };
  struct Bar {
    CGPoint origin;
    double length = 0;
    std::string label;
  };
  bool drawn = false;
  std::vector<Line> title;
  std::optional<CGPoint> arrow;  // left x, top y
  std::optional<Bar> bar;
  std::optional<CGPoint> legendCorner;
  double legendWidth = 0;
  double legendRoom = 0;
};

namespace {

CGColorRef black() { return CGColor::srgb(0, 0, 0, 1); }

double lineHeight(const NSFont& font) { return font.lineHeight(); }

bool geographicOf(const data::MapDocument& document) {
  const auto crs = document.displayCRS();
  return crs && crs->isGeographic;
}

// Four finite numbers, else the document's full extent.
CGRect panelExtent(const Layout& layout, std::size_t slot, const data::MapDocument& document) {
  if (slot < layout.panels.size() && layout.panels[slot].extent && layout.panels[slot].extent->size() == 4) {
    const auto& e = *layout.panels[slot].extent;
    if (std::all_of(e.begin(), e.end(), [](double v) { return std::isfinite(v); })) {
      return CGRect{e[0], e[1], e[2] - e[0], e[3] - e[1]};
    }
  }
  return document.fullExtent();
}

bool usable(const CGRect& r) { return !r.isNull() && (r.width > 0 || r.height > 0); }

bool isChartSlot(const Layout& layout, std::size_t slot) {
  return slot < layout.panels.size() && layout.panels[slot].kind == Layout::Panel::Kind::chart;
}

// Metres of ground per point on paper at the scale's centre.
double metresPerPoint(const data::MapDocument& document, double upp, double aspect, CGPoint centre) {
  const auto crs = document.displayCRS();
  double g = 1;
  if (crs && crs->isGeographic) {
    g = 111320 * aspect;
  } else if (crs) {
    if (const auto f = data::MapDisplay::groundFactor(centre.x, centre.y, *crs)) {
      g = *f;
    } else if (crs->metresPerUnit) {
      g = *crs->metresPerUnit;
    }
  }
  return upp / aspect * g;
}

struct BarLength {
  double points = 0;
  std::string label;
};

// A round length of ground no longer than L points; none when L × mpp is no
// positive finite number (a ground factor of 0 or less, an overflowing
// extent), so no bar ever reads "nan m" or has a NaN width.
std::optional<BarLength> barLength(double L, double mpp) {
  const double m = L * mpp;
  if (!(m > 0) || !std::isfinite(m)) return std::nullopt;
  const double base = std::pow(10.0, std::floor(std::log10(m)));
  double d = base;
  for (double c : {10 * base, 5 * base, 2 * base, base}) {
    if (c <= m) {
      d = c;
      break;
    }
  }
  const double b = d / mpp;
  if (!std::isfinite(b)) return std::nullopt;
  BarLength out;
  out.points = b;
  out.label = d < 1000 ? data::Symbology::fmt(d, std::nullopt) + " m" : data::Symbology::fmt(d / 1000, std::nullopt) + " km";
  return out;
}

void drawBar(DrawingSurface& surface, CGPoint origin, double b, const std::string& label, const NSFont& font) {
  surface.rect({origin.x, origin.y, b * 0.5, 2.5}, black(), nullptr, 0);
  surface.rect({origin.x, origin.y, b, 2.5}, nullptr, black(), 0.5);
  const double w = font.width(label);
  surface.text(label, {std::max(origin.x, origin.x + b * 0.5 - w * 0.5), origin.y + 4}, font, *NSColor::black());
}

}  // namespace

LayoutRenderer::Fit LayoutRenderer::fit(const CGRect& extent, const CGRect& frame, bool geographic) {
  Fit f;
  if (geographic) {
    f.aspect = std::cos(extent.midY() * std::numbers::pi / 180);
    if (!(f.aspect >= 0.1)) f.aspect = 0.1;
  }
  const double a = extent.width * f.aspect / frame.width;
  const double b = extent.height / frame.height;
  f.upp = (a > b ? a : b) / 0.97;
  return f;
}

LayoutRenderer::Fit LayoutRenderer::panelFit(const data::MapDocument& document, const CGRect& extent,
                                             const CGRect& frame) {
  // A frame too small for the inset keeps three quarters of each side.
  const double reach = std::min({MapRenderer::symbolReach(document), frame.width / 8, frame.height / 8});
  return fit(extent, frame.insetBy(reach, reach), geographicOf(document));
}

void LayoutRenderer::configure(const Layout& layout) {
  map.drawsHighlights = false;
  map.legendFontSize = Layout::clampedFontSize(layout.fontSize);
  map.legendFont = layout.font;
  map.forPrint = true;
}

LayoutRenderer::MapPanels LayoutRenderer::mapPanels(const Layout& layout, const data::MapDocument& document,
                                                    const Layout::Frames& frames) const {
  MapPanels out;
  const auto count = static_cast<std::size_t>(layout.panelCount());
  std::optional<Fit> first;
  for (std::size_t i = 0; i < count; ++i) {
    if (isChartSlot(layout, i)) continue;
    const CGRect extent = panelExtent(layout, i, document);
    if (!usable(extent)) continue;
    out.slots.push_back(i);
    if (i >= frames.panels.size()) continue;
    const Fit f = panelFit(document, extent, frames.panels[i]);
    if (!first) {
      first = f;
      out.scale = Scale{frames.panels[i], f.upp, f.aspect, {extent.midX(), extent.midY()}};
    } else if (!(std::abs(f.upp - first->upp) <= 1e-9 * std::abs(first->upp))) {
      out.shared = false;
    }
  }
  if (!out.shared) out.scale.reset();
  return out;
}

LayoutRenderer::Strip LayoutRenderer::stripOf(const Layout& layout, const data::MapDocument& document,
                                              const Layout::Frames& frames, const CGRect& page,
                                              const Fonts& fonts) const {
  const CGRect& strip = frames.strip;
  Strip out;
  if (!(strip.width > 0)) return out;
  out.drawn = true;
  const double fs = fonts.fs;
  double y = strip.maxY();
  if (!layout.title.empty()) {
    for (auto& line : wrap(layout.title, *fonts.title, strip.width)) {
      y -= lineHeight(*fonts.title);
      out.title.push_back({std::move(line), {strip.minX(), y}});
    }
    y -= fs;
  }
  const MapPanels maps = mapPanels(layout, document, frames);
  if (maps.slots.empty()) return out;

  const bool stripBar = layout.scaleBar && document.displayCRS() && maps.scale;
  // Without a coordinate system the map's up is no known direction: no
  // arrow claims it is north, as no bar claims a length.
  const bool northArrow = layout.northArrow && document.displayCRS();
  const double s = stripBar ? lineHeight(*fonts.body) + 6.5 : 0;
  CGSize arrow{0, 0};
  if (northArrow) arrow = northArrowSize(*fonts.bold);
  const double aw = arrow.width, ah = arrow.height;
  double l = 0;
  if (layout.legend) {
    if (const auto plan = map.legendPlan(document, 100)) l = plan->height;
  }
  const double a = ah > 0 ? fs + ah : 0;
  const bool sideBySide = northArrow && ah > 0 && stripBar && s + fs + a + l > y - strip.minY();
  if (northArrow) {
    if (sideBySide) {
      out.arrow = CGPoint{strip.maxX() - aw, y};
    } else {
      out.arrow = CGPoint{strip.minX(), y};
      y -= fs + ah;
    }
  }
  if (stripBar) {
    const double r = sideBySide ? aw + fs : 0;
    const double L = std::min(maps.scale->frame.width * 0.25, strip.width - r);
    std::optional<BarLength> bar;
    if (L > 0) {
      bar = barLength(L, metresPerPoint(document, maps.scale->upp, maps.scale->aspect, maps.scale->centre));
    }
    if (!bar) {
      if (sideBySide) y -= fs + ah;
    } else {
      const double h = lineHeight(*fonts.body) + 6.5;
      out.bar = Strip::Bar{{strip.minX(), y - h}, bar->points, bar->label};
      y -= fs + h;
      if (sideBySide && ah > h) y -= ah - h;
    }
  }
  if (layout.legend) {
    double room = std::max(0.0, y - strip.minY());
    const auto width = map.legendColumnsWidth(document, room);
    if (!width || *width > strip.width) room = std::max(room, y - (page.minY() + Layout::margin(page)));
    out.legendCorner = CGPoint{strip.minX(), y};
    out.legendWidth = strip.width;
    out.legendRoom = room;
  }
  return out;
}

double LayoutRenderer::legendRoom(const Layout& layout, const data::MapDocument& document,
                                  const Layout::Frames& frames, const CGRect& page) {
  configure(layout);
  Layout shown = layout;
  shown.legend = true;
  return stripOf(shown, document, frames, page, Fonts(layout)).legendRoom;
}

Layout::Frames LayoutRenderer::frames(const Layout& layout, const data::MapDocument& document, const CGRect& page) {
  configure(layout);
  const Fonts fonts(layout);
  // Whether the page shows a map does not depend on the frames.
  const bool showsMap = !mapPanels(layout, document, Layout::Frames{}).slots.empty();
  double requested = 0;
  if (layout.legend && showsMap) {
    // One column as tall as it likes; its notes wrap, so only titles and
    // entries ask for width.
    if (const auto w = map.legendColumnsWidth(document, std::numeric_limits<double>::infinity())) requested = *w;
  }
  double titleHeight = 0;
  if (!layout.title.empty()) {
    const auto lines = wrap(layout.title, *fonts.title, page.absWidth() - 2 * Layout::margin(page));
    titleHeight = static_cast<double>(lines.size()) * lineHeight(*fonts.title);
  }
  requested = std::ceil(requested);
  titleHeight = std::ceil(titleHeight);
  // The shape of a lone map panel's extent on paper; a NaN keeps it square.
  double tallness = 1;
  if (layout.templ == Layout::Template::single && !isChartSlot(layout, 0)) {
    if (const CGRect extent = panelExtent(layout, 0, document); usable(extent)) {
      const double t = extent.height / (extent.width * fit(extent, CGRect{0, 0, 1, 1}, geographicOf(document)).aspect);
      if (!std::isnan(t)) tallness = t;
    }
  }
  ++layoutFramesCalls_;
  Layout::Frames result = layout.frames(page, requested, titleHeight, tallness);
  if (!(layout.legend && showsMap && result.strip.width > 0)) return result;
  for (int pass = 0; pass < 4; ++pass) {
    const double room = stripOf(layout, document, result, page, fonts).legendRoom;
    auto need = map.legendColumnsWidth(document, room);
    if (!need) break;
    const double wanted = std::ceil(*need);
    if (!(wanted > requested && wanted > result.strip.width)) break;
    ++layoutFramesCalls_;
    result = layout.frames(page, wanted, titleHeight, tallness);
    requested = wanted;
  }
  return result;
}

void LayoutRenderer::drawStrip(const Strip& strip, const data::MapDocument& document, DrawingSurface& surface,
                               const Fonts& fonts) const {
  if (!strip.drawn) return;
  for (const auto& line : strip.title) surface.text(line.text, line.at, *fonts.title, *NSColor::black());
  if (strip.arrow) drawNorthArrow(surface, strip.arrow->x, strip.arrow->y, *fonts.bold);
  if (strip.bar) drawBar(surface, strip.bar->origin, strip.bar->length, strip.bar->label, *fonts.body);
  if (strip.legendCorner) {
    map.drawLegend(document, surface, strip.legendCorner, strip.legendWidth, strip.legendRoom);
  }
}

void LayoutRenderer::draw(const Layout& layout, const data::MapDocument& document, DrawingSurface& surface,
                          const CGRect& page) {
  surface.save();
  surface.rect(page, CGColor::srgb(1, 1, 1, 1), nullptr, 0);
  const Fonts fonts(layout);
  const Layout::Frames frames = this->frames(layout, document, page);
  const bool geographic = geographicOf(document);
  const MapPanels maps = mapPanels(layout, document, frames);
  const bool hasCRS = document.displayCRS().has_value();

  for (std::size_t i = 0; i < frames.panels.size(); ++i) {
    const CGRect& frame = frames.panels[i];
    surface.save();
    auto outline = CGMutablePath::make();
    outline->move({frame.minX(), frame.minY()});
    outline->addLine({frame.maxX(), frame.minY()});
    outline->addLine({frame.maxX(), frame.maxY()});
    outline->addLine({frame.minX(), frame.maxY()});
    outline->closeSubpath();
    surface.clip(*outline);
    if (isChartSlot(layout, i)) {
      const auto& panel = layout.panels[i];
      if (panel.chart && chartURL) {
        const std::filesystem::path url = chartURL(*panel.chart);
        if (auto* svgSurface = dynamic_cast<SVGSurface*>(&surface); svgSurface && chartSVG) {
          if (const auto svg = chartSVG(url)) svgSurface->embed(*svg, frame.insetBy(2, 2));
        }
      }
    } else if (const CGRect extent = panelExtent(layout, i, document); usable(extent)) {
      const CGPoint centre{extent.midX(), extent.midY()};
      const Fit f = panelFit(document, extent, frame);
      const CGAffineTransform t = MapRenderer::transform(frame, centre, f.upp, geographic);
      map.clip = frame;
      map.drawLayers(document, surface, t);
      const bool gridDrawn = layout.graticule && geographic;
      if (gridDrawn) drawGraticule(surface, frame, t, *fonts.body);
      if (!maps.shared && layout.scaleBar && hasCRS && frame.width / 5 > 0) {
        if (const auto bar = barLength(frame.width / 5, metresPerPoint(document, f.upp, f.aspect, centre))) {
          const double o = gridDrawn ? lineHeight(*fonts.body) : 0;
          drawBar(surface, {frame.maxX() - bar->points - 6, frame.minY() + 8 + o}, bar->points, bar->label,
                  *fonts.body);
        }
      }
    }
    surface.restore();
    surface.rect(frame, nullptr, black(), 0.5);
    if (layout.labels && layout.templ != Layout::Template::single) {
      const std::string letter(1, static_cast<char>('a' + i));
      surface.text(letter, {frame.minX() + 3, frame.maxY() - 3 - lineHeight(*fonts.bold)}, *fonts.bold,
                   *NSColor::black());
    }
  }
  drawStrip(stripOf(layout, document, frames, page, fonts), document, surface, fonts);
  surface.restore();
}

std::string LayoutRenderer::svg(const Layout& layout, const data::MapDocument& document) {
  const CGSize size = layout.pageSize();
  SVGSurface surface(size, layout.font);
  draw(layout, document, surface, CGRect{0, 0, size.width, size.height});
  return surface.render(layout.title.empty() ? std::nullopt : std::optional<std::string>(layout.title));
}

CGSize LayoutRenderer::northArrowSize(const NSFont& font) {
  const double w = 1.6 * font.pointSize();
  return {w, 1.55 * w + font.lineHeight()};
}

void LayoutRenderer::drawNorthArrow(DrawingSurface& surface, double x, double top, const NSFont& font) const {
  const double w = 1.6 * font.pointSize();
  const double n = font.lineHeight();
  const double base = top - n - 1.55 * w;
  auto dart = CGMutablePath::make();
  dart->move({x + 0.5 * w, base + 1.5 * w});
  dart->addLine({x + w, base});
  dart->addLine({x + 0.5 * w, base + 0.4 * w});
  dart->addLine({x, base});
  dart->closeSubpath();
  surface.draw(*dart, black(), false, nullptr, 0);
  surface.text("N", {x + 0.5 * w - 0.5 * font.width("N"), base + 1.55 * w}, font, *NSColor::black());
}

void LayoutRenderer::drawGraticule(DrawingSurface& surface, const CGRect& frame, const CGAffineTransform& transform,
                                   const NSFont& font) const {
  const CGAffineTransform inverse = transform.inverted();
  const CGPoint p0 = applying(CGPoint{frame.minX(), frame.minY()}, inverse);
  const CGPoint p1 = applying(CGPoint{frame.maxX(), frame.maxY()}, inverse);
  const CGColorRef grey = CGColor::srgb(189.0 / 255, 189.0 / 255, 189.0 / 255, 1);
  auto line = [&](CGPoint p, CGPoint q) {
    auto path = CGMutablePath::make();
    path->move(p);
    path->addLine(q);
    surface.stroke(*path, grey, 0.25);
  };
  auto inside = [](double lo, double up) {
    std::vector<double> out;
    if (!std::isfinite(lo) || !std::isfinite(up)) return out;
    for (double t : charts::ChartStats::pretty(lo, up, 4)) {
      if (lo < t && t < up) out.push_back(t);
    }
    return out;
  };
  auto label = [](double t, const char* negative, const char* positive) {
    return data::Symbology::fmt(std::abs(t), std::nullopt) + "\xC2\xB0" + (t < 0 ? negative : positive);
  };
  // A label stands right of its meridian and above its parallel, unless the
  // frame, which clips it, would cut it there: then left of it or below.
  for (double t : inside(p0.x, p1.x)) {
    const double px = applying(CGPoint{t, p0.y}, transform).x;
    line({px, frame.minY()}, {px, frame.maxY()});
    const std::string text = label(t, "W", "E");
    const double w = font.width(text);
    const double x = px + 1 + w > frame.maxX() ? px - 1 - w : px + 1;
    surface.text(text, {x, frame.minY() + 1}, font, *NSColor::black());
  }
  for (double t : inside(p0.y, p1.y)) {
    const double py = applying(CGPoint{p0.x, t}, transform).y;
    line({frame.minX(), py}, {frame.maxX(), py});
    const double h = font.pointSize();
    const double y = py + 1 + h > frame.maxY() ? py - 1 - h : py + 1;
    surface.text(label(t, "S", "N"), {frame.minX() + 1, y}, font, *NSColor::black());
  }
}

}  // namespace kestrow::map
