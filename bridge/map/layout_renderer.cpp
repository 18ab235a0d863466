#include "map/layout_renderer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "charts/chart_stats.h"
#include "charts/distinct_cut.h"
#include "charts/drawing.h"
#include "charts/map_scale.h"
#include "data/map_display.h"
#include "data/reprojector.h"
#include "data/symbology.h"
#include "map/home_frame.h"
#include "map/svg_surface.h"
#include "toolkit/localized_text.h"

namespace kestrow::map {

struct LayoutRenderer::Fonts {
  double fs = 8;
  std::string family;
  NSFontRef body;
  NSFontRef bold;

  Fonts(const Layout& layout, double size) : fs(size), family(layout.font) {
    body = NSFont::named(layout.font, fs);
    if (!body) body = NSFont::systemFont(fs);
    bold = boldAt(fs);
  }

  NSFontRef boldAt(double size) const {
    NSFontRef out = NSFont::named(family + "-Bold", size);
    return out ? out : NSFont::boldSystemFont(size);
  }
};

struct LayoutRenderer::Scale {
  CGRect frame;
  double upp = 0;
  double aspect = 1;
  CGPoint centre;
};

namespace {

// How a bar stands for a map: metres of ground per point, and the whole
// degree of latitude it is true at where the map's scale varies too much
// across it for a bar to hold there unsaid.
struct BarScale {
  double mpp = 0;
  std::optional<double> trueAt;
};

}  // namespace

struct LayoutRenderer::MapPanels {
  std::vector<std::size_t> slots;
  std::optional<Scale> scale;
  // The first map's bar, where one length stands for it.
  std::optional<BarScale> bar;
  bool shared = true;
};

struct LayoutRenderer::Settled {
  Layout::Frames frames;
  double fs = 8;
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
    // The label stands right of the bar, not over it.
    bool beside = false;
  };
  bool drawn = false;
  // Everything it must show lies inside it at this size.
  bool fits = true;
  // The heights it cannot do without and it would take to show all.
  Layout::StripHeights heights;
  NSFontRef titleFont;
  std::vector<Line> title;
  bool titleCut = false;
  std::optional<CGPoint> arrow;  // left x, top y
  std::optional<Bar> bar;
  // A bar the page asks for that has no room as long as its label.
  bool barLeftOut = false;
  std::optional<CGPoint> legendCorner;
  double legendWidth = 0;
  double legendRoom = 0;
};

namespace {

// A graticule's value written with as many decimals as its step needs
// ("116.05" at 0.05°, "116.5" at 0.5°, "116" at 1°), without the zeros after
// its last digit: lines a step apart never read alike, on either axis.
std::string graticuleNumber(double value, double step) {
  if (!(std::fabs(step) > 0) || !std::isfinite(step)) return data::Symbology::fmt(value, std::nullopt);
  int decimals = 0;
  for (const double s = std::fabs(step); decimals < 10; ++decimals) {
    const double scaled = s * std::pow(10.0, decimals);
    if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * scaled) break;
  }
  char buf[64];
  char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals).ptr;
  if (std::find(buf, end, '.') != end) {
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
  }
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  return text == "-0" ? std::string("0") : std::string(text);
}

CGColorRef black() { return CGColor::srgb(0, 0, 0, 1); }

double lineHeight(const NSFont& font) { return font.lineHeight(); }

// A panel's letter names it without covering it: at the page's size on a
// large panel, at most a tenth of its shorter side on a small one, and never
// below the smallest page font.
double letterSizeOn(const CGRect& frame, double fs) {
  return std::min(fs, std::max(5.0, 0.1 * std::min(frame.width, frame.height)));
}

bool geographicOf(const data::MapDocument& document) {
  const auto crs = document.displayCRS();
  return crs && crs->isGeographic;
}

// Four finite numbers, else the home extent.
CGRect panelExtent(const LayoutRenderer& renderer, const Layout& layout, std::size_t slot,
                   const data::MapDocument& document) {
  if (slot < layout.panels.size() && layout.panels[slot].extent && layout.panels[slot].extent->size() == 4) {
    const auto& e = *layout.panels[slot].extent;
    if (std::all_of(e.begin(), e.end(), [](double v) { return std::isfinite(v); })) {
      return CGRect{e[0], e[1], e[2] - e[0], e[3] - e[1]};
    }
  }
  return renderer.homeExtent(document);
}

bool usable(const CGRect& r) { return !r.isNull() && (r.width > 0 || r.height > 0); }

bool isChartSlot(const Layout& layout, std::size_t slot) {
  return slot < layout.panels.size() && layout.panels[slot].kind == Layout::Panel::Kind::chart;
}

// A page whose map slots show nothing since every feature lies beyond the
// display system's area still has its legend, to say so: an empty frame
// alone would read as a fault.
bool legendOfNothingDrawn(const Layout& layout, const data::MapDocument& document) {
  bool mapSlot = false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(layout.panelCount()); ++i) mapSlot = mapSlot || !isChartSlot(layout, i);
  if (!mapSlot) return false;
  return std::any_of(document.layers().begin(), document.layers().end(), [&](const auto& layer) {
    return layer->drawnIn(document.displayCRS()) && MapRenderer::offTheEarth(*layer) > 0;
  });
}

// Whether one bar's length holds across the extent in the display system.
bool scaleHolds(const data::MapDocument& document, const CGRect& extent) {
  const auto crs = document.displayCRS();
  return crs && data::MapDisplay::scaleHolds(extent.minX(), extent.minY(), extent.maxX(), extent.maxY(), *crs);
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

// The scale a bar shows for a map of `extent` fitted at (upp, aspect): where
// the ground per unit holds across the extent, at its centre; else, where
// parallels are the map's rows, true at the whole degree nearest its middle,
// when every latitude of it lies within that scale's tolerance either side
// (the middle of 52° to 62.5° N, not its two edges against each other);
// none where no one length stands for the map.
std::optional<BarScale> barScale(const data::MapDocument& document, const std::optional<data::MapDisplay::Turn>& turn,
                                 const data::Reprojector* toDegrees, const CGRect& extent, double upp, double aspect) {
  if (!document.displayCRS()) return std::nullopt;
  if (scaleHolds(document, extent)) return BarScale{metresPerPoint(document, upp, aspect, {extent.midX(), extent.midY()}), std::nullopt};
  const auto stated = data::MapDisplay::barTrueAt(extent.minY(), extent.maxY(), *document.displayCRS(), turn, toDegrees);
  if (!stated) return std::nullopt;
  const double mpp = upp / aspect * charts::MapScale::parallelMetresPerDegree(*stated) * 360 / turn->width;
  if (!(mpp > 0) || !std::isfinite(mpp)) return std::nullopt;
  return BarScale{mpp, *stated};
}

// A bar's label, with the latitude it is true at where it says one.
std::string barLabel(const std::string& length, const BarScale& scale) {
  return scale.trueAt ? charts::MapScale::barLabel(length, *scale.trueAt, toolkit::Language::current()) : length;
}

struct BarLength {
  double points = 0;
  std::string label;
  // The label stands right of the bar, not over it.
  bool beside = false;
};

// A round length of ground no longer than L points; none when L × mpp is no
// positive finite number (a ground factor of 0 or less, an overflowing
// extent), so no bar ever reads "nan m" or has a NaN width.
std::optional<BarLength> barLength(double L, double mpp) {
  const double m = L * mpp;
  if (!(m > 0) || !std::isfinite(m)) return std::nullopt;
  auto [d, label] = charts::Drawing::scaleBar(m);
  const double b = d / mpp;
  if (!std::isfinite(b)) return std::nullopt;
  BarLength out;
  out.points = b;
  out.label = std::move(label);
  return out;
}

// The room between a bar and a label beside it.
double barLabelGap(const NSFont& font) { return 0.5 * font.pointSize(); }

// A bar that reads: the round length `barLength` gives for L points, or
// where that draws shorter than its label, the next round lengths up until
// one draws at least as long as its label, so that the label never stands
// over a bar a third its width. The label measured is the one drawn, with
// the latitude the bar is true at ("200 km at 55° S"), which may be three
// times the length's own words. Where no such bar has room within `most`
// points, a bar `mayStandBeside` its label takes the label on its right,
// where the bar is at least as long as its length's words and both have room
// ("200 km（北纬 57°处）" beside an 87-point bar on an A4 page, whose next
// length is wider than the strip). None where neither has room: a bar
// shorter than its label reads as a tick, not a length, and the page says it
// left the bar out.
std::optional<BarLength> readableBar(double L, const BarScale& scale, double most, const NSFont& font,
                                     bool mayStandBeside = false) {
  const double mpp = scale.mpp;
  // The length's own words ("200 km") and the label drawn.
  const auto labelled = [&](double points) -> std::optional<std::pair<BarLength, std::string>> {
    std::optional<BarLength> bar = barLength(points, mpp);
    if (!bar) return std::nullopt;
    std::string words = bar->label;
    bar->label = barLabel(words, scale);
    return std::pair{*bar, words};
  };
  const auto first = labelled(L);
  auto bar = first;
  // From 1, 2 or 5 times a power of ten, 2.51 times it holds the next round
  // length and not the one after.
  for (int step = 0; bar && bar->first.points < font.drawnWidth(bar->first.label) && step < 6; ++step)
    bar = labelled(bar->first.points * 2.51);
  if (bar && bar->first.points >= font.drawnWidth(bar->first.label) && bar->first.points <= most) return bar->first;
  if (!mayStandBeside) return std::nullopt;
  bar = first;
  for (int step = 0; bar && step < 6; ++step) {
    BarLength& b = bar->first;
    if (b.points + barLabelGap(font) + font.drawnWidth(b.label) > most) return std::nullopt;
    if (b.points >= font.drawnWidth(bar->second)) {
      b.beside = true;
      return b;
    }
    bar = labelled(b.points * 2.51);
  }
  return std::nullopt;
}

// The label centred over the bar, never left of it; or beside it, a gap
// right of its end.
double barLabelX(double x0, const BarLength& bar, const NSFont& font) {
  if (bar.beside) return x0 + bar.points + barLabelGap(font);
  return std::max(x0, x0 + bar.points * 0.5 - font.width(bar.label) * 0.5);
}

// Where the bar's label ends as a fallback sans draws it.
double barLabelRight(double x0, const BarLength& bar, const NSFont& font) {
  return barLabelX(x0, bar, font) + font.drawnWidth(bar.label);
}

// Over the bar the label stands on its top; beside it, on its baseline, the
// label's letters level with the bar.
void drawBar(DrawingSurface& surface, CGPoint origin, const BarLength& bar, const NSFont& font, double labelX) {
  surface.rect({origin.x, origin.y, bar.points * 0.5, 2.5}, black(), nullptr, 0);
  surface.rect({origin.x, origin.y, bar.points, 2.5}, nullptr, black(), 0.5);
  surface.text(bar.label, {labelX, origin.y + (bar.beside ? 0 : 4)}, font, *NSColor::black());
}

// A panel's own bar keeps to a corner: with its label it stays in the lower
// or the upper half of the panel, inside it, and clear of the panel's
// letter, its graticule labels and every symbol the panel draws. A bar that
// needs more stands over the map it measures (a 20 km label at 18 pt over
// most of a low zoomed panel), and is left out.
bool panelBarHasRoom(const CGRect& frame, CGPoint origin, double b, double labelX, const std::string& label, const NSFont& font,
                     const std::vector<CGRect>& marks, const std::vector<CGRect>& symbols) {
  const double top = origin.y + 4 + std::max(font.lineHeight(), font.pointSize());
  const double left = std::min(origin.x, labelX), right = std::max(origin.x + b, labelX + font.drawnWidth(label));
  if ((top > frame.midY() && origin.y < frame.midY()) || left < frame.minX() || right > frame.maxX() ||
      origin.y < frame.minY() || top > frame.maxY())
    return false;
  const CGRect block{left, origin.y, right - left, top - origin.y};
  const auto meets = [&](const CGRect& m) {
    return m.minX() < block.maxX() && block.minX() < m.maxX() && m.minY() < block.maxY() && block.minY() < m.maxY();
  };
  return std::none_of(marks.begin(), marks.end(), meets) && std::none_of(symbols.begin(), symbols.end(), meets);
}

constexpr double kSmallestFontSize = 5;
// The share of their width the map panels keep beside a legend.
constexpr double kLegendLeavesTheMaps = 0.75;

// The names a title may hold from the data, each read as one unit: the
// layers' names and the names of their fields.
std::vector<std::string> dataNames(const data::MapDocument& document) {
  std::vector<std::string> names;
  for (const auto& layer : document.layers()) {
    names.push_back(layer->name());
    if (const auto vector = layer->vector())
      for (const data::Field& f : vector->fields()) names.push_back(f.name);
  }
  return names;
}

}  // namespace

// What the home extent rests on: the display system and every layer's
// data as drawn. A layer read again (another system, a changed file) holds
// other data, so a weak reference tells it from the one measured without
// keeping that alive.
struct LayoutRenderer::Home {
  struct Source {
    data::UUID id;
    std::weak_ptr<data::VectorData> vector;
    bool drawn = false;
  };
  std::string wkt;
  CGRect full;
  std::vector<Source> sources;
  HomeFrame frame;
  // Where the frame parts the set at the seam, what each layer (by its
  // place among `sources`) has in the part left out.
  std::vector<OffTheFrame> off;

  bool restsOn(const std::string& w, const CGRect& f, const std::vector<Source>& s) const {
    const auto same = [](const Source& a, const Source& b) {
      return a.id == b.id && a.drawn == b.drawn && !a.vector.owner_before(b.vector) && !b.vector.owner_before(a.vector);
    };
    return w == wkt && f == full && std::equal(s.begin(), s.end(), sources.begin(), sources.end(), same);
  }
};

const LayoutRenderer::Home& LayoutRenderer::home(const data::MapDocument& document) const {
  const auto crs = document.displayCRS();
  const std::string wkt = crs ? crs->wkt : std::string();
  const CGRect full = document.fullExtent();
  std::vector<Home::Source> sources;
  for (const auto& layer : document.layers()) sources.push_back({layer->id(), layer->vector(), layer->drawnIn(crs)});
  if (home_ && home_->restsOn(wkt, full, sources)) return *home_;
  ++homeComputations_;
  auto out = std::make_shared<Home>();
  out->wkt = wkt;
  out->full = full;
  out->sources = std::move(sources);
  std::vector<const data::Layer*> layers;
  for (const auto& layer : document.layers()) {
    if (layer->drawnIn(crs)) layers.push_back(layer.get());
  }
  out->frame = homeFrame(crs, layers, full);
  if (out->frame.toDegrees) ++degreeConversions_;
  if (const auto& split = out->frame.split) {
    for (const auto& layer : document.layers()) {
      const auto vector = layer->vector();
      out->off.push_back(vector && layer->drawnIn(crs) ? offTheFrame(*vector, *split) : OffTheFrame{});
    }
  }
  home_ = std::move(out);
  return *home_;
}

CGRect LayoutRenderer::homeExtent(const data::MapDocument& document) const { return home(document).frame.extent; }

std::optional<double> LayoutRenderer::splitAtTheSeam(const data::MapDocument& document) const {
  const auto& split = home(document).frame.split;
  return split ? std::optional(split->centre) : std::nullopt;
}

bool LayoutRenderer::showsATurnOn(const Home& home, const CGRect& extent) {
  const auto& turn = home.frame.turn;
  if (!turn) return false;
  double west = turn->centre - turn->width / 2, east = turn->centre + turn->width / 2;
  // A set drawn where it is stored, some of it past the seam (points in
  // degrees at 185°), is framed as stored: the world one turn on shows only
  // where a view reaches past both, or there the set would be drawn again
  // in the frame's margins, once on each side.
  if (!home.frame.carried) {
    west = std::min(west, home.full.minX());
    east = std::max(east, home.full.maxX());
  }
  return extent.maxX() > east || extent.minX() < west;
}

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

void LayoutRenderer::configure(const Layout& layout, const data::MapDocument& document, double fontSize) {
  map.drawsHighlights = false;
  map.legendFontSize = fontSize;
  map.legendFont = layout.font;
  map.forPrint = true;
  // A panel framed on one part of the data a world map's seam parts shows
  // nothing of the other: the legend counts what each layer has there, and
  // lists only the classes drawn in the part framed. A panel framed by hand
  // may show that other part, and the legend speaks for every panel, so it
  // says so only while each map panel is at its home.
  map.atTheOtherEdge.clear();
  map.framedSplit.reset();
  home(document);
  // Held, as the panels' extents below ask for the home again.
  const std::shared_ptr<const Home> at = home_;
  if (!at->frame.split) return;
  bool framed = false, allHome = true;
  for (std::size_t i = 0; i < static_cast<std::size_t>(layout.panelCount()); ++i) {
    if (isChartSlot(layout, i)) continue;
    const bool home = panelExtent(*this, layout, i, document) == at->frame.extent;
    framed = framed || home;
    allHome = allHome && home;
  }
  if (!framed || !allHome) return;
  map.framedSplit = at->frame.split;
  for (std::size_t k = 0; k < at->sources.size() && k < at->off.size(); ++k) {
    if (at->off[k].wholly > 0 || at->off[k].partly > 0) map.atTheOtherEdge.emplace_back(at->sources[k].id, at->off[k]);
  }
}

LayoutRenderer::MapPanels LayoutRenderer::mapPanels(const Layout& layout, const data::MapDocument& document,
                                                    const Layout::Frames& frames) const {
  MapPanels out;
  const auto count = static_cast<std::size_t>(layout.panelCount());
  std::optional<Fit> first;
  for (std::size_t i = 0; i < count; ++i) {
    if (isChartSlot(layout, i)) continue;
    const CGRect extent = panelExtent(*this, layout, i, document);
    if (!usable(extent)) continue;
    out.slots.push_back(i);
    if (i >= frames.panels.size()) continue;
    const Fit f = panelFit(document, extent, frames.panels[i]);
    if (!first) {
      first = f;
      out.scale = Scale{frames.panels[i], f.upp, f.aspect, {extent.midX(), extent.midY()}};
      out.bar = barScale(document, home(document).frame.turn, home(document).frame.toDegrees.get(), extent, f.upp, f.aspect);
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
  (void)page;
  const CGRect& strip = frames.strip;
  Strip out;
  if (!(strip.width > 0)) return out;
  out.drawn = true;
  const double fs = fonts.fs;
  const MapPanels maps = mapPanels(layout, document, frames);
  const bool hasMap = !maps.slots.empty();
  const bool hasLegend = hasMap || legendOfNothingDrawn(layout, document);

  const bool stripBar = hasMap && layout.scaleBar && document.displayCRS() && maps.scale && maps.bar;
  // Without a coordinate system the map's up is no known direction: no
  // arrow claims it is north, as no bar claims a length.
  const bool northArrow = hasMap && layout.northArrow && document.displayCRS();
  const double s = stripBar ? lineHeight(*fonts.body) + 6.5 : 0;
  CGSize arrow{0, 0};
  if (northArrow) arrow = northArrowSize(*fonts.bold);
  const double aw = arrow.width, ah = arrow.height;
  std::optional<MapRenderer::LegendPlan> plan;
  if (hasLegend && layout.legend) plan = map.legendPlan(document, 100);
  // Its notes wrap to the strip's width, each line a row.
  const double l = plan ? std::max(plan->height, MapRenderer::legendHeight(*plan, strip.width)) : 0;
  // A legend shows one row at least, if only the line that counts what it leaves out.
  std::int64_t entries = 0;
  if (plan) {
    for (const auto& line : plan->lines) entries += line.entry.has_value() + line.notListed;
  }
  // Beside it, the notes of what the map leaves out, which no row comes before.
  const auto leastAt = [&](double width) {
    if (!plan) return 0.0;
    const std::int64_t more = MapRenderer::moreRowsLines(*plan, entries, width);
    return 16 * plan->k * static_cast<double>(std::max<std::int64_t>(1, more) + MapRenderer::leftOutLines(*plan, width));
  };
  const double legendLeast = leastAt(strip.width);
  // What the title leaves the legend, and what the strip asks of the map
  // frame: the count, the legend's title and one row, so a long title never
  // takes the only row the page has room for.
  const double legendKept = plan && entries > 0 ? legendLeast + 2 * 16 * plan->k : legendLeast;
  const double a = ah > 0 ? fs + ah : 0;
  const double scaleBlock = s > 0 ? fs + s : 0;
  const double stacked = a + scaleBlock;
  // The bar when it stands `reserved` points short of the strip's right edge.
  auto barIn = [&](double reserved) -> std::optional<BarLength> {
    const double L = std::min(maps.scale->frame.width * 0.25, strip.width - reserved);
    if (!(L > 0)) return std::nullopt;
    // Never longer than the map it measures: such a bar tells of no ground the map shows.
    return readableBar(L, *maps.bar, std::min(strip.width - reserved, maps.scale->frame.width), *fonts.body, true);
  };
  // Side by side the bar's label keeps clear of the arrow, or they stack.
  auto clearBeside = [&](const std::optional<BarLength>& beside) {
    return !beside || barLabelRight(strip.minX(), *beside, *fonts.body) <= strip.maxX() - aw - 0.5 * fs;
  };
  const bool besideEachOther = northArrow && ah > 0 && stripBar && clearBeside(barIn(aw + fs));
  const double blocksLeast = besideEachOther ? std::min(stacked, fs + std::max(s, ah)) : stacked;

  // The title takes what the blocks below it leave, and beside a legend not
  // more than three tenths of the strip, so that a long title leaves a long
  // legend its rows; where the whole legend still fits below it, stacked
  // under the arrow and the bar, the title may take the rest.
  double titleRoom = strip.height - blocksLeast - legendKept - fs;
  if (plan) titleRoom = std::min(titleRoom, std::max(0.3 * strip.height, strip.height - stacked - std::max(l, legendKept) - fs));
  const std::vector<std::string> names = dataNames(document);
  const TitleLines title = fitTitle(layout.title, layout.font, fs, strip.width, titleRoom, names);
  const TitleLines whole =
      fitTitle(layout.title, layout.font, fs, strip.width, std::numeric_limits<double>::max(), names);
  out.titleFont = title.font;
  out.titleCut = title.cut;
  double y = strip.maxY();
  for (const auto& line : title.lines) {
    y -= lineHeight(*title.font);
    out.title.push_back({line, {strip.minX(), y}});
  }
  const double titleBlock = title.lines.empty() ? 0 : strip.maxY() - y + fs;
  if (!title.lines.empty()) y -= fs;
  out.heights.least = (title.lines.empty() ? 0 : lineHeight(*title.font) + fs) + blocksLeast + legendKept;
  out.heights.wanted =
      (whole.lines.empty() ? 0 : static_cast<double>(whole.lines.size()) * lineHeight(*whole.font) + fs) + stacked + l;
  out.fits = titleBlock <= strip.height + 1e-6;
  if (!hasLegend) return out;

  std::optional<BarLength> bar;
  if (stripBar) bar = barIn(0);
  // The plan's height counts each note as one line: the least the legend keeps, wrapped, may be more.
  bool sideBySide = northArrow && ah > 0 && stripBar && s + fs + a + std::max(l, legendKept) > y - strip.minY();
  if (sideBySide) {
    if (besideEachOther) {
      bar = barIn(aw + fs);
    } else {
      sideBySide = false;
    }
  }
  if (northArrow) {
    if (sideBySide) {
      out.arrow = CGPoint{strip.maxX() - aw, y};
    } else {
      out.arrow = CGPoint{strip.minX(), y};
      y -= fs + ah;
    }
    out.fits = out.fits && aw <= strip.width + 1e-6;
  }
  // Below a bar that stands beside the arrow, the top of a legend narrow
  // enough to keep clear of the arrow.
  std::optional<double> besideArrow;
  if (stripBar) {
    out.barLeftOut = !bar;
    if (!bar) {
      if (sideBySide) y -= fs + ah;
    } else {
      const double h = lineHeight(*fonts.body) + 6.5;
      out.bar = Strip::Bar{{strip.minX(), y - h}, bar->points, bar->label, bar->beside};
      y -= fs + h;
      if (sideBySide && ah > h) {
        besideArrow = y;
        y -= ah - h;
      }
      out.fits = out.fits && barLabelRight(strip.minX(), *bar, *fonts.body) <= strip.maxX() + 1e-6;
    }
  }
  double room = y - strip.minY();
  double legendWidth = strip.width;
  if (plan && besideArrow) {
    // The legend may start beside the arrow, narrower, where that shows more
    // of its rows than the whole width below it.
    const double narrower = strip.width - aw - fs;
    // Its rows first, then whatever else it keeps (its title, its note).
    const auto shown = [&](double width, double height) {
      const MapRenderer::LegendColumns c = map.legendColumns(*plan, width, height);
      // A count wrapped down the narrow side says no more than on one line.
      std::size_t rows = 0, lines = c.head.size();
      for (const auto& column : c.columns) {
        lines += column.size();
        rows += static_cast<std::size_t>(
            std::count_if(column.begin(), column.end(), [](const auto& l) { return l.entry.has_value(); }));
      }
      return std::pair{rows, lines};
    };
    // Narrower, it still has the room to say what it leaves out.
    const double besideRoom = *besideArrow - strip.minY();
    if (narrower > 0 && besideRoom >= leastAt(narrower) - 0.001 &&
        shown(narrower, besideRoom) > shown(legendWidth, room)) {
      y = *besideArrow;
      room = y - strip.minY();
      legendWidth = narrower;
    }
  }
  // The legend keeps its count on one line, its title above the rows and
  // one row at least, where it has any: a page that cannot hold them at this
  // size takes a smaller one, rather than a legend of its title and count.
  const bool countOnOneLine = !plan || MapRenderer::moreRowsLines(*plan, entries, legendWidth) <= 1;
  const double headed = plan ? leastAt(legendWidth) + (entries > 0 ? 2 : 1) * 16 * plan->k : 0;
  out.fits = out.fits && countOnOneLine && room >= headed - 0.001;
  if (layout.legend) {
    out.legendCorner = CGPoint{strip.minX(), y};
    out.legendWidth = legendWidth;
    out.legendRoom = std::max(0.0, room);
  }
  return out;
}

double LayoutRenderer::legendRoom(const Layout& layout, const data::MapDocument& document,
                                  const Layout::Frames& frames, const CGRect& page) {
  const double fs = pageFontSize(layout, document, page);
  configure(layout, document, fs);
  Layout shown = layout;
  shown.legend = true;
  return stripOf(shown, document, frames, page, Fonts(layout, fs)).legendRoom;
}

Layout::Frames LayoutRenderer::negotiate(const Layout& layout, const data::MapDocument& document, const CGRect& page,
                                         const Fonts& fonts) {
  // Whether the page shows a map, or a legend of why it shows none, does
  // not depend on the frames.
  const bool showsMap =
      !mapPanels(layout, document, Layout::Frames{}).slots.empty() || legendOfNothingDrawn(layout, document);
  double requested = 0;
  if (layout.legend && showsMap) {
    // One column as tall as it likes; its notes wrap, so only titles and
    // entries ask for width.
    if (const auto w = map.legendColumnsWidth(document, std::numeric_limits<double>::infinity())) requested = *w;
  }
  double titleHeight = 0;
  if (!layout.title.empty()) {
    // Above a lone chart the title keeps to three tenths of the page.
    const double width = page.absWidth() - 2 * Layout::margin(page);
    const double most = 0.3 * (page.absHeight() - 2 * Layout::margin(page));
    const TitleLines title = fitTitle(layout.title, layout.font, fonts.fs, width, most, dataNames(document));
    if (title.font) titleHeight = static_cast<double>(title.lines.size()) * lineHeight(*title.font);
  }
  requested = std::ceil(requested);
  titleHeight = std::ceil(titleHeight);
  // The shape of the first panel's extent on paper, which the panels of a
  // page of maps share so that they stay a grid; a NaN, or a chart among
  // them, keeps them square.
  double tallness = 1;
  bool allMaps = true;
  for (std::size_t i = 0; i < static_cast<std::size_t>(layout.panelCount()); ++i) allMaps = allMaps && !isChartSlot(layout, i);
  if (allMaps) {
    if (CGRect extent = panelExtent(*this, layout, 0, document); usable(extent)) {
      // Degrees of longitude are measured at the latitude of what the
      // document holds, not of where the panel is panned to, so that panning
      // moves the map inside a frame that keeps its size.
      if (const CGRect home = document.fullExtent(); usable(home) && std::isfinite(home.midY()))
        extent.y = home.midY() - extent.height / 2;
      const double t = extent.height / (extent.width * fit(extent, CGRect{0, 0, 1, 1}, geographicOf(document)).aspect);
      if (!std::isnan(t)) tallness = t;
    }
  }
  // The legend takes no more than a quarter of the width the panels have on
  // the same page without it: its one column no wider than that leaves
  // them, beside them or below them, however long its names, which it then
  // cuts; the rows that room cannot hold it counts.
  // The page without a legend: its strip asks for no width, and for the
  // height its title, arrow and bar take where that is more than the room
  // it gets, once, since what they take does not grow with the room.
  double panelsKeep = 0;
  if (layout.legend && showsMap) {
    Layout without = layout;
    without.legend = false;
    ++layoutFramesCalls_;
    Layout::Frames bare = layout.frames(page, 0, titleHeight, tallness);
    if (bare.strip.width > 0) {
      const Strip strip = stripOf(without, document, bare, page, fonts);
      const Layout::StripHeights asked{std::ceil(strip.heights.least), std::ceil(strip.heights.wanted)};
      if (std::max(asked.least, asked.wanted) > bare.strip.height + 0.5) {
        ++layoutFramesCalls_;
        bare = layout.frames(page, 0, titleHeight, tallness, asked);
      }
    }
    if (!bare.panels.empty()) panelsKeep = kLegendLeavesTheMaps * bare.panels.front().width;
  }
  const double asked = requested;
  // The strip negotiated with the legend; `keepBeside` keeps it beside the panels.
  const auto negotiated = [&](bool keepBeside) {
    double requested = asked;
    Layout::StripHeights heights;
    ++layoutFramesCalls_;
    Layout::Frames result = layout.frames(page, requested, titleHeight, tallness, heights, panelsKeep, keepBeside);
    if (!(result.strip.width > 0)) return result;
    // A legend's further columns take the strip wider only where the frames
    // need not hold it back for the panels, which judge the quarter rule above
    // at the shape the panels are drawn at: past that the legend shows the
    // rows its strip holds and says how many more there are, and the maps stay
    // readable beside it. Columns are all or none, so a legend of short names
    // gains no width it cannot fill.
    const auto keepsTheMaps = [&](double stripWidth) {
      ++layoutFramesCalls_;
      const Layout::Frames wider = layout.frames(page, stripWidth, titleHeight, tallness, heights, panelsKeep, keepBeside);
      return !wider.stripHeldBack;
    };
    // The strip widens for a legend that needs columns and grows for what it
    // holds, each only ever more, at most four times.
    for (int pass = 0; pass < 4; ++pass) {
      const Strip strip = stripOf(layout, document, result, page, fonts);
      bool again = false;
      if (layout.legend && showsMap) {
        if (const auto need = map.legendColumnsWidth(document, strip.legendRoom)) {
          const double wanted = std::ceil(*need);
          if (wanted > requested && wanted > result.strip.width && keepsTheMaps(wanted)) {
            requested = wanted;
            again = true;
          }
        }
      }
      const Layout::StripHeights grown{std::max(heights.least, std::ceil(strip.heights.least)),
                                       std::max(heights.wanted, std::ceil(strip.heights.wanted))};
      if ((grown.least > heights.least || grown.wanted > heights.wanted) &&
          std::max(grown.least, grown.wanted) > result.strip.height + 0.5) {
        heights = grown;
        again = true;
      }
      if (!again) break;
      ++layoutFramesCalls_;
      result = layout.frames(page, requested, titleHeight, tallness, heights, panelsKeep, keepBeside);
    }
    return result;
  };
  Layout::Frames result = negotiated(false);
  // A row of two maps on a wide page gains room below a legend it would
  // narrow beside it; the strip goes there only where the legend then shows
  // as many of its rows as beside them, so no map grows at the cost of the
  // legend that reads it.
  const bool wide = page.absWidth() >= page.absHeight();
  if (wide && layout.templ == Layout::Template::oneByTwo && !result.panels.empty() && result.strip.width > 0 &&
      result.strip.maxY() <= result.panels.front().minY() + 1e-9) {
    const auto rowsShown = [&](const Layout::Frames& frames) -> std::size_t {
      const std::optional<MapRenderer::LegendPlan> plan = map.legendPlan(document, 100);
      if (!plan) return 0;
      const Strip strip = stripOf(layout, document, frames, page, fonts);
      const MapRenderer::LegendColumns c = map.legendColumns(*plan, strip.legendWidth, strip.legendRoom);
      std::size_t rows = 0;
      for (const auto& column : c.columns)
        rows += static_cast<std::size_t>(std::count_if(column.begin(), column.end(), [](const auto& l) { return l.entry.has_value(); }));
      return rows;
    };
    Layout::Frames beside = negotiated(true);
    if (rowsShown(beside) > rowsShown(result)) result = std::move(beside);
  }
  return result;
}

LayoutRenderer::Settled LayoutRenderer::settle(const Layout& layout, const data::MapDocument& document,
                                               const CGRect& page) {
  Settled out;
  for (double fs = Layout::clampedFontSize(layout.fontSize);; fs = std::max(kSmallestFontSize, fs * 0.9)) {
    configure(layout, document, fs);
    const Fonts fonts(layout, fs);
    layoutFramesCalls_ = 0;
    out.frames = negotiate(layout, document, page, fonts);
    out.fs = fs;
    if (fs <= kSmallestFontSize || stripOf(layout, document, out.frames, page, fonts).fits) return out;
  }
}

double LayoutRenderer::pageFontSize(const Layout& layout, const data::MapDocument& document, const CGRect& page) {
  return settle(layout, document, page).fs;
}

std::optional<double> LayoutRenderer::panelLetterSize(const Layout& layout, const data::MapDocument& document,
                                                      const CGRect& page) {
  if (!layout.labels || layout.templ == Layout::Template::single) return std::nullopt;
  const Settled settled = settle(layout, document, page);
  std::optional<double> smallest;
  for (const CGRect& frame : settled.frames.panels) {
    const double size = letterSizeOn(frame, settled.fs);
    smallest = smallest ? std::min(*smallest, size) : size;
  }
  return smallest;
}

std::optional<double> LayoutRenderer::titleSize(const Layout& layout, const data::MapDocument& document,
                                                const CGRect& page) {
  const Settled settled = settle(layout, document, page);
  const Strip strip = stripOf(layout, document, settled.frames, page, Fonts(layout, settled.fs));
  if (strip.title.empty() || !strip.titleFont) return std::nullopt;
  return strip.titleFont->pointSize();
}

Layout::Frames LayoutRenderer::frames(const Layout& layout, const data::MapDocument& document, const CGRect& page) {
  return settle(layout, document, page).frames;
}

void LayoutRenderer::drawStrip(const Strip& strip, const data::MapDocument& document, DrawingSurface& surface,
                               const Fonts& fonts) const {
  if (!strip.drawn) return;
  for (const auto& line : strip.title) surface.text(line.text, line.at, *strip.titleFont, *NSColor::black());
  if (strip.arrow) drawNorthArrow(surface, strip.arrow->x, strip.arrow->y, *fonts.bold);
  if (strip.bar) {
    const BarLength bar{strip.bar->length, strip.bar->label, strip.bar->beside};
    drawBar(surface, strip.bar->origin, bar, *fonts.body, barLabelX(strip.bar->origin.x, bar, *fonts.body));
  }
  if (strip.legendCorner) {
    map.drawLegend(document, surface, strip.legendCorner, strip.legendWidth, strip.legendRoom);
  }
}

namespace {

// A chart's note at the foot of `room` in the page's smallest size, which a
// page never writes below: the note's lines, each inside the room as drawn,
// at most half the room, the last kept cut with "…" where more do not fit;
// none where the room holds no line or not one character. The room left
// above it for the chart, and how much of the note it shows.
struct PanelNote {
  CGRect chartRoom;
  LayoutRenderer::NoteShown shown = LayoutRenderer::NoteShown::whole;
};

PanelNote drawPanelNote(DrawingSurface& surface, const CGRect& room, const std::string& note, const std::string& family) {
  NSFontRef font = NSFont::named(family, kSmallestFontSize);
  if (!font) font = NSFont::systemFont(kSmallestFontSize);
  const double lh = lineHeight(*font);
  const double width = std::max(0.0, room.width - 2);
  const auto fits = [&](const std::string& line) { return font->drawnWidth(line) <= width + 1e-9; };
  std::vector<std::string> lines = LayoutRenderer::wrap(note, *font, width);
  if (lines.empty()) return {room};
  const auto most = static_cast<std::size_t>(std::max(0.0, std::floor(room.height / 2 / lh)));
  // A line wider than the room is a character wider than it: the note is
  // cut to nothing, and said to be cut.
  if (most == 0 || !std::all_of(lines.begin(), lines.end(), fits)) return {room, LayoutRenderer::NoteShown::cut};
  LayoutRenderer::NoteShown shown = LayoutRenderer::NoteShown::whole;
  if (lines.size() > most) {
    shown = LayoutRenderer::NoteShown::cut;
    lines.resize(most);
    std::string& last = lines.back();
    const std::string ellipsis = "\u2026";
    // Whole characters go from the end: a lead byte left behind draws as a replacement mark.
    while (!last.empty() && (!fits(last + ellipsis) || last.back() == ' ')) {
      while (!last.empty() && (static_cast<unsigned char>(last.back()) & 0xC0) == 0x80) last.pop_back();
      if (!last.empty()) last.pop_back();
    }
    last += ellipsis;
    if (!fits(last)) return {room, LayoutRenderer::NoteShown::cut};
  }
  const double band = static_cast<double>(lines.size()) * lh + 1;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const double y = room.minY() + 1 + static_cast<double>(lines.size() - 1 - k) * lh;
    surface.text(lines[k], {room.minX() + 1, y}, *font, *NSColor::black());
  }
  return {CGRect{room.minX(), room.minY() + band, room.width, std::max(0.0, room.height - band)}, shown};
}

}  // namespace

// Where panel i's letter stands, if panels are lettered.
std::optional<CGRect> LayoutRenderer::letterBox(const Layout& layout, const CGRect& frame, std::size_t i,
                                                const Fonts& fonts) const {
  if (!layout.labels || layout.templ == Layout::Template::single) return std::nullopt;
  const std::string letter(1, static_cast<char>('a' + i));
  const NSFontRef font = fonts.boldAt(letterSizeOn(frame, fonts.fs));
  const double inset = std::min(3.0, 0.4 * font->pointSize());
  const double height = lineHeight(*font);
  return CGRect{frame.minX() + inset, frame.maxY() - inset - height, std::max(font->width(letter), font->drawnWidth(letter)),
                height};
}

void LayoutRenderer::draw(const Layout& layout, const data::MapDocument& document, DrawingSurface& surface,
                          const CGRect& page) {
  // The strip tries the legend's columns at several sizes before it draws them.
  const charts::NameIndex::Scope names;
  surface.save();
  surface.rect(page, CGColor::srgb(1, 1, 1, 1), nullptr, 0);
  ++drawings_;
  // What the page says of its drawing is of this drawing alone.
  graticuleLeftOut_.clear();
  chartNotes_.clear();
  titleCut_ = false;
  scaleBarLeftOut_ = false;
  barLeftOut_ = false;
  splitShown_.reset();
  map.forgetLegendDrawing();
  const Settled settled = settle(layout, document, page);
  const Fonts fonts(layout, settled.fs);
  const Layout::Frames& frames = settled.frames;
  const bool geographic = geographicOf(document);
  const MapPanels maps = mapPanels(layout, document, frames);
  const bool hasCRS = document.displayCRS().has_value();
  if (layout.scaleBar && hasCRS && maps.scale && !maps.bar) barLeftOut_ = true;

  graticuleLeftOut_.assign(frames.panels.size(), GraticuleLeftOut::none);
  chartNotes_.assign(frames.panels.size(), NoteShown::whole);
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
          const std::optional<std::string> letter =
              letterBox(layout, frame, i, fonts) ? std::optional(std::string(1, static_cast<char>('a' + i))) : std::nullopt;
          if (const auto chart = chartSVG(url, letter)) {
            CGRect room = frame.insetBy(2, 2);
            if (chart->note) {
              const PanelNote drawn = drawPanelNote(surface, room, *chart->note, fonts.family);
              room = drawn.chartRoom;
              chartNotes_[i] = drawn.shown;
            }
            svgSurface->embed(chart->svg, room);
          }
        }
      }
    } else if (const CGRect extent = panelExtent(*this, layout, i, document); usable(extent)) {
      const CGPoint centre{extent.midX(), extent.midY()};
      const Fit f = panelFit(document, extent, frame);
      const CGAffineTransform t = MapRenderer::transform(frame, centre, f.upp, geographic);
      map.clip = frame;
      if (const Home& at = home(document); showsATurnOn(at, extent)) map.carriedTurn = at.frame.turn;
      // A panel framed by hand may show the other part or the whole world:
      // only the home extent is the part the note speaks of.
      if (const Home& at = home(document); at.frame.split && extent == at.frame.extent)
        splitShown_ = SplitShown{at.frame.split->centre, at.frame.split->tie};
      std::vector<CGRect> symbols;
      map.symbolsDrawn = &symbols;
      map.drawLayers(document, surface, t);
      map.symbolsDrawn = nullptr;
      map.carriedTurn.reset();
      const bool gridDrawn = layout.graticule && geographic;
      const std::optional<CGRect> letter = letterBox(layout, frame, i, fonts);
      std::vector<CGRect> marks;
      if (gridDrawn) graticuleLeftOut_[i] = drawGraticule(surface, frame, t, *fonts.body, letter, &marks);
      if (letter) marks.push_back(*letter);
      const std::optional<BarScale> panelBar =
          !maps.shared && layout.scaleBar && hasCRS ? barScale(document, home(document).frame.turn, home(document).frame.toDegrees.get(), extent, f.upp, f.aspect)
                                                    : std::nullopt;
      if (!maps.shared && layout.scaleBar && hasCRS && !panelBar) barLeftOut_ = true;
      if (panelBar && frame.width / 5 > 0) {
        // Up to half the panel, a bar as long as its label leaves the map the rest.
        const auto bar = readableBar(frame.width / 5, *panelBar, frame.width / 2, *fonts.body);
        scaleBarLeftOut_ = scaleBarLeftOut_ || !bar;
        if (bar) {
          const double o = gridDrawn ? lineHeight(*fonts.body) : 0;
          const double labelTop = 4 + std::max(fonts.body->lineHeight(), fonts.body->pointSize());
          // The bottom right corner where it is clear, else the first place
          // along the panel's foot, then along its head, from the right,
          // that is: a bar drawn over the points it measures hides them.
          bool drawn = false;
          const double step = std::max(1.0, 0.5 * fonts.fs);
          for (const bool bottom : {true, false}) {
            const double y0 = bottom ? frame.minY() + 8 + o : frame.maxY() - 6 - labelTop;
            // Only the symbols in the band the bar may take are asked.
            std::vector<CGRect> near;
            for (const CGRect& m : symbols)
              if (m.maxY() > y0 && m.minY() < y0 + labelTop) near.push_back(m);
            for (double x0 = frame.maxX() - bar->points - 6; !drawn && x0 >= frame.minX() + 6 - 1e-9; x0 -= step) {
              // A label wider than its bar moves in to stay in the panel.
              double labelX = barLabelX(x0, *bar, *fonts.body);
              labelX = std::max(frame.minX() + 2, std::min(labelX, frame.maxX() - 2 - fonts.body->drawnWidth(bar->label)));
              const CGPoint origin{x0, y0};
              if (panelBarHasRoom(frame, origin, bar->points, labelX, bar->label, *fonts.body, marks, near)) {
                drawBar(surface, origin, *bar, *fonts.body, labelX);
                drawn = true;
              }
            }
            if (drawn) break;
          }
          if (!drawn) scaleBarLeftOut_ = true;
        }
      }
    }
    surface.restore();
    surface.rect(frame, nullptr, black(), 0.5);
    if (const auto box = letterBox(layout, frame, i, fonts)) {
      const std::string letter(1, static_cast<char>('a' + i));
      surface.text(letter, box->origin(), *fonts.boldAt(letterSizeOn(frame, fonts.fs)), *NSColor::black());
    }
  }
  const Strip strip = stripOf(layout, document, frames, page, fonts);
  titleCut_ = strip.drawn && strip.titleCut && !strip.title.empty();
  scaleBarLeftOut_ = scaleBarLeftOut_ || (strip.drawn && strip.barLeftOut);
  drawStrip(strip, document, surface, fonts);
  surface.restore();
}

std::string LayoutRenderer::svg(const Layout& layout, const data::MapDocument& document) {
  const CGSize size = layout.pageSize();
  SVGSurface surface(size, layout.font);
  surface.setCellsAsRectangles(true);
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

LayoutRenderer::GraticuleLeftOut LayoutRenderer::drawGraticule(DrawingSurface& surface, const CGRect& frame, const CGAffineTransform& transform,
                                   const NSFont& font, std::optional<CGRect> keepClear,
                                   std::vector<CGRect>* labelBands) const {
  const CGAffineTransform inverse = transform.inverted();
  const CGPoint p0 = applying(CGPoint{frame.minX(), frame.minY()}, inverse);
  const CGPoint p1 = applying(CGPoint{frame.maxX(), frame.maxY()}, inverse);
  // The Earth ends at ±180° and the poles: lines and labels stop there,
  // however far the frame reaches past them.
  const double west = std::max(p0.x, -180.0), east = std::min(p1.x, 180.0);
  const double south = std::max(p0.y, -90.0), north = std::min(p1.y, 90.0);
  if (!(west < east && south < north)) return GraticuleLeftOut::none;
  const CGPoint sw = applying(CGPoint{west, south}, transform), ne = applying(CGPoint{east, north}, transform);
  const CGRect earth{std::min(sw.x, ne.x), std::min(sw.y, ne.y), std::fabs(ne.x - sw.x), std::fabs(ne.y - sw.y)};
  const CGColorRef grey = CGColor::srgb(189.0 / 255, 189.0 / 255, 189.0 / 255, 1);
  auto line = [&](CGPoint p, CGPoint q) {
    auto path = CGMutablePath::make();
    path->move(p);
    path->addLine(q);
    surface.stroke(*path, grey, 0.25);
  };
  // The pretty values strictly inside, about `intervals` apart over the
  // span, and their step.
  struct Ticks {
    std::vector<double> at;
    double step = 0;
  };
  auto inside = [](double lo, double up, std::int64_t intervals) {
    Ticks out;
    if (!std::isfinite(lo) || !std::isfinite(up)) return out;
    const std::vector<double> all = charts::ChartStats::pretty(lo, up, intervals);
    if (all.size() >= 2) out.step = all[1] - all[0];
    for (double t : all) {
      if (lo < t && t < up) out.at.push_back(t);
    }
    return out;
  };
  // Zero lies on neither side of its line: "0°" alone.
  auto label = [](double t, double step, const char* negative, const char* positive) {
    const std::string number = graticuleNumber(std::abs(t), step);
    return number + "\xC2\xB0" + (number == "0" ? "" : t < 0 ? negative : positive);
  };
  // Each label stands on a clear band of its own, so that it reads over
  // land drawn to the frame's edge (Antarctica along a world's foot).
  const CGColorRef clear = CGColor::srgb(1, 1, 1, 0.85);
  const double h = font.pointSize();
  struct Label {
    double value = 0, line = 0;
    std::string text;
    CGRect band;
    // Where the text ends, for a label left of its line.
    std::optional<double> endX = std::nullopt;
  };
  auto bandOf = [&](const std::string& text, CGPoint at) {
    return CGRect{at.x - 0.5, at.y, std::max(font.width(text), font.drawnWidth(text)) + 1, h};
  };
  // Labels too close to read apart are thinned evenly: every k-th is kept,
  // with the least k that leaves a gap between any two kept.
  auto thinned = [](std::vector<Label> labels, auto&& apart) {
    for (std::size_t k = 1; k <= labels.size(); ++k) {
      bool clear = true;
      for (std::size_t i = 0; clear && i < labels.size(); i += k) {
        for (std::size_t j = i + k; clear && j < labels.size(); j += k) clear = apart(labels[i].band, labels[j].band);
      }
      if (!clear) continue;
      std::vector<Label> kept;
      for (std::size_t i = 0; i < labels.size(); i += k) kept.push_back(std::move(labels[i]));
      return kept;
    }
    return std::vector<Label>{};
  };
  constexpr double kGap = 2;
  auto apartX = [&](const CGRect& a, const CGRect& b) { return a.maxX() + kGap <= b.minX() || b.maxX() + kGap <= a.minX(); };
  auto apartY = [&](const CGRect& a, const CGRect& b) { return a.maxY() + kGap <= b.minY() || b.maxY() + kGap <= a.minY(); };
  auto meets = [&](const CGRect& a, const CGRect& b) { return !apartX(a, b) && !apartY(a, b); };
  // A label the Earth has no room for on either side of its line is left
  // out.
  auto within = [&](std::vector<Label> labels) {
    std::erase_if(labels, [&](const Label& l) {
      // The band reaches half a point past the text either side.
      return l.band.minX() + 0.5 < earth.minX() || l.band.maxX() - 0.5 > earth.maxX() || l.band.minY() < earth.minY() ||
             l.band.maxY() > earth.maxY();
    });
    return labels;
  };
  // The lines of one step and the labels that have room.
  struct Grid {
    std::vector<Label> meridians, parallels, keptMeridians, keptParallels;
  };
  // A label stands right of its meridian and above its parallel, unless the
  // Earth, which the frame clips, would cut it there: then left of it or
  // below. A parallel's label is also moved below, or left out, where
  // another parallel would run through it and it would read as that one's.
  // A meridian's label stands right or left of its own line, where no other
  // meridian runs through it. Where the labels are wider than the lines'
  // spacing, the meridians are thinned with them evenly (every k-th, the
  // least k that leaves each label clear of the other lines and of the other
  // labels), so that no label stands over a line it does not name.
  const auto gridOf = [&](std::int64_t intervals) {
    Grid grid;
    const Ticks longitudes = inside(west, east, intervals);
    const std::vector<double>& allLongitudes = longitudes.at;
    const auto placedMeridians = [&](std::size_t k) {
      std::vector<double> columns;
      for (std::size_t i = 0; i < allLongitudes.size(); i += k)
        columns.push_back(applying(CGPoint{allLongitudes[i], south}, transform).x);
      const auto crossedAcross = [&columns](const Label& l) {
        return std::any_of(columns.begin(), columns.end(),
                           [&](double at) { return at != l.line && l.band.minX() < at && at < l.band.maxX(); });
      };
      std::vector<Label> out;
      bool clear = true;
      for (std::size_t i = 0, c = 0; i < allLongitudes.size(); i += k, ++c) {
        const double px = columns[c];
        std::string text = label(allLongitudes[i], longitudes.step, "W", "E");
        // Left of its line a label ends a point before it where the engine
        // that draws it ends its glyphs, however much wider than the
        // estimate they run; its band reaches as far as the widest would.
        const double w = bandOf(text, {0, 0}).width - 1;
        const auto placed = [&](bool right) {
          Label l{allLongitudes[i], px, text, bandOf(text, {right ? px + 1 : px - 1 - w, earth.minY() + 1})};
          if (!right) l.endX = px - 1;
          return l;
        };
        std::optional<Label> at;
        for (const bool right : {true, false}) {
          const Label l = placed(right);
          if (!at && l.band.minX() + 0.5 >= earth.minX() && l.band.maxX() - 0.5 <= earth.maxX() && !crossedAcross(l))
            at = l;
        }
        if (!at) {
          at = placed(!(px + 1 + w > earth.maxX()));
          clear = clear && !crossedAcross(*at);
        }
        out.push_back(std::move(*at));
      }
      for (std::size_t i = 0; clear && i + 1 < out.size(); ++i) clear = apartX(out[i].band, out[i + 1].band);
      return std::pair{std::move(out), clear};
    };
    for (std::size_t k = 1; k <= std::max<std::size_t>(allLongitudes.size(), 1); ++k) {
      auto [placed, clear] = placedMeridians(k);
      grid.meridians = std::move(placed);
      if (clear) break;
    }
    grid.keptMeridians = thinned(within(grid.meridians), apartX);
    if (keepClear) std::erase_if(grid.keptMeridians, [&](const Label& l) { return meets(l.band, *keepClear); });
    // A parallel's label takes the side of its line that the meridians'
    // labels and the panel's letter leave clear, where either side is.
    const auto held = [&](const CGRect& band) {
      return (keepClear && meets(band, *keepClear)) ||
             std::any_of(grid.keptMeridians.begin(), grid.keptMeridians.end(), [&](const Label& m) { return meets(band, m.band); });
    };
    const Ticks latitudes = inside(south, north, intervals);
    std::vector<double> rows;
    for (double t : latitudes.at) rows.push_back(applying(CGPoint{west, t}, transform).y);
    const auto crossed = [&rows](const Label& l) {
      return std::any_of(rows.begin(), rows.end(),
                         [&](double at) { return at != l.line && l.band.minY() < at && at < l.band.maxY(); });
    };
    for (std::size_t i = 0; i < latitudes.at.size(); ++i) {
      const double py = rows[i];
      std::string text = label(latitudes.at[i], latitudes.step, "S", "N");
      // At the right edge a label ends where the engine ends its glyphs,
      // as a meridian's left of its line does.
      const double w = bandOf(text, {0, 0}).width - 1;
      const auto placed = [&](bool right, double at) {
        Label l{latitudes.at[i], py, text, bandOf(text, {right ? earth.maxX() - 2 - w : earth.minX() + 1, at})};
        if (right) l.endX = earth.maxX() - 2;
        return l;
      };
      // Where both sides of its line are held at the left edge, the right
      // edge may be clear: a zoomed panel's meridian labels fill the left
      // foot, and its letter the left top.
      std::optional<Label> chosen;
      for (const bool clearOfLabels : {true, false}) {
        for (const bool right : {false, true}) {
          if (right && !clearOfLabels) continue;
          for (const double at : {py + 1, py - 1 - h}) {
            Label l = placed(right, at);
            if (!chosen && l.band.maxY() <= earth.maxY() && l.band.minY() >= earth.minY() && l.band.minX() + 0.5 >= earth.minX() &&
                !crossed(l) && (!clearOfLabels || !held(l.band)))
              chosen = std::move(l);
          }
        }
      }
      if (!chosen) chosen = placed(false, py + 1 + h > earth.maxY() ? py - 1 - h : py + 1);
      grid.parallels.push_back(std::move(*chosen));
    }
    grid.keptParallels = grid.parallels;
    std::erase_if(grid.keptParallels, crossed);
    grid.keptParallels = thinned(within(std::move(grid.keptParallels)), apartY);
    // A parallel's label in the corner the meridians' labels hold gives way,
    // and any label the panel's letter stands over.
    std::erase_if(grid.keptParallels, [&](const Label& p) {
      return std::any_of(grid.keptMeridians.begin(), grid.keptMeridians.end(),
                         [&](const Label& m) { return meets(p.band, m.band); });
    });
    if (keepClear) std::erase_if(grid.keptParallels, [&](const Label& l) { return meets(l.band, *keepClear); });
    return grid;
  };
  // A line is drawn only with its label: where none of the usual step has
  // room for one, a coarser step, fewer lines further apart, may; where none
  // has, the panel draws no graticule and its caller says so.
  Grid grid;
  bool lines = false;
  for (const std::int64_t intervals : {4, 2, 1}) {
    grid = gridOf(intervals);
    lines = lines || !grid.meridians.empty() || !grid.parallels.empty();
    if (!grid.keptMeridians.empty() || !grid.keptParallels.empty()) break;
  }
  if (grid.keptMeridians.empty() && grid.keptParallels.empty())
    return lines ? GraticuleLeftOut::all : GraticuleLeftOut::none;
  auto drawn = [&](const std::vector<Label>& kept, double value) {
    return std::find_if(kept.begin(), kept.end(), [&](const Label& l) { return l.value == value; });
  };
  auto labelled = [&](const Label& l) {
    if (labelBands) labelBands->push_back(l.band);
    surface.rect(l.band, clear, nullptr, 0);
    if (l.endX)
      surface.textEndingAt(l.text, {*l.endX, l.band.minY()}, font, *NSColor::black());
    else
      surface.text(l.text, {l.band.minX() + 0.5, l.band.minY()}, font, *NSColor::black());
  };
  // A line whose label has no room (under the panel's letter, past the
  // Earth's edge, in the meridians' corner) is left out with it: unlabelled
  // among labelled lines it would read as a neighbour's, or as a line of no
  // value.
  for (const Label& m : grid.meridians) {
    const auto k = drawn(grid.keptMeridians, m.value);
    if (k == grid.keptMeridians.end()) continue;
    line({m.line, earth.minY()}, {m.line, earth.maxY()});
    labelled(*k);
  }
  for (const Label& p : grid.parallels) {
    const auto k = drawn(grid.keptParallels, p.value);
    if (k == grid.keptParallels.end()) continue;
    line({earth.minX(), p.line}, {earth.maxX(), p.line});
    labelled(*k);
  }
  // Meridians alone, or parallels alone, read as a whole graticule unless
  // the page says which lines it left out.
  if (grid.keptMeridians.empty() && !grid.meridians.empty()) return GraticuleLeftOut::meridians;
  if (grid.keptParallels.empty() && !grid.parallels.empty()) return GraticuleLeftOut::parallels;
  return GraticuleLeftOut::none;
}

}  // namespace kestrow::map
