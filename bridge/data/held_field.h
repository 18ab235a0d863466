#pragma once
// A layer's field as a writer puts it into a new file: of the type the layer
// holds, with the layer's own values wherever GDAL's reading of the source
// again would give another type (a CSV column of words that GDAL's detection
// reads as Boolean or as numbers, numbers that it reads as text because of
// NA cells), else copied from the source feature as it stands.

#include <cstddef>
#include <string>

#include "data/gdal_handles.h"
#include "data/layer.h"

namespace kestrow::data {

struct HeldField {
  enum class From { source, text, numbers };
  OGRFieldType type = OFTString;
  OGRFieldSubType subtype = OFSTNone;
  From from = From::source;

  // `data` may be null (no values held); `index` is the field's position.
  static HeldField of(const VectorData* data, std::size_t index, OGRFieldDefnH sourceField);

  // Writes the layer's value of `row` into field `at` of `out`; only for a
  // field whose values come from the layer.
  void set(OGRFeatureH out, int at, const VectorData& data, std::size_t row, std::size_t index) const;
  // The layer's value of `row` as a CSV cell before quoting: integers whole,
  // reals with 17 significant digits, empty when missing.
  std::string text(const VectorData& data, std::size_t row, std::size_t index) const;

  // Fails unless the source, read again, still has the layer's fields by name
  // and position, and, once read through, its `rows` features: the layer's
  // values are written by row, beside the source's geometries. The rows are
  // counted as read, never taken from a count a file caches beside them
  // (a GeoPackage's gpkg_ogr_contents), which another program may have left
  // stale while the rows are the layer's.
  static void requireSameFields(const Layer& layer, OGRLayerH source);
  static void requireSameCount(const Layer& layer, std::size_t rows);
};

}  // namespace kestrow::data
