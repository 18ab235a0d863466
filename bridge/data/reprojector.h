#pragma once
// Conversion of coordinate arrays between two systems, always with x the
// longitude or easting and y the latitude or northing.

#include <memory>
#include <span>

#include "data/crs.h"
#include "data/gdal_handles.h"
#include "data/geometry.h"

namespace kestrow::data {

class Reprojector {
 public:
  // Nothing when the two systems have the same WKT (no conversion needed) or
  // when GDAL cannot make the conversion.
  static std::unique_ptr<Reprojector> make(const CRS& from, const CRS& to);
  // The system onto itself, for geometry made in a layer's own system that
  // is placed as converted geometry is; nothing where GDAL cannot make it.
  static std::unique_ptr<Reprojector> within(const CRS& crs);

  // Converts the points in place. A point GDAL cannot convert (outside the
  // target's domain, or a missing input coordinate) becomes (NaN, NaN): a
  // missing coordinate rather than the huge value GDAL leaves there.
  // The arrays must be equally long.
  void transform(std::span<double> x, std::span<double> y) const;

  OGRSpatialReferenceH source() const { return src_.get(); }
  OGRSpatialReferenceH target() const { return dst_.get(); }
  // For converting GDAL geometries (OGR_G_Transform).
  OGRCoordinateTransformationH handle() const { return handle_.get(); }

 private:
  Reprojector() = default;
  static std::unique_ptr<Reprojector> between(const CRS& from, const CRS& to);
  // Declared so that the transformation goes first, then the references.
  SpatialReferenceHandle src_;
  SpatialReferenceHandle dst_;
  TransformationHandle handle_;
};

// Whether the conversion tears the edge from a to b (shown at pa and pb)
// apart: halved towards its longer half again and again, an edge the
// display merely stretches shrinks on the plane as it does on the Earth,
// while across a tear (a transverse Mercator's back equator, y jumping from
// one edge of the plane to the other) the two ends stay apart.
bool tornApart(const Reprojector& reprojector, Point a, Point b, Point pa, Point pb);

}  // namespace kestrow::data
