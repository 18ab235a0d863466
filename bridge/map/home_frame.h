#pragma once
// The extent a map frames its layers at when no one has framed it by hand:
// a print panel's home and the live map's "Zoom to layer" take the one rule,
// so that the page and the map frame the same data alike.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "data/layer.h"
#include "data/map_display.h"
#include "data/reprojector.h"
#include "map/affine_transform.h"

namespace kestrow::map {

struct HomeFrame {
  CGRect extent;
  // The turn of longitude of a world display whose sides meet at a seam (a
  // system in degrees, a cylinder).
  std::optional<data::MapDisplay::Turn> turn;
  // The extent is the set carried whole one turn east across that seam.
  bool carried = false;
  // A world map no turn carries round parts the set at its two edges: the
  // extent holds the part at `eastEdge` (the one reaching farther from the
  // seam, the east one where both reach as far: a `tie`); `centre` is the
  // meridian a system centred on the whole set would take, `middleX` the x
  // of the map's middle meridian, which tells the parts apart.
  struct Split {
    double centre = 0;
    bool tie = false;
    bool eastEdge = true;
    double middleX = 0;
    // Whether (x, y) lies in the part framed.
    bool framed(double x) const { return (x > middleX) == eastEdge; }
  };
  std::optional<Split> split;
  // The display's conversion to degrees where it has a seam, for the scale
  // bars of what is framed in it.
  std::shared_ptr<const data::Reprojector> toDegrees;
};

// The home frame of `layers` (those drawn) in `display`: `full` (their extent);
// or, where their vector features lie across the seam of a world display,
// the extent they span carried whole one turn east where a turn carries
// them, else the part of them the seam leaves at one edge. A layer with a
// raster keeps `full`: a raster is drawn where it lies.
HomeFrame homeFrame(const std::optional<data::CRS>& display, std::span<const data::Layer* const> layers,
                    const CGRect& full);

// The features of a layer a home frame split at the seam leaves out: those
// wholly in the other part, and those with points in both.
struct OffTheFrame {
  std::size_t wholly = 0, partly = 0;
};
OffTheFrame offTheFrame(const data::VectorData& vector, const HomeFrame::Split& split);

}  // namespace kestrow::map
