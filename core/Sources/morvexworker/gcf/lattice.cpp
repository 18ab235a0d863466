/*
 * Turns a table of coordinates into a grid and answers radius queries on it from one list of
 * offsets. recognise_lattice comes first: it fits lines to both axes, puts each location in a cell
 * and finds the listing order. build_lattice_window then measures the offsets for one radius and
 * sorts them into that order. serve_window shifts them to a location and keeps those that land on
 * an occupied cell. Coordinate differences are compared by bit pattern, since a served distance
 * has to equal the searched one exactly; near a line that deviates, serve_window returns false.
 */
#include "gcf/lattice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "gcf/arith.h"
#include "gcf/cell_index.h"

namespace morvex::gcf {

namespace {

// How far a coordinate may lie from its line, as a share of the spacing.
constexpr double kTolerance = 1e-3;

// Unlike ==, this tells 0.0 from -0.0 and lets equal NaN patterns match.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// The lines of one axis, laid from the smallest value at the spacing that the
// extent divides into most nearly the median gap between distinct values; at
// most `cap` lines.
bool recognise_lines(const std::vector<double>& v, double cap, LatticeLines& lines) {
  // v must not be empty, as front() is read below; recognise_lattice refuses an empty table first.
  std::vector<double> distinct(v);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  const double v0 = distinct.front();
  lines.line.assign(v.size(), 0);
  lines.count = 1;
  lines.spacing = 0;
  if (distinct.size() > 1) {
    std::vector<double> gaps;
    gaps.reserve(distinct.size() - 1);
    for (size_t k = 1; k < distinct.size(); ++k) gaps.push_back(distinct[k] - distinct[k - 1]);
    const double extent = distinct.back() - v0;
    // Coordinates 0, 40, 80, 160 have gaps 40, 40, 80 with median 40, so 160 / 40 gives 4 steps
    // and 5 lines; the line at 120 has no location. Dividing the extent by a whole number of steps
    // puts the last line on the largest value.
    const double steps = std::round(extent / upper_median(std::move(gaps)));
    // Written as a negation so that NaN is refused too. The cap also bounds the arrays sized by
    // the line count below.
    if (!(steps >= 1 && steps < cap)) return false;
    const double s = extent / steps;
    for (size_t i = 0; i < v.size(); ++i) {
      const double k = std::round((v[i] - v0) / s);
      // At spacing 40 a coordinate may be 0.04 off its line.
      if (!(k >= 0 && k <= steps && std::fabs(v[i] - (v0 + k * s)) <= kTolerance * s)) return false;
      lines.line[i] = static_cast<int32_t>(k);
    }
    lines.count = static_cast<int64_t>(steps) + 1;
    lines.spacing = s;
  }
  // NaN marks a line that no location has claimed yet; the first location on a line then sets its
  // value, and a later one with other bits marks the line mixed.
  lines.value.assign(static_cast<size_t>(lines.count), std::numeric_limits<double>::quiet_NaN());
  lines.mixed.assign(static_cast<size_t>(lines.count), 0);
  for (size_t i = 0; i < v.size(); ++i) {
    const auto l = static_cast<size_t>(lines.line[i]);
    if (std::isnan(lines.value[l])) {
      lines.value[l] = v[i];
    } else if (bits(lines.value[l]) != bits(v[i])) {
      lines.mixed[l] = 1;
    }
  }
  return true;
}

// A candidate listing order. Multiplying by the sign turns a descending axis into an ascending
// key: with row_sign -1, row 3 gets -3 and sorts before row 2 with -2. The arrays compare major
// entry first, then minor.
struct Order {
  bool row_major;
  int32_t column_sign;
  int32_t row_sign;

  std::array<int64_t, 2> key(int64_t column, int64_t row) const {
    const int64_t c = column_sign * column;
    const int64_t r = row_sign * row;
    return row_major ? std::array<int64_t, 2>{r, c} : std::array<int64_t, 2>{c, r};
  }
};

// The coordinate difference over d lines (negative d: backwards); an
// offset beyond the steps gives NaN.
double signed_step(const WindowLines& w, int64_t d) {
  const auto u = static_cast<size_t>(d < 0 ? -d : d);
  if (u >= w.step.size()) return std::numeric_limits<double>::quiet_NaN();
  return d < 0 ? -w.step[u] : w.step[u];
}

// The reach of radius r along the lines and the steps of every difference
// a window's two locations can have. A step is the bits most lines d apart
// have (the smallest bits among equally common ones), so that one line out
// of place marks itself and its neighbours odd, not the whole lattice.
// Subtraction rounds alike in both directions, so a step backwards is the
// negated one. False when the check would exceed budget differences.
bool window_lines(const LatticeLines& lines, double r, double budget, WindowLines& w) {
  const int64_t last = lines.count - 1;
  // One line more than the radius spans, because lines may lie slightly closer than the spacing
  // says; the distance test in build_lattice_window drops what is too far. Radius 100 at spacing
  // 40 gives floor(2.5) + 1 = 3. The comparison with last is made in double, before a huge reach
  // could overflow the cast.
  const double reach = lines.spacing > 0 ? std::floor(r / lines.spacing) + 1 : 0;
  w.reach = reach >= static_cast<double>(last) ? last : static_cast<int64_t>(reach);
  // Two locations of one window can lie at -reach and +reach, hence twice the reach, though never
  // more than the lattice has.
  const int64_t span = std::min<int64_t>(2 * w.reach, last);
  if (static_cast<double>(lines.count) * static_cast<double>(span) > budget) return false;
  const std::vector<double>& value = lines.value;
  w.step.assign(static_cast<size_t>(span) + 1, std::numeric_limits<double>::quiet_NaN());
  w.step[0] = 0.0;
  std::vector<uint64_t> seen;
  for (int64_t d = 1; d <= span; ++d) {
    seen.clear();
    for (int64_t c = 0; c + d <= last; ++c) {
      const double lo = value[static_cast<size_t>(c)];
      const double hi = value[static_cast<size_t>(c + d)];
      if (!std::isnan(lo) && !std::isnan(hi)) seen.push_back(bits(hi - lo));
    }
    std::sort(seen.begin(), seen.end());
    size_t best = 0;
    size_t best_run = 0;
    for (size_t e = 0; e < seen.size();) {
      size_t f = e;
      while (f < seen.size() && seen[f] == seen[e]) ++f;
      // Strictly greater, so on a tie the run met first, that of the smallest bits, stays.
      if (f - e > best_run) {
        best = e;
        best_run = f - e;
      }
      e = f;
    }
    if (best_run > 0) w.step[static_cast<size_t>(d)] = std::bit_cast<double>(seen[best]);
  }
  w.odd_before.assign(static_cast<size_t>(lines.count) + 1, 0);
  for (int64_t c = 0; c <= last; ++c) {
    bool odd = lines.mixed[static_cast<size_t>(c)] != 0;
    const double lo = value[static_cast<size_t>(c)];
    // Only differences to later lines are checked, so a deviating pair is charged to its lower
    // line. That suffices, because the lower line of a pair inside a window is itself inside the
    // range even_around tests.
    for (int64_t d = 1; d <= span && c + d <= last && !odd && !std::isnan(lo); ++d) {
      const double hi = value[static_cast<size_t>(c + d)];
      odd = !std::isnan(hi) && bits(hi - lo) != bits(w.step[static_cast<size_t>(d)]);
    }
    w.odd_before[static_cast<size_t>(c) + 1] = w.odd_before[static_cast<size_t>(c)] + (odd ? 1 : 0);
  }
  return true;
}

// No odd line within the reach of line c.
bool even_around(const WindowLines& w, int64_t c, int64_t count) {
  const int64_t lo = std::max<int64_t>(0, c - w.reach);
  const int64_t hi = std::min<int64_t>(count - 1, c + w.reach);
  // Equal counts before lo and after hi mean that no line from lo to hi is odd.
  return w.odd_before[static_cast<size_t>(hi) + 1] == w.odd_before[static_cast<size_t>(lo)];
}

}  // namespace

bool recognise_lattice(const std::vector<double>& x, const std::vector<double>& y, Lattice& lattice) {
  // The result is reset here and filled step by step, so after a false return its contents are
  // partial and must not be used.
  lattice = Lattice{};
  const size_t n = x.size();
  if (n == 0 || n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  const double cap = std::max(4.0 * static_cast<double>(n), 1024.0);
  if (!recognise_lines(x, cap, lattice.columns) || !recognise_lines(y, cap, lattice.rows)) return false;
  const int64_t columns = lattice.columns.count;
  // Both line counts may pass the cap alone while their product does not; it is tested in double
  // before the cell array is allocated.
  if (static_cast<double>(columns) * static_cast<double>(lattice.rows.count) > cap) return false;
  lattice.at.assign(static_cast<size_t>(columns * lattice.rows.count), -1);
  for (size_t i = 0; i < n; ++i) {
    const auto cell = static_cast<size_t>(lattice.rows.line[i] * columns + lattice.columns.line[i]);
    if (lattice.at[cell] >= 0) return false;
    lattice.at[cell] = static_cast<int32_t>(i);
  }
  std::vector<Order> orders;
  // All eight orders start as candidates, and each consecutive pair of locations strikes out those
  // it contradicts. Several can survive: a single row listed left to right fits four of them, and
  // the first, by row with both signs 1, is taken.
  for (bool row_major : {true, false}) {
    for (int32_t column_sign : {1, -1}) {
      for (int32_t row_sign : {1, -1}) orders.push_back({row_major, column_sign, row_sign});
    }
  }
  for (size_t i = 1; i < n && !orders.empty(); ++i) {
    std::erase_if(orders, [&](const Order& o) {
      return !(o.key(lattice.columns.line[i - 1], lattice.rows.line[i - 1]) <
               o.key(lattice.columns.line[i], lattice.rows.line[i]));
    });
  }
  if (orders.empty()) return false;
  lattice.row_major = orders.front().row_major;
  lattice.column_sign = orders.front().column_sign;
  lattice.row_sign = orders.front().row_sign;
  return true;
}

// from and to index the offset lists; they are not locations. Their offsets can differ by up to
// twice the reach, which is why the step table extends that far.
double LatticeWindow::dx(size_t from, size_t to) const {
  return signed_step(columns, column_offsets[to] - column_offsets[from]);
}

double LatticeWindow::dy(size_t from, size_t to) const { return signed_step(rows, row_offsets[to] - row_offsets[from]); }

template <class A>
bool build_lattice_window(const Lattice& lattice, double r, LatticeWindow& window) {
  window = LatticeWindow{};
  // The allowance grows with the number of locations: 10000 of them allow 160000 + 1048576 =
  // 1208576 differences per axis.
  const double budget = 16.0 * static_cast<double>(lattice.columns.line.size()) + 1048576.0;
  if (!window_lines(lattice.columns, r, budget, window.columns) || !window_lines(lattice.rows, r, budget, window.rows)) {
    return false;
  }
  const int64_t rc = window.columns.reach;
  const int64_t rr = window.rows.reach;
  for (int64_t dr = -rr; dr <= rr; ++dr) {
    const double dy = signed_step(window.rows, dr);
    for (int64_t dc = -rc; dc <= rc; ++dc) {
      const double d = window_distance<A>(signed_step(window.columns, dc), dy);
      // The negation also drops a NaN distance, which arises where no two occupied lines lie that
      // far apart, so no location could be served there.
      if (!(r >= d)) continue;
      window.column_offsets.push_back(static_cast<int32_t>(dc));
      window.row_offsets.push_back(static_cast<int32_t>(dr));
      window.distances.push_back(d);
    }
  }
  // The table's order of the cells at these offsets from any location.
  const Order order{lattice.row_major, lattice.column_sign, lattice.row_sign};
  // Sorting positions rather than the lists themselves keeps each column offset, row offset and
  // distance together. Once sorted, walking the offsets from any location meets its neighbours in
  // ascending index, which serve_window relies on.
  std::vector<size_t> by_order(window.distances.size());
  std::iota(by_order.begin(), by_order.end(), size_t{0});
  std::sort(by_order.begin(), by_order.end(), [&](size_t u, size_t v) {
    return order.key(window.column_offsets[u], window.row_offsets[u]) <
           order.key(window.column_offsets[v], window.row_offsets[v]);
  });
  // Copied whole so that the reach, steps and odd counts carry over; the three lists are then
  // overwritten.
  LatticeWindow sorted = window;
  for (size_t q = 0; q < by_order.size(); ++q) {
    sorted.column_offsets[q] = window.column_offsets[by_order[q]];
    sorted.row_offsets[q] = window.row_offsets[by_order[q]];
    sorted.distances[q] = window.distances[by_order[q]];
  }
  window = std::move(sorted);
  return true;
}

bool serve_window(const Lattice& lattice, const LatticeWindow& window, int64_t a, std::vector<int32_t>& indices,
                  std::vector<double>& distances, std::vector<int32_t>& entries) {
  const int64_t columns = lattice.columns.count;
  const int64_t rows = lattice.rows.count;
  const int64_t ca = lattice.columns.line[static_cast<size_t>(a)];
  const int64_t ra = lattice.rows.line[static_cast<size_t>(a)];
  // Tested before the outputs are cleared: on false they still hold what the caller passed in.
  if (!even_around(window.columns, ca, columns) || !even_around(window.rows, ra, rows)) return false;
  indices.clear();
  distances.clear();
  entries.clear();
  for (size_t q = 0; q < window.distances.size(); ++q) {
    const int64_t c = ca + window.column_offsets[q];
    const int64_t r = ra + window.row_offsets[q];
    // Offsets are the same for each location, so near the border some fall outside the grid.
    // Without this test a column past the edge would land in the neighbouring row's cells.
    if (c < 0 || c >= columns || r < 0 || r >= rows) continue;
    const int32_t j = lattice.at[static_cast<size_t>(r * columns + c)];
    if (j < 0) continue;
    indices.push_back(j);
    distances.push_back(window.distances[q]);
    // The position in the window, not in the served list: the two drift apart once a cell is
    // skipped, and dx and dy expect the former.
    entries.push_back(static_cast<int32_t>(q));
  }
  return true;
}

template bool build_lattice_window<BuiltinArith>(const Lattice&, double, LatticeWindow&);
template bool build_lattice_window<RLinuxArith>(const Lattice&, double, LatticeWindow&);
template bool build_lattice_window<RArm64Arith>(const Lattice&, double, LatticeWindow&);

}  // namespace morvex::gcf
