#pragma once
// A method's settings: the parameter object of the request with typed getters.
// Every failure is error code 1 naming the key. A member whose value is null
// counts as missing everywhere; keys beginning with "_" are private.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace morvex {

// The key between apostrophes, as every English message names it.
std::string quoted(std::string_view key);
// The name between Chinese quotation marks, as every Chinese sentence names it.
std::string quoted_zh(std::string_view name);

class Params {
 public:
  // An empty object.
  Params();
  // Takes the value over; any kind but object is error code 1.
  explicit Params(Json value);

  // A null, empty or blank (space, tab, LF, CR only) text gives an empty object.
  static Params parse(const char* text);
  static Params parse(std::string_view text);

  const Json& value() const noexcept { return value_; }

  // The member's value, or null when it is missing or JSON null.
  const Json* find(std::string_view key) const noexcept;
  bool has(std::string_view key) const noexcept;
  const Json& require(std::string_view key) const;

  double get_number(std::string_view key) const;
  double get_number_or(std::string_view key, double fallback) const;
  // A finite whole number in [-2^63, 2^63).
  int64_t get_integer(std::string_view key) const;
  int64_t get_integer_or(std::string_view key, int64_t fallback) const;
  bool get_bool(std::string_view key) const;
  bool get_bool_or(std::string_view key, bool fallback) const;
  std::string get_string(std::string_view key) const;
  std::string get_string_or(std::string_view key, std::string fallback) const;
  std::vector<double> get_number_list(std::string_view key) const;
  std::vector<double> get_number_list_or(std::string_view key, std::vector<double> fallback) const;
  std::vector<int64_t> get_integer_list(std::string_view key) const;
  std::vector<int64_t> get_integer_list_or(std::string_view key, std::vector<int64_t> fallback) const;
  // A single string is a list of one.
  std::vector<std::string> get_string_list(std::string_view key) const;
  std::vector<std::string> get_string_list_or(std::string_view key,
                                              std::vector<std::string> fallback) const;

  // Exact (case-sensitive) match against the choices; the default of the _or form
  // is not checked against them.
  std::string get_choice(std::string_view key, std::span<const std::string_view> choices) const;
  std::string get_choice(std::string_view key, std::initializer_list<std::string_view> choices) const;
  std::string get_choice_or(std::string_view key, std::span<const std::string_view> choices,
                            std::string fallback) const;
  std::string get_choice_or(std::string_view key, std::initializer_list<std::string_view> choices,
                            std::string fallback) const;

  // Rejects the first key, in member order, that is not allowed, not private and
  // not null-valued.
  void check_known(std::span<const std::string_view> allowed) const;
  void check_known(std::span<const std::string> allowed) const;
  void check_known(std::initializer_list<std::string_view> allowed) const;

  // Whether "_geographic" names this input table.
  bool is_geographic(std::string_view input_name) const;
  // "map_units": "" for "auto" or when not given, else "degrees", "metres" or "km".
  std::string map_units() const;

 private:
  Json value_;
};

[[noreturn]] void throw_param_type_error(std::string_view key, std::string_view expected_en,
                                         std::string_view expected_zh);

// low <= value <= high, else error code 1; NaN always fails.
void check_range(std::string_view key, double value, double low, double high);

}  // namespace morvex
