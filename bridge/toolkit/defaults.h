#pragma once
// Data-dependent defaults: named functions that compute a parameter's default
// from the chosen data, and the buffer rules of the "gcf" and "sdo" methods.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/json_value.h"
#include "toolkit/layer_info.h"

namespace kestrow::toolkit {

// The value of an output of a tool's last run: (tool id, output id) -> value.
using LastOutputLookup = std::function<std::optional<JSONValue>(const std::string&, const std::string&)>;
using LayerMap = std::map<std::string, LayerInfo, std::less<>>;
using ParamValues = std::map<std::string, JSONValue, std::less<>>;

struct DefaultContext {
  ParamValues values;
  LayerMap layers;
  LastOutputLookup lastOutput;  // may be empty

  DefaultContext(ParamValues values, LayerMap layers, LastOutputLookup lastOutput = {})
      : values(std::move(values)), layers(std::move(layers)), lastOutput(std::move(lastOutput)) {}

  // The layer whose id the parameter `param` holds as its text value.
  const LayerInfo* layer(std::string_view param) const;
};

struct DefaultFunctions {
  using Function = std::function<std::optional<JSONValue>(const JSONObject& args, const DefaultContext&)>;

  // Adds or replaces (built-in ones included) the function of that name.
  static void register_(const std::string& name, Function function);
  static bool isRegistered(std::string_view name);
  static std::vector<std::string> names();
  // The function's answer; nothing when no function has that name. The
  // registry's lock is not held while the function runs.
  static std::optional<JSONValue> evaluate(std::string_view name, const JSONObject& args,
                                           const DefaultContext& context);
  static const std::map<std::string, Function, std::less<>>& builtins();
  // Test seam: the built-in functions only, as in a new process.
  static void resetForTesting();
};

struct GCFRules {
  // The round number (1, 2, 2.5 or 5 times a power of ten) nearest on a log scale.
  static double nice(double x);
  // 2n, 3n, ..., 10n for n = nice(spacing), each to 6 significant digits.
  static std::vector<double> defaultBuffers(double spacing);
};

struct SDORules {
  // Multiples of nice(D * 0.15 / 10), as many (5 to 10) as fit under D * 0.2.
  static std::vector<double> defaultBuffers(double maxDistance);
};

}  // namespace kestrow::toolkit
