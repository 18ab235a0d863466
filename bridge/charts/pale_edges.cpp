/*
 * Finds the parts of ring sides that no side runs back along, and writes those of pale rings as
 * path data. openStretches groups the sides by the line they lie on, turns each into an interval
 * along that line, and subtracts the merged intervals running the other way. PaleEdges::path hands
 * it the gathered rings and keeps the results of the pale ones.
 */
#include "charts/pale_edges.h"

#include <algorithm>
#include <numeric>
#include <tuple>

#include "charts/hundredths.h"

namespace kestrow::charts {

namespace {

// A side on its line: the line's primitive direction (x > 0, or x = 0 and
// y > 0) and offset, the side's span of `along` = the direction's dot
// product with a point (whole numbers, exact), and whether it runs with the
// direction or against it.
struct OnALine {
  std::int64_t ux = 0, uy = 0, offset = 0;
  std::int64_t from = 0, to = 0;
  bool forward = true;
  std::size_t ring = 0, side = 0;
};

struct Span {
  std::int64_t from, to;
};

// Spans merged where they overlap or meet, in order.
std::vector<Span> merged(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
  std::vector<Span> out;
  for (const Span& s : spans) {
    if (!out.empty() && s.from <= out.back().to) {
      out.back().to = std::max(out.back().to, s.to);
    } else {
      out.push_back(s);
    }
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::vector<Stretch>>> openStretches(const std::vector<std::vector<HundredthPoint>>& rings) {
  std::vector<std::vector<std::vector<Stretch>>> out(rings.size());
  std::vector<OnALine> sides;
  for (std::size_t r = 0; r < rings.size(); ++r) {
    const auto& ring = rings[r];
    const std::size_t n = ring.size();
    out[r].resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const HundredthPoint a = ring[i], b = ring[(i + 1) % n];
      const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
      const std::int64_t g = std::gcd(dx, dy);
      // A repeated point gives gcd 0; skipping it avoids a division by zero and leaves that side's
      // entry empty.
      if (g == 0) continue;
      OnALine s;
      s.ux = dx / g;
      s.uy = dy / g;
      s.forward = s.ux > 0 || (s.ux == 0 && s.uy > 0);
      // Turning the direction round gives sides that run opposite ways the same key, so they sort
      // into one group.
      if (!s.forward) {
        s.ux = -s.ux;
        s.uy = -s.uy;
      }
      // Equal for every point of the line, so it tells parallel lines apart.
      s.offset = s.uy * a.x - s.ux * a.y;
      const std::int64_t ta = s.ux * a.x + s.uy * a.y, tb = s.ux * b.x + s.uy * b.y;
      s.from = std::min(ta, tb);
      s.to = std::max(ta, tb);
      s.ring = r;
      s.side = i;
      sides.push_back(s);
    }
  }
  const auto line = [](const OnALine& s) { return std::tie(s.ux, s.uy, s.offset); };
  std::sort(sides.begin(), sides.end(), [&](const OnALine& a, const OnALine& b) { return line(a) < line(b); });
  for (std::size_t first = 0; first < sides.size();) {
    std::size_t last = first;
    while (last < sides.size() && line(sides[last]) == line(sides[first])) ++last;
    // A side is closed only by sides running the other way, so the two directions are merged
    // apart.
    std::vector<Span> forward, backward;
    for (std::size_t k = first; k < last; ++k) (sides[k].forward ? forward : backward).push_back({sides[k].from, sides[k].to});
    const std::vector<Span> runsForward = merged(std::move(forward)), runsBack = merged(std::move(backward));
    for (std::size_t k = first; k < last; ++k) {
      const OnALine& s = sides[k];
      const auto& ring = rings[s.ring];
      const HundredthPoint a = ring[s.side];
      // One lattice step adds `step` to the dot product: from (0, 0) to (4, 2) the direction is
      // (2, 1), `step` is 5, and t = 5 gives the point (2, 1).
      const std::int64_t ta = s.ux * a.x + s.uy * a.y, step = s.ux * s.ux + s.uy * s.uy;
      // Every end is a point of the line's lattice: a whole number of steps.
      const auto at = [&](std::int64_t t) {
        const std::int64_t m = (t - ta) / step;
        return HundredthPoint{a.x + m * s.ux, a.y + m * s.uy};
      };
      // The stretches the other way's spans leave of [from, to].
      const std::vector<Span>& against = s.forward ? runsBack : runsForward;
      std::vector<Span> left;
      std::int64_t from = s.from;
      // Merged spans are disjoint and in order, so their ends ascend too and the search can skip
      // those ending at or before `from`.
      auto it = std::upper_bound(against.begin(), against.end(), from,
                                 [](std::int64_t t, const Span& span) { return t < span.to; });
      for (; it != against.end() && it->from < s.to; ++it) {
        // A side over 0 to 400 against a span 100 to 300 leaves 0 to 100 here and 300 to 400 after
        // the loop.
        if (it->from > from) left.push_back({from, it->from});
        from = std::max(from, it->to);
      }
      if (from < s.to) left.push_back({from, s.to});
      std::vector<Stretch>& kept = out[s.ring][s.side];
      if (s.forward) {
        for (const Span& span : left) kept.push_back({at(span.from), at(span.to)});
      } else {
        // The spans ascend along the line but this side descends, so their order and their ends
        // are both swapped.
        for (auto span = left.rbegin(); span != left.rend(); ++span) kept.push_back({at(span->to), at(span->from)});
      }
    }
    first = last;
  }
  return out;
}

std::string PaleEdges::path() const {
  std::string d;
  if (!anyPale_) return d;
  // Rings that are not pale go in too, since they close the pale sides they share.
  const auto open = openStretches(rings_);
  for (std::size_t r = 0; r < rings_.size(); ++r) {
    if (!pale_[r]) continue;
    for (const auto& side : open[r]) {
      for (const Stretch& s : side) {
        d += 'M';
        appendHundredths(d, s.a.x);
        d += ' ';
        appendHundredths(d, s.a.y);
        d += 'L';
        appendHundredths(d, s.b.x);
        d += ' ';
        appendHundredths(d, s.b.y);
      }
    }
  }
  return d;
}

}  // namespace kestrow::charts
