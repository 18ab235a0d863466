#include "app/breaks_progress.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/bridge.h"
#include "charts/classify.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {
namespace {

using data::LayerStyle;

// How many values natural breaks would classify: the field's numbers that are
// not missing; 0 when the style asks for no natural breaks.
std::size_t naturalBreaksValues(const data::Layer& layer, const LayerStyle& style) {
  const auto vector = layer.vector();
  if (!vector || style.renderer != LayerStyle::Renderer::graduated || style.method != LayerStyle::Method::natural ||
      !style.field) {
    return 0;
  }
  const auto index = vector->fieldIndex(*style.field);
  if (!index || *index >= vector->numeric().size() || !vector->numeric()[*index]) return 0;
  std::size_t n = 0;
  for (const double v : *vector->numeric()[*index]) n += std::isnan(v) ? 0 : 1;
  return n;
}

}  // namespace

data::Symbology::Cancelled breaksProgress(const data::Layer& layer, const LayerStyle& style) {
  struct Shown {
    std::size_t values = 0;
    std::optional<std::string> message;
    std::int64_t asked = 0;
    double done = -1;
  };
  auto shown = std::make_shared<Shown>();
  shown->values = naturalBreaksValues(layer, style);
  if (style.field) {
    shown->message = toolkit::L("morvex.styleeditor.computing_the_class_breaks_of.3c9e52", {{"field", *style.field}}).text();
  }
  return [shown] {
    const double done = charts::Classify::naturalBreaksDone(++shown->asked, shown->values);
    // Every half per cent of the work, and the first time, so a stop is seen at once.
    if (shown->done >= 0 && done - shown->done < 0.005) return false;
    shown->done = done;
    return Bridge::session().report(done, shown->message);
  };
}

}  // namespace kestrow::app
