#pragma once
// The two maps of one local statistic: its value in classes of the given
// breaks, and its p value in three significance classes; drawn as the
// layer's polygons or as coloured points.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/json.h"

namespace morvex::methods::lisp {

struct MapPair {
  Json value_map;
  Json significance_map;
};

MapPair class_maps(const std::string& name, Json value_title, Json significance_title,
                   std::span<const double> values, std::span<const double> p_values,
                   std::span<const double> x, std::span<const double> y,
                   std::span<const double> breaks, const std::string& symbol, bool polygons,
                   bool planar = false);

// `planar`: x and y are projected coordinates, not longitude and latitude.
// One map of a statistic: its marks in the classes of the codes, with the
// statistic's values beside them for the marks' tips. With `undefined_last`
// the last label is the class of values that could not be computed.
Json class_map(const std::string& id, Json title, std::span<const double> x,
               std::span<const double> y, std::span<const int32_t> codes,
               const std::vector<Json>& labels, const std::string& palette, bool reverse,
               Json legend_title, bool polygons, const std::vector<std::string>& label_texts,
               std::span<const double> values, bool undefined_last = false, bool planar = false);

}  // namespace morvex::methods::lisp
