#include "map/layout.h"

#include <algorithm>
#include <cmath>

#include "charts/chart_json.h"

namespace kestrow::map {

namespace {

constexpr double kGap = 8.503937007874017;
constexpr double kSmallestMargin = 11.338582677165356;
constexpr double kLargestMargin = 28.34645669291339;
constexpr double kSmallestStrip = 70.86614173228347;
constexpr double kSmallestSide = 85.03937007874016;
constexpr double kFallbackSide = 538.5826771653544;

// Height over width of a panel's frame: what the map shows, or a square
// where that is not a usable number.
double shapeOf(double tallness) { return tallness > 0 && std::isfinite(tallness) ? tallness : 1; }

// The width of the largest frame of that shape inside a cell.
double shapedWidth(double cellW, double cellH, double tallness) {
  const double w = std::min(cellW, cellH / shapeOf(tallness));
  return w > 0 ? w : 0;
}

double pagePoints(double mm) {
  if (!std::isfinite(mm)) return kFallbackSide;
  if (mm <= Layout::sizeRangeMM.first) return kSmallestSide;
  return std::min(mm, Layout::sizeRangeMM.second) * Layout::pointsPerMM;
}

}  // namespace

const std::array<std::pair<const char*, double>, 3>& Layout::widths() {
  static const std::array<std::pair<const char*, double>, 3> presets{
      {{"90 mm", 90}, {"140 mm", 140}, {"190 mm", 190}}};
  return presets;
}

std::string_view Layout::rawValue(Template t) {
  switch (t) {
    case Template::single: return "single";
    case Template::oneByTwo: return "oneByTwo";
    case Template::twoByTwo: return "twoByTwo";
  }
  return "single";
}

std::string_view Layout::rawValue(Panel::Kind k) { return k == Panel::Kind::chart ? "chart" : "map"; }

std::optional<Layout::Template> Layout::templateFromRawValue(std::string_view text) {
  for (Template t : allTemplates) {
    if (rawValue(t) == text) return t;
  }
  return std::nullopt;
}

std::optional<Layout::Panel::Kind> Layout::kindFromRawValue(std::string_view text) {
  if (text == "map") return Panel::Kind::map;
  if (text == "chart") return Panel::Kind::chart;
  return std::nullopt;
}

std::int64_t Layout::panelCount() const {
  switch (templ) {
    case Template::single: return 1;
    case Template::oneByTwo: return 2;
    case Template::twoByTwo: return 4;
  }
  return 1;
}

CGSize Layout::pageSize() const { return {pagePoints(widthMM), pagePoints(heightMM)}; }

double Layout::margin(const CGRect& page) {
  const double m = 0.05 * std::min(page.absWidth(), page.absHeight());
  if (m <= kSmallestMargin) return kSmallestMargin;
  return std::min(m, kLargestMargin);
}

double Layout::clampedFontSize(double size) {
  if (std::isnan(size)) return 5;
  return std::clamp(size, 5.0, 24.0);
}

Layout::Frames Layout::frames(const CGRect& page, double stripWidth, double titleHeight, double mapTallness,
                              StripHeights stripHeights, double panelsKeep, bool keepBeside) const {
  const double m = margin(page);
  const double g = kGap;
  Frames out;
  if (templ == Template::single && !panels.empty() && panels.front().kind == Panel::Kind::chart) {
    const double b = titleHeight > 0 ? titleHeight + g : 0;
    const CGRect panel{page.minX() + m, page.minY() + m, std::max(0.0, page.absWidth() - 2 * m),
                       std::max(0.0, page.absHeight() - 2 * m - b)};
    out.panels.push_back(panel);
    out.strip = b > 0 ? CGRect{panel.minX(), panel.maxY() + g, panel.width, titleHeight}
                      : CGRect{panel.minX(), panel.maxY(), 0, titleHeight};
    return out;
  }
  const int rows = templ == Template::twoByTwo ? 2 : 1;
  const int columns = templ == Template::single ? 1 : 2;
  const double pageW = page.absWidth(), pageH = page.absHeight();
  const double a = pageW - 3 * m;
  double strip = std::max(stripWidth, pageW / 4);
  strip = std::max(strip, kSmallestStrip);
  strip = std::min(strip, 0.6 * a);
  // The cells as wide as the strip asked leaves them, before `panelsKeep`
  // holds the strip back.
  const double askedCellW = (a - strip - (columns - 1) * g) / columns;
  if (panelsKeep > 0) {
    const double least = std::min(std::max(pageW / 4, kSmallestStrip), 0.6 * a);
    strip = std::min(strip, std::max(least, a - (columns - 1) * g - columns * panelsKeep));
  }
  double cellW = (a - strip - (columns - 1) * g) / columns;
  double cellH = (pageH - 2 * m - (rows - 1) * g) / rows;
  // A page taller than wide keeps a strip beside the panels only while that
  // leaves them larger than a strip below them, which has the whole width:
  // beside, a narrow page's panels are slivers in an empty sheet. Below, the
  // strip keeps the room its title, arrow, bar and one legend row need.
  // Panels are compared at the shape they are drawn at, so a tall map keeps
  // the height a strip beside it leaves.
  // So does a row of two panels on a wide page that a long legend beside
  // them would leave narrower than they are to keep: below them the legend
  // has the page's width, and the maps the height it leaves.
  const bool narrowedBeside = templ == Template::oneByTwo && panelsKeep > 0 && !keepBeside &&
                              shapedWidth(askedCellW, cellH, mapTallness) < panelsKeep - 1e-9;
  bool below = false;
  double askedUnder = 0, askedCellH = cellH;
  if (pageH > pageW || narrowedBeside) {
    const double b = pageH - 3 * m;
    // What it wants to show whole it gets up to not quite half the page.
    double under = std::min(
        std::max({pageH / 4, kSmallestStrip, stripHeights.least, std::min(stripHeights.wanted, 0.45 * b)}), 0.6 * b);
    askedUnder = under;
    if (panelsKeep > 0) {
      const double least = std::min(std::max(pageH / 4, kSmallestStrip), 0.6 * b);
      under = std::min(under, std::max(least, b - (rows - 1) * g - rows * panelsKeep * shapeOf(mapTallness)));
    }
    const double belowW = (pageW - 2 * m - (columns - 1) * g) / columns;
    const double belowH = (b - under - (rows - 1) * g) / rows;
    if (shapedWidth(belowW, belowH, mapTallness) > shapedWidth(cellW, cellH, mapTallness)) {
      below = true;
      cellW = belowW;
      cellH = belowH;
      askedCellH = (b - askedUnder - (rows - 1) * g) / rows;
    }
  }
  // The panels keep what `panelsKeep` holds for them as they are drawn, at
  // the shape of their map, in the room the strip asked for.
  out.stripHeldBack = panelsKeep > 0 && (below ? shapedWidth(cellW, askedCellH, mapTallness)
                                               : shapedWidth(askedCellW, cellH, mapTallness)) < panelsKeep - 1e-9;
  // Map panels take the shape of what they show, as large as their cells
  // allow: a tall map narrows and a wide map lowers its frame and gives the
  // room it does not fill back to the page, so neither is drawn small in a
  // square of blank paper.
  const double width = shapedWidth(cellW, cellH, mapTallness);
  const double height = width * shapeOf(mapTallness);
  const double gridW = columns * width + (columns - 1) * g;
  const double gridH = rows * height + (rows - 1) * g;
  const double top = below ? page.maxY() - m : page.midY() + gridH / 2;
  const double left = below ? page.minX() + m + (pageW - 2 * m - gridW) / 2 : page.minX() + m;
  for (int i = 0; i < rows * columns; ++i) {
    const int row = i / columns, column = i % columns;
    out.panels.push_back(CGRect{left + column * (width + g), top - (row + 1) * height - row * g, width, height});
  }
  if (below) {
    const double stripTop = top - gridH - m;
    out.strip = CGRect{page.minX() + m, page.minY() + m, std::max(0.0, pageW - 2 * m),
                       std::max(0.0, stripTop - (page.minY() + m))};
    return out;
  }
  // Beside the grid the strip has the page's height to grow into: it keeps
  // the grid's top and bottom while its content fits between them, and grows
  // about the grid's middle, within the margins, when it needs more.
  const double usable = std::max(0.0, pageH - 2 * m);
  const double stripH = std::min(usable, std::max({gridH, stripHeights.least, stripHeights.wanted}));
  double stripBottom = page.midY() - stripH / 2;
  stripBottom = std::clamp(stripBottom, page.minY() + m, std::max(page.minY() + m, page.maxY() - m - stripH));
  const double x = page.minX() + m + gridW + m;
  out.strip = CGRect{x, stripBottom, std::max(0.0, page.maxX() - m - x), stripH};
  return out;
}

Layout::Panel Layout::Panel::fromJSON(const toolkit::Json& j, const toolkit::CodingPath& path) {
  using namespace toolkit::coding;
  const ObjectReader r(j, path);
  Panel p;
  if (auto k = r.optional("kind", [](const toolkit::Json& x, const toolkit::CodingPath& at) {
        return readEnum<Kind>(x, at, kindFromRawValue, "Layout.Panel.Kind");
      })) {
    p.kind = *k;
  }
  p.extent = r.optional("extent", readDoubles);
  p.chart = r.optional("chart", readString);
  return p;
}

Layout Layout::fromJSON(const toolkit::Json& j, const toolkit::CodingPath& path) {
  using namespace toolkit::coding;
  const ObjectReader r(j, path);
  Layout l;
  auto number = [&](const char* key, double& into) {
    if (auto v = r.optional(key, readDouble)) into = *v;
  };
  auto flag = [&](const char* key, bool& into) {
    if (auto v = r.optional(key, readBool)) into = *v;
  };
  number("widthMM", l.widthMM);
  number("heightMM", l.heightMM);
  if (auto t = r.optional("template", [](const toolkit::Json& x, const toolkit::CodingPath& at) {
        return readEnum<Template>(x, at, templateFromRawValue, "Layout.Template");
      })) {
    l.templ = *t;
  }
  if (auto v = r.optional("title", readString)) l.title = *v;
  if (auto v = r.optional("font", readString)) l.font = *v;
  number("fontSize", l.fontSize);
  if (auto v = r.optional("panels", readRecords<Panel>)) l.panels = std::move(*v);
  flag("labels", l.labels);
  flag("legend", l.legend);
  flag("scaleBar", l.scaleBar);
  flag("northArrow", l.northArrow);
  flag("graticule", l.graticule);
  while (static_cast<std::int64_t>(l.panels.size()) < l.panelCount()) l.panels.emplace_back();
  return l;
}

std::string Layout::jsonText() const {
  charts::JsonWriter w;
  w.beginObject();
  w.key("widthMM");
  w.number(widthMM);
  w.key("heightMM");
  w.number(heightMM);
  w.key("template");
  w.text(rawValue(templ));
  w.key("title");
  w.text(title);
  w.key("font");
  w.text(font);
  w.key("fontSize");
  w.number(fontSize);
  w.key("panels");
  w.beginArray();
  for (const Panel& p : panels) {
    w.beginObject();
    w.key("kind");
    w.text(rawValue(p.kind));
    if (p.extent) {
      w.key("extent");
      w.beginArray();
      for (double v : *p.extent) w.number(v);
      w.endArray();
    }
    if (p.chart) {
      w.key("chart");
      w.text(*p.chart);
    }
    w.endObject();
  }
  w.endArray();
  w.key("labels");
  w.flag(labels);
  w.key("legend");
  w.flag(legend);
  w.key("scaleBar");
  w.flag(scaleBar);
  w.key("northArrow");
  w.flag(northArrow);
  w.key("graticule");
  w.flag(graticule);
  w.endObject();
  return w.take();
}

toolkit::Json Layout::toJSON() const { return toolkit::parseJsonDocument(jsonText()); }

}  // namespace kestrow::map
