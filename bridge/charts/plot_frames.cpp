/*
 * Recovers panel rectangles from a figure's SVG by plain text search, without an XML parser, and
 * reports where they fail to line up. Parsing cuts the text at the numbered clip paths, reads four
 * attributes from each piece and sorts the frames by panel number, so a frame's index can pick its
 * grid place and its map flag. The grid checks gather sizes and edges into groups, and a group
 * that spreads too far yields one line. Frames marked as a free layout get other checks, except in
 * the overload without map flags, which treats them as a grid.
 */
#include "charts/plot_frames.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "toolkit/num.h"

namespace kestrow::charts::PlotFrames {

namespace {

// A shade over one hundredth: 40 against 40.01 passes even if binary rounding makes the difference
// slightly more than 0.01, while 40.02 is reported.
constexpr double tolerance = 0.011;
// Centres and bottom edges are sums, so small errors add up: y and height both 0.01 larger move a
// bottom by 0.02 and a centre by 0.015, past the tighter limit but within this one.
constexpr double centreTolerance = 0.022;

// The text between the first and the second occurrence of `sep`, or none.
std::optional<std::string_view> secondPiece(std::string_view text, std::string_view sep) {
  const std::size_t at = text.find(sep);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + sep.size());
  // Without a second `sep`, find gives npos and the piece runs to the end of the text.
  return rest.substr(0, rest.find(sep));
}

// from_chars never looks at the locale, so a German desktop reads "40.5" too.
std::optional<double> decimal(std::string_view s) {
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number has to fill the whole string, so "12px" gives none.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> integer(std::string_view s) {
  // from_chars takes a minus sign but no plus, so one plus is dropped by hand: "+7" reads as 7,
  // "++7" as none. Leading zeros are accepted, and a number beyond 64 bits gives none.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> quoted(std::string_view text, const std::string& sep) {
  const auto piece = secondPiece(text, sep);
  if (!piece) return std::nullopt;
  // The piece still holds what follows the value, so it is cut at the closing quote.
  return decimal(piece->substr(0, piece->find('"')));
}

std::optional<double> value(std::string_view text, std::string_view name, bool rectFallback) {
  const std::string attr = std::string(name) + "=\"";
  // The blank before the name keeps "width" from matching inside "stroke-width" and "x" inside
  // "rx".
  if (auto v = quoted(text, " " + attr)) return v;
  // This longer text contains the one searched above, so it can add a value only where the first
  // match was not a number.
  if (rectFallback) return quoted(text, "<rect " + attr);
  return std::nullopt;
}

std::optional<Rect> rectOf(std::string_view piece, bool rectFallback) {
  const auto x = value(piece, "x", rectFallback);
  const auto y = value(piece, "y", rectFallback);
  const auto w = value(piece, "width", rectFallback);
  const auto h = value(piece, "height", rectFallback);
  if (!x || !y || !w || !h) return std::nullopt;
  return Rect{*x, *y, *w, *h};
}

// The pieces are views into `text`, which must outlive them. `sep` must not be empty, or the loop
// would never advance.
std::vector<std::string_view> split(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = text.find(sep);
    if (at == std::string_view::npos) break;
    out.push_back(text.substr(0, at));
    text.remove_prefix(at + sep.size());
  }
  out.push_back(text);
  return out;
}

class Checker {
 public:
  void spread(const std::string& label, const std::vector<double>& values, double tol = tolerance) {
    // An empty range gives end iterators, which must not be dereferenced; the map groups are empty
    // in a figure of charts alone.
    if (values.empty()) return;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    if (*hi - *lo > tol) {
      out.push_back(label + " " + toolkit::Num::fixed(*lo, 2, true) + "\u2013" + toolkit::Num::fixed(*hi, 2, true));
    }
  }
  std::vector<std::string> out;
};

bool unsquare(const Rect& r) { return std::abs(r.width - r.height) > tolerance; }

bool flagAt(const std::vector<bool>& flags, std::size_t i) { return i < flags.size() && flags[i]; }

Cell cellAt(const std::vector<Cell>& cells, std::size_t i) {
  return i < cells.size() ? cells[i] : Cell{static_cast<std::int64_t>(i), 0};
}

}  // namespace

std::vector<Rect> parse(std::string_view svg) {
  const auto pieces = split(svg, "<clipPath id=\"plot-");
  std::vector<std::pair<std::int64_t, Rect>> kept;
  // Piece 0 is the text ahead of the first clip and belongs to no panel.
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    const std::string_view piece = pieces[k];
    const auto n = integer(piece.substr(0, piece.find('"')));
    if (!n) continue;
    if (auto r = rectOf(piece, true)) kept.emplace_back(*n, *r);
  }
  // Panels that could not be read leave no gap: index i is the i-th frame kept, whatever its
  // number. Frames with equal numbers stay in document order.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // One marker serves the whole figure and is copied to each frame, so `problems` can decide by
  // the first frame alone.
  const bool inLayout = svg.find("id=\"panel-layout\"") != std::string_view::npos;
  std::vector<Rect> out;
  out.reserve(kept.size());
  for (auto& [n, r] : kept) {
    r.inLayout = inLayout;
    // The number is written afresh, so the clip "plot-007" pairs with "bare-map-7"; the closing
    // quote keeps panel 7 from matching "bare-map-70".
    r.bare = svg.find("id=\"bare-map-" + std::to_string(n) + "\"") != std::string_view::npos;
    out.push_back(r);
  }
  return out;
}

std::optional<Rect> parseSingle(std::string_view svg) {
  // The quote right after "plot" shuts out numbered clips such as "plot-1".
  const auto piece = secondPiece(svg, "<clipPath id=\"plot\"");
  if (!piece) return std::nullopt;
  return rectOf(*piece, false);
}

std::vector<std::string> problems(const std::vector<Rect>& frames, std::int64_t columns) {
  // Raised to 1 before the cast: 0 would divide by zero below, and a negative count would turn
  // into a huge unsigned one.
  const auto c = static_cast<std::size_t>(std::max<std::int64_t>(columns, 1));
  Checker check;
  std::vector<double> widths, heights;
  std::map<std::size_t, std::vector<double>> colX, rowY;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    widths.push_back(frames[i].width);
    heights.push_back(frames[i].height);
    // Frames fill the grid row by row: with two columns, index 3 falls in column 1, row 1 counted
    // from 0, and is reported as column 2, row 2.
    colX[i % c].push_back(frames[i].x);
    rowY[i / c].push_back(frames[i].y);
  }
  check.spread("widths", widths);
  check.spread("heights", heights);
  for (const auto& [col, xs] : colX) check.spread("column " + std::to_string(col + 1) + " x0", xs);
  for (const auto& [row, ys] : rowY) check.spread("row " + std::to_string(row + 1) + " y0", ys);
  return check.out;
}

std::vector<std::string> problems(const std::vector<Rect>& frames, std::int64_t columns,
                                  const std::vector<bool>& isMap) {
  const auto c = std::max<std::int64_t>(columns, 1);
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto n = static_cast<std::int64_t>(i);
    cells.push_back(Cell{n % c, n / c});
  }
  return problems(frames, cells, isMap);
}

std::vector<std::string> problems(const std::vector<Rect>& frames, const std::vector<Cell>& cells,
                                  const std::vector<bool>& isMap) {
  // A free layout has no grid, so the cells are ignored from here on.
  if (!frames.empty() && frames.front().inLayout) return layoutProblems(frames, isMap);
  Checker check;
  // Maps and charts are each measured against their own kind, so a map may differ in size from the
  // charts. Maps go first, which fixes the order of the lines.
  for (const bool maps : {true, false}) {
    const std::string prefix = maps ? "maps: " : "charts: ";
    std::vector<double> widths, heights;
    std::map<std::int64_t, std::vector<double>> colX, rowY;
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (flagAt(isMap, i) != maps) continue;
      members.push_back(i);
      widths.push_back(frames[i].width);
      heights.push_back(frames[i].height);
      const Cell cell = cellAt(cells, i);
      colX[cell.column].push_back(frames[i].x);
      rowY[cell.row].push_back(frames[i].y);
    }
    check.spread(prefix + "widths", widths);
    check.spread(prefix + "heights", heights);
    for (const auto& [col, xs] : colX) check.spread(prefix + "column " + std::to_string(col + 1) + " x0", xs);
    for (const auto& [row, ys] : rowY) check.spread(prefix + "row " + std::to_string(row + 1) + " y0", ys);
    if (!maps) {
      for (const std::size_t i : members) {
        if (unsquare(frames[i])) check.out.push_back("chart " + std::to_string(i + 1) + " is not square");
      }
    }
  }
  std::map<std::int64_t, std::vector<double>> centres;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Centres are compared across maps and charts together, the one check here that ties the two
    // kinds to each other.
    if (!frames[i].bare) centres[cellAt(cells, i).row].push_back(frames[i].y + frames[i].height / 2);
  }
  for (const auto& [row, ys] : centres) {
    // A row exists only once a centre was pushed into it, so the range is never empty.
    const auto [lo, hi] = std::minmax_element(ys.begin(), ys.end());
    if (*hi - *lo > centreTolerance) check.out.push_back("row " + std::to_string(row + 1) + " centres differ");
  }
  return check.out;
}

std::vector<std::string> layoutProblems(const std::vector<Rect>& frames, const std::vector<bool>& isMap) {
  std::vector<std::string> out;
  if (frames.empty()) return out;
  double tallest = frames.front().height, lowest = frames.front().height;
  for (const Rect& f : frames) {
    tallest = std::max(tallest, f.height);
    lowest = std::min(lowest, f.height);
  }
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Rect& a = frames[i];
    // Only charts within the tolerance of the greatest height have to be square.
    if (!flagAt(isMap, i) && a.height >= tallest - tolerance && unsquare(a)) {
      out.push_back("chart " + std::to_string(i + 1) + " is not square");
    }
    std::vector<const Rect*> beside;
    for (std::size_t j = 0; j < frames.size(); ++j) {
      const Rect& b = frames[j];
      if (j == i) continue;
      // Neighbours are found by vertical span alone, x is not compared: a frame counts if it is
      // shorter than `a` and lies between its top and bottom.
      if (b.y >= a.y - tolerance && b.y + b.height <= a.y + a.height + tolerance && b.height < a.height - tolerance) {
        beside.push_back(&b);
      }
    }
    // Two shorter frames are needed before the edges matter. Different ones may meet them: beside
    // a frame from 0 to 100, one from 0 to 45 meets the top and one from 55 to 100 the bottom.
    if (tallest - lowest > tolerance && beside.size() >= 2 && !a.bare) {
      const bool top = std::any_of(beside.begin(), beside.end(),
                                   [&](const Rect* b) { return std::abs(b->y - a.y) <= tolerance; });
      const bool bottom = std::any_of(beside.begin(), beside.end(), [&](const Rect* b) {
        return std::abs((b->y + b->height) - (a.y + a.height)) <= centreTolerance;
      });
      if (!top) out.push_back("frame " + std::to_string(i + 1) + ": its top is level with no other");
      if (!bottom) out.push_back("frame " + std::to_string(i + 1) + ": its bottom is level with no other");
    }
  }
  return out;
}

}  // namespace kestrow::charts::PlotFrames
