#include "data/class_breaks.h"

#include <openssl/evp.h>

#include <array>
#include <cmath>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <variant>

namespace kestrow::data {
namespace {

using Digest = std::array<unsigned char, 32>;

struct Key {
  Digest values;
  std::size_t count;
  std::int64_t classes;
  charts::Classify::Method method;
  bool operator==(const Key&) const = default;
};

std::optional<Digest> fingerprint(std::span<const double> values) {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(values.data(), values.size_bytes(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

// The breaks, or the failure they end in: both follow from the key alone.
using Outcome = std::variant<std::vector<double>, std::exception_ptr>;

// A few layers' worth: each entry is a key and a handful of numbers.
constexpr std::size_t kKept = 64;

struct Memory {
  std::mutex lock;
  std::list<std::pair<Key, Outcome>> recent;  // most recently used first
};

Memory& memory() {
  static Memory m;
  return m;
}

std::vector<double> outcome(const Outcome& o) {
  if (const auto* breaks = std::get_if<std::vector<double>>(&o)) return *breaks;
  std::rethrow_exception(std::get<std::exception_ptr>(o));
}

void remember(Memory& m, const Key& key, Outcome result) {
  const std::lock_guard<std::mutex> guard(m.lock);
  for (auto it = m.recent.begin(); it != m.recent.end(); ++it) {
    if (it->first == key) {
      m.recent.erase(it);
      break;
    }
  }
  m.recent.emplace_front(key, std::move(result));
  if (m.recent.size() > kKept) m.recent.pop_back();
}

std::string hex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

}  // namespace

toolkit::Json ClassBreaks::Kept::toJSON() const {
  toolkit::Json breakList = toolkit::Json::array();
  for (const double b : breaks) breakList.push_back(b);
  return toolkit::Json{{"breaks", std::move(breakList)},
                       {"classes", classes},
                       {"count", count},
                       {"method", std::string(charts::text(method))},
                       {"values", values}};
}

std::optional<ClassBreaks::Kept> ClassBreaks::Kept::fromJSON(const toolkit::Json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto member = [&j](const char* name) -> const toolkit::Json* {
    const auto it = j.find(name);
    return it == j.end() ? nullptr : &*it;
  };
  const toolkit::Json* values = member("values");
  const toolkit::Json* count = member("count");
  const toolkit::Json* classes = member("classes");
  const toolkit::Json* method = member("method");
  const toolkit::Json* breaks = member("breaks");
  // Project documents write every number as a double: a count is a whole one.
  const auto whole = [](const toolkit::Json* n, double most) -> std::optional<std::int64_t> {
    if (!n || !n->is_number()) return std::nullopt;
    const double v = n->get<double>();
    if (!(v >= 0 && v <= most) || v != std::floor(v)) return std::nullopt;
    return static_cast<std::int64_t>(v);
  };
  const std::optional<std::int64_t> n = whole(count, 9.0e15);
  const std::optional<std::int64_t> c = whole(classes, static_cast<double>(charts::Classify::maxClasses));
  if (!values || !values->is_string() || !n || !c || *c < 1 || !method || !method->is_string() || !breaks ||
      !breaks->is_array()) {
    return std::nullopt;
  }
  Kept k;
  k.values = values->get<std::string>();
  k.count = *n;
  k.classes = *c;
  const auto m = charts::fromText<charts::Classify::Method>(method->get<std::string>());
  if (!m) return std::nullopt;
  k.method = *m;
  if (breaks->size() > static_cast<std::size_t>(k.classes) + 1) return std::nullopt;
  for (const toolkit::Json& b : *breaks) {
    if (!b.is_number()) return std::nullopt;
    const double v = b.get<double>();
    if (!std::isfinite(v) || (!k.breaks.empty() && v < k.breaks.back())) return std::nullopt;
    k.breaks.push_back(v);
  }
  return k;
}

std::optional<ClassBreaks::Kept> ClassBreaks::kept(std::span<const double> values, std::int64_t classes,
                                                   charts::Classify::Method method) {
  const std::optional<Digest> digest = fingerprint(values);
  if (!digest) return std::nullopt;
  const Key key{*digest, values.size(), classes, method};
  Memory& m = memory();
  const std::lock_guard<std::mutex> guard(m.lock);
  for (const auto& [k, o] : m.recent) {
    if (!(k == key)) continue;
    const auto* breaks = std::get_if<std::vector<double>>(&o);
    if (!breaks) return std::nullopt;
    return Kept{hex(*digest), static_cast<std::int64_t>(values.size()), classes, method, *breaks};
  }
  return std::nullopt;
}

namespace {

// The field values a graduated style classifies by a method, if it does.
const std::vector<double>* classified(const Layer& layer, const LayerStyle& style) {
  if (style.renderer != LayerStyle::Renderer::graduated || !style.field || !ClassBreaks::method(style.method)) {
    return nullptr;
  }
  const auto vector = layer.vector();
  if (!vector) return nullptr;
  const auto index = vector->fieldIndex(*style.field);
  if (!index || *index >= vector->numeric().size() || !vector->numeric()[*index]) return nullptr;
  return &*vector->numeric()[*index];
}

}  // namespace

std::optional<charts::Classify::Method> ClassBreaks::method(LayerStyle::Method m) {
  switch (m) {
    case LayerStyle::Method::equal: return charts::Classify::Method::equal;
    case LayerStyle::Method::natural: return charts::Classify::Method::natural;
    case LayerStyle::Method::quantile: return charts::Classify::Method::quantile;
    case LayerStyle::Method::sd: return charts::Classify::Method::sd;
    case LayerStyle::Method::manual: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ClassBreaks::Kept> ClassBreaks::kept(const Layer& layer, const LayerStyle& style) {
  const std::vector<double>* values = classified(layer, style);
  if (!values) return std::nullopt;
  return kept(*values, style.classes, *method(style.method));
}

bool ClassBreaks::keep(const Layer& layer, const LayerStyle& style, const Kept& k) {
  const std::vector<double>* values = classified(layer, style);
  if (!values || k.classes != style.classes || k.method != *method(style.method)) return false;
  return keep(*values, k);
}

bool ClassBreaks::keep(std::span<const double> values, const Kept& kept) {
  if (kept.count < 0 || static_cast<std::size_t>(kept.count) != values.size()) return false;
  const std::optional<Digest> digest = fingerprint(values);
  if (!digest || hex(*digest) != kept.values) return false;
  remember(memory(), Key{*digest, values.size(), kept.classes, kept.method}, kept.breaks);
  return true;
}

std::vector<double> ClassBreaks::of(std::span<const double> values, std::int64_t classes,
                                    charts::Classify::Method method, const charts::Classify::Cancelled& cancelled) {
  Memory& m = memory();
  const std::optional<Digest> digest = fingerprint(values);
  if (!digest) {
    return charts::Classify::breaks(values, classes, method, cancelled);
  }
  const Key key{*digest, values.size(), classes, method};
  {
    const std::lock_guard<std::mutex> guard(m.lock);
    for (auto it = m.recent.begin(); it != m.recent.end(); ++it) {
      if (it->first == key) {
        m.recent.splice(m.recent.begin(), m.recent, it);
        return outcome(m.recent.front().second);
      }
    }
  }
  Outcome result;
  try {
    result = charts::Classify::breaks(values, classes, method, cancelled);
  } catch (const charts::Classify::Failure&) {
    result = std::current_exception();
  }
  remember(m, key, result);
  return outcome(result);
}

void ClassBreaks::resetForTesting() {
  Memory& m = memory();
  const std::lock_guard<std::mutex> guard(m.lock);
  m.recent.clear();
}

}  // namespace kestrow::data
