#pragma once
// The state of one projection of a map chart into a display system, shared by
// the panels of a figure: systems read, conversions built, coordinate lists and
// ring columns converted, and the joint extents before and after. Made for one
// call and discarded after it; nothing is reused by another call.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "charts/chart_spec.h"
#include "data/crs.h"
#include "data/earth_cut.h"
#include "data/map_chart_geometry.h"
#include "data/map_display.h"
#include "data/reprojector.h"

namespace kestrow::data::mapchart {

class Job {
 public:
  struct CellSize {
    double w;
    double h;
  };
  // One pair of coordinate lists converted: NaN where a point failed; for grid
  // cells also the four corners, x and y of corner 0, then of corner 1, ...,
  // or, for cells whose converted centres stand on a regular grid, the size
  // of that grid's cells in the target system.
  struct Done {
    std::vector<double> x;
    std::vector<double> y;
    std::optional<std::array<std::vector<double>, 8>> corners;
    std::optional<CellSize> tiles;
  };
  // A panel's untransformed coordinates, holding a share of the columns'
  // storage. The lists compare bit for bit, so panels repeating coordinates
  // that hold NaN still share one conversion.
  struct Key {
    std::string crs;
    charts::Column::Values x;
    charts::Column::Values y;
    double w = 0;
    double h = 0;
    friend bool operator==(const Key& a, const Key& b);
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };

  using NumberLookup = std::function<const std::vector<double>*(const std::optional<std::string>&)>;
  using TextLookup = std::function<const std::vector<std::optional<std::string>>*(const std::string&)>;

  // The extent of the finite points a chart's series draw, rings included;
  // with `xs` (and `ys`), every finite point's x (and y) is kept there too.
  static Bounds bounds(const charts::ChartSpec& spec, const NumberLookup& numbers, const TextLookup& text,
                       std::vector<double>* xs = nullptr, std::vector<double>* ys = nullptr);
  // Scales the points (the first x.size() values of y) into the source's units
  // and converts them in one batch; a point that fails, or comes back not
  // finite, becomes NaN in both values.
  static void transform(std::span<double> x, std::span<double> y, double scale, const Reprojector& by);
  // Converted copies of the points and, with a cell size, of the cell corners.
  // Longitudes carried past ±180° (a set across the antimeridian) keep
  // their side in the display: a plane that wraps them to the other edge
  // would tear one set in two.
  static void carryAcrossTheSeam(std::span<const double> lon, std::span<const double> lat, std::span<double> x,
                                 const Reprojector& by);
  // A set brought into degrees from a plane comes back from -180° to 180°:
  // where it lies across the antimeridian, narrower with its western
  // longitudes carried on east past 180° and then within half a turn, they
  // are carried so, and drawn as one piece. Whether they were. In a plane with a seam (`turn`: its
  // centre's x and the width of a turn) x is carried so past its east edge.
  static bool carryEast(std::span<double> lon, const MapDisplay::Turn& turn = {0, 360});
  // Whether `x` is west of the centre, and so carried.
  static bool carried(double x, const MapDisplay::Turn& turn) { return x < turn.centre; }
  // With `seam`, points and cells carried past ±180° keep their side.
  static Done project(std::span<const double> x, std::span<const double> y, std::optional<CellSize> size,
                      double scale, const Reprojector& by, bool seam = false);

  Job(std::optional<CRS> target, const charts::ChartData& figure);

  // A set a run keeps in a world map's own plane lies across its seam as
  // two pieces at the map's edges: its western points and polygons are
  // carried in `out` one turn east, drawn as one piece (`carryWhole`), and
  // their extent returned. Nothing where the set lies on one side.
  std::optional<Bounds> carriedRoundTheSeam(charts::ChartSpec& out,
                                            const std::string& text, const CRS& system, double scale);

  // Every series' x of a drawn panel, points, cell corners and polygon
  // rings alike, carried one turn east where the panel lies across the
  // turn's seam (`carryEast`'s rule over all of them); a figure's shared
  // rings are carried once. Whether the panel was carried.
  bool carryWhole(charts::ChartSpec& out, const MapDisplay::Turn& turn);

  charts::ChartSpec panel(const charts::ChartSpec& spec);
  // The numbers of the chart's own column of that name, else the figure's;
  // nothing when neither has one or the column found holds texts.
  const std::vector<double>* column(const std::optional<std::string>& name, const charts::ChartSpec& chart) const;
  // The column that lookup finds, numbers or not.
  const charts::Column* found(const std::optional<std::string>& name, const charts::ChartSpec& chart) const;
  // The rings converted; with a cut, first cut where the display's Earth
  // ends and, once converted, to the rectangle its maps are drawn within.
  void project(const std::string& ringsColumn, const charts::ChartSpec& chart, charts::ChartSpec& out,
               const Reprojector& by, double scale, const EarthCut* cut);

  std::optional<CRS> target;
  charts::ChartData figure;
  charts::ChartData figureOut;
  std::unordered_map<std::string, std::optional<CRS>> sources;
  std::unordered_map<std::string, std::unique_ptr<Reprojector>> reprojectors;
  // From each plane, by its text, to longitude and latitude.
  std::unordered_map<std::string, std::unique_ptr<Reprojector>> toDegrees;
  std::unordered_map<std::string, std::optional<EarthCut>> cuts;
  // `MapDisplay::turnOf` of each system, by its text.
  std::unordered_map<std::string, std::optional<MapDisplay::Turn>> turns;
  // Converted lists in the columns' shared storage, so that every panel over
  // the same coordinates holds one copy of them.
  struct Shared {
    charts::Column::Values x;
    charts::Column::Values y;
    std::optional<std::array<charts::Column::Values, 8>> corners;
    std::optional<CellSize> tiles;
  };
  std::unordered_map<Key, Shared, KeyHash> points;
  std::unordered_map<std::string, charts::Column::Values> rings;
  std::set<std::string> carriedFigureRings;
  Bounds before;
  Bounds after;
  // The name of the polar plane a panel in degrees was drawn in where the
  // display left the choice to us, which the figure's caption then names.
  std::optional<std::string> chosenPlane;
  // Whether a panel asked for a bar (or its figure's key asks for one) that
  // the drawn panel leaves out because its scale changes by more than a
  // fifth across it, in a plane or along the parallels of degrees.
  bool barLeftOutForItsScale(const charts::ChartSpec& asked, const charts::ChartSpec& drawn, bool keyAsks) const;
  // A drawn plane's bar where no one length holds across the rows `south` to
  // `north` (in chart units, `scale` times the system's): in a cylinder whose
  // rows are parallels, true at the latitude a print layout of it states,
  // with the ground there as `map`'s ground factor; else no bar.
  void barAlongItsParallels(charts::MapStyle& map, const std::string& text, const CRS& system, double south,
                            double north, double scale);

 private:
  const std::optional<MapDisplay::Turn>& turnOf(const std::string& text, const CRS& system);
  const Reprojector* reprojector(const std::string& text, const CRS& source, const CRS& to);
};

}  // namespace kestrow::data::mapchart
