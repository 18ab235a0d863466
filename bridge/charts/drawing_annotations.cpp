// Annotations over the plot: reference lines clipped to it, and their labels
// and free texts in an unclipped group so that they may reach into the margins.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <array>
#include <optional>
#include <vector>
#include <string>

#include "charts/drawing.h"

namespace kestrow::charts {

namespace {

constexpr std::string_view kBlack = "#000000";
constexpr std::string_view kGrey = "#737373";

struct LabelEntry {
  std::string text;
  double x, y;
  SVGDocument::Anchor anchor;
  std::string_view fill;
};

void annotationLine(SVGDocument& doc, double x1, double y1, double x2, double y2, std::string_view stroke,
                    bool dash) {
  const auto a = SVGDocument::coordinate(x1), b = SVGDocument::coordinate(y1), c = SVGDocument::coordinate(x2),
             d = SVGDocument::coordinate(y2);
  if (!a || !b || !c || !d) return;
  SVGDocument::Attributes at{{"x1", *a}, {"y1", *b}, {"x2", *c}, {"y2", *d}, {"stroke", std::string(stroke)},
                             {"stroke-width", "0.8"}};
  if (dash) at.emplace_back("stroke-dasharray", "3 2");
  doc.element("line", at);
}

// The round marks already drawn (the point marks are written before the
// annotations), read back from the drawn lines: x, y and radius each.
std::vector<std::array<double, 3>> drawnCircles(const SVGDocument& doc) {
  const auto attribute = [](std::string_view line, std::string_view name) -> std::optional<double> {
    const std::string key = " " + std::string(name) + "=\"";
    const std::size_t at = line.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    return std::strtod(std::string(line.substr(at + key.size(), 32)).c_str(), nullptr);
  };
  std::vector<std::array<double, 3>> out;
  for (const std::string& line : doc.body()) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, 7, "<circle") != 0) continue;
    const auto cx = attribute(line, "cx"), cy = attribute(line, "cy"), r = attribute(line, "r");
    if (cx && cy && r) out.push_back({*cx, *cy, *r});
  }
  return out;
}

// Whether a text of width w and size s with its baseline's middle at (x, y)
// keeps off every circle.
bool clearOf(const std::vector<std::array<double, 3>>& circles, double x, double y, double w, double s) {
  for (const auto& [cx, cy, r] : circles) {
    const double nx = std::clamp(cx, x - w / 2, x + w / 2), ny = std::clamp(cy, y - 0.72 * s, y + 0.2 * s);
    if (std::hypot(nx - cx, ny - cy) < r) return false;
  }
  return true;
}

}  // namespace

void Drawing::annotations(const Frame& plot, const Placed& x, const Placed& y) {
  if (!spec.annotations || spec.annotations->empty()) return;
  doc.open("g", {{"id", "annotations" + idSuffix}, {"clip-path", "url(#" + clipID + ")"}});
  std::vector<LabelEntry> labels;
  const double s = 0.9 * fs;
  for (const Annotation& a : *spec.annotations) {
    const bool dash = a.dash != false;
    switch (a.type) {
      case Annotation::Kind::hline: {
        if (!a.value) break;
        const double py = y.pos(*a.value);
        annotationLine(doc, plot.x0, py, plot.x1, py, kGrey, dash);
        // A line off the plot is clipped away: so is its label, which is then not written.
        if (a.text && py >= plot.y0 && py <= plot.y1) {
          const double ly = py - plot.y0 < 1.5 * fs ? py + 1.1 * fs : py - 0.35 * fs;
          labels.push_back({a.text->render(lang), plot.x0 + 0.4 * fs, ly, SVGDocument::Anchor::start, kGrey});
        }
        break;
      }
      case Annotation::Kind::vline: {
        if (!a.value) break;
        const double px = x.pos(*a.value);
        annotationLine(doc, px, plot.y0, px, plot.y1, a.strong == true ? kBlack : kGrey, dash);
        if (a.text && px >= plot.x0 && px <= plot.x1) {
          const bool rightHalf = px > (plot.x0 + plot.x1) / 2;
          labels.push_back({a.text->render(lang), rightHalf ? px - 0.3 * fs : px + 0.3 * fs, plot.y0 + 2.4 * fs,
                            rightHalf ? SVGDocument::Anchor::end : SVGDocument::Anchor::start, kGrey});
        }
        break;
      }
      case Annotation::Kind::abline: {
        const auto* lin = x.scale.asLinear();
        if (!a.slope || !lin) break;
        const double b = a.intercept.value_or(0);
        annotationLine(doc, x.pos(lin->lo), y.pos(*a.slope * lin->lo + b), x.pos(lin->hi),
                       y.pos(*a.slope * lin->hi + b), kGrey, dash);
        break;
      }
      case Annotation::Kind::text: {
        if (!a.x || !a.y || !a.text) break;
        double px = x.pos(*a.x);
        const double py = y.pos(*a.y);
        // A point off the plot is off the chart: its label would stand in the
        // margins or past the page, beside nothing it could name.
        if (!(px >= plot.x0 && px <= plot.x1 && py >= plot.y0 && py <= plot.y1)) break;
        const double d = a.offset.value_or(0.5) * s;
        const std::string_view fill = a.strong == true ? kBlack : kGrey;
        std::string t = a.text->render(lang);
        using A = SVGDocument::Anchor;
        if (!a.pos) {
          const A anchor = a.align == Annotation::Align::middle ? A::middle
                           : a.align == Annotation::Align::end  ? A::end
                                                                : A::start;
          labels.push_back({std::move(t), px, py, anchor, fill});
          break;
        }
        switch (*a.pos) {
          case Annotation::Pos::center: {
            const double w = TextMetrics::reach(t, s);
            // A label centred on a circle too small to hold it stands above
            // the circle, else below it, where it keeps off every circle
            // and inside the plot; with no such place it is left out.
            const auto circles = drawnCircles(doc);
            const auto own = std::find_if(circles.begin(), circles.end(), [&](const auto& c) {
              return std::hypot(c[0] - px, c[1] - py) <= 1;
            });
            if (own != circles.end() && std::hypot(w / 2, 0.55 * s) > (*own)[2]) {
              const double r = (*own)[2];
              for (const double ly : {py - r - 0.3 * s, py + r + 0.9 * s}) {
                if (ly - 0.72 * s >= plot.y0 && ly + 0.2 * s <= plot.y1 && clearOf(circles, px, ly, w, s)) {
                  labels.push_back({std::move(t), px, ly, A::middle, fill});
                  break;
                }
              }
              break;
            }
            if (w + 0.3 * fs < plot.x1 - plot.x0) {
              px = std::max(px, plot.x0 + 0.15 * fs + w / 2);
              px = std::min(px, plot.x1 - w / 2 - 0.15 * fs);
            }
            labels.push_back({std::move(t), px, py + 0.35 * s, A::middle, fill});
            break;
          }
          case Annotation::Pos::below: labels.push_back({std::move(t), px, py + d + 0.75 * s, A::middle, fill}); break;
          case Annotation::Pos::left: labels.push_back({std::move(t), px - d, py + 0.35 * s, A::end, fill}); break;
          case Annotation::Pos::above: labels.push_back({std::move(t), px, py - d, A::middle, fill}); break;
          case Annotation::Pos::right: labels.push_back({std::move(t), px + d, py + 0.35 * s, A::start, fill}); break;
        }
        break;
      }
    }
  }
  doc.close("g");
  if (labels.empty()) return;
  doc.open("g", {{"id", "annotation-labels" + idSuffix}});
  for (const LabelEntry& e : labels) {
    const auto tx = SVGDocument::coordinate(e.x), ty = SVGDocument::coordinate(e.y);
    if (!tx || !ty) continue;
    SVGDocument::Attributes at{{"x", *tx}, {"y", *ty}, {"font-size", SVGDocument::n(s)}};
    if (e.anchor != SVGDocument::Anchor::start) at.emplace_back("text-anchor", std::string(charts::text(e.anchor)));
    if (e.fill != kBlack) at.emplace_back("fill", std::string(e.fill));
    // Written by hand: these lines carry no font weight or rotation, unlike the writer's texts.
    doc.line(SVGDocument::textElement(at, e.text));
    const double bx = std::clamp(e.x, -1e6, 1e6), by = std::clamp(e.y, -1e6, 1e6);
    const double w = TextMetrics::reach(e.text, s);
    const double left = e.anchor == SVGDocument::Anchor::start ? bx : e.anchor == SVGDocument::Anchor::middle ? bx - w / 2 : bx - w;
    doc.addTextBox({left, by - 0.72 * s, left + w, by + 0.2 * s});
  }
  doc.close("g");
}

}  // namespace kestrow::charts
