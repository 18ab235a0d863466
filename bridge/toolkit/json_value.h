#pragma once
// JSONValue: the bridge's free-form JSON value (parameter values, choice and
// default values, conditions, documents). A plain value: copies copy the tree,
// equality is by content.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "toolkit/json_coding.h"

namespace kestrow::toolkit {

class JSONValue {
 public:
  // Declaration order; hashing uses it to tell the cases apart.
  enum class Kind { null, bool_, number, string, array, object };
  using Array = std::vector<JSONValue>;
  using Object = std::map<std::string, JSONValue, std::less<>>;

  JSONValue() = default;
  JSONValue(std::nullptr_t) {}
  JSONValue(bool b) : v_(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  JSONValue(I i) : v_(static_cast<double>(i)) {}
  JSONValue(double d) : v_(d) {}
  JSONValue(std::string s) : v_(std::move(s)) {}
  JSONValue(const char* s) : v_(std::string(s)) {}
  JSONValue(std::string_view s) : v_(std::string(s)) {}
  JSONValue(Array a) : v_(std::move(a)) {}
  JSONValue(Object o) : v_(std::move(o)) {}

  static JSONValue array(Array a) { return JSONValue(std::move(a)); }
  // From key-value pairs; a key given more than once keeps its last value.
  static JSONValue object(std::vector<std::pair<std::string, JSONValue>> pairs);

  Kind kind() const { return static_cast<Kind>(v_.index()); }

  bool isNull() const { return kind() == Kind::null; }
  std::optional<bool> bool_() const;
  std::optional<double> number() const;
  // Integral numbers of magnitude at most 2^53.
  std::optional<std::int64_t> int_() const;
  const std::string* string() const;
  const Array* array() const;
  const Object* object() const;
  // An array of numbers only (an empty array gives an empty list).
  std::optional<std::vector<double>> numbers() const;
  // An array of texts only.
  std::optional<std::vector<std::string>> strings() const;
  // The member of an object, or nullptr.
  const JSONValue* member(std::string_view key) const;

  // Compact text: keys sorted by code point at every depth, no white space,
  // numbers in their shortest form and non-finite numbers as null.
  std::string jsonText() const;
  void appendJsonText(std::string& out) const;

  // One JSON document of any top-level kind; DecodingError on failure.
  static JSONValue parse(std::string_view text);

  // JSON mapping: decoding tries null, boolean, number, text, array, object.
  static JSONValue fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;

  friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.v_ == b.v_; }
  std::size_t hashValue() const;

 private:
  std::variant<std::monostate, bool, double, std::string, Array, Object> v_;
};

using JSONObject = JSONValue::Object;

}  // namespace kestrow::toolkit

template <>
struct std::hash<kestrow::toolkit::JSONValue> {
  std::size_t operator()(const kestrow::toolkit::JSONValue& v) const { return v.hashValue(); }
};
