#pragma once
// R's number texts, shared by the JSON code, the table readers and the messages.
// Everything here is locale-independent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvex {

// "NA" (R's missing marker), "NaN", "Inf", "-Inf", otherwise printf "%.17g".
std::string format_number(double x);
// Appends the same text to out.
void append_number(double x, std::string& out);

// A finite, non-zero x at its shortest mantissa of at most 15 significant digits,
// in fixed notation unless scientific notation ("1e+05", "-2.5e-300") is strictly
// shorter. The text R prints at 15 digits; labels built from numbers use it.
std::string format_significant(double x);

// A distance as every message and description shows it: the number as
// format_significant writes it (a radius typed as 0.05 reads 0.05, never
// 0.050000000000000003) but in plain decimals from 1e-4 to 1e15 ("100000",
// never "1e+05"), then the unit suffix (" km", " m"), or the number alone when
// the unit is not known.
std::string distance_text(double x, std::string_view unit_suffix);

// A count with its noun in English, singular for exactly one ("1 grid
// location", "0 grid locations", "29 grid locations"): messages never write
// "location(s)".
std::string count_text(int64_t n, std::string_view one, std::string_view many);

// Cell or token text to double. Accepts surrounding blanks, "NA", signed
// inf/infinity/nan in any case and plain decimal forms; false means "not a number"
// and leaves out unchanged.
bool parse_double(std::string_view text, double& out);
inline std::optional<double> parse_double(std::string_view text) {
  double x = 0.0;
  if (!parse_double(text, x)) return std::nullopt;
  return x;
}

// strtod in the C locale: the leading number of the text, the rest ignored; 0
// when the text does not begin with one.
double strtod_c_locale(const std::string& text);

// Cell text to a 32-bit integer; "NA" gives INT32_MIN (R's NA_integer), which
// cannot be written as a number. Absent means "not a number".
std::optional<int32_t> parse_int(std::string_view text);

}  // namespace morvex

namespace morvex {

// printf "%.<digits>g" in the C locale ("nan", "inf" and "-inf" as printf writes
// them); messages quote parameter values with it.
std::string format_general(double x, int digits);

}  // namespace morvex
