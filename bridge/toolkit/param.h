#pragma once
// Tool parameters: the thirteen parameter types, choices, defaults (literal or
// computed by a named function) and labels that depend on other values.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toolkit/json_coding.h"
#include "toolkit/json_value.h"
#include "toolkit/layer_info.h"
#include "toolkit/localized_text.h"
#include "toolkit/output.h"

namespace kestrow::toolkit {

// JSON texts: "layer" "field" "fields" "number" "int" "intRange" "numberList"
// "choice" "multichoice" "bool" "crs" "seed" "file".
enum class ParamType {
  layer,
  field,
  fields,
  number,
  int_,
  intRange,
  numberList,
  choice,
  multichoice,
  bool_,
  crs,
  seed,
  file
};

struct ParamTypes {
  static const std::vector<ParamType>& allCases();
  static std::string_view rawValue(ParamType t);
  static std::optional<ParamType> fromRawValue(std::string_view text);
};

// A condition: parameter id -> accepted value (or array of accepted values).
using Condition = std::map<std::string, JSONValue, std::less<>>;

struct Choice {
  JSONValue value;
  std::optional<LocalizedText> label;
  std::optional<bool> hidden;

  Choice() = default;
  Choice(JSONValue value, std::optional<LocalizedText> label, std::optional<bool> hidden)
      : value(std::move(value)), label(std::move(label)), hidden(hidden) {}

  // The label, else the value: TRUE/FALSE, a number's short text, the text
  // itself, or the compact JSON of anything else.
  std::string text(const Language& language) const;

  // A bare non-object value, or an object with "value", "label", "hidden".
  static Choice fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const Choice&, const Choice&) = default;
};

class DefaultValue {
 public:
  struct Function {
    std::string name;
    JSONObject args;
    friend bool operator==(const Function&, const Function&) = default;
  };

  static DefaultValue value(JSONValue v) { return DefaultValue(std::move(v)); }
  static DefaultValue function(std::string name, JSONObject args = {}) {
    return DefaultValue(Function{std::move(name), std::move(args)});
  }

  bool isFunction() const { return std::holds_alternative<Function>(v_); }
  const JSONValue* literal() const { return std::get_if<JSONValue>(&v_); }
  const Function* functionCall() const { return std::get_if<Function>(&v_); }

  // An object whose "fn" is a text is a function ("args" when an object);
  // every other value, objects included, is a literal.
  static DefaultValue fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const DefaultValue&, const DefaultValue&) = default;

 private:
  explicit DefaultValue(JSONValue v) : v_(std::move(v)) {}
  explicit DefaultValue(Function f) : v_(std::move(f)) {}
  std::variant<JSONValue, Function> v_;
};

struct ConditionalLabel {
  Condition when;
  LocalizedText label;

  static ConditionalLabel fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const ConditionalLabel&, const ConditionalLabel&) = default;
};

// On a choice between "errors" and "predictions": the response field and the
// model fields whose means show which of the two the columns hold.
struct ModelColumns {
  std::string response;
  std::string columns;

  static ModelColumns fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const ModelColumns&, const ModelColumns&) = default;
};

struct Param {
  std::string id;
  ParamType type = ParamType::number;
  LocalizedText label;
  std::optional<std::vector<ConditionalLabel>> labelIf;
  std::optional<LocalizedText> help;
  std::optional<DefaultValue> default_;  // JSON key "default"
  std::optional<bool> advanced;
  std::optional<bool> hidden;
  std::optional<bool> optional;
  std::optional<Condition> visibleIf;
  std::optional<LocalizedText> unit;
  // The layer parameter in whose coordinates the value is a length: that
  // layer's system gives its unit, and `unit` says where it comes from while
  // no layer is chosen or its system names no unit.
  std::optional<std::string> unitOf;
  std::optional<std::vector<GeometryKind>> accepts;
  std::optional<std::string> of;
  std::optional<FieldKind> kind;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> step;
  std::optional<std::int64_t> minCount;
  std::optional<std::int64_t> maxCount;
  std::optional<std::vector<Choice>> choices;
  std::optional<std::vector<std::string>> extensions;
  std::optional<CoordinateAxis> coordinate;
  std::optional<std::string> geometryIn;
  std::optional<bool> whenGeographic;
  std::optional<bool> whenTable;
  std::optional<bool> randomizable;
  // A field whose values put rows into groups (folds, blocks): one that
  // gives every row a group of its own is refused.
  std::optional<bool> groups;
  // The integer parameter (a number of equal-frequency bins) into which the
  // rows of each group are cut: a group of no more rows than that leaves a
  // bin empty, and is warned of before Run.
  std::optional<std::string> groupBins;
  std::optional<FieldStyle> style;
  std::optional<ModelColumns> modelColumns;

  Param() = default;
  Param(std::string id, ParamType type, LocalizedText label)
      : id(std::move(id)), type(type), label(std::move(label)) {}

  bool isAdvanced() const { return advanced.value_or(false); }
  bool isOptional() const { return optional.value_or(false); }

  static Param fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const Param&, const Param&) = default;
};

namespace coding {
Condition readCondition(const Json& j, const CodingPath& path);
Json conditionJSON(const Condition& c);
}  // namespace coding

}  // namespace kestrow::toolkit
