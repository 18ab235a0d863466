#pragma once
// What the symbology computes from a layer and its style: per-feature colours,
// radii and classes, breaks, the colour ramp, the legend and the cell picture.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "data/cg_image.h"
#include "data/rgb.h"
#include "toolkit/echoed.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {

struct LegendEntry {
  struct PointSymbol {
    double radius = 0;
  };
  struct Patch {};
  struct Line {};
  using Symbol = std::variant<PointSymbol, Patch, Line>;

  std::string label;
  RGB color;
  Symbol symbol = Patch{};
  // The row of the features without a value: told apart by this, not by its
  // label, which a class of the field may also read.
  bool missing = false;

  // The label as a reader sees it now: a value of blanks ("   "), of
  // characters drawn as nothing (U+200B) or holding a control character
  // ("x\a y") shows them by their signs, as every list of names does.
  std::string shownLabel() const {
    return toolkit::echoedPath(label);
  }
  // The same, whole however long: a legend cuts its rows to its own room,
  // at whole words and where they part, which a cut made before it (its
  // first and last characters around a "…") would leave it no way to do.
  std::string shownWholeLabel() const {
    return toolkit::shownName(label);
  }

  // Point symbols compare their radii numerically (a NaN radius equals nothing).
  friend bool operator==(const LegendEntry& a, const LegendEntry& b) {
    if (a.label != b.label || !(a.color == b.color) || a.symbol.index() != b.symbol.index() ||
        a.missing != b.missing)
      return false;
    if (const auto* p = std::get_if<PointSymbol>(&a.symbol)) return p->radius == std::get<PointSymbol>(b.symbol).radius;
    return true;
  }
};

struct Rendering {
  struct Ramp {
    std::string palette;
    bool reverse = false;
    double low = 0;
    double high = 0;
    // Some values lie beyond an end and take its colour: the key writes that
    // end "≥ high" ("≤ low"), so it spans every value drawn.
    bool above = false;
    bool below = false;
    // The ends as a raster's band tells them, so that its values read on
    // their sides; empty where the key chooses its own digits.
    std::string lowText = {}, highText = {};
  };

  std::optional<std::vector<std::optional<RGB>>> featureColors;
  std::optional<std::vector<double>> featureRadius;
  std::vector<LegendEntry> legend;
  std::optional<toolkit::LocalizedText> legendNote;
  std::optional<Ramp> ramp;
  std::optional<std::vector<double>> breaks;
  std::optional<std::vector<std::optional<std::int64_t>>> classOf;
  CGImageRef cellImage;

  // The note in the current interface language.
  std::optional<std::string> legendNoteText() const {
    if (!legendNote) return std::nullopt;
    return legendNote->render(toolkit::BilingualText::language());
  }

  // The legend of a classified raster: labels and colours paired in order as
  // patches, as many entries as the shorter list.
  static std::vector<LegendEntry> classLegend(const std::vector<std::string>& labels, const std::vector<RGB>& colors) {
    std::vector<LegendEntry> legend;
    const std::size_t n = std::min(labels.size(), colors.size());
    legend.reserve(n);
    for (std::size_t k = 0; k < n; ++k) legend.push_back(LegendEntry{labels[k], colors[k], LegendEntry::Patch{}});
    return legend;
  }
};

}  // namespace kestrow::data
