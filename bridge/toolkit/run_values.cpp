/*
 * Checks the values of a tool's form against its manifest and the loaded layers, and gathers the
 * problems in one list instead of stopping at the first. validate goes through the parameters one
 * by one, then looks at what only combinations show: a field used twice, groups that need at least
 * one value, and the coordinate systems of the chosen layers. Issues therefore come out in that
 * order. The advice on model columns is added as warnings during the first pass, right after the
 * parameter's own value check; the issues built here in the other passes are errors.
 */
#include "toolkit/run_values.h"

#include <algorithm>
#include <string>

#include "core/comparisons.h"

#include "toolkit/echoed.h"
#include "toolkit/num.h"
#include "toolkit/value_checks.h"

namespace kestrow::toolkit {

namespace {

// False for null and for anything that is not a list, so callers test for null separately.
bool isEmptyList(const JSONValue& v) { return v.array() && v.array()->empty(); }

// The result points into p.choices and is valid only as long as p is. Choices whose value is not a
// string are passed over, and null means that nothing matched.
const Choice* choiceOf(const Param& p, std::string_view value) {
  if (!p.choices) return nullptr;
  for (const Choice& c : *p.choices) {
    if (const std::string* v = c.value.string(); v && *v == value) return &c;
  }
  return nullptr;
}

// Model columns whose means read as the other kind than the one chosen: said
// on the form, before a run reads predictions as errors (or the reverse).
void warnOfModelColumns(const ToolManifest& manifest, const Param& p, const ParamValues& values,
                        const LayerMap& layers, std::vector<ValidationIssue>& issues) {
  // The caller must have checked that p.modelColumns is set.
  const ModelColumns& m = *p.modelColumns;
  const auto chosen = values.find(p.id);
  const Param* response = manifest.param(m.response);
  const Param* columns = manifest.param(m.columns);
  // From here on, whatever is missing or of another type ends the check silently: this is only
  // advice, and a missing required value is reported by validate itself.
  if (chosen == values.end() || !chosen->second.string() || !response || !columns || !response->of) return;
  const std::string& kind = *chosen->second.string();
  const bool predictions = kind == "predictions";
  if (!predictions && kind != "errors") return;
  const auto y = values.find(response->id);
  const auto models = values.find(columns->id);
  // The layer is found through the response's parameter, and the model columns are looked up on
  // that same layer.
  const auto layerID = values.find(*response->of);
  if (y == values.end() || !y->second.string() || models == values.end() || layerID == values.end() ||
      !layerID->second.string()) {
    return;
  }
  const auto names = models->second.strings();
  const auto layer = layers.find(*layerID->second.string());
  if (!names || layer == layers.end()) return;
  const auto yInfo = layer->second.field(*y->second.string());
  // The comparison needs both the mean and the spread of the response; without them no column can
  // be judged.
  if (!yInfo || !yInfo->mean || !yInfo->sd) return;
  const Choice* set = choiceOf(p, kind);
  const Choice* other = choiceOf(p, predictions ? "errors" : "predictions");
  if (!set || !other) return;
  const auto labelOf = [](const Choice& c) { return c.label ? *c.label : LocalizedText::same(c.text(Language::en())); };
  using morvex::cmp::ColumnKind;
  // With "predictions" chosen, a column is reported when its mean reads like errors, and the
  // reverse for "errors". Any other verdict stays silent. Each mismatching column gets its own
  // warning.
  const ColumnKind wrong = predictions ? ColumnKind::kLikeErrors : ColumnKind::kLikePredictions;
  for (const std::string& name : *names) {
    const auto info = layer->second.field(name);
    if (!info || !info->mean || morvex::cmp::model_column_kind(*yInfo->mean, *yInfo->sd, *info->mean) != wrong) continue;
    issues.push_back(ValidationIssue::warning(
        "kind", p.id,
        L(predictions ? "toolkitcore.validation.model_column_looks_like_errors.98190d"
                      : "toolkitcore.validation.model_column_looks_like_predictions.11f692",
          {{"name", LocalizedText::same(echoed(name))},
           {"mean", LocalizedText::same(Num::general(*info->mean, 4))},
           {"y", LocalizedText::same(echoed(*y->second.string()))},
           {"ymean", LocalizedText::same(Num::general(*yInfo->mean, 4))},
           {"label", p.label},
           {"chosen", labelOf(*set)},
           {"other", labelOf(*other)}})));
  }
}

}  // namespace

std::vector<ValidationIssue> validate(const ToolManifest& manifest, const ParamValues& values,
                                      const LayerMap& layers) {
  std::vector<ValidationIssue> issues;
  // A static empty list lets params be a reference in both cases, so the manifest's parameters are
  // not copied.
  static const std::vector<Param> noParams;
  const std::vector<Param>& params = manifest.params ? *manifest.params : noParams;
  // Visibility depends on the current values, so a parameter hidden by another choice is neither
  // required nor checked.
  auto visible = [&](const Param& p) { return manifest.isVisible(p, values); };

  for (const Param& p : params) {
    if (!visible(p)) continue;
    auto it = values.find(p.id);
    const bool listType = p.type == ParamType::fields || p.type == ParamType::multichoice;
    // An empty list counts as missing only for the two list types; for any other type it goes on
    // to checkValue, which judges it as a value.
    const bool given = it != values.end() && !it->second.isNull() && !(listType && isEmptyList(it->second));
    if (!given) {
      if (!p.isOptional()) {
        issues.push_back(ValidationIssue::error("required", p.id,
                                                L("toolkitcore.validation.is_required.05fc07", {{"label", p.label}})));
      }
      continue;
    }
    auto found = checkValue(p, it->second, layers, values);
    issues.insert(issues.end(), found.begin(), found.end());
    if (p.modelColumns) warnOfModelColumns(manifest, p, values, layers, issues);
  }

  // One field in two roles on one layer (the response among the explanatory
  // fields, one field as both coordinates) is refused before Run, not by the
  // worker after it.
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Param& a = params[i];
    // The outer parameter is always a single field tied to a layer parameter; a list of fields
    // only ever appears as the inner one.
    if (a.type != ParamType::field || !a.of || !visible(a)) continue;
    auto av = values.find(a.id);
    const std::string* chosen = av == values.end() ? nullptr : av->second.string();
    if (!chosen) continue;
    // Starts at 0 and not at i + 1, because a list may stand before the field it clashes with.
    // With a list at 0 and a field at 1, the pair is met at i = 1, j = 0. Two fields at 0 and 2
    // are judged at i = 0, j = 2 and skipped the other way round.
    for (std::size_t j = 0; j < params.size(); ++j) {
      const Param& b = params[j];
      // Compares the layer parameters and not the layers chosen in them, so fields of two
      // different layer parameters never clash.
      if (j == i || b.of != a.of || !visible(b)) continue;
      if (b.type == ParamType::field && j < i) continue;  // the pair is judged once, on the later one
      if (b.type != ParamType::field && b.type != ParamType::fields) continue;
      // A coordinate may also be an explanatory field; only the two
      // coordinates must differ from each other.
      if ((a.coordinate || b.coordinate) && !(a.coordinate && b.coordinate && b.type == ParamType::field)) continue;
      auto bv = values.find(b.id);
      if (bv == values.end()) continue;
      bool both = false;
      if (const std::string* other = bv->second.string()) {
        both = *other == *chosen;
      } else if (auto list = bv->second.strings()) {
        both = std::find(list->begin(), list->end(), *chosen) != list->end();
      }
      if (both) {
        issues.push_back(ValidationIssue::error(
            "twice", b.id,
            L("toolkitcore.validation.is_chosen_as_both_and.7d2c44",
              {{"f", CoordinateColumns::isCoordinate(*chosen) ? CoordinateColumns::label(*chosen)
                                                                : LocalizedText::same(echoed(*chosen))},
               {"a", a.label},
               {"b", b.label}})));
      }
    }
  }

  if (manifest.atLeastOne) {
    for (const auto& group : *manifest.atLeastOne) {
      // Hidden members and ids the manifest does not know drop out, and a group with nothing left
      // asks for nothing. For a group a, b, c with a hidden, the error is placed on b and names b
      // and c.
      std::vector<const Param*> kept;
      for (const auto& id : group) {
        const Param* p = manifest.param(id);
        if (p && visible(*p)) kept.push_back(p);
      }
      if (kept.empty()) continue;
      bool passed = false;
      for (const Param* p : kept) {
        auto it = values.find(p->id);
        passed = passed || (it != values.end() && !it->second.isNull() && !isEmptyList(it->second));
      }
      if (passed) continue;
      std::vector<LocalizedText> labels;
      for (const Param* p : kept) labels.push_back(p->label);
      issues.push_back(ValidationIssue::error(
          "required", kept.front()->id,
          L("toolkitcore.validation.choose_at_least_one_of.9648b7",
            {{"labels", LocalizedText::list(std::move(labels), listSeparator())}})));
    }
  }

  const Param* compute = manifest.param(computeCRSParam);
  if (compute) {
    auto it = values.find(compute->id);
    const bool named = it != values.end() && it->second.string();
    // A compute system named by the user settles the matter, so the manifest is asked only when
    // there is none.
    if (!named && manifest.needsComputeCRS(values, layers)) {
      for (const Param& p : params) {
        if (p.type != ParamType::layer || p.geometryIn) continue;
        auto v = values.find(p.id);
        if (v == values.end() || !v->second.string()) continue;
        auto layer = layers.find(*v->second.string());
        if (layer == layers.end() || !layer->second.isGeographic) continue;
        const LayerInfo& info = layer->second;
        // The message offers the layer's suggested system when it has one.
        LocalizedText message =
            info.suggestedCRS
                ? L("toolkitcore.validation.is_in_longitude_latitude_and.c678f2",
                    {{"name", echoed(info.name)}, {"label", compute->label}, {"crs", *info.suggestedCRS}})
                : L("toolkitcore.validation.is_in_longitude_latitude_and.c4dbd0",
                    {{"name", echoed(info.name)}, {"label", compute->label}});
        issues.push_back(ValidationIssue::error("required", compute->id, std::move(message)));
        // The error belongs to the compute parameter, where one choice is made for the whole run,
        // so the first geographic layer is enough to explain it.
        break;
      }
    }
  }

  // A tool that takes its points in longitude and latitude cannot have them
  // from shapes without a coordinate system: said with the form's other
  // problems, before any run, in the words the run would refuse it in.
  if (manifest.coords == CoordsRequirement::lonlat) {
    for (const Param& p : params) {
      if (p.type != ParamType::layer || !visible(p)) continue;
      auto v = values.find(p.id);
      if (v == values.end() || !v->second.string()) continue;
      auto layer = layers.find(*v->second.string());
      if (layer == layers.end() || !layer->second.withoutCRS) continue;
      issues.push_back(
          ValidationIssue::error("crs", p.id, noCoordinateSystem(layer->second.name, layer->second.driver)));
      // Only the first such layer is named; a second one shows up at the next validation, once the
      // first is dealt with.
      break;
    }
  }
  return issues;
}

}  // namespace kestrow::toolkit
