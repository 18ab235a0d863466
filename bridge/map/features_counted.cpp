#include "map/features_counted.h"

#include <cstdint>

#include "toolkit/num.h"

namespace kestrow::map {

toolkit::LocalizedText featuresCounted(std::size_t n, std::size_t total, bool opening) {
  const toolkit::TextArguments counts{{"n", toolkit::Num::grouped(static_cast<std::int64_t>(n))},
                                      {"total", toolkit::Num::grouped(static_cast<std::int64_t>(total))}};
  if (total == 1 && n == 1) {
    return toolkit::L(opening ? "mapcanvas.maprenderer.its_one_feature_opening.fb6fd2"
                              : "mapcanvas.maprenderer.its_one_feature.38c708");
  }
  if (n == total) {
    return toolkit::L(opening ? "mapcanvas.maprenderer.all_of_its_features_opening.2f1574"
                              : "mapcanvas.maprenderer.all_of_its_features.4da8a9",
                      counts);
  }
  return toolkit::L(opening ? "mapcanvas.maprenderer.of_its_features_opening.ad1c16"
                            : "mapcanvas.maprenderer.of_its_features.703b90",
                    counts);
}

toolkit::LocalizedText saidOfFeatures(Unshown what, std::size_t n, std::size_t total, bool opening) {
  const bool one = n == 1;
  const char* key = nullptr;
  switch (what) {
    case Unshown::outside:
      key = one ? "mapcanvas.maprenderer.features_lie_outside_one.23bbdb" : "mapcanvas.maprenderer.features_lie_outside.8d8a88";
      break;
    case Unshown::cut:
      key = one ? "mapcanvas.maprenderer.features_drawn_cut_one.749f75" : "mapcanvas.maprenderer.features_drawn_cut.368d26";
      break;
    case Unshown::pointsOutside:
      key = one ? "mapcanvas.maprenderer.features_points_outside_one.0d0a10"
                : "mapcanvas.maprenderer.features_points_outside.254d78";
      break;
    case Unshown::noneShown:
      key = one ? "mapcanvas.maprenderer.none_shown_one.5dfa7a" : "mapcanvas.maprenderer.none_shown.c67d84";
      break;
    case Unshown::atTheOtherEdge:
      key = one ? "mapcanvas.maprenderer.at_the_other_edge_one.a3e5c9"
                : "mapcanvas.maprenderer.at_the_other_edge.5b7d1e";
      break;
    case Unshown::partlyAtTheOtherEdge:
      key = one ? "mapcanvas.maprenderer.partly_at_the_other_edge_one.e0c4f7"
                : "mapcanvas.maprenderer.partly_at_the_other_edge.96d2b8";
      break;
    case Unshown::across180:
      key = one ? "mapcanvas.maprenderer.drawn_across_180_one.c81f5a" : "mapcanvas.maprenderer.drawn_across_180.4e7b2d";
      break;
  }
  return toolkit::L(key, {{"features", featuresCounted(n, total, opening)}});
}

}  // namespace kestrow::map
