// Vector layers through their style: one colour, categories, graduated
// classes or a continuous ramp, with the legend and the "NA" entry; and the
// entry points shared with rasters (compute, apply, applyOrPlain).

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>
#include <unordered_map>


#include "charts/classify.h"
#include "data/brewer_palette.h"
#include "data/class_breaks.h"
#include "data/described_error.h"
#include "data/symbology.h"
#include "toolkit/collation.h"
#include "toolkit/echoed.h"
#include "toolkit/number_shown.h"

namespace kestrow::data {
namespace {

using Renderer = LayerStyle::Renderer;

Symbology::Failure failure(const char* key) { return Symbology::Failure(toolkit::L(key)); }

LegendEntry::Symbol layerSymbol(const VectorData& data, const LayerStyle& style) {
  if (data.drawsCells(style)) return LegendEntry::Patch{};
  switch (data.kind()) {
    case GeometryKind::point: return LegendEntry::PointSymbol{style.pointRadius};
    case GeometryKind::line: return LegendEntry::Line{};
    default: return LegendEntry::Patch{};
  }
}

// The lower bound of an interval label such as "(2.5, 10]": the text between
// the first character and the first comma, read whole as a number.
std::optional<double> numberIn(std::string_view number) {
  if (number.size() > 1 && number.front() == '+' && number[1] != '-') number.remove_prefix(1);
  std::string plain(number);
  // The minus sign a label may write for its negative numbers.
  if (plain.starts_with("\u2212")) plain.replace(0, 3, "-");
  double v = 0;
  const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  if (plain.empty() || r.ec != std::errc() || r.ptr != plain.data() + plain.size()) return {};
  return v;
}

// Where a class written as a range of numbers starts and ends: an interval
// ("(5,10]") or two numbers joined by " to " ("-30 to -15"), which list by
// their numbers, not as their texts collate ("-15 to 0" after "-30 to -15").
std::optional<std::pair<double, double>> rangeOf(std::string_view t) {
  const bool interval = t.size() >= 2 && (t.front() == '[' || t.front() == '(') && (t.back() == ']' || t.back() == ')');
  const std::string_view joint = interval ? std::string_view(",") : std::string_view(" to ");
  const std::string_view inner = interval ? t.substr(1, t.size() - 2) : t;
  const auto at = inner.find(joint);
  if (at == std::string_view::npos) return {};
  std::string_view upper = inner.substr(at + joint.size());
  if (interval && upper.starts_with(' ')) upper.remove_prefix(1);
  const auto from = numberIn(inner.substr(0, at));
  if (!from) return {};
  // An interval is placed by its start, as it always was, whatever its end says.
  const auto to = numberIn(upper);
  if (!to && !interval) return {};
  return std::pair{*from, to.value_or(*from)};
}

// NaN last, so the order stays a strict weak one.
bool numericBefore(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

struct Category {
  std::string_view text;
  std::size_t first;
};

// The label of a category's text: the text, but quoted beside the missing
// values' row or bar where it reads as they are named, or as that quoted any
// number of times, so no text is labelled as the missing values are and no
// two texts alike.
std::string categoryLabel(std::string_view text, bool besideMissing) {
  static constexpr std::string_view open = "\u201C", close = "\u201D";
  std::string_view inner = text;
  while (inner.size() >= open.size() + close.size() && inner.substr(0, open.size()) == open &&
         inner.substr(inner.size() - close.size()) == close) {
    inner = inner.substr(open.size(), inner.size() - open.size() - close.size());
  }
  if (!besideMissing || inner != Symbology::missingLabel) return std::string(text);
  return std::string(open) + std::string(text) + std::string(close);
}

// Whether the legend lists a row of the missing values: only where some
// feature has none and the style gives them a colour.
bool listsMissingRow(bool missing, const LayerStyle& style) { return missing && style.noData.has_value(); }

void categories(const VectorData& data, std::size_t field, const LayerStyle& style, Rendering& r, bool& missing) {
  const Symbology::FieldClasses classes = Symbology::fieldClasses(data, field);
  missing = classes.missing > 0;
  const std::size_t count = classes.texts.size();
  auto colors = Symbology::categoryColors(style.palette, static_cast<std::int64_t>(count), style.reverse);
  r.legendNote = colors.note;
  std::vector<std::optional<RGB>> featureColors(classes.of.size());
  std::vector<std::optional<std::int64_t>> classOf(classes.of.size());
  for (std::size_t i = 0; i < classes.of.size(); ++i) {
    const std::int64_t p = classes.of[i];
    if (p == Symbology::FieldClasses::none) {
      featureColors[i] = style.noData;
      continue;
    }
    featureColors[i] = colors.colors[static_cast<std::size_t>(p)];
    classOf[i] = p;
  }
  const auto symbol = layerSymbol(data, style);
  // Only a row of the missing values beside it can be mistaken for a class
  // reading as their name.
  const bool missingRow = listsMissingRow(missing, style);
  for (std::size_t p = 0; p < count; ++p)
    r.legend.push_back(Symbology::categoryEntry(classes.texts[p], colors.colors[p], symbol, missingRow));
  r.featureColors = std::move(featureColors);
  r.classOf = std::move(classOf);
}

}  // namespace

Symbology::FieldClasses Symbology::fieldClasses(const VectorData& data, std::size_t field) {
  const std::vector<std::string> texts = data.column(field);
  const auto& numeric = data.numeric()[field];
  std::unordered_map<std::string_view, std::int64_t> indexOf;
  std::vector<Category> cats;
  // Per feature its category's index, kNone for no value.
  constexpr std::int64_t kNone = FieldClasses::none;
  std::vector<std::int64_t> seen(texts.size(), kNone);
  FieldClasses out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // A blank text is missing as NULL and a number's NaN are, as the table
    // counts it and the runs drop it: one word for it everywhere.
    if (texts[i].empty()) {
      ++out.missing;
      continue;
    }
    auto [it, fresh] = indexOf.try_emplace(texts[i], static_cast<std::int64_t>(cats.size()));
    if (fresh) cats.push_back({texts[i], i});
    seen[i] = it->second;
  }
  std::vector<std::size_t> order(cats.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::vector<std::pair<double, double>> starts;
  if (!numeric) {
    starts.reserve(cats.size());
    for (const auto& c : cats) {
      const auto v = rangeOf(c.text);
      if (!v) break;
      starts.push_back(*v);
    }
  }
  if (numeric) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return numericBefore((*numeric)[cats[a].first], (*numeric)[cats[b].first]);
    });
  } else if (!cats.empty() && starts.size() == cats.size()) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (numericBefore(starts[a].first, starts[b].first)) return true;
      if (numericBefore(starts[b].first, starts[a].first)) return false;
      return numericBefore(starts[a].second, starts[b].second);
    });
  } else {
    // Names that differ by a number they hold list by that number ("第2区"
    // before "第10区"), as ranges do.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return toolkit::NaturalOrder::compare(cats[a].text, cats[b].text) < 0;
    });
  }
  std::vector<std::int64_t> position(cats.size());
  for (std::size_t p = 0; p < order.size(); ++p) position[order[p]] = static_cast<std::int64_t>(p);
  out.texts.reserve(cats.size());
  for (const std::size_t k : order) out.texts.emplace_back(cats[k].text);
  out.of.resize(texts.size(), kNone);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (seen[i] != kNone) out.of[i] = position[static_cast<std::size_t>(seen[i])];
  }
  return out;
}

namespace {

void graduated(const VectorData& data, std::size_t field, const LayerStyle& style, const Symbology::Cancelled& cancelled,
               Rendering& r, bool& missing) {
  const auto& numeric = data.numeric()[field];
  if (!numeric) throw failure("datakit.symbology.graduated_classes_need_a_numeric.f9688a");
  const std::vector<double>& values = *numeric;
  charts::Classify::Cut cut;
  try {
    std::vector<double> breaks;
    if (style.method == LayerStyle::Method::manual) {
      if (style.manualBreaks.size() < 2) throw failure("datakit.symbology.enter_at_least_two_breaks.eac8e0");
      breaks = style.manualBreaks;
      std::sort(breaks.begin(), breaks.end(), numericBefore);
    } else {
      breaks = ClassBreaks::of(values, style.classes, *ClassBreaks::method(style.method), cancelled);
    }
    cut = charts::Classify::cut(values, breaks);
  } catch (const charts::Classify::Failure& e) {
    throw Symbology::Failure(e.message());
  }
  const std::size_t n = cut.labels.size();
  std::vector<std::string> labels;
  const auto& b = cut.breaks;
  std::optional<std::vector<std::string>> bounds;
  if (b.size() == n + 1) {
    if (!style.decimals) {
      bounds = Symbology::classBounds(b, values);
    } else if (auto fixed = Symbology::fixedBounds(b, *style.decimals)) {
      const std::int64_t asked = std::clamp<std::int64_t>(*style.decimals, 0, 15);
      if (fixed->decimals != asked)
        r.legendNote = toolkit::L("datakit.symbology.labels_take_decimals.8e41c2",
                                  {{"shown", std::to_string(fixed->decimals)}, {"asked", std::to_string(asked)}});
      bounds = std::move(fixed->texts);
    }
  }
  if (bounds) {
    // The user's decimals are written with a space after the comma.
    const std::string comma = style.decimals ? ", " : ",";
    for (std::size_t k = 0; k < n; ++k)
      labels.push_back((k == 0 ? "[" : "(") + (*bounds)[k] + comma + (*bounds)[k + 1] + "]");
    // A value a break's text rounds across is drawn where its label places it.
    cut.codes = Symbology::placedClasses(values, *bounds);
  } else {
    labels = cut.labels;
  }

  std::vector<std::optional<RGB>> featureColors(values.size());
  for (const auto& c : cut.codes) missing = missing || !c;
  if (style.sizeByClass && data.kind() == GeometryKind::point && !data.drawsCells(style)) {
    auto radius = [n](std::size_t k) {
      return n == 1 ? 5.5
                    : LayerStyle::sizeRangeLower + (LayerStyle::sizeRangeUpper - LayerStyle::sizeRangeLower) *
                                                       static_cast<double>(k) / static_cast<double>(n - 1);
    };
    std::vector<double> radii(values.size(), 0.0);
    for (std::size_t i = 0; i < cut.codes.size(); ++i) {
      if (const auto& c = cut.codes[i]) {
        radii[i] = radius(static_cast<std::size_t>(*c));
        featureColors[i] = style.fill;
      } else {
        featureColors[i] = style.noData;
      }
    }
    for (std::size_t k = 0; k < n; ++k)
      r.legend.push_back(LegendEntry{labels[k], style.fill, LegendEntry::PointSymbol{radius(k)}});
    r.featureRadius = std::move(radii);
  } else {
    const auto colors = b.size() == n + 1
                            ? Symbology::graduatedColors(style.palette, b, style.midpoint.value_or(0), style.reverse)
                            : Symbology::classColors(style.palette, static_cast<std::int64_t>(n), style.reverse);
    for (std::size_t i = 0; i < cut.codes.size(); ++i) {
      const auto& c = cut.codes[i];
      featureColors[i] = c ? std::optional<RGB>(colors[static_cast<std::size_t>(*c)]) : style.noData;
    }
    const auto symbol = layerSymbol(data, style);
    for (std::size_t k = 0; k < n && k < colors.size(); ++k) r.legend.push_back(LegendEntry{labels[k], colors[k], symbol});
  }
  r.featureColors = std::move(featureColors);
  r.breaks = cut.breaks;
  r.classOf = std::move(cut.codes);
}

void ramp(const VectorData& data, std::size_t field, const LayerStyle& style, Rendering& r, bool& missing) {
  const auto& numeric = data.numeric()[field];
  if (!numeric) throw failure("datakit.symbology.a_colour_ramp_needs_a.430657");
  const std::vector<double>& values = *numeric;
  double lo = INFINITY, hi = -INFINITY;
  std::size_t finite = 0;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    ++finite;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (finite == 0) throw failure("datakit.symbology.the_field_has_no_values.ff4893");
  missing = finite < values.size();
  double low = style.domainMin.value_or(lo), high = style.domainMax.value_or(hi);
  if (style.midpoint) {
    const double m = *style.midpoint;
    double d = std::fabs(low - m);
    if (std::fabs(high - m) > d) d = std::fabs(high - m);
    low = m - d;
    high = m + d;
  }
  const auto palette = BrewerPalette::named(style.palette);
  if (!palette) throw Symbology::Failure(toolkit::L("datakit.symbology.unknown_palette.de7b57", {{"palette", style.palette}}));
  // Near the ends of the double range high - low overflows; scaling both
  // keeps the span finite.
  const double s = std::max(std::fabs(low), std::fabs(high)) > 1e300 ? 1e-10 : 1.0;
  const double base = low * s;
  const double span = low < high ? high * s - base : 1.0;
  std::vector<std::optional<RGB>> featureColors(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    if (!std::isfinite(v)) {
      featureColors[i] = style.noData;
      continue;
    }
    double t = (v * s - base) / span;
    if (t <= 0) t = 0;
    if (t > 1) t = 1;
    if (style.reverse) t = 1 - t;
    featureColors[i] = palette->ramp(t);
  }
  r.featureColors = std::move(featureColors);
  r.ramp = Rendering::Ramp{style.palette, style.reverse, low, high, hi > high, lo < low};
}

}  // namespace

Rendering Symbology::render(const VectorData& data, const LayerStyle& style, const Cancelled& cancelled) {
  Rendering r;
  if (style.renderer == Renderer::single) {
    r.legend.push_back(LegendEntry{style.legendTitle.value_or(""), style.fill, layerSymbol(data, style)});
  } else {
    std::optional<std::size_t> field;
    if (style.field) field = data.fieldIndex(*style.field);
    if (!field) throw failure("datakit.symbology.choose_a_field_to_classify.ab3665");
    bool missing = false;
    switch (style.renderer) {
      case Renderer::categories: categories(data, *field, style, r, missing); break;
      case Renderer::graduated: graduated(data, *field, style, cancelled, r, missing); break;
      case Renderer::ramp: ramp(data, *field, style, r, missing); break;
      default: break;
    }
    if (listsMissingRow(missing, style))
      r.legend.push_back(LegendEntry{std::string(missingLabel), *style.noData, layerSymbol(data, style), true});
  }
  if (data.drawsCells(style)) r.cellImage = data.pointGrid->image(style.fill, r.featureColors);
  return r;
}

Symbology::Result Symbology::compute(const Layer::Content& content, const LayerStyle& style, const Cancelled& cancelled) {
  if (const auto* vector = std::get_if<std::shared_ptr<VectorData>>(&content)) {
    return Result{style, render(**vector, style, cancelled), nullptr, std::nullopt};
  }
  const auto& raster = std::get<std::shared_ptr<RasterData>>(content);
  if (raster->isRGB) return Result{style, Rendering{}, nullptr, std::nullopt};
  return render(*raster, style);
}

void Symbology::apply(Layer& layer, const Cancelled& cancelled) {
  install(compute(layer.content(), layer.style(), cancelled), layer);
}

std::optional<toolkit::LocalizedText> Symbology::applyOrPlain(Layer& layer) {
  toolkit::LocalizedText why;
  try {
    apply(layer);
    return std::nullopt;
  } catch (const Failure& e) {
    why = e.message();
  } catch (const toolkit::BilingualError& e) {
    why = toolkit::LocalizedText::same(e.errorDescription());
  } catch (const std::exception& e) {
    why = describedError(e);
  } catch (...) {
    why = toolkit::LocalizedText::same("");
  }
  try {
    layer.updateStyle([](LayerStyle& s) { s.renderer = Renderer::single; });
    apply(layer);
  } catch (...) {
    // Still drawn as before; the note says why the style did not apply.
  }
  // The cut's own words say what it needs, not what the layer lacks: the
  // note says it of the layer's values.
  if (why.id() == "chartspeccore.classify.at_least_two_distinct_breaks.7f3c13")
    why = toolkit::L("datakit.symbology.fewer_than_two_distinct_breaks.f1c9bb");
  return toolkit::L("datakit.symbology.is_drawn_in_a_single.0c041d", {{"name", toolkit::echoed(layer.name())}, {"why", why}});
}

namespace {

// The outline given, unless neither it nor some colour the rendering paints
// shows on the white page: then the grey one that does.
std::optional<RGB> outlineShown(const std::optional<RGB>& given, const LayerStyle& style, const Rendering& rendering) {
  if (given && charts::Ink::showsOnWhite(*given)) return given;
  std::vector<RGB> shown;
  if (rendering.ramp) {
    for (const double t : {0.0, 0.5, 1.0}) {
      shown.push_back(RGB::fromHex(charts::ChartPalette::ramp(rendering.ramp->palette, t, false)));
    }
    if (style.noData) shown.push_back(*style.noData);
  } else if (rendering.featureColors) {
    for (const LegendEntry& entry : rendering.legend) shown.push_back(entry.color);
  } else {
    shown.push_back(style.fill);
  }
  for (const RGB& c : shown) {
    if (!charts::Ink::showsOnWhite(c)) return RGB::fromHex(charts::Ink::paleOutline());
  }
  return given;
}

}  // namespace

std::optional<RGB> Symbology::shownOutline(const LayerStyle& style, const Rendering& rendering) {
  return outlineShown(style.stroke, style, rendering);
}

std::optional<RGB> Symbology::shownCellOutline(const LayerStyle& style, const Rendering& rendering) {
  return outlineShown(style.cellStroke, style, rendering);
}

LegendEntry Symbology::categoryEntry(std::string_view text, const RGB& color, const LegendEntry::Symbol& symbol,
                                     bool besideMissing) {
  return LegendEntry{categoryLabel(text, besideMissing), color, symbol};
}

std::string Symbology::shownCategory(std::string_view text, bool besideMissing) {
  return toolkit::numberShown(categoryEntry(text, RGB{}, LegendEntry::Patch{}, besideMissing).shownWholeLabel());
}

}  // namespace kestrow::data
