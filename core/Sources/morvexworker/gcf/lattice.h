#pragma once
// The regular grid under a prediction table: each location's column and row
// on lines laid at the table's spacing from its origin, the location at every
// cell (none where the table leaves a cell out), and the order in which the
// table lists its cells. A raster written as a table keeps its lattice when
// no-data cells are dropped, whole rows or columns among them; only which
// cells hold a location changes.
//
// A window of the lattice is what a radius query returns around a location,
// told as cell offsets in the table's order with their distances. Where the
// coordinate differences of every column and row the window can reach round to
// the same bits as everywhere else, the query's indices and distance bits are
// those of the offsets whose cells hold a location, so a location there takes
// its neighbours from the offsets instead of searching for them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvex::gcf {

// The columns (x) or rows (y) of a lattice.
struct LatticeLines {
  int64_t count = 0;
  // The line of each location.
  std::vector<int32_t> line;
  // The coordinate of each line's locations; NaN for a line without any.
  std::vector<double> value;
  // A line whose locations do not all have the same bits.
  std::vector<uint8_t> mixed;
  // The distance between neighbouring lines (0 for a single line).
  double spacing = 0;
};

struct Lattice {
  LatticeLines columns;
  LatticeLines rows;
  // The location at cell row * columns + column, -1 where none is.
  std::vector<int32_t> at;
  // The table lists its cells by row (else by column), columns (rows) in
  // the direction of the sign: index order is the order of (sign * major,
  // sign * minor).
  bool row_major = true;
  int32_t column_sign = 1;
  int32_t row_sign = 1;
};

// The lattice of the locations, or false when they do not lie on one: a
// coordinate farther from its line than a thousandth of the spacing
// (coordinates written as text a few digits shorter than a double's stay well
// within it), two locations in one cell, more cells than four times the
// locations (or 1024), or a table that lists its cells out of any row or
// column order.
bool recognise_lattice(const std::vector<double>& x, const std::vector<double>& y, Lattice& lattice);

// A window's reach along the columns or the rows.
struct WindowLines {
  // Offsets from -reach to reach are in the window's box.
  int64_t reach = 0;
  // The coordinate difference from a line to the line d further on, for d
  // = 0 .. 2 * reach, as the lines that hold locations give it; NaN where no
  // two such lines lie d apart.
  std::vector<double> step;
  // Entry c counts the odd lines before line c (one entry more than lines): a
  // line is odd when its locations do not share one bit pattern, or a
  // difference to a line up to 2 * reach further on does not round to step.
  std::vector<int32_t> odd_before;
};

struct LatticeWindow {
  WindowLines columns;
  WindowLines rows;
  // The offsets within the radius in the table's order, the location's own
  // among them, with the query's distance.
  std::vector<int32_t> column_offsets;
  std::vector<int32_t> row_offsets;
  std::vector<double> distances;

  // The coordinate differences from offset `from` to offset `to` (entries of
  // the lists above) where both cells hold a location.
  double dx(size_t from, size_t to) const;
  double dy(size_t from, size_t to) const;
};

// The window of radius r, its distances those of the flavour's radius query;
// false when checking its lines would take longer than the queries it saves.
template <class A>
bool build_lattice_window(const Lattice& lattice, double r, LatticeWindow& window);

// Whether the window serves location a; then indices and distances get what
// the radius query would give there (ascending index, the location itself at
// 0) and entries each one's offset in the window.
bool serve_window(const Lattice& lattice, const LatticeWindow& window, int64_t a, std::vector<int32_t>& indices,
                  std::vector<double>& distances, std::vector<int32_t>& entries);

}  // namespace morvex::gcf
