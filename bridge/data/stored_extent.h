#pragma once

#include "data/layer.h"

namespace kestrow::data {

// The extent of a layer as its file stores it, in the layer's own system:
// what Layer info states and what a tool applies to the stored file. The
// extent the layer is drawn at is not it: a point stored at 185° is drawn
// at 175° W, and a box drawn round that would leave the point out of the
// file it is applied to. A layer read from no file, or of no system, gives
// the one it is held in, in the system it is shown in.
struct StoredExtent {
  Rect rect;
  bool inItsOwnSystem = false;
};

inline StoredExtent storedExtent(const Layer& layer) {
  if (layer.crs() && layer.fileExtent) return {*layer.fileExtent, true};
  return {layer.extent, false};
}

}  // namespace kestrow::data
