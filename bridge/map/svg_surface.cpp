/*
 * Turns drawing calls in points, with y growing upward, into SVG markup whose y grows downward.
 * Coordinates go through `flip` and `num` to become text and colours through `color`, then the
 * finished element is appended to `doc_`, so call order is paint order. A call whose numbers
 * include a NaN writes nothing, apart from paths, which lose just the affected elements, and
 * clips, which hide their content. `clip` opens a group that stays open until `restore`, so
 * `save`, `clip` and `restore` must be paired around the drawing they cover. `image` picks between
 * rectangles and an inline PNG, and `embed` rewrites another SVG's lines; it shares the id counter
 * with `clip`.
 */
#include "map/svg_surface.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "map/png_writer.h"
#include "toolkit/base64.h"
#include "toolkit/localized_text.h"
#include "toolkit/num.h"

namespace kestrow::map {
namespace {

using charts::SVGDocument;

// 72 points to an inch of 25.4 mm. A page 595.28 points wide comes out at 210 mm.
constexpr double kPointsPerMM = 2.834645669291339;

// Print resolution, 300 dots per inch, in cells per point.
constexpr double kCellsPerPoint = 300.0 / 72.0;
// Beyond this many runs of one colour a grid's rectangles would outweigh its picture.
constexpr std::size_t kMostCellRuns = 200000;

// Coordinates, lengths and font sizes: 2 decimals, through the charts' finite guard.
std::optional<std::string> num(double x) { return SVGDocument::coordinate(x); }

// Opacities: 3 decimals, the same guard.
std::optional<std::string> opacity(double x) {
  // Callers that dereference the result at once have tested `o < 1` first, which is false for NaN,
  // so this empty result can't reach them. Negative infinity passes that test and is pinned to a
  // finite number on the next line.
  if (std::isnan(x)) return std::nullopt;
  if (std::isinf(x)) return SVGDocument::coordinate(x);
  return toolkit::Num::fixed(x, 3, true);
}

std::string hexByte(double v) {
  // A NaN channel is no colour at all: it writes 00, as the charts' hex does.
  int n = 0;
  // The comparison is false for NaN and for negatives, so both keep 0, and `min` caps anything
  // above 1. Halves round up: 0.5 gives 127.5, then 128, written as 80.
  if (v > 0) n = static_cast<int>(std::round(std::min(v, 1.0) * 255));
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[n >> 4], digits[n & 15]};
}

// Neither `what` nor `with` may be empty: an empty `what` matches at every position, so the loop
// would not end.
void replaceAll(std::string& line, std::string_view what, std::string_view with) {
  std::size_t at = 0;
  while ((at = line.find(what, at)) != std::string::npos) {
    line.replace(at, what.size(), with);
    // Continues behind the inserted text, which may itself contain `what`: `id="` becomes
    // `id="e3-`, and searching from the same place would find it again for ever.
    at += with.size();
  }
}

// The first ` name="..."` (a double-quoted value without inner quotes) removed.
void removeAttribute(std::string& line, std::string_view name) {
  // The leading space keeps a longer name from matching: looking for `width` passes over
  // `stroke-width="2"`. It is erased together with the value, so no double space stays behind.
  const std::string head = " " + std::string(name) + "=\"";
  std::size_t at = 0;
  while ((at = line.find(head, at)) != std::string::npos) {
    const std::size_t end = line.find('"', at + head.size());
    if (end == std::string::npos) return;
    line.erase(at, end + 1 - at);
    return;
  }
}

// The pixel nearest each cell's centre of a grid `cols` × `rows` over the
// same ground: every cell keeps a colour the picture has.
data::CGImage nearestSample(const data::CGImage& image, std::uint64_t cols, std::uint64_t rows) {
  // Both sides must be at least 1, since the unsigned `h - 1` and `w - 1` below would wrap at 0;
  // `image` has turned empty pictures away by then.
  const auto w = static_cast<std::uint64_t>(image.width()), h = static_cast<std::uint64_t>(image.height());
  const std::vector<std::uint8_t>& from = image.premultipliedRGBA();
  std::vector<std::uint8_t> out(4 * cols * rows);
  for (std::uint64_t y = 0; y < rows; ++y) {
    // Integer form of (y + 0.5) · h / rows, the source row under the centre of output row y. With
    // h = 10 and rows = 4 it picks rows 1, 3, 6 and 8.
    const std::uint64_t sy = std::min(h - 1, (2 * y + 1) * h / (2 * rows));
    for (std::uint64_t x = 0; x < cols; ++x) {
      const std::uint64_t sx = std::min(w - 1, (2 * x + 1) * w / (2 * cols));
      std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(4 * (sy * w + sx)), 4,
                  out.begin() + static_cast<std::ptrdiff_t>(4 * (y * cols + x)));
    }
  }
  return data::CGImage(static_cast<std::int64_t>(cols), static_cast<std::int64_t>(rows), std::move(out));
}

}  // namespace

// The document takes its size in millimetres, while `height_` stays in points because `flip` works
// on drawing coordinates.
SVGSurface::SVGSurface(CGSize pageSize, std::string family)
    : doc_(pageSize.width / kPointsPerMM, pageSize.height / kPointsPerMM),
      height_(pageSize.height),
      family_(std::move(family)) {}

std::string SVGSurface::render(const std::optional<std::string>& title) const {
  // The page font's fallbacks follow the language at the time of this call. Families written by
  // `line` were fixed when their text was drawn, so a later change of language doesn't reach them.
  return doc_.render(title, SVGDocument::fontFamily(family_, toolkit::Language::current()));
}

// Lists of one or two components are read as grey from the first, so {0.5} gives #808080; from
// three on they are red, green and blue. An absent or empty list is black. Opacity comes from
// `alpha()`, not from the list.
std::pair<std::string, double> SVGSurface::color(const CGColor& c) {
  std::vector<double> comps = {0, 0, 0, 1};
  if (const auto& list = c.components(); list && !list->empty()) comps = *list;
  double r = comps[0], g = comps[0], b = comps[0];
  if (comps.size() >= 3) g = comps[1], b = comps[2];
  return {"#" + hexByte(r) + hexByte(g) + hexByte(b), c.alpha()};
}

std::string SVGSurface::data(const CGPath& path) const {
  std::string out;
  std::string last;
  // After an element left out for a NaN point, the next drawn one opens a subpath.
  bool reopen = false;
  std::string pts[3];
  path.applyWithBlock([&](const CGPathElement& e) {
    std::size_t n = 0;
    switch (e.type) {
      case CGPathElementType::moveToPoint:
      case CGPathElementType::addLineToPoint: n = 1; break;
      case CGPathElementType::addQuadCurveToPoint: n = 2; break;
      case CGPathElementType::addCurveToPoint: n = 3; break;
      case CGPathElementType::closeSubpath: n = 0; break;
    }
    for (std::size_t k = 0; k < n; ++k) {
      // `num` gives nothing for NaN alone; infinite values come back pinned. One bad control point
      // drops the whole curve, because the return below leaves the callback before anything is
      // written.
      const auto x = num(e.points[k].x), y = num(flip(e.points[k].y));
      if (!x || !y) {
        reopen = true;
        return;
      }
      pts[k] = *x;
      pts[k] += ' ';
      pts[k] += *y;
    }
    // The first sound element after a gap becomes a move to its own end point, so no line bridges
    // the missing vertex: (10,0), (NaN,5), (10,10) on a page 100 high gives `L10 100M10 90`. A
    // close is dropped while the gap is open, and this also keeps `n - 1` from wrapping when n is
    // 0.
    if (reopen && e.type != CGPathElementType::moveToPoint) {
      if (e.type == CGPathElementType::closeSubpath) return;
      out += 'M';
      out += pts[n - 1];
      last = pts[n - 1];
      reopen = false;
      return;
    }
    switch (e.type) {
      case CGPathElementType::moveToPoint:
        out += 'M';
        out += pts[0];
        last = pts[0];
        reopen = false;
        break;
      case CGPathElementType::addLineToPoint:
        // Compares the rounded text rather than the numbers, so a step too short to show in two
        // decimals disappears: from (1,1) to (1.001,1) both ends read `1 99`.
        if (pts[0] == last) break;
        out += 'L';
        out += pts[0];
        last = pts[0];
        break;
      case CGPathElementType::addQuadCurveToPoint:
        out += 'Q';
        out += pts[0];
        out += ' ';
        out += pts[1];
        last = pts[1];
        break;
      case CGPathElementType::addCurveToPoint:
        out += 'C';
        out += pts[0];
        out += ' ';
        out += pts[1];
        out += ' ';
        out += pts[2];
        last = pts[2];
        break;
      case CGPathElementType::closeSubpath:
        out += 'Z';
        // After Z the pen is back at the subpath's start, so a line to the point reached just
        // before the close is a real line and must not be taken for a repeat.
        last.clear();
        break;
    }
  });
  return out;
}

// Checks the vertices itself because `data` would leave a NaN one out and outline a different
// area. An empty path still yields an element with empty data, which clips everything away.
std::optional<std::string> SVGSurface::shape(const CGPath& path) const {
  // A clip with an unknown vertex has no known area: it hides all it clips
  // rather than show a guessed part.
  for (const CGPath::Element& e : path.elements) {
    for (std::size_t k = 0; k < e.count(); ++k) {
      if (std::isnan(e.points[k].x) || std::isnan(e.points[k].y)) return std::nullopt;
    }
  }
  CGRect r;
  if (path.isRect(&r)) {
    // SVG places a rectangle by its top left corner, which is `maxY` before the flip: {10, 20, 30,
    // 40} on a page 100 high has y = 100 - 60 = 40.
    const auto x = num(r.x), y = num(flip(r.maxY())), w = num(r.width), h = num(r.height);
    if (!x || !y || !w || !h) return std::nullopt;
    return "<rect x=\"" + *x + "\" y=\"" + *y + "\" width=\"" + *w + "\" height=\"" + *h + "\"/>";
  }
  const std::string d = data(path);
  return "<path d=\"" + d + "\"/>";
}

// The result is empty only for a stroke whose width is NaN; callers then drop the whole element,
// its fill included.
std::optional<SVGSurface::Attributes> SVGSurface::paint(const CGColorRef& fill, bool evenOdd, const CGColorRef& stroke,
                                                        double lineWidth) const {
  Attributes a;
  if (!fill) {
    // Has to be written out, since SVG fills a shape black when no fill is given.
    a.emplace_back("fill", "none");
  } else {
    auto [text, alpha] = color(*fill);
    a.emplace_back("fill", std::move(text));
    // Left out at 1 and above, where SVG's default already fits. Colour alpha 0.5 under surface
    // alpha 0.5 is written as 0.25.
    if (const double o = alpha * alpha_; o < 1) a.emplace_back("fill-opacity", *opacity(o));
    if (evenOdd) a.emplace_back("fill-rule", "evenodd");
  }
  if (stroke) {
    const auto w = num(lineWidth);
    if (!w) return std::nullopt;
    auto [text, alpha] = color(*stroke);
    a.emplace_back("stroke", std::move(text));
    a.emplace_back("stroke-width", *w);
    if (const double o = alpha * alpha_; o < 1) a.emplace_back("stroke-opacity", *opacity(o));
    // SVG's own default is 4, which would bevel sharp corners sooner.
    a.emplace_back("stroke-miterlimit", "10");
  }
  return a;
}

void SVGSurface::save() {
  stack_.emplace_back(alpha_, groups_);
  // From here `groups_` counts only the groups opened since this save, so the matching restore
  // closes those and leaves outer clips open.
  groups_ = 0;
}

void SVGSurface::restore() {
  // Must run before the saved pair is read back, as that overwrites `groups_` with the outer
  // level's count. With nothing saved, the open groups are still closed but the alpha stays as it
  // is.
  for (std::int64_t i = 0; i < groups_; ++i) doc_.close("g");
  if (stack_.empty()) {
    groups_ = 0;
    return;
  }
  std::tie(alpha_, groups_) = stack_.back();
  stack_.pop_back();
}

void SVGSurface::clip(const CGPath& to) {
  // Shared with `embed`, so a number is used once per surface: clip1, then an embedding with
  // prefix `e2-`, then clip3.
  ++ids_;
  const std::string id = "clip" + std::to_string(ids_);
  // A shape with a NaN number clips to nothing: what it would clip stays hidden.
  doc_.def("<clipPath id=\"" + id + "\">" + shape(to).value_or("") + "</clipPath>");
  // Later elements land inside this group until `restore`. A second clip opens within the first,
  // so the visible part is their intersection.
  doc_.open("g", {{"clip-path", "url(#" + id + ")"}});
  ++groups_;
}

void SVGSurface::draw(const CGPath& path, const CGColorRef& fill, bool evenOdd, const CGColorRef& stroke,
                      double lineWidth) {
  if (!fill && !stroke) return;
  std::string d = data(path);
  if (d.empty()) return;
  auto p = paint(fill, evenOdd, stroke, lineWidth);
  if (!p) return;
  Attributes a{{"d", std::move(d)}};
  a.insert(a.end(), p->begin(), p->end());
  doc_.element("path", a);
}

void SVGSurface::rect(const CGRect& rect, const CGColorRef& fill, const CGColorRef& stroke, double lineWidth) {
  if (!fill && !stroke) return;
  // Turns negative sizes into the same box with positive ones, {40, 60, -30, -40} into {10, 20,
  // 30, 40}, because SVG doesn't accept a negative width or height.
  const CGRect r = rect.standardized();
  const auto x = num(r.minX()), y = num(flip(r.maxY())), w = num(r.width), h = num(r.height);
  if (!x || !y || !w || !h) return;
  auto p = paint(fill, false, stroke, lineWidth);
  if (!p) return;
  Attributes a{{"x", *x}, {"y", *y}, {"width", *w}, {"height", *h}};
  a.insert(a.end(), p->begin(), p->end());
  doc_.element("rect", a);
}

void SVGSurface::ellipse(const CGRect& in, const CGColorRef& fill, const CGColorRef& stroke, double lineWidth) {
  if (!fill && !stroke) return;
  const CGRect r = in.standardized();
  const auto cx = num(r.midX()), cy = num(flip(r.midY()));
  if (!cx || !cy) return;
  auto p = paint(fill, false, stroke, lineWidth);
  if (!p) return;
  Attributes a{{"cx", *cx}, {"cy", *cy}};
  const char* name = "circle";
  // Compares the exact sizes, not the rounded text: 10 by 10.001 is an ellipse even though both
  // radii are written as 5.
  if (r.width == r.height) {
    const auto radius = num(r.width * 0.5);
    if (!radius) return;
    a.emplace_back("r", *radius);
  } else {
    const auto rx = num(r.width * 0.5), ry = num(r.height * 0.5);
    if (!rx || !ry) return;
    a.emplace_back("rx", *rx);
    a.emplace_back("ry", *ry);
    name = "ellipse";
  }
  a.insert(a.end(), p->begin(), p->end());
  doc_.element(name, a);
}

void SVGSurface::cells(const CGPath& path, const CGColorRef& fill) {
  if (!fill) return;
  std::string d = data(path);
  if (d.empty()) return;
  auto [text, alpha] = color(*fill);
  // `crispEdges` asks the engine not to antialias, which would let the background shine through
  // where neighbouring cells meet.
  Attributes a{{"d", std::move(d)}, {"shape-rendering", "crispEdges"}, {"fill", std::move(text)}};
  if (const double o = alpha * alpha_; o < 1) a.emplace_back("fill-opacity", *opacity(o));
  doc_.element("path", a);
}

void SVGSurface::text(std::string_view text, CGPoint at, const NSFont& font, const NSColor& color) {
  line(text, at, font, color, false);
}

void SVGSurface::textEndingAt(std::string_view text, CGPoint end, const NSFont& font, const NSColor& color) {
  line(text, end, font, color, true);
}

void SVGSurface::line(std::string_view text, CGPoint at, const NSFont& font, const NSColor& color, bool ending) {
  if (text.empty()) return;
  const double size = font.pointSize();
  // The baseline lies 0.23 of the font size above the given point, added before the flip: y = 20
  // at size 10 becomes 100 - 22.3 = 77.7.
  const auto x = num(at.x), y = num(flip(at.y + 0.23 * size)), fs = num(size);
  if (!x || !y || !fs) return;
  Attributes a{{"x", *x}, {"y", *y}, {"font-size", *fs}};
  if (ending) a.emplace_back("text-anchor", "end");
  // Text in the page's family inherits it from the document, and names starting with a dot are
  // left to inherit it as well.
  if (const auto& fam = font.familyName(); fam && *fam != family_ && !fam->starts_with(".")) {
    a.emplace_back("font-family", SVGDocument::fontFamily(*fam, toolkit::Language::current()));
  }
  if (font.isBold()) a.emplace_back("font-weight", "bold");
  // Qualified because the parameter `color` hides the member function here.
  auto [hex, alpha] = SVGSurface::color(*color.cgColor());
  if (hex != "#000000") a.emplace_back("fill", std::move(hex));
  if (const double o = alpha * alpha_; o < 1) a.emplace_back("fill-opacity", *opacity(o));
  doc_.line(SVGDocument::textElement(std::move(a), text));
}

void SVGSurface::image(const data::CGImage& image, const CGRect& in) {
  // A picture without pixels has nothing to show, and decoders refuse its file.
  if (image.width() <= 0 || image.height() <= 0) return;
  const auto cols = static_cast<std::uint64_t>(image.width()), rows = static_cast<std::uint64_t>(image.height());
  // Divides instead of multiplying the sides, which could overflow for huge declared sizes. The
  // unchecked pixel reads in `nearestSample` and `cellRects` rely on this: 2 by 2 with 3 bytes
  // stops here.
  if (image.premultipliedRGBA().size() / 4 / cols < rows) return;
  const CGRect r = in.standardized();
  if (!cellsAsRectangles_) {
    picture(image, r);
    return;
  }
  // Keeps NaN out of `atPrint`, where it would fail the comparison and be cast to an integer,
  // which is undefined.
  if (!num(r.minX()) || !num(r.maxY()) || !num(r.width) || !num(r.height)) return;
  // Engines smooth a stretched picture whatever it asks, which mixes a
  // categorical grid's colours into ones no class has; cells drawn as
  // rectangles keep every class's own colour. A grid finer than print
  // resolution is sampled to it and stays a picture, as does one too varied
  // to write as rectangles.
  const auto atPrint = [](double points, std::uint64_t cells) {
    // Dots the side covers, rounded up: 10 points hold 41.67, so 42. A side of 42 cells or fewer
    // keeps its count, one of 100 is sampled to 42, and a side of no length still gets one sample.
    const double most = std::ceil(std::max(points, 0.0) * kCellsPerPoint);
    return most >= static_cast<double>(cells) ? cells : std::max<std::uint64_t>(1, static_cast<std::uint64_t>(most));
  };
  const std::uint64_t across = atPrint(r.width, cols), down = atPrint(r.height, rows);
  if (across == cols && down == rows) {
    // A false result means nothing was written, so the picture can follow without drawing the grid
    // twice.
    if (!cellRects(image, r)) picture(image, r);
  } else {
    picture(nearestSample(image, across, down), r);
  }
}

void SVGSurface::picture(const data::CGImage& image, const CGRect& r) {
  const auto x = num(r.minX()), y = num(flip(r.maxY())), w = num(r.width), h = num(r.height);
  if (!x || !y || !w || !h) return;
  const std::vector<std::uint8_t> bytes = PNGWriter::png(image);
  if (bytes.empty()) return;
  Attributes a{{"xmlns:xlink", "http://www.w3.org/1999/xlink"},
               {"x", *x},
               {"y", *y},
               {"width", *w},
               {"height", *h},
               {"preserveAspectRatio", "none"},
               {"image-rendering", "optimizeSpeed"},
               {"style", "image-rendering:pixelated"}};
  // The surface alpha goes on the element, not into the PNG, so the pixels are encoded unchanged.
  if (alpha_ < 1) {
    const auto written = opacity(alpha_);
    if (!written) return;
    a.emplace_back("opacity", *written);
  }
  a.emplace_back("xlink:href", "data:image/png;base64," + toolkit::base64(bytes));
  doc_.element("image", a);
}

bool SVGSurface::cellRects(const data::CGImage& image, const CGRect& r) {
  const auto cols = static_cast<std::size_t>(image.width()), rows = static_cast<std::size_t>(image.height());
  const std::vector<std::uint8_t>& px = image.premultipliedRGBA();
  const auto at = [&](std::size_t row, std::size_t col) {
    const std::size_t i = 4 * (row * cols + col);
    // Alpha sits in the low byte, where the transparency test and the opacity below read it. As
    // map key the value orders paths by red, then green, then blue.
    return std::uint32_t{px[i]} << 24 | std::uint32_t{px[i + 1]} << 16 | std::uint32_t{px[i + 2]} << 8 | px[i + 3];
  };
  // Edges worked out once, so neighbouring cells share the very same numbers
  // and no seam opens between them.
  std::vector<std::string> xs(cols + 1), ys(rows + 1);
  for (std::size_t c = 0; c <= cols; ++c) {
    const auto x = num(r.minX() + r.width * static_cast<double>(c) / static_cast<double>(cols));
    if (!x) return false;
    xs[c] = *x;
  }
  for (std::size_t k = 0; k <= rows; ++k) {
    // Row 0 is the top of the picture, so edges run down from `maxY`: a box from y = 20 to 60 with
    // two rows has page edges 40, 60 and 80.
    const auto y = num(flip(r.maxY() - r.height * static_cast<double>(k) / static_cast<double>(rows)));
    if (!y) return false;
    ys[k] = *y;
  }
  // Runs of one colour along each row, by colour code so the output never
  // depends on hashing.
  std::map<std::uint32_t, std::string> paths;
  std::size_t runs = 0;
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t c = 0; c < cols;) {
      const std::uint32_t v = at(row, c);
      std::size_t e = c + 1;
      while (e < cols && at(row, e) == v) ++e;
      // Besides saving output, skipping clear cells keeps the division by alpha below from
      // dividing by zero.
      if ((v & 0xFF) != 0) {
        // Counts the runs of all colours together. The document is still untouched at this point,
        // which is what lets the caller fall back to a picture.
        if (++runs > kMostCellRuns) return false;
        paths[v] += "M" + xs[c] + " " + ys[row] + "H" + xs[e] + "V" + ys[row + 1] + "H" + xs[c] + "Z";
      }
      c = e;
    }
  }
  for (auto& [v, d] : paths) {
    const double alpha = static_cast<double>(v & 0xFF) / 255;
    // Undoes the premultiplication: green 0x80 at alpha 0x80 is 0.502 / 0.502 = 1, written as FF
    // with opacity 0.502.
    const auto straight = [&](int shift) { return static_cast<double>((v >> shift) & 0xFF) / 255 / alpha; };
    Attributes a{{"d", std::move(d)},
                 {"shape-rendering", "crispEdges"},
                 {"fill", "#" + hexByte(straight(24)) + hexByte(straight(16)) + hexByte(straight(8))}};
    if (const double o = alpha * alpha_; o < 1) {
      const auto written = opacity(o);
      if (!written) continue;
      a.emplace_back("fill-opacity", *written);
    }
    doc_.element("path", a);
  }
  return true;
}

void SVGSurface::embed(std::string_view svg, const CGRect& in) {
  // Counted before the input is checked, so an embedding that draws nothing still uses up a
  // number.
  ++ids_;
  const std::string prefix = "e" + std::to_string(ids_) + "-";
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= svg.size()) {
    std::size_t end = svg.find('\n', start);
    if (end == std::string_view::npos) end = svg.size();
    std::string_view l = svg.substr(start, end - start);
    // A carriage return before the line feed belongs to the break.
    if (end < svg.size() && !l.empty() && l.back() == '\r') l.remove_suffix(1);
    // An XML declaration is allowed only at the very start of a document, so it can't be carried
    // into the middle of this one.
    if (!l.starts_with("<?xml")) lines.emplace_back(l);
    start = end + 1;
  }
  // The root tag has to begin its line without indentation; otherwise nothing is drawn.
  const auto root = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("<svg"); });
  if (root == lines.end()) return;
  const CGRect r = in.standardized();
  const auto x = num(r.minX()), y = num(flip(r.maxY())), w = num(r.width), h = num(r.height);
  if (!x || !y || !w || !h) return;
  // The old sizes must go, since a repeated attribute makes the XML ill-formed. The `viewBox`
  // stays and scales the picture into its new box.
  removeAttribute(*root, "width");
  removeAttribute(*root, "height");
  replaceAll(*root, "<svg", "<svg x=\"" + *x + "\" y=\"" + *y + "\" width=\"" + *w + "\" height=\"" + *h + "\"");
  for (std::string& l : lines) {
    if (l.empty()) continue;
    // Definitions and references need the same prefix, or references would point nowhere; without
    // one, two charts that both use `a` would share the first one's clip. The `href` pattern
    // covers `xlink:href` too, as it matches the tail of that name.
    replaceAll(l, "id=\"", "id=\"" + prefix);
    replaceAll(l, "url(#", "url(#" + prefix);
    replaceAll(l, "href=\"#", "href=\"#" + prefix);
    doc_.line(l);
  }
}

}  // namespace kestrow::map
