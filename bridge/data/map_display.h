#pragma once
// Operations that serve map charts: the system they are shown in, the text of
// a chart's coordinate system and its stamping into stored chart JSON, and the
// north direction and ground distance at a point of a map. No state.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "charts/chart_spec.h"
#include "data/crs.h"
#include "data/reprojector.h"

namespace kestrow::data::MapDisplay {

// "EPSG:<code>" when the system has a code, else its whole WKT; the user-input
// constructor reads both forms back.
std::string text(const CRS& crs);

// Inserts "crs" as the first member of every `"map":{` object, panels
// included. The JSON is edited as text, never parsed, so text that holds no
// map object comes back unchanged; never fails.
std::string stamp(std::string_view chartJSON, const CRS& crs);

// The environment variable that overrides the display system of map charts.
inline constexpr const char* kChartDisplayCRSVariable = "MORVEX_CHART_DISPLAY_CRS";

// The system map charts are shown in: the environment variable, read afresh at
// every call, when its value names a system; else the document's own.
std::optional<CRS> chartCRS(const std::optional<CRS>& document);

// Degrees between the map's +y and true north at (x, y), positive when north
// leans towards +x; 0 on a geographic system, nothing where it cannot be measured.
std::optional<double> northAngle(double x, double y, const CRS& crs);

// Metres of ground per unit of the system along the parallel through (x, y);
// nothing on a geographic system, without a known unit or where the point
// does not convert.
std::optional<double> groundFactor(double x, double y, const CRS& crs);

// The middle of the ground factors at (an even sample of) the points: the
// scale a bar is true to where a map's marks lie, for a set whose extent's
// centre lies off it (a ring round a pole).
std::optional<double> groundFactorAmong(std::span<const double> xs, std::span<const double> ys, const CRS& crs);

// Whether one scale bar stands for the whole extent x0…x1 × y0…y1 of the
// system (charts::MapScale::holds over the ground factors across it, or over
// the parallels' scale on a geographic system).
bool scaleHolds(double x0, double y0, double x1, double y1, const CRS& crs);

// Whether north is one direction over the extent x0…x1 × y0…y1 of the
// system, so that one north arrow stands for it: not round a pole, where it
// turns through every direction, nor where it cannot be measured.
bool northHolds(double x0, double y0, double x1, double y1, const CRS& crs);

// The smallest arc of longitude, in degrees, that holds every finite one of
// `longitudes` however they are written (−180…180, 0…360 or carried past
// 180): 360 less the widest gap between neighbours round the circle.
double longitudeArc(std::span<const double> longitudes);

// One turn of longitude in a projected map of the world whose two sides
// meet at a seam, the same width at every latitude (a cylindrical system:
// Web Mercator, a plate carrée in metres): the x of its central meridian and
// the width, in the system's units. Nothing for any other system.
struct Turn {
  double centre = 0, width = 0;
};
std::optional<Turn> turnOf(const CRS& crs);

// The middle of a projected map of the world whose two sides meet at a seam
// 180° from it, along the equator at least: a cylinder, and the maps whose
// width changes with latitude (Robinson, Mollweide, Equal Earth), which no
// shift of one width carries round. Its meridian in degrees and that
// meridian's x. Nothing for any other system (a polar, conic or national
// plane, a system in degrees).
struct Seam {
  double meridian = 0, x = 0;
};
std::optional<Seam> seamOf(const CRS& crs);

// A set of points (`xs`, `ys` in a `seamOf` map, `toDegrees` its conversion
// to degrees) that the seam parts at the map's two edges, though carried
// together the parts lie within a third of a turn: the edge whose part
// reaches farther from the seam (the east edge where both reach as far,
// within a metre), and the meridian at the middle of the whole set, in
// degrees (−180…180].
// Nothing where the set lies on one side of the seam, or spans more.
struct SplitAtTheSeam {
  bool eastEdge = true;
  double centre = 0;
};
std::optional<SplitAtTheSeam> splitAtTheSeam(std::span<const double> xs, std::span<const double> ys, const Seam& seam,
                                             const Reprojector& toDegrees);

// The whole degree of latitude a bar is true at on a map of `turn` whose
// rows `south` to `north` (in `crs`'s units) are parallels: in degrees, or
// in a `turnOf` cylinder read through `toDegrees` along its centre meridian.
// There a parallel's ground alone sets the scale
// (`charts::MapScale::statedLatitude`). None in any other plane, without
// `toDegrees`, at a pole, or where no one length stands for the map.
std::optional<double> barTrueAt(double south, double north, const CRS& crs, const std::optional<Turn>& turn,
                                const Reprojector* toDegrees);

// One turn at each of `latitudes` of the map `fromDegrees` draws longitude
// and latitude in, its seam opposite the meridian `centre`: that meridian's
// x and the step from just east of the seam to just west of it, where that
// step is a jump of the whole map (360 of its degrees along the parallel);
// nothing where the seam is no edge (a polar plane, a map centred elsewhere).
std::vector<std::optional<Turn>> turnsAt(const Reprojector& fromDegrees, double centre,
                                         std::span<const double> latitudes);

// The polar stereographic system a set in degrees is drawn in: EPSG:3031 or
// EPSG:3995 where the set lies wholly beyond 45° on one side of the equator
// (latMin…latMax) and its `longitudeArc` is 180° or more, so that it
// surrounds or bends round its pole; nothing otherwise.
std::optional<std::string> polarPlane(std::span<const double> longitudes, double latMin, double latMax);

// The map chart converted into the target system just before it is drawn:
// point, line and tile coordinates, polygon rings, grid cells as converted
// quadrilaterals, map style, axes and, in figures, the panel heights. With no
// target every panel keeps its system and only gains its north angle and
// ground factor. A panel in degrees that a geographic target (or none) would
// draw as a band cut at ±180° is drawn in its `polarPlane` instead. A chart
// that is no map or cannot be converted comes back as it came. Where its maps
// are drawn in a plane chosen for the user, `plane` (when given) gets that
// plane's name, which the caption names too.
charts::ChartSpec project(const charts::ChartSpec& spec, const std::optional<CRS>& target,
                          std::optional<std::string>* plane = nullptr);

// Equal WKT, else GDAL's comparison when both texts make systems, else equal
// EPSG codes.
bool same(const CRS& a, const CRS& b);

}  // namespace kestrow::data::MapDisplay
