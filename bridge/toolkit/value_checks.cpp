#include "toolkit/value_checks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <string_view>

#include "toolkit/layer_info.h"
#include "toolkit/num.h"
#include "toolkit/number_list.h"
#include "toolkit/text_checks.h"
#include "toolkit/unicode.h"
#include "toolkit/echoed.h"

namespace kestrow::toolkit {

namespace {

std::string decimal(std::int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, r.ptr);
}

bool isWhole(double x) { return std::isfinite(x) && std::nearbyint(x) == x; }

// The text after the last dot of the last path component; empty without a dot.
std::string extensionOf(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  auto slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string();
  return std::string(name.substr(dot + 1));
}

std::string valueText(const JSONValue& v) {
  if (const std::string* s = v.string()) return *s;
  return v.jsonText();
}

}  // namespace

bool unheldLiteral(std::string_view text) {
  const std::optional<double> x = Num::literal(text);
  if (!x) return false;
  if (std::isinf(*x)) return true;
  if (*x != 0) return false;
  const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
  return mantissa.find_first_of("123456789") != std::string_view::npos;
}

namespace {

class ValueCheck {
 public:
  ValueCheck(const Param& param, const LayerMap& layers, const ParamValues& values)
      : param_(param), layers_(layers), values_(values) {}

  std::vector<ValidationIssue> run(const JSONValue& value);

 private:
  void fail(std::string code, LocalizedText specific, ValidationIssue::Severity severity = ValidationIssue::Severity::error) {
    issues_.push_back(ValidationIssue{severity, std::move(code), param_.id,
                                      L("toolkitcore.validation.text.ae6fcc", {{"name", param_.label}, {"m", specific}})});
  }
  void range(double x);
  // A number box's text that is no number ("seven"), or a literal past a
  // double's range ("1e400", four hundred digits): refused quoted as typed,
  // the latter by the bound it passes. False for any other value, which the
  // caller then checks as it is.
  bool refusedAsTyped(const JSONValue& value);
  void count(std::int64_t n);
  void field(const std::string& name);
  bool isChoice(const JSONValue& v) const;

  void checkLayer(const JSONValue& value);
  void checkNumberList(const JSONValue& value);
  void mergeMissing();
  void checkFile(const JSONValue& value);

  const Param& param_;
  const LayerMap& layers_;
  const ParamValues& values_;
  std::vector<ValidationIssue> issues_;
  std::vector<std::pair<std::string, std::int64_t>> missing_;  // the fields with gaps, as checked
};

void ValueCheck::range(double x) {
  // A minimum of a billionth stands for "greater than 0": told so, as its
  // digits would read like a fault.
  if (param_.min && *param_.min > 0 && *param_.min <= 1e-9 && x <= 0) {
    fail("range", L("toolkitcore.validation.must_be_positive.5d21e0", {{"x", Num::short_(x)}}));
    return;
  }
  if (param_.min && x < *param_.min) {
    fail("range", L("toolkitcore.validation.is_below_the_minimum.8eafa8",
                    {{"x", Num::short_(x)}, {"lo", Num::short_(*param_.min)}}));
  }
  if (param_.max && x > *param_.max) {
    fail("range", L("toolkitcore.validation.is_above_the_maximum.465060",
                    {{"x", Num::short_(x)}, {"hi", Num::short_(*param_.max)}}));
  }
}

bool ValueCheck::refusedAsTyped(const JSONValue& value) {
  const std::string* typed = value.string();
  if (!typed) return false;
  const std::optional<double> x = Num::literal(*typed);
  if (x && !unheldLiteral(*typed)) return false;
  // Cut as every quoted value is, so the message does not grow with it.
  const std::string shown = typed->size() > 80 ? typed->substr(0, 80) + "\u2026" : *typed;
  if (!x) {
    fail("type", L("toolkitcore.numberlist.is_not_a_number.6a57ac", {{"item", shown}}));
  } else if (param_.type == ParamType::seed) {
    fail("range", L("toolkitcore.validation.a_seed_must_fit_a.5019c6"));
  } else if (*x == 0) {
    // Nearer 0 than any double, on the side of its sign: below a minimum of
    // 0 or more (one standing for "greater than 0" a positive one passes,
    // and is told it cannot be computed with), above a maximum below 0.
    const bool negative = typed->starts_with('-');
    if (param_.min && (negative ? *param_.min >= 0 : *param_.min > 1e-9)) {
      fail("range", L("toolkitcore.validation.is_below_the_minimum.8eafa8", {{"x", shown}, {"lo", Num::short_(*param_.min)}}));
    } else if (param_.max && *param_.max < 0) {
      fail("range", L("toolkitcore.validation.is_above_the_maximum.465060", {{"x", shown}, {"hi", Num::short_(*param_.max)}}));
    } else {
      fail("range", L("toolkitcore.validation.is_too_near_zero_to_be_used.7d2e94", {{"x", shown}}));
    }
  } else if (*x > 0 && param_.max) {
    fail("range", L("toolkitcore.validation.is_above_the_maximum.465060", {{"x", shown}, {"hi", Num::short_(*param_.max)}}));
  } else if (*x < 0 && param_.min) {
    fail("range", L("toolkitcore.validation.is_below_the_minimum.8eafa8", {{"x", shown}, {"lo", Num::short_(*param_.min)}}));
  } else {
    fail("range", L("toolkitcore.validation.is_too_large_to_be_used.3b7e10", {{"x", shown}}));
  }
  return true;
}

void ValueCheck::count(std::int64_t n) {
  if (param_.minCount && n < *param_.minCount) {
    fail("count", L("toolkitcore.validation.choose_at_least.6e9df4", {{"lo", decimal(*param_.minCount)}}));
  }
  if (param_.maxCount && n > *param_.maxCount) {
    fail("count", L("toolkitcore.validation.choose_at_most.f5abe1", {{"hi", decimal(*param_.maxCount)}}));
  }
}

bool ValueCheck::isChoice(const JSONValue& v) const {
  if (!param_.choices) return false;
  for (const auto& c : *param_.choices) {
    if (c.value == v) return true;
  }
  return false;
}

void ValueCheck::field(const std::string& name) {
  // A field can only be judged against a known layer: every miss here ends
  // the check without an issue.
  if (!param_.of || layers_.empty()) return;
  auto chosen = values_.find(*param_.of);
  if (chosen == values_.end() || !chosen->second.string()) return;
  auto it = layers_.find(*chosen->second.string());
  if (it == layers_.end()) return;
  const LayerInfo& layer = it->second;

  const bool coordinate = CoordinateColumns::isCoordinate(name);
  if (coordinate) {
    for (const auto& f : layer.fields) {
      if (f.name == name) {
        fail("field", L("toolkitcore.validation.layer_has_a_field_named.6ff658", {{"name", echoed(layer.name)}, {"f", echoed(name)}}));
        return;
      }
    }
  }
  std::optional<FieldInfo> info = layer.field(name);
  if (!info) {
    if (coordinate) {
      fail("field", L("toolkitcore.validation.layer_has_no_geometry_to.3fab2b", {{"name", echoed(layer.name)}, {"f", echoed(name)}}));
    } else {
      fail("field", L("toolkitcore.validation.no_field_in_layer.6de326", {{"f", echoed(name)}, {"name", echoed(layer.name)}}));
    }
    return;
  }
  if (!info->matches(param_.kind)) {
    const bool categorical = param_.kind == FieldKind::categorical;
    fail("fieldKind", L(categorical ? "toolkitcore.validation.field_is_not_categorical.c8bd6f"
                                    : "toolkitcore.validation.field_is_not_numeric.4bfb9d",
                        {{"f", echoed(name)}}));
  }
  const std::int64_t filled = layer.featureCount - info->naCount;
  if (param_.groups.value_or(false) && filled > 1 && info->distinctCount >= filled) {
    fail("groups", L("toolkitcore.validation.field_gives_every_row_a.5b83e1", {{"f", echoed(name)}}));
    return;
  }
  // Equal-frequency bins of a group need more rows than bins: with fewer, a
  // bin stays empty and two tied values already make two breaks the same,
  // which stops the run with a message about ties where the group's size is
  // the cause.
  if (param_.groups.value_or(false) && param_.groupBins && info->smallestGroup > 0) {
    const auto bins = values_.find(*param_.groupBins);
    const std::optional<double> nb = bins == values_.end() ? std::nullopt : bins->second.number();
    if (nb && static_cast<double>(info->smallestGroup) <= *nb)
      fail("groupRows",
           L(info->smallestGroup == 1 ? "toolkitcore.validation.group_of_one_row_for_bins.56347e"
                                      : "toolkitcore.validation.group_fewer_rows_than_bins.164311",
             {{"f", echoed(name)},
              {"group", LocalizedText::same(info->smallestGroupValue)},
              {"rows", decimal(info->smallestGroup)},
              {"bins", Num::general(*nb, 6)}}),
           ValidationIssue::Severity::warning);
  }
  if (info->naCount > 0) {
    missing_.emplace_back(name, info->naCount);
    fail("missing",
         L("toolkitcore.validation.field_has_missing_values.2283e0", {{"f", echoed(name)}, {"naCount", decimal(info->naCount)}}),
         ValidationIssue::Severity::warning);
  }
}

// A list of many fields with gaps (every variable a field step made from a
// covariate with a gap) is told in one line with the count, not a line a
// field.
void ValueCheck::mergeMissing() {
  if (missing_.size() < 2) return;
  std::erase_if(issues_, [](const ValidationIssue& issue) { return issue.code == "missing"; });
  const auto most = std::max_element(missing_.begin(), missing_.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  fail("missing",
       L("toolkitcore.validation.fields_have_missing_values.2283e1",
         {{"n", decimal(static_cast<std::int64_t>(missing_.size()))}, {"f", echoed(most->first)}, {"naCount", decimal(most->second)}}),
       ValidationIssue::Severity::warning);
}

void ValueCheck::checkLayer(const JSONValue& value) {
  const std::string* id = value.string();
  if (!id) {
    fail("type", L("toolkitcore.validation.expected_a_layer.60f971"));
    return;
  }
  if (layers_.empty()) return;
  auto it = layers_.find(*id);
  if (it == layers_.end()) {
    fail("layer", L("toolkitcore.validation.unknown_layer.fea852"));
    return;
  }
  const LayerInfo& layer = it->second;
  if (!layer.isAccepted(param_.accepts)) {
    std::vector<LocalizedText> kinds;
    for (GeometryKind k : *param_.accepts) kinds.push_back(GeometryKinds::label(k));
    fail("geometry", L("toolkitcore.validation.layer_is_a_layer_this.e4b20e",
                       {{"name", echoed(layer.name)},
                        {"label", GeometryKinds::label(layer.geometry)},
                        {"needs", LocalizedText::list(std::move(kinds), listSeparator())}}));
  }
}

void ValueCheck::checkNumberList(const JSONValue& value) {
  std::vector<double> list;
  if (auto numbers = value.numbers()) {
    list = std::move(*numbers);
  } else if (const std::string* text = value.string()) {
    try {
      list = NumberList::parse(*text);
    } catch (const NumberList::ParseError& e) {
      issues_.push_back(ValidationIssue::error(
          "syntax", param_.id, L("toolkitcore.validation.text.254de7", {{"name", param_.label}, {"message", e.message()}})));
      return;
    }
  } else {
    fail("type", L("toolkitcore.validation.expected_a_list_of_numbers.ea1ef4"));
    return;
  }
  if (list.empty()) {
    if (!param_.isOptional()) fail("count", L("toolkitcore.validation.enter_at_least_one_number.b313d0"));
    count(0);
    return;
  }
  count(static_cast<std::int64_t>(list.size()));
  for (double x : list) range(x);
}

void ValueCheck::checkFile(const JSONValue& value) {
  const std::string* path = value.string();
  if (!path || path->empty()) {
    fail("type", L("toolkitcore.validation.expected_a_file.ac5744"));
    return;
  }
  if (!param_.extensions || param_.extensions->empty()) return;
  const std::string ext = lowercased(extensionOf(*path));
  for (const auto& e : *param_.extensions) {
    if (lowercased(e) == ext) return;
  }
  std::string joined;
  for (std::size_t i = 0; i < param_.extensions->size(); ++i) {
    if (i > 0) joined += " / .";
    joined += (*param_.extensions)[i];
  }
  fail("extension", L("toolkitcore.validation.expected_a_file.a7c709", {{"separator", joined}}));
}

std::vector<ValidationIssue> ValueCheck::run(const JSONValue& value) {
  switch (param_.type) {
    case ParamType::layer:
      checkLayer(value);
      break;
    case ParamType::field:
      if (const std::string* name = value.string()) {
        field(*name);
      } else {
        fail("type", L("toolkitcore.validation.expected_a_field_name.b245d0"));
      }
      break;
    case ParamType::fields: {
      auto names = value.strings();
      if (!names) {
        fail("type", L("toolkitcore.validation.expected_a_list_of_field.3607cb"));
        break;
      }
      count(static_cast<std::int64_t>(names->size()));
      if (std::set<std::string>(names->begin(), names->end()).size() < names->size()) {
        fail("duplicate", L("toolkitcore.validation.a_field_is_chosen_twice.ebffde"));
      }
      for (const auto& n : *names) field(n);
      mergeMissing();
      break;
    }
    case ParamType::number: {
      auto x = value.number();
      if (!x && refusedAsTyped(value)) break;
      if (!x || !std::isfinite(*x)) {
        fail("type", L("toolkitcore.validation.expected_a_number.fd282d"));
        break;
      }
      range(*x);
      break;
    }
    case ParamType::int_:
    case ParamType::seed: {
      auto x = value.number();
      if (!x && refusedAsTyped(value)) break;
      if (!x || !isWhole(*x)) {
        fail("type", L("toolkitcore.validation.expected_a_whole_number.9c895b"));
        break;
      }
      if (param_.type == ParamType::seed && std::fabs(*x) > 2147483647.0) {
        fail("range", L("toolkitcore.validation.a_seed_must_fit_a.5019c6"));
      }
      range(*x);
      break;
    }
    case ParamType::intRange: {
      if (const JSONValue::Array* ends = value.array(); ends && ends->size() == 2) {
        bool said = false;
        for (const JSONValue& end : *ends) said = (!end.number() && refusedAsTyped(end)) || said;
        if (said) break;
      }
      auto pair = value.numbers();
      if (!pair || pair->size() != 2 || !isWhole((*pair)[0]) || !isWhole((*pair)[1])) {
        fail("type", L("toolkitcore.validation.expected_two_whole_numbers_from.108703"));
        break;
      }
      if ((*pair)[0] > (*pair)[1]) fail("range", L("toolkitcore.validation.from_is_larger_than_to.77128e"));
      range((*pair)[0]);
      range((*pair)[1]);
      break;
    }
    case ParamType::numberList:
      checkNumberList(value);
      break;
    case ParamType::choice:
      if (!isChoice(value)) {
        fail("choice", L("toolkitcore.validation.is_not_one_of_the.9e258a", {{"jsonText", valueText(value)}}));
      }
      break;
    case ParamType::multichoice: {
      const JSONValue::Array* list = value.array();
      if (!list) {
        fail("type", L("toolkitcore.validation.expected_a_list_of_choices.f5b163"));
        break;
      }
      count(static_cast<std::int64_t>(list->size()));
      for (const auto& element : *list) {
        if (!isChoice(element)) {
          fail("choice", L("toolkitcore.validation.is_not_one_of_the.d76513", {{"jsonText", valueText(element)}}));
        }
      }
      break;
    }
    case ParamType::bool_:
      if (!value.bool_()) fail("type", L("toolkitcore.validation.expected_true_or_false.dc58f6"));
      break;
    case ParamType::crs: {
      const std::string* s = value.string();
      const bool ok = s && (ManifestPatterns::matchesWhole(ManifestPatterns::authorityCode, *s) ||
                            s->starts_with("PROJCRS[") || s->starts_with("PROJCS[") || s->starts_with("+proj="));
      if (!ok) fail("type", L("toolkitcore.validation.expected_a_crs_such_as.a4e15c"));
      break;
    }
    case ParamType::file:
      checkFile(value);
      break;
  }
  return std::move(issues_);
}

}  // namespace

LocalizedText listSeparator() { return L("toolkitcore.validation.text.6868e7"); }

std::vector<ValidationIssue> checkValue(const Param& param, const JSONValue& value, const LayerMap& layers,
                                        const ParamValues& values) {
  return ValueCheck(param, layers, values).run(value);
}

}  // namespace kestrow::toolkit
