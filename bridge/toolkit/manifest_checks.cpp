#include "toolkit/manifest_checks.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "toolkit/defaults.h"
#include "toolkit/hashing.h"
#include "toolkit/flow_checks.h"
#include "toolkit/text_checks.h"
#include "toolkit/value_checks.h"

namespace kestrow::toolkit {

namespace {

bool isFieldType(ParamType t) { return t == ParamType::field || t == ParamType::fields; }
bool isChoiceType(ParamType t) { return t == ParamType::choice || t == ParamType::multichoice; }

// The pointer leads into `params` and is valid while that vector is unchanged. With a repeated id
// the first parameter wins; null means no such id.
const Param* firstNamed(const std::vector<Param>& params, const std::string& id) {
  for (const auto& p : params) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// Choices are duplicates when their values are equal JSON values, their
// labels render alike in English and Chinese (or are both absent) and their
// `hidden` members are equal.
struct ChoiceKey {
  // Borrowed from the Choice, which has to outlive the key.
  const JSONValue* value;
  std::optional<std::pair<std::string, std::string>> label;
  std::optional<bool> hidden;
  friend bool operator==(const ChoiceKey& a, const ChoiceKey& b) {
    return *a.value == *b.value && a.label == b.label && a.hidden == b.hidden;
  }
};

// Takes in the same three members that equality compares, so equal keys get equal hashes.
struct ChoiceKeyHash {
  std::size_t operator()(const ChoiceKey& k) const {
    std::size_t seed = k.value->hashValue();
    if (k.label) {
      hashMix(seed, std::hash<std::string>{}(k.label->first));
      hashMix(seed, std::hash<std::string>{}(k.label->second));
    }
    // Absent, false and true give 0, 1 and 2: an absent `hidden` is distinct from an explicit
    // false, as it is in operator==.
    hashMix(seed, k.hidden ? (*k.hidden ? 2 : 1) : 0);
    return seed;
  }
};

bool hasDuplicateChoice(const std::vector<Choice>& choices) {
  std::unordered_set<ChoiceKey, ChoiceKeyHash> seen;
  // Iterates by reference because the key keeps the address of `c.value`; with a copy per round,
  // the keys in `seen` would point at dead objects.
  for (const auto& c : choices) {
    ChoiceKey key{&c.value, std::nullopt, c.hidden};
    if (c.label) key.label.emplace(c.label->en(), c.label->zh());
    if (!seen.insert(std::move(key)).second) return true;
  }
  return false;
}

std::string position(std::size_t i) { return "[" + std::to_string(i) + "]"; }

}  // namespace

std::vector<ValidationIssue> checkStyle(const FieldStyle& style, const std::string& path) {
  std::vector<ValidationIssue> issues;
  if (!FieldStyle::paletteNames().contains(style.palette)) {
    issues.push_back(ValidationIssue::error(
        "palette", path + ".palette",
        L("toolkitcore.validation.is_not_an_rcolorbrewer_palette.e45a8a", {{"palette", style.palette}})));
  }
  // Written as a negated "greater than" so that equal bounds fail too: 5 and 5 is an error, 5 and
  // 6 is not. One bound alone is accepted.
  if (style.min && style.max && !(*style.max > *style.min)) {
    issues.push_back(ValidationIssue::error("range", path, L("toolkitcore.validation.min_must_be_below_max.851b02")));
  }
  if (style.quantiles) {
    const auto& q = *style.quantiles;
    // The size test comes first and guards the two index accesses. The ends 0 and 1 are allowed,
    // but the pair must rise strictly, so {0.2, 0.2} fails.
    const bool ok = q.size() == 2 && 0 <= q[0] && q[0] < q[1] && q[1] <= 1;
    if (!ok) {
      issues.push_back(ValidationIssue::error("range", path + ".quantiles",
                                              L("toolkitcore.validation.quantiles_must_be_low_high.2a14ab")));
    }
  }
  if (style.classes && *style.classes <= 1) {
    issues.push_back(
        ValidationIssue::error("range", path + ".classes", L("toolkitcore.validation.at_least_2_classes.e513df")));
  }
  // Independent of the class count check above: a categorical style with one class gets both
  // issues. The presence of a midpoint counts, even when it is 0.
  if (style.categorical.value_or(false) && (style.classes || style.midpoint)) {
    issues.push_back(
        ValidationIssue::error("styles", path, L("toolkitcore.validation.a_categorical_style_has_no.d07ddb")));
  }
  return issues;
}

std::vector<ValidationIssue> checkDefinition(const Param& param, const std::string& path,
                                             const std::vector<Param>& params) {
  std::vector<ValidationIssue> issues;
  // `suffix` carries its own leading dot and is appended to the parameter's path, as in
  // "params[2]" + ".of".
  auto add = [&](const char* code, std::string suffix, LocalizedText message) {
    issues.push_back(ValidationIssue::error(code, path + suffix, std::move(message)));
  };
  const ParamType type = param.type;

  if (param.style) {
    // The style's content is judged just for field types; on other types its presence is the one
    // issue reported.
    if (isFieldType(type)) {
      auto styleIssues = checkStyle(*param.style, path + ".style");
      issues.insert(issues.end(), styleIssues.begin(), styleIssues.end());
      if (param.style->fields) {
        add("styles", ".style.fields", L("toolkitcore.validation.a_parameter_s_style_applies.a2f9cc"));
      }
    } else {
      add("styles", ".style", L("toolkitcore.validation.only_field_parameters_have_map.7cd868"));
    }
  }

  if (isChoiceType(type)) {
    if (!param.choices || param.choices->empty()) {
      add("missing", ".choices", L("toolkitcore.validation.no_choices.5d3ae8"));
    }
    if (param.choices && hasDuplicateChoice(*param.choices)) {
      add("duplicate", ".choices", L("toolkitcore.validation.duplicate_choices.77d459"));
    }
  } else if (isFieldType(type)) {
    if (type == ParamType::fields && param.coordinate) {
      add("coordinate", ".coordinate", L("toolkitcore.validation.only_a_single_field_parameter.35767c"));
    }
    if (param.coordinate && param.kind == FieldKind::categorical) {
      add("coordinate", ".kind", L("toolkitcore.validation.a_coordinate_field_must_be.f98269"));
    }
    if (!param.of) {
      add("missing", ".of", L("toolkitcore.validation.a_field_parameter_must_name.851bb4"));
    } else {
      // Looking up in the owning tool's whole list lets a field name a layer declared after it. An
      // unknown id and a parameter of another type give the same issue.
      const Param* layer = firstNamed(params, *param.of);
      if (!layer || layer->type != ParamType::layer) {
        add("reference", ".of", L("toolkitcore.validation.is_not_a_layer_parameter.b12558", {{"of", *param.of}}));
      }
    }
  } else if (param.coordinate) {
    add("coordinate", ".coordinate", L("toolkitcore.validation.only_a_field_parameter_can.f9e183"));
  }
  if (param.unitOf) {
    const Param* layer = firstNamed(params, *param.unitOf);
    if (!layer || layer->type != ParamType::layer) {
      add("reference", ".unitOf", L("toolkitcore.validation.is_not_a_layer_parameter.b12558", {{"of", *param.unitOf}}));
    }
  }

  if (param.geometryIn) {
    if (type != ParamType::layer) {
      add("geometryIn", ".geometryIn", L("toolkitcore.validation.only_a_layer_parameter_can.3fbd16"));
    }
    const Param* other = firstNamed(params, *param.geometryIn);
    // The parameter is in `params` itself, so the lookup would find it; the id comparison is what
    // rejects a layer that names itself.
    if (*param.geometryIn == param.id || !other || other->type != ParamType::layer) {
      add("reference", ".geometryIn",
          L("toolkitcore.validation.is_not_another_layer_parameter.b6f5c5", {{"g", *param.geometryIn}}));
    }
  }

  // Equal bounds pass here, unlike in a style, since a parameter may be confined to a single
  // value.
  if (param.min && param.max && *param.min > *param.max) {
    add("range", ".min", L("toolkitcore.validation.min_is_larger_than_max.85b137"));
  }
  if (param.minCount && param.maxCount && *param.minCount > *param.maxCount) {
    add("range", ".minCount", L("toolkitcore.validation.mincount_is_larger_than_maxcount.0558b4"));
  }

  if (param.visibleIf) {
    for (const auto& [key, expected] : *param.visibleIf) {
      // A condition on the parameter itself is reported with the same message as one on an unknown
      // id. Each bad key gets an issue of its own.
      if (key == param.id || !firstNamed(params, key)) {
        add("reference", ".visibleIf",
            L("toolkitcore.validation.visibleif_refers_to_unknown_parameter.8abfd2", {{"k", key}}));
      }
    }
  }

  if (param.default_) {
    // Null when the default is a literal. For a function just its name is looked up in the
    // registry; it isn't called, and its arguments aren't looked at.
    if (const auto* fn = param.default_->functionCall()) {
      if (!DefaultFunctions::isRegistered(fn->name)) {
        add("default", ".default", L("toolkitcore.validation.unknown_default_function.a134b6", {{"name", fn->name}}));
      }
    } else if (type == ParamType::layer || isFieldType(type)) {
      add("default", ".default", L("toolkitcore.validation.layer_and_field_parameters_cannot.446c72"));
    } else {
      // The value check without layers or other values judges only the form.
      for (auto& issue : checkValue(param, *param.default_->literal(), LayerMap{}, ParamValues{})) {
        // Warnings and the like are dropped, and an error keeps its message alone: code and path
        // are replaced by those of the default. A default of 2 with a maximum of 1 thus appears as
        // "default" at ".default", with the text about the maximum.
        if (issue.severity != ValidationIssue::Severity::error) continue;
        add("default", ".default", std::move(issue.message));
      }
    }
  }
  return issues;
}

std::vector<ValidationIssue> validate(const ToolManifest& manifest) {
  std::vector<ValidationIssue> issues;
  auto add = [&](const char* code, std::string path, LocalizedText message) {
    issues.push_back(ValidationIssue::error(code, std::move(path), std::move(message)));
  };

  // An absent schema compares unequal to any string, so it is reported here as well, with "" as
  // the schema found.
  if (manifest.schema != std::string(ToolManifest::schemaID)) {
    add("schema", "schema",
        L("toolkitcore.validation.unknown_schema_expected.7ba5d3",
          {{"s", manifest.schema.value_or("")}, {"schemaID", std::string(ToolManifest::schemaID)}}));
  }
  if (!manifest.category) add("missing", "category", L("toolkitcore.validation.a_tool_needs_a_category.431c0c"));
  if (!manifest.version) add("missing", "version", L("toolkitcore.validation.a_tool_needs_a_version.050689"));

  // The prefix is put before each path: empty for the manifest itself, "tools[1]." for its second
  // member.
  validateCommon(manifest, "", issues);

  if (manifest.tools) {
    const auto& members = *manifest.tools;
    if (members.empty()) add("toolset", "tools", L("toolkitcore.validation.a_toolset_needs_at_least.1c66d1"));
    // Presence counts, not content: an empty `params` list is already an error. The three members
    // share one issue, whose path is empty because it concerns the whole manifest.
    if (manifest.params || manifest.engine || manifest.outputs) {
      add("toolset", "", L("toolkitcore.validation.a_toolset_has_tools_not.e1718c"));
    }
    std::set<std::string> seen;
    // The dot is part of the prefix, so in toolset "hetero" the id "hetero.prepare" passes and
    // "heteroprepare" does not.
    const std::string memberPrefix = manifest.id + ".";
    for (std::size_t i = 0; i < members.size(); ++i) {
      const ToolManifest& member = members[i];
      const std::string p = "tools" + position(i);
      if (member.tools) add("toolset", p, L("toolkitcore.validation.toolsets_cannot_be_nested.0e4f5c"));
      if (!member.id.starts_with(memberPrefix)) {
        add("id", p + ".id", L("toolkitcore.validation.step_id_must_start_with.0e301a", {{"id", member.id}, {"id2", manifest.id}}));
      }
      // The first holder of an id goes unreported; each later one gets an issue.
      if (!seen.insert(member.id).second) {
        add("duplicate", p + ".id", L("toolkitcore.validation.duplicate_tool_id.70371f", {{"id", member.id}}));
      }
      if (member.requires_) {
        for (const auto& r : *member.requires_) {
          bool earlier = false;
          // Looks at members before position i, so a step that requires a later one is refused and
          // the list order is a possible running order.
          for (std::size_t j = 0; j < i && !earlier; ++j) earlier = members[j].id == r;
          if (!earlier) {
            add("reference", p + ".requires", L("toolkitcore.validation.is_not_an_earlier_step.66d5ef", {{"r", r}}));
          }
        }
      }
      validateCommon(member, p + ".", issues);
      if (member.flow) add("flow", p + ".flow", L("toolkitcore.validation.a_flow_belongs_to_the.6e7362"));
    }
  }

  // Runs after the members and also for a manifest without `tools`, so flow issues come last.
  if (manifest.flow) validateFlow(manifest, *manifest.flow, issues);
  return issues;
}

}  // namespace kestrow::toolkit
