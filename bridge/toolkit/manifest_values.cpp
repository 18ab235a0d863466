// Conditions, labels and defaults of a manifest's parameters over the current
// parameter values.

#include <algorithm>
#include <map>
#include <utility>

#include "toolkit/manifest.h"

namespace kestrow::toolkit {
namespace {

// Visibility is followed at most this many levels below the condition asked.
constexpr int kMaxConditionDepth = 16;

// Compared in place of a parameter that has no entry. It is a named object because holds() binds a
// reference to it.
const JSONValue kNull;

}  // namespace

namespace {

// One evaluation of a condition: whether a parameter is visible at a depth is
// worked out once, so conditions that share references stay linear.
class ConditionWalk {
 public:
  ConditionWalk(const ToolManifest& manifest, const ParamValues& values) : manifest_(manifest), values_(values) {}

  // Every entry must pass, so an empty condition holds. A hidden parameter fails its entry
  // whatever value it still carries.
  bool holds(const Condition& condition, int depth) {
    for (const auto& [pid, acceptedValue] : condition) {
      if (!visible(pid, depth + 1)) return false;
      auto found = values_.find(pid);
      const JSONValue& current = found == values_.end() ? kNull : found->second;
      // A lone accepted value is wrapped as a list of one, so both forms go through the same
      // search.
      const JSONValue::Array single{acceptedValue};
      const JSONValue::Array& accepted = acceptedValue.array() ? *acceptedValue.array() : single;
      auto isAccepted = [&](const JSONValue& v) {
        return std::find(accepted.begin(), accepted.end(), v) != accepted.end();
      };
      bool ok = false;
      // An array value passes when one of its elements is accepted: ["b","c"] passes against
      // ["a","b"]. An empty array never passes.
      if (const JSONValue::Array* elements = current.array()) {
        ok = std::any_of(elements->begin(), elements->end(), isAccepted);
      } else {
        ok = isAccepted(current);
      }
      if (!ok) return false;
    }
    return true;
  }

 private:
  // A parameter reached at the depth limit or deeper counts as visible.
  bool visible(const std::string& pid, int depth) {
    const Param* p = manifest_.param(pid);
    // An id the manifest doesn't know is judged by its value alone. The depth limit also ends
    // cycles, such as two parameters whose conditions name each other.
    if (!p || !p->visibleIf || depth >= kMaxConditionDepth) return true;
    // Depth belongs in the key because the answer can change with it: at 15 a parameter's
    // condition is still evaluated, at 16 it is visible outright.
    auto key = std::make_pair(pid, depth);
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    bool v = holds(*p->visibleIf, depth);
    memo_.emplace(std::move(key), v);
    return v;
  }

  // Held by reference, so both must outlive the walk. The memo is valid only while the values stay
  // unchanged.
  const ToolManifest& manifest_;
  const ParamValues& values_;
  std::map<std::pair<std::string, int>, bool> memo_;
};

}  // namespace

bool ToolManifest::holds(const Condition& condition, const ParamValues& values, int depth) const {
  // A fresh walk for each call, so no remembered answer outlives the values it came from.
  return ConditionWalk(*this, values).holds(condition, depth);
}

bool ToolManifest::isVisible(const Param& p, const ParamValues& values) const {
  return !p.visibleIf || holds(*p.visibleIf, values, 0);
}

LocalizedText ToolManifest::label(const Param& p, const ParamValues& values) const {
  if (p.labelIf) {
    // The first entry that holds wins, so the order of labelIf matters.
    for (const auto& entry : *p.labelIf) {
      if (holds(entry.when, values, 0)) return entry.label;
    }
  }
  return p.label;
}

// Fills gaps in a copy, in declaration order. Each default is worked out over the copy, so it sees
// the defaults of earlier parameters but not of later ones.
ParamValues ToolManifest::resolve(const ParamValues& values, const LayerMap& layers,
                                  const LastOutputLookup& lastOutput) const {
  ParamValues out = values;
  if (!params) return out;
  for (const Param& p : *params) {
    // An explicit null counts as missing. That is why the writes below use insert_or_assign:
    // emplace would leave the null in place.
    if (auto it = out.find(p.id); it != out.end() && !it->second.isNull()) continue;
    if (p.default_) {
      if (const auto* fn = p.default_->functionCall()) {
        DefaultContext context(out, layers, lastOutput);
        if (auto v = DefaultFunctions::evaluate(fn->name, fn->args, context)) out.insert_or_assign(p.id, std::move(*v));
      } else {
        out.insert_or_assign(p.id, *p.default_->literal());
      }
      // A parameter with a default stops here even if its function gave no value; the column
      // fallback is not tried.
      continue;
    }
    if (p.whenTable.value_or(false) || !p.coordinate || !p.of) continue;
    // Looked up in the copy, so a layer id that came from a default is found only if its parameter
    // is declared earlier.
    auto layerId = out.find(*p.of);
    if (layerId == out.end() || !layerId->second.string()) continue;
    auto layer = layers.find(*layerId->second.string());
    if (layer == layers.end() || !layer->second.hasGeometry()) continue;
    out.insert_or_assign(p.id, JSONValue(std::string(CoordinateAxes::column(*p.coordinate))));
  }
  return out;
}

// Reads the values as given and applies no defaults. One geographic layer is enough for true.
bool ToolManifest::needsComputeCRS(const ParamValues& values, const LayerMap& layers) const {
  if (!coords || (*coords != CoordsRequirement::projected && *coords != CoordsRequirement::projectedKm)) return false;
  if (!params) return false;
  for (const Param& p : *params) {
    if (p.type != ParamType::layer || p.geometryIn) continue;
    auto v = values.find(p.id);
    if (v == values.end() || !v->second.string()) continue;
    auto layer = layers.find(*v->second.string());
    if (layer != layers.end() && layer->second.isGeographic) return true;
  }
  return false;
}

}  // namespace kestrow::toolkit
