// Overlays of x–y charts: filled bands, the fit line with its R² text, and
// point labels placed clear of one another and of the point marks.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "charts/chart_palette.h"
#include "charts/chart_stats.h"
#include "charts/distinct_cut.h"
#include "charts/drawing.h"
#include "toolkit/num.h"

namespace kestrow::charts {

namespace {

std::string num(double v) { return SVGDocument::coordinate(v).value_or("0"); }

struct Box {
  double x0, y0, x1, y1;
};

double overlap(const Box& a, const Box& b) {
  return std::max(0.0, std::min(a.x1, b.x1) - std::max(a.x0, b.x0)) *
         std::max(0.0, std::min(a.y1, b.y1) - std::max(a.y0, b.y0));
}

// Boxes bucketed on a square grid. A candidate sums only the boxes that share
// a bucket with it and overlap it, in insertion order: every other box
// overlaps it by exactly 0, so the sum is the one over all boxes, bit for bit.
class BoxIndex {
 public:
  explicit BoxIndex(double cell) : cell_(cell > 0 && std::isfinite(cell) ? cell : 1) {}

  void add(const Box& b) {
    const auto id = static_cast<std::uint32_t>(boxes_.size());
    boxes_.push_back(b);
    if (!spanOf(b, span_)) {
      wide_.push_back(id);
      return;
    }
    for (std::int64_t i = span_[0]; i <= span_[2]; ++i) {
      for (std::int64_t j = span_[1]; j <= span_[3]; ++j) buckets_[key(i, j)].push_back(id);
    }
  }

  // How many entries the buckets under `c` hold: a cheap guess at how crowded it is.
  std::size_t crowd(const Box& c) {
    if (!spanOf(c, span_)) return boxes_.size();
    std::size_t n = wide_.size();
    for (std::int64_t i = span_[0]; i <= span_[2]; ++i) {
      for (std::int64_t j = span_[1]; j <= span_[3]; ++j) {
        if (const auto it = buckets_.find(key(i, j)); it != buckets_.end()) n += it->second.size();
      }
    }
    return n;
  }

  // The sum of the overlaps with `c`, or none as soon as `enough` says a
  // partial sum is enough to rule the candidate out: the partial sums grow
  // towards the whole one, so a candidate ruled out early is ruled out. The
  // buckets hold their boxes in insertion order, so merging them walks the
  // boxes in that order, each once, and stops where the candidate is out.
  template <typename Enough>
  std::optional<double> overlapSum(const Box& c, const Enough& enough) {
    runs_.clear();
    if (!wide_.empty()) runs_.push_back({wide_.data(), wide_.data() + wide_.size()});
    if (spanOf(c, span_)) {
      for (std::int64_t i = span_[0]; i <= span_[2]; ++i) {
        for (std::int64_t j = span_[1]; j <= span_[3]; ++j) {
          if (const auto it = buckets_.find(key(i, j)); it != buckets_.end()) {
            runs_.push_back({it->second.data(), it->second.data() + it->second.size()});
          }
        }
      }
    } else {
      all_.resize(boxes_.size());
      for (std::uint32_t k = 0; k < all_.size(); ++k) all_[k] = k;
      runs_.push_back({all_.data(), all_.data() + all_.size()});
    }
    double sum = 0;
    for (;;) {
      std::uint32_t next = std::numeric_limits<std::uint32_t>::max();
      for (const Run& r : runs_) {
        if (r.at != r.end) next = std::min(next, *r.at);
      }
      if (next == std::numeric_limits<std::uint32_t>::max()) return sum;
      for (Run& r : runs_) {
        if (r.at != r.end && *r.at == next) ++r.at;
      }
      const double o = overlap(c, boxes_[next]);
      if (o > 0) {
        sum += o;
        if (enough(sum)) return std::nullopt;
      }
    }
  }

 private:
  struct Run {
    const std::uint32_t* at;
    const std::uint32_t* end;
  };
  // Boxes spanning more than this many buckets a side are checked with every candidate.
  static constexpr double kMaxSpan = 64;

  bool spanOf(const Box& b, std::int64_t (&s)[4]) const {
    const double i0 = std::floor(b.x0 / cell_), j0 = std::floor(b.y0 / cell_);
    const double i1 = std::floor(b.x1 / cell_), j1 = std::floor(b.y1 / cell_);
    if (!(i1 - i0 <= kMaxSpan && j1 - j0 <= kMaxSpan) || !(std::fabs(i0) < 1e9 && std::fabs(j0) < 1e9)) return false;
    s[0] = static_cast<std::int64_t>(i0);
    s[1] = static_cast<std::int64_t>(j0);
    s[2] = static_cast<std::int64_t>(i1);
    s[3] = static_cast<std::int64_t>(j1);
    return true;
  }
  static std::int64_t key(std::int64_t i, std::int64_t j) { return i * 4'000'000'007LL + j; }

  double cell_;
  std::vector<Box> boxes_;
  std::unordered_map<std::int64_t, std::vector<std::uint32_t>> buckets_;
  std::vector<std::uint32_t> wide_;
  std::vector<Run> runs_;
  std::vector<std::uint32_t> all_;
  std::int64_t span_[4] = {0, 0, 0, 0};
};

}  // namespace

void Drawing::drawBand(const Series& series, const std::vector<double>& x, const std::vector<double>& lower,
                       const std::vector<std::size_t>& rowsToDraw, const std::string& color, const Placed& px,
                       const Placed& py) {
  if (layoutOnly) return;
  const std::vector<double>& upper = numbers(series.yUpper, "yUpper");
  std::string d;
  std::vector<std::size_t> run;
  const auto flush = [&] {
    if (run.size() >= 2) {
      bool first = true;
      const auto point = [&](double xv, double yv) {
        d += first ? "M" : " ";
        first = false;
        d += num(px.pos(xv));
        d += ' ';
        d += num(py.pos(yv));
      };
      for (const std::size_t r : run) point(x[r], upper[r]);
      for (auto it = run.rbegin(); it != run.rend(); ++it) point(x[*it], lower[*it]);
      d += 'Z';
      // Each row owns the band from halfway to the row before it to halfway
      // to the row after it: a pointer over the band finds the nearest row.
      for (std::size_t k = 0; k + 1 < run.size(); ++k) {
        const std::size_t a = run[k], b = run[k + 1];
        const double xm = (x[a] + x[b]) / 2, um = (upper[a] + upper[b]) / 2, lm = (lower[a] + lower[b]) / 2;
        for (const auto& [r, xv, uv, lv] :
             {std::tuple{a, x[a], upper[a], lower[a]}, std::tuple{b, x[b], upper[b], lower[b]}}) {
          const std::vector<SVGDocument::Point> ring{{px.pos(xv), py.pos(uv)},
                                                     {px.pos(xm), py.pos(um)},
                                                     {px.pos(xm), py.pos(lm)},
                                                     {px.pos(xv), py.pos(lv)}};
          double x0 = ring[0].first, x1 = x0, y0 = ring[0].second, y1 = y0;
          for (const auto& [qx, qy] : ring) {
            x0 = std::min(x0, qx), x1 = std::max(x1, qx), y0 = std::min(y0, qy), y1 = std::max(y1, qy);
          }
          if (std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1)) {
            hit(x0, y0, x1 - x0, y1 - y0, {r}).rings = {ring};
          }
        }
      }
    }
    run.clear();
  };
  for (const std::size_t r : rowsToDraw) {
    if (std::isfinite(valueAt(x, r)) && std::isfinite(valueAt(lower, r)) && std::isfinite(valueAt(upper, r))) {
      run.push_back(r);
    } else {
      flush();
    }
  }
  flush();
  if (d.empty()) return;
  doc.line("<path d=\"" + d + "\" fill=\"" + SVGDocument::escape(color) +
           "\" stroke=\"none\" stroke-width=\"0\" stroke-linejoin=\"round\"/>");
}

void Drawing::drawFit(const FitOptions& fit, const Frame& plot, const Placed& px, const Placed& py) {
  const auto* xs = px.scale.asLinear();
  if (!xs || !py.scale.asLinear() || spec.series.empty()) return;
  const Series& first = spec.series.front();
  const std::vector<double>& x = numbers(first.x, "x");
  const std::vector<double>& y = numbers(first.y, "y");
  doc.open("g", {{"id", "fit" + idSuffix}, {"clip-path", "url(#" + clipID + ")"}});
  const double lo = xs->lo, hi = xs->hi;
  const std::string& black = Ink::greys()[8];
  double r2;
  if (fit.method == FitOptions::Method::lm) {
    const auto line = ChartStats::lm(x, y);
    if (!line) {
      doc.close("g");
      return;
    }
    doc.element("line", {{"x1", num(px.pos(lo))},
                         {"y1", num(py.pos(line->intercept + line->slope * lo))},
                         {"x2", num(px.pos(hi))},
                         {"y2", num(py.pos(line->intercept + line->slope * hi))},
                         {"stroke", black},
                         {"stroke-width", "1"}});
    r2 = line->r2;
  } else {
    doc.element("line", {{"x1", num(px.pos(lo))},
                         {"y1", num(py.pos(lo))},
                         {"x2", num(px.pos(hi))},
                         {"y2", num(py.pos(hi))},
                         {"stroke", black},
                         {"stroke-width", "0.8"},
                         {"stroke-dasharray", "3 2"}});
    r2 = fit.observed == "x" ? ChartStats::rSquared(x, y) : ChartStats::rSquared(y, x);
  }
  doc.close("g");
  if (fit.r2 != false && std::isfinite(r2)) {
    doc.text("R\u00B2 = " + toolkit::Num::minusSign(toolkit::Num::fixed(r2, 3, false)), plot.x0 + 0.6 * fs, plot.y0 + 1.3 * fs, fs,
             SVGDocument::Anchor::start, "#000000", 0, false);
  }
}

void Drawing::drawPointLabels(std::vector<PointLabel> labels, const std::vector<DrawnMark>& marks, const Frame& plot) {
  if (labels.empty()) return;
  const double s = 0.85 * fs;
  const double h = 1.1 * s;
  // Buckets about a label's height a side: a candidate meets a few of them.
  BoxIndex markBoxes(2 * fs), placed(2 * fs);
  for (const DrawnMark& m : marks) markBoxes.add({m.x - m.r, m.y - m.r, m.x + m.r, m.y + m.r});
  doc.open("g", {{"id", "point-labels" + idSuffix}});
  struct Candidate {
    Box box;
    double base, cx, cy;
    int index;
    std::size_t crowd;
  };
  std::vector<Candidate> candidates;
  std::stable_sort(labels.begin(), labels.end(), [](const PointLabel& a, const PointLabel& b) {
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    return a.text < b.text;
  });
  const TextWidth width = [s](std::string_view t) { return TextMetrics::reach(t, s); };
  // A label wider than the plot holds is cut to it, its start and its end
  // kept, so that it never reaches past the plot into the key or the page.
  const double widest = std::max(0.0, (plot.x1 - plot.x0 - 2) / 1.2);
  for (PointLabel& label : labels) {
    if (width(label.text) > widest) label.text = tailCut(label.text, widest, width);
    const double w = width(label.text);
    const double p = 0.1 * w;
    // Candidates are numbered in the order rings and angles give them; the
    // chosen one has the lowest score, the lowest number among equal scores.
    // They are tried least crowded first, so a low score is known early: a
    // score is its distance term plus sums of overlaps, none below 0, and a
    // candidate whose partial score already loses to it stops there. The
    // places are those of the full comparison in order.
    candidates.clear();
    for (int i = 0; i < 6; ++i) {
      const double d = (0.7 + 1.1 * i) * fs + label.r;
      for (int j = 0; j < 12; ++j) {
        const double theta = j * std::numbers::pi / 6 + std::numbers::pi / 12;
        const double c = std::cos(theta), sn = std::sin(theta);
        const double cx = label.x + d * c, cy = label.y - d * sn;
        const double left = c > 0.26 ? cx : c < -0.26 ? cx - w : cx - w / 2;
        const double top = sn > 0.26 ? cy - h : sn < -0.26 ? cy : cy - h / 2;
        if (!(left - p >= plot.x0 + 1 && left + w + p <= plot.x1 - 1 && top >= plot.y0 + 1 && top + h <= plot.y1 - 1)) {
          continue;
        }
        const Box box{left, top, left + w, top + h};
        candidates.push_back({box, d / fs, cx, cy, i * 12 + j, placed.crowd(box) + markBoxes.crowd(box)});
      }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      return a.crowd != b.crowd ? a.crowd < b.crowd : a.index < b.index;
    });
    bool found = false;
    double bestScore = 0, ax = 0, ay = 0;
    int bestIndex = 0;
    Box best{};
    for (const Candidate& k : candidates) {
      const auto loses = [&](double partial) {
        return found && (partial > bestScore || (partial == bestScore && k.index > bestIndex));
      };
      if (loses(k.base)) continue;
      const auto placedSum = placed.overlapSum(k.box, [&](double a) { return loses(k.base + 100 * a); });
      if (!placedSum) continue;
      const double near = k.base + 100 * *placedSum;
      const auto markSum = markBoxes.overlapSum(k.box, [&](double m) { return loses(near + 10 * m); });
      if (!markSum) continue;
      const double score = near + 10 * *markSum;
      if (!found || score < bestScore || (score == bestScore && k.index < bestIndex)) {
        found = true;
        bestScore = score;
        bestIndex = k.index;
        best = k.box;
        ax = k.cx;
        ay = k.cy;
      }
    }
    if (!found) {
      // Beside its point, moved inside the plot where that runs past it.
      const double left = std::max(plot.x0 + 1, std::min(label.x + label.r, plot.x1 - 1 - w));
      const double top = std::max(plot.y0 + 1, std::min(label.y - h / 2, plot.y1 - 1 - h));
      ax = left + w < label.x ? left + w : left;
      ay = top + h / 2;
      best = {left, top, left + w, top + h};
    }
    placed.add(best);
    const double dx = ax - label.x, dy = ay - label.y;
    const double m = std::max(1e-9, std::sqrt(dx * dx + dy * dy));
    doc.element("line", {{"x1", num(label.x + dx / m * label.r)},
                         {"y1", num(label.y + dy / m * label.r)},
                         {"x2", num(ax)},
                         {"y2", num(ay)},
                         {"stroke", label.color},
                         {"stroke-width", "0.3"}});
    doc.text(label.text, best.x0, best.y1 - 0.25 * s, s, SVGDocument::Anchor::start, label.color, 0, false);
  }
  doc.close("g");
}

}  // namespace kestrow::charts
