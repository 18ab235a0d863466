/*
 * Computes defaults by looking up a named function in a process-wide registry and running it on
 * the chosen values and layers. The registry starts as a copy of the built-ins and is guarded by
 * one mutex, which is released before the function runs. Built-ins find their data through the
 * context and answer nothing when a lookup or check fails. The two for buffers pass a layer's
 * spacing or distance to the rules at the end, which keep no state.
 */
#include "toolkit/defaults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

#include "toolkit/library_lifetime.h"
#include "toolkit/num.h"
#include "toolkit/number_list.h"

namespace kestrow::toolkit {
namespace {

// The argument holds the name of a parameter, not the list itself; that parameter's value may be
// an array of numbers or a text to parse. The text "300, 100, 200, 100" gives {100, 200, 300}. An
// empty list can come back, so callers check before taking its front or back.
std::optional<std::vector<double>> bufferList(const JSONObject& args, const DefaultContext& context) {
  auto a = args.find("buffers");
  if (a == args.end() || !a->second.string()) return std::nullopt;
  auto v = context.values.find(*a->second.string());
  if (v == context.values.end()) return std::nullopt;
  std::vector<double> list;
  if (auto numbers = v->second.numbers()) {
    list = std::move(*numbers);
  } else if (const std::string* text = v->second.string()) {
    try {
      list = NumberList::parse(*text);
    } catch (const NumberList::ParseError&) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // Sorting comes first because std::unique drops only neighbouring duplicates; it also makes
  // front the smallest and back the largest.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

// Two lookups follow the argument: with "layer" = "points", the parameter "points" holds the
// layer's id, and that id finds the layer.
const LayerInfo* layerArgument(const JSONObject& args, const DefaultContext& context) {
  auto a = args.find("layer");
  if (a == args.end() || !a->second.string()) return nullptr;
  return context.layer(*a->second.string());
}

JSONValue numberArray(const std::vector<double>& values) {
  JSONValue::Array a;
  for (double v : values) a.emplace_back(v);
  return JSONValue(std::move(a));
}

std::map<std::string, DefaultFunctions::Function, std::less<>> makeBuiltins() {
  std::map<std::string, DefaultFunctions::Function, std::less<>> b;
  b["gcf.defaultBuffers"] = [](const JSONObject& args, const DefaultContext& c) -> std::optional<JSONValue> {
    const LayerInfo* layer = layerArgument(args, c);
    if (!layer || !layer->medianSpacing) return std::nullopt;
    double s = *layer->medianSpacing;
    // Written as !(s > 0) so that NaN is refused too. Without this check `nice` would turn a bad
    // spacing into 1 and the answer would be 2 to 10, unrelated to the data.
    if (!(s > 0) || !std::isfinite(s)) return std::nullopt;
    return numberArray(GCFRules::defaultBuffers(s));
  };
  b["gcf.defaultDNorm"] = [](const JSONObject& args, const DefaultContext& c) -> std::optional<JSONValue> {
    auto list = bufferList(args, c);
    if (!list || list->empty()) return std::nullopt;
    return JSONValue(list->back());
  };
  b["gcf.defaultFineBand"] = [](const JSONObject& args, const DefaultContext& c) -> std::optional<JSONValue> {
    auto list = bufferList(args, c);
    if (!list || list->empty()) return std::nullopt;
    return numberArray({list->front()});
  };
  b["gcf.defaultBroadBand"] = [](const JSONObject& args, const DefaultContext& c) -> std::optional<JSONValue> {
    auto list = bufferList(args, c);
    if (!list || list->empty()) return std::nullopt;
    return numberArray({list->back()});
  };
  b["sdo.defaultBuffers"] = [](const JSONObject& args, const DefaultContext& c) -> std::optional<JSONValue> {
    const LayerInfo* layer = layerArgument(args, c);
    if (!layer || !layer->maxDistance) return std::nullopt;
    double d = *layer->maxDistance;
    if (!(d > 0) || !std::isfinite(d)) return std::nullopt;
    return numberArray(SDORules::defaultBuffers(d));
  };
  b["run.lastOutput"] = [](const JSONObject& args, const DefaultContext& c) -> std::optional<JSONValue> {
    auto tool = args.find("tool");
    auto output = args.find("output");
    // The lookup is tested as well because calling an empty std::function throws.
    if (tool == args.end() || output == args.end() || !tool->second.string() || !output->second.string() ||
        !c.lastOutput) {
      return std::nullopt;
    }
    return c.lastOutput(*tool->second.string(), *output->second.string());
  };
  return b;
}

// `lock` guards `functions`, which is a copy, so registering a name leaves the built-ins
// themselves unchanged.
struct Registry {
  std::mutex lock;
  std::map<std::string, DefaultFunctions::Function, std::less<>> functions = DefaultFunctions::builtins();
};

Registry& registry() {
  static Registry* r = LibraryLifetime::held(new Registry());
  return *r;
}

}  // namespace

// The result points into `layers`, so it must not outlive this context.
const LayerInfo* DefaultContext::layer(std::string_view param) const {
  auto v = values.find(param);
  if (v == values.end() || !v->second.string()) return nullptr;
  auto l = layers.find(*v->second.string());
  return l == layers.end() ? nullptr : &l->second;
}

const std::map<std::string, DefaultFunctions::Function, std::less<>>& DefaultFunctions::builtins() {
  static const auto* b = LibraryLifetime::held(new std::map<std::string, Function, std::less<>>(makeBuiltins()));
  return *b;
}

void DefaultFunctions::register_(const std::string& name, Function function) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.functions.insert_or_assign(name, std::move(function));
}

void DefaultFunctions::resetForTesting() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  // builtins() does not take the registry's lock, so calling it while holding that lock cannot
  // deadlock.
  r.functions = builtins();
}

bool DefaultFunctions::isRegistered(std::string_view name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.functions.find(name) != r.functions.end();
}

std::vector<std::string> DefaultFunctions::names() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  std::vector<std::string> out;
  for (const auto& [name, f] : r.functions) out.push_back(name);
  return out;
}

std::optional<JSONValue> DefaultFunctions::evaluate(std::string_view name, const JSONObject& args,
                                                    const DefaultContext& context) {
  Function f;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.functions.find(name);
    if (it == r.functions.end()) return std::nullopt;
    // Copied so that replacing the entry meanwhile, even from within the function itself, does not
    // destroy what is running.
    f = it->second;
  }
  // An empty function can be registered; it answers nothing instead of throwing.
  return f ? f(args, context) : std::nullopt;
}

double GCFRules::nice(double x) {
  if (!std::isfinite(x) || !(x > 0)) return 1;
  double p = std::floor(std::log10(x));
  std::vector<double> candidates;
  // The decades on both sides are included because the nearest number may lie outside x's own: 7.5
  // has p = 0, but its nearest is 10, from k = 1.
  for (double k = p - 1; k <= p + 1; k += 1) {
    double power = std::pow(10.0, k);
    candidates.push_back(power);
    candidates.push_back(power + power);
    candidates.push_back(2.5 * power);
    candidates.push_back(5 * power);
  }
  double kept = candidates.front();
  double distance = std::fabs(std::log(x / kept));
  // For an extremely small x the first power can underflow to zero, making the distance infinite;
  // starting again from infinity lets the first candidate with a finite distance win.
  if (!std::isfinite(distance)) {
    kept = 1;
    distance = std::numeric_limits<double>::infinity();
  }
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    double d = std::fabs(std::log(x / candidates[i]));
    // Distance is a ratio: for 37, 50 is 1.35 times away and 25 is 1.48 times, so 50 wins. On an
    // exact tie the earlier, smaller candidate stays.
    if (d < distance) {
      kept = candidates[i];
      distance = d;
    }
  }
  return Num::significant(kept, 6);
}

std::vector<double> GCFRules::defaultBuffers(double spacing) {
  double n = nice(spacing);
  std::vector<double> out;
  for (int k = 2; k <= 10; ++k) out.push_back(Num::significant(k * n, 6));
  return out;
}

std::vector<double> SDORules::defaultBuffers(double maxDistance) {
  double a = GCFRules::nice(maxDistance * 0.15 / 10);
  double b = maxDistance * 0.2;
  // Stays 5 when no larger count fits, as for a distance of 0: a = 1, b = 0, and the result is 1
  // to 5.
  int c = 5;
  for (int k = 10; k >= 6; --k) {
    // Tried from the top, so the first fit is the largest. For 95, a = 2 and b = 19: 10 * 2 is too
    // much, 9 * 2 = 18 fits.
    if (k * a <= b) {
      c = k;
      break;
    }
  }
  std::vector<double> out;
  for (int k = 1; k <= c; ++k) {
    double v = a * k;
    // "%.6g" and back, written without the C library's locale.
    char buf[64];
    auto w = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    // Holds the unrounded product in case either conversion fails.
    double back = v;
    if (w.ec == std::errc()) {
      auto r = std::from_chars(buf, w.ptr, back);
      if (r.ec != std::errc()) back = v;
    }
    out.push_back(back);
  }
  return out;
}

}  // namespace kestrow::toolkit
