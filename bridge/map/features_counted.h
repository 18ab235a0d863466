#pragma once
// The words of a count of a layer's features that a display system does not
// show whole, said alike by the map's alerts and its legend notes.

#include <cstddef>

#include "toolkit/localized_text.h"

namespace kestrow::map {

// "its one feature" for a layer of one, "all 6 of its features" when the
// count is all of them, else "2 of its 6 features"; `opening` gives the form
// that starts a sentence.
toolkit::LocalizedText featuresCounted(std::size_t n, std::size_t total, bool opening);

// What a display system does with features its area of use does not hold:
// leaves them out, draws them cut at its edge, leaves out a multipoint's
// points beyond it; or, for a layer none of whose features it shows, keeps
// the layer on the list with nothing drawn. And what a page framed on the
// part of the data at one edge of a world map leaves of the other part:
// the features wholly there, and those drawn only in the part framed. And
// which lines and areas in degrees it draws across 180° where their file
// gives an edge longer than 180°.
enum class Unshown { outside, cut, pointsOutside, noneShown, atTheOtherEdge, partlyAtTheOtherEdge, across180 };

// The sentence saying `what` of `n` of the layer's `total` features, its verb
// agreeing with the count.
toolkit::LocalizedText saidOfFeatures(Unshown what, std::size_t n, std::size_t total, bool opening);

}  // namespace kestrow::map
