/*
 * Gives typed access to the JSON object of run parameters and raises bilingual errors that name
 * the offending key. Text goes through parse into the constructor, which accepts objects alone,
 * and the getters read members through find and require. A member that is null counts as absent
 * throughout. The "_or" getters use their fallback just for an absent key, so a value of the wrong
 * type still throws. The check_known overloads reject keys outside a given list, and callers have
 * to invoke them explicitly.
 */
#include "core/params.h"

#include <cmath>
#include <utility>

#include "core/error.h"
#include "core/number_text.h"

namespace morvex {

std::string quoted(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 2);
  out += '\'';
  out += key;
  out += '\'';
  return out;
}

std::string quoted_zh(std::string_view name) { return "“" + std::string(name) + "”"; }

namespace {

// An empty text also counts as blank, because the loop then finds nothing to object to.
bool is_blank_text(std::string_view text) noexcept {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// 2^63: the first double above the int64 range; -2^63 itself is in range.
constexpr double kTwo63 = 9223372036854775808.0;

// Accepts a number by value, not by spelling: 3.0 gives 3, while 2.5 is refused. On failure out is
// left untouched.
bool whole_number(const Json& v, int64_t& out) noexcept {
  if (!v.is_number()) return false;
  double x = v.number;
  // The range has to be checked before the cast, since converting a double outside the int64 range
  // is undefined. The upper bound is exclusive because 2^63 itself does not fit.
  if (!std::isfinite(x) || x < -kTwo63 || x >= kTwo63 || std::trunc(x) != x) return false;
  out = static_cast<int64_t>(x);
  return true;
}

// Declared as not returning, which lets get_choice end with this call and no return value. For
// choices "a" and "b" and the value "c" the message ends with "must be one of: a, b (got 'c').".
[[noreturn]] void throw_choice_error(std::string_view key, std::span<const std::string_view> choices,
                                     const std::string& value) {
  std::string joined;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += choices[i];
  }
  std::string q = quoted(key);
  throw_error(MORVEX_E_INVALID_PARAMS,
              "Parameter " + q + " must be one of: " + joined + " (got '" + value + "').",
              "参数 " + q + " 必须是以下之一：" + joined + "（实际为 '" + value + "'）。");
}

[[noreturn]] void throw_unknown(std::string_view key) {
  std::string q = quoted(key);
  throw_error(MORVEX_E_INVALID_PARAMS, "Unknown parameter " + q + ".", "未知参数 " + q + "。");
}

// A leading underscore exempts a key from check_known, as with "_geographic", so callers need not
// list such keys.
bool is_private(std::string_view key) noexcept { return !key.empty() && key.front() == '_'; }

// A template because the allowed names come as string views or as strings; each is compared as a
// string view, with exact case.
template <class Allowed>
void check_known_in(const Json& object, const Allowed& allowed) {
  for (const Json::Member& m : object.members()) {
    // A null member counts as missing here as everywhere else.
    if (is_private(m.first) || m.second.is_null()) continue;
    bool known = false;
    for (const auto& a : allowed) {
      if (std::string_view(a) == m.first) {
        known = true;
        break;
      }
    }
    if (!known) throw_unknown(m.first);
  }
}

}  // namespace

// The expected texts are completed into a sentence, so they must be bare phrases such as "a
// number", without a full stop.
void throw_param_type_error(std::string_view key, std::string_view expected_en,
                            std::string_view expected_zh) {
  std::string q = quoted(key);
  std::string en = "Parameter " + q + " must be ";
  en += expected_en;
  en += '.';
  std::string zh = "参数 " + q + " 必须是";
  zh += expected_zh;
  zh += "。";
  throw_error(MORVEX_E_INVALID_PARAMS, std::move(en), std::move(zh));
}

void check_range(std::string_view key, double value, double low, double high) {
  // Both bounds are allowed. The test asks for being inside rather than outside so that NaN, which
  // fails each comparison, ends in the error.
  if (low <= value && value <= high) return;
  std::string q = quoted(key);
  std::string lo = format_number(low);
  std::string hi = format_number(high);
  std::string got = format_number(value);
  throw_error(MORVEX_E_INVALID_PARAMS,
              "Parameter " + q + " must be between " + lo + " and " + hi + " (got " + got + ").",
              "参数 " + q + " 必须在 " + lo + " 与 " + hi + " 之间（实际为 " + got + "）。");
}

// Starts from an empty object, not a null value, so that the rule of the other constructor holds
// here too.
Params::Params() : value_(Json::object()) {}

Params::Params(Json value) : value_(std::move(value)) {
  // Valid JSON that is not an object, such as [1, 2], is refused here, so the other methods can
  // rely on value_ being an object.
  if (!value_.is_object()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Parameters must be a JSON object.",
                "参数必须是一个 JSON 对象。");
  }
}

Params Params::parse(const char* text) {
  // A string view must not be built from a null pointer, so null becomes an empty view, which then
  // parses as no parameters.
  return parse(text == nullptr ? std::string_view() : std::string_view(text));
}

Params Params::parse(std::string_view text) {
  if (is_blank_text(text)) return Params();
  return Params(Json::parse(text));
}

// The pointer leads into value_, so it is good only while this Params lives and is not changed.
const Json* Params::find(std::string_view key) const noexcept {
  const Json* v = value_.find(key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

bool Params::has(std::string_view key) const noexcept { return find(key) != nullptr; }

// The returned reference is to the stored member, not a copy, and has the same lifetime as the
// pointer from find.
const Json& Params::require(std::string_view key) const {
  if (const Json* v = find(key)) return *v;
  std::string q = quoted(key);
  throw_error(MORVEX_E_INVALID_PARAMS, "Missing required parameter " + q + ".",
              "缺少必需的参数 " + q + "。");
}

double Params::get_number(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_number()) throw_param_type_error(key, "a number", "数字");
  return v.number;
}

double Params::get_number_or(std::string_view key, double fallback) const {
  // The value is looked up a second time through get_number, which keeps the type check and its
  // message in one place.
  return has(key) ? get_number(key) : fallback;
}

int64_t Params::get_integer(std::string_view key) const {
  int64_t out = 0;
  if (!whole_number(require(key), out)) throw_param_type_error(key, "an integer", "整数");
  return out;
}

int64_t Params::get_integer_or(std::string_view key, int64_t fallback) const {
  return has(key) ? get_integer(key) : fallback;
}

bool Params::get_bool(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_bool()) throw_param_type_error(key, "true or false", "true 或 false");
  return v.boolean != 0;
}

bool Params::get_bool_or(std::string_view key, bool fallback) const {
  return has(key) ? get_bool(key) : fallback;
}

std::string Params::get_string(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_string()) throw_param_type_error(key, "a string", "字符串");
  return v.text;
}

std::string Params::get_string_or(std::string_view key, std::string fallback) const {
  // The move matters: as an operand of the conditional, the fallback would otherwise be copied.
  return has(key) ? get_string(key) : std::move(fallback);
}

std::vector<double> Params::get_number_list(std::string_view key) const {
  const Json& v = require(key);
  // A lone number is not taken as a list of one, unlike a lone string in get_string_list. An empty
  // array gives an empty list.
  if (!v.is_array()) throw_param_type_error(key, "a list of numbers", "数字列表");
  std::vector<double> out;
  out.reserve(v.size());
  for (const Json& e : v.items()) {
    // A null inside the list is an error as well; the rule that null means absent applies to
    // members, not to list elements.
    if (!e.is_number()) throw_param_type_error(key, "a list of numbers", "数字列表");
    out.push_back(e.number);
  }
  return out;
}

std::vector<double> Params::get_number_list_or(std::string_view key,
                                               std::vector<double> fallback) const {
  return has(key) ? get_number_list(key) : std::move(fallback);
}

std::vector<int64_t> Params::get_integer_list(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_array()) throw_param_type_error(key, "a list of integers", "整数列表");
  std::vector<int64_t> out;
  out.reserve(v.size());
  for (const Json& e : v.items()) {
    int64_t x = 0;
    // One unsuitable element rejects the whole list: [1, 2.5] throws instead of returning 1 alone.
    if (!whole_number(e, x)) throw_param_type_error(key, "a list of integers", "整数列表");
    out.push_back(x);
  }
  return out;
}

std::vector<int64_t> Params::get_integer_list_or(std::string_view key,
                                                 std::vector<int64_t> fallback) const {
  return has(key) ? get_integer_list(key) : std::move(fallback);
}

std::vector<std::string> Params::get_string_list(std::string_view key) const {
  const Json& v = require(key);
  // A single string is accepted as a list of one, so "a" and ["a"] give the same result.
  if (v.is_string()) return {v.text};
  if (!v.is_array()) throw_param_type_error(key, "a list of strings", "字符串列表");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& e : v.items()) {
    if (!e.is_string()) throw_param_type_error(key, "a list of strings", "字符串列表");
    out.push_back(e.text);
  }
  return out;
}

std::vector<std::string> Params::get_string_list_or(std::string_view key,
                                                    std::vector<std::string> fallback) const {
  return has(key) ? get_string_list(key) : std::move(fallback);
}

std::string Params::get_choice(std::string_view key,
                               std::span<const std::string_view> choices) const {
  const Json& v = require(key);
  if (!v.is_string()) throw_param_type_error(key, "a string", "字符串");
  for (std::string_view c : choices) {
    // The match is exact, including case. The error below shows the rejected text together with
    // the choices.
    if (c == v.text) return v.text;
  }
  throw_choice_error(key, choices, v.text);
}

std::string Params::get_choice(std::string_view key,
                               std::initializer_list<std::string_view> choices) const {
  // The span only points at the list's elements, which live until the caller's full expression
  // ends, long enough for this call.
  return get_choice(key, std::span<const std::string_view>(choices.begin(), choices.size()));
}

std::string Params::get_choice_or(std::string_view key, std::span<const std::string_view> choices,
                                  std::string fallback) const {
  // The fallback is returned unchecked, so it may be a value outside the choices.
  return has(key) ? get_choice(key, choices) : std::move(fallback);
}

std::string Params::get_choice_or(std::string_view key,
                                  std::initializer_list<std::string_view> choices,
                                  std::string fallback) const {
  return get_choice_or(key, std::span<const std::string_view>(choices.begin(), choices.size()),
                       std::move(fallback));
}

void Params::check_known(std::span<const std::string_view> allowed) const {
  check_known_in(value_, allowed);
}

void Params::check_known(std::span<const std::string> allowed) const {
  check_known_in(value_, allowed);
}

void Params::check_known(std::initializer_list<std::string_view> allowed) const {
  check_known_in(value_, allowed);
}

bool Params::is_geographic(std::string_view input_name) const {
  // An absent list means that no input is geographic. The returned vector lives for the whole
  // loop, so the references into it stay valid.
  for (const std::string& name : get_string_list_or("_geographic", {})) {
    if (name == input_name) return true;
  }
  return false;
}

// An empty result means that no unit was chosen, either because the parameter is absent or because
// it is "auto". Callers see "degrees", "metres", "km" or the empty string; any other text throws
// in get_choice.
std::string Params::map_units() const {
  if (!has("map_units")) return std::string();
  std::string unit = get_choice("map_units", {"auto", "degrees", "metres", "km"});
  if (unit == "auto") return std::string();
  return unit;
}

}  // namespace morvex
