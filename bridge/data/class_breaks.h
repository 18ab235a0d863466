#pragma once
// Class breaks of graduated styles, computed once per values, method and class
// count. Natural breaks over a large layer take long, and every path that
// renders a style asks for them again: choosing the renderer, the field, the
// method, switching the display system, opening the project.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "charts/classify.h"
#include "data/layer.h"
#include "data/layer_style.h"
#include "toolkit/json_coding.h"

namespace kestrow::data {

struct ClassBreaks {
  // Breaks as a project keeps them beside a layer's style, so that a later
  // process opening it need not compute them again. The values they classify
  // are named by their count and the SHA-256 of their bytes: breaks are taken
  // back only for the very values they were computed from.
  struct Kept {
    std::string values;  // lower-case hexadecimal SHA-256
    std::int64_t count = 0;
    std::int64_t classes = 0;
    charts::Classify::Method method = charts::Classify::Method::natural;
    std::vector<double> breaks;

    toolkit::Json toJSON() const;
    // Nothing for a record this version cannot use: a member missing or of
    // the wrong type, an unknown method, a break that is not finite, breaks
    // out of order, or more of them than the classes allow.
    static std::optional<Kept> fromJSON(const toolkit::Json& j);
    friend bool operator==(const Kept&, const Kept&) = default;
  };

  // The breaks a graduated style asks of the layer, remembered in this
  // process; nothing for any other style, manual breaks included.
  static std::optional<Kept> kept(const Layer& layer, const LayerStyle& style);
  // Remembers a project's kept breaks for the layer's style, when they are
  // breaks of that style (method and classes) over the field's values.
  static bool keep(const Layer& layer, const LayerStyle& style, const Kept& kept);
  // The classification method of a style's method; none for manual breaks.
  static std::optional<charts::Classify::Method> method(LayerStyle::Method m);

  // The breaks of these values remembered in this process, without computing;
  // nothing when they were not computed (or ended in a failure).
  static std::optional<Kept> kept(std::span<const double> values, std::int64_t classes,
                                  charts::Classify::Method method);
  // Remembers kept breaks as the breaks of these values, when they were
  // computed from them; false (and nothing remembered) otherwise.
  static bool keep(std::span<const double> values, const Kept& kept);

  // charts::Classify::breaks, from memory when the same values (by a SHA-256
  // of their bytes), classes and method were classified before in this
  // process. Throws as it does; a stopped computation is not remembered.
  static std::vector<double> of(std::span<const double> values, std::int64_t classes,
                                charts::Classify::Method method, const charts::Classify::Cancelled& cancelled = {});
  // Test seam: nothing remembered, as in a new process.
  static void resetForTesting();
};

}  // namespace kestrow::data
