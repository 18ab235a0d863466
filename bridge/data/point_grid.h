#pragma once
// Regular lattices of points: recognising one, the cell each point occupies,
// and the geometry of the cells in the coordinates the map draws them in.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/cg_image.h"
#include "data/geometry.h"
#include "data/rgb.h"

namespace kestrow::data {

class EarthCut;
class Reprojector;
struct Feature;

struct PointGrid {
  std::int64_t cols = 0;
  std::int64_t rows = 0;
  double originX = 0;
  double originY = 0;
  double dx = 0;
  double dy = 0;
  std::int64_t cells = 0;
  // Per feature: row × cols + column, or -1 for a feature that is no grid point.
  std::vector<std::int32_t> cellOf;
  // When present: four corners per feature in display coordinates, in the
  // order lower left, lower right, upper right, upper left (lattice units).
  std::optional<std::vector<Point>> quads;
  // Per feature whose cell is not one quadrilateral on the map: the pieces it
  // is drawn as, closed rings in display coordinates (a cell across the
  // display's seam is one piece at each edge of the map, one whose edges
  // bend is given a point every degree). Its quad is then NaN.
  std::unordered_map<std::int64_t, std::vector<std::vector<Point>>> pieces;
  // Per such feature whose pieces have edges along the meridian the world
  // is cut at: the lines its outline is drawn along, without those edges.
  std::unordered_map<std::int64_t, std::vector<std::vector<Point>>> pieceOutlines;

  struct Examination;

  // The lattice test on one coordinate pair per feature (NaN where missing).
  // With a `turn` (360 for longitudes) x is read round it: points stored
  // either side of its seam (179.995° and -179.995°) are one lattice across
  // it, the block west of their widest gap taken a turn east.
  static Examination examine(std::span<const double> x, std::span<const double> y, double turn = 0);
  // The grid the features' single points form; none when a feature has more
  // than one part or a part more than one point.
  static std::optional<PointGrid> detect(std::span<const Feature> features, double turn = 0);

  // The grid with every cell's corners converted by the reprojector; where
  // `cut` is given, each cell cut to the display's Earth as an area is, and
  // the cells of features not `placed` (where given) left out.
  // A cell the display's conversion tears apart (a transverse Mercator's
  // back equator, where a corner's y jumps from one edge of the plane to the
  // other) is left out; each placed feature whose cell is not drawn, so
  // or as the display places too little of it, is marked in `undrawn`,
  // where given, so that its point is left out with it.
  PointGrid projected(const Reprojector& reprojector, const EarthCut* cut = nullptr,
                      const std::vector<bool>& placed = {}, std::vector<bool>* undrawn = nullptr) const;

  bool isProjected() const { return quads.has_value(); }
  std::int64_t featureCount() const { return static_cast<std::int64_t>(cellOf.size()); }
  // A feature's cell as one quadrilateral; none where it has none or is drawn
  // in pieces.
  std::optional<std::array<Point, 4>> corners(std::int64_t feature) const;
  // A feature's cell as the closed rings it is drawn as: its quadrilateral,
  // or its pieces; none where it is not drawn.
  std::vector<std::vector<Point>> rings(std::int64_t feature) const;
  bool inPieces(std::int64_t feature) const { return pieces.contains(feature); }
  // The lines a feature's cell is outlined along: its rings, less their
  // edges along a seam.
  std::vector<std::vector<Point>> outline(std::int64_t feature) const;
  std::optional<Rect> cellBounds(std::int64_t feature) const;
  Rect bounds() const;
  // The features whose cells hold the point, from the highest index down.
  std::vector<std::int64_t> features(Point at) const;
  // One pixel per lattice cell, the top row the largest y; cells in the fill
  // or in their feature's colour (a feature without one leaves its cell).
  // Nothing for a projected grid or an empty lattice.
  CGImageRef image(const RGB& fill, const std::optional<std::vector<std::optional<RGB>>>& colors = std::nullopt) const;

 private:
  std::array<Point, 4> latticeCorners(std::int32_t cell) const;
};

// The outcome of a lattice test; a test that stops early leaves the later
// counts at 0.
struct PointGrid::Examination {
  std::optional<PointGrid> grid;
  std::int64_t points = 0;
  std::int64_t distinct = 0;
  std::int64_t cols = 0;
  std::int64_t rows = 0;
  double fill = 0;
  double neighbours = 0;
  std::optional<std::string> rejected;
};

}  // namespace kestrow::data
