#pragma once
// The words the map's alerts and its legend notes give the features of a
// layer that a display system does not show whole: "its one feature", "all 6
// of its features" or "2 of its 6 features", then the key text of what
// happens to them, its verb agreeing with the count.

#include <cstddef>
#include <string>

#include "app/host/testing_host.h"

namespace kestrow::host_testing {

inline std::string featuresCounted(std::size_t n, std::size_t total, bool opening, const std::string& language) {
  const std::vector<std::pair<std::string, std::string>> counts{{"n", std::to_string(n)},
                                                                {"total", std::to_string(total)}};
  if (total == 1 && n == 1)
    return wording(opening ? "mapcanvas.maprenderer.its_one_feature_opening.fb6fd2"
                           : "mapcanvas.maprenderer.its_one_feature.38c708",
                   {}, language);
  if (n == total)
    return wording(opening ? "mapcanvas.maprenderer.all_of_its_features_opening.2f1574"
                           : "mapcanvas.maprenderer.all_of_its_features.4da8a9",
                   counts, language);
  return wording(opening ? "mapcanvas.maprenderer.of_its_features_opening.ad1c16"
                         : "mapcanvas.maprenderer.of_its_features.703b90",
                 counts, language);
}

// What the map leaves out of or cuts from the features: "outside", "cut" or
// "points" (a multipoint's points beyond the area), "none" for a layer none
// of whose features is shown; or, on a page framed on the part of the data
// at one edge of a world map, "other" (wholly at its other edge) and
// "partly" (drawn only in the part framed); "across" for lines and areas
// in degrees with an edge longer than 180°, drawn as crossing 180°.
inline std::string featuresSaid(const std::string& what, std::size_t n, std::size_t total, bool opening,
                                const std::string& language) {
  const bool one = n == 1;
  const std::string key =
      what == "outside" ? (one ? "mapcanvas.maprenderer.features_lie_outside_one.23bbdb"
                               : "mapcanvas.maprenderer.features_lie_outside.8d8a88")
      : what == "cut"   ? (one ? "mapcanvas.maprenderer.features_drawn_cut_one.749f75"
                               : "mapcanvas.maprenderer.features_drawn_cut.368d26")
      : what == "points" ? (one ? "mapcanvas.maprenderer.features_points_outside_one.0d0a10"
                                : "mapcanvas.maprenderer.features_points_outside.254d78")
      : what == "other"  ? (one ? "mapcanvas.maprenderer.at_the_other_edge_one.a3e5c9"
                                : "mapcanvas.maprenderer.at_the_other_edge.5b7d1e")
      : what == "partly" ? (one ? "mapcanvas.maprenderer.partly_at_the_other_edge_one.e0c4f7"
                                : "mapcanvas.maprenderer.partly_at_the_other_edge.96d2b8")
      : what == "across" ? (one ? "mapcanvas.maprenderer.drawn_across_180_one.c81f5a"
                                : "mapcanvas.maprenderer.drawn_across_180.4e7b2d")
                         : (one ? "mapcanvas.maprenderer.none_shown_one.5dfa7a" : "mapcanvas.maprenderer.none_shown.c67d84");
  return wording(key, {{"features", featuresCounted(n, total, opening, language)}}, language);
}

// The legend's note: its count opens the sentence.
inline std::string featuresNote(const std::string& what, std::size_t n, std::size_t total, const std::string& language) {
  return featuresSaid(what, n, total, true, language);
}

// The alert, after the layer's name.
inline std::string featuresAlert(const std::string& name, const std::string& what, std::size_t n, std::size_t total,
                                 const std::string& language) {
  return wording("mapcanvas.maprenderer.layer_said.e7695f",
                 {{"name", name}, {"said", featuresSaid(what, n, total, false, language)}}, language);
}

}  // namespace kestrow::host_testing
