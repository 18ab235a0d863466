#pragma once
// Number texts of every bridge module, locale-independent: R's names of
// special values ("NA", "Inf", "-Inf") and no trailing ".0" on whole numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrow::toolkit {

struct Num {
  // Shortest round-trip text: plain for 1e-4 <= |x| <= 2^54, else d.ddde+XX.
  static std::string short_(double x);
  // `digits` decimals, rounding the scaled value half to even; trailing zeros
  // (and then the point) removed when `trim` is set.
  static std::string fixed(double x, std::int64_t digits, bool trim = false);
  // x rounded to `digits` significant digits, half away from zero.
  static double significant(double x, std::int64_t digits);
  // 10^p, exact for |p| <= 22.
  static double pow10(std::int64_t p);
  // printf's "%.<digits>g" in the C locale, whatever locale the host set.
  static std::string general(double x, int digits);
  // printf's "%.<digits>f" in the C locale: the exact binary value correctly
  // rounded, unlike `fixed`.
  static std::string printfFixed(double x, int digits);
  // A count with its digits in groups of three: 25,000,000, in every
  // language's texts alike.
  static std::string grouped(std::int64_t n);
  // The number's text with its hyphen-minus signs, leading and of its
  // exponent, written as the minus sign U+2212, as charts write a number for
  // a reader (tick labels and tips alike).
  static std::string minusSign(std::string text);
  // A decimal literal as a user types it ("12", "-1.5e+2", ".5", "+4"),
  // whole, in no locale; nothing for any other text (blanks, "inf", "0x10").
  // A literal past a double's range reads as an infinity of its sign, one
  // below its smallest as a zero of its sign, so a caller can say what was
  // typed is too large rather than that it is no number.
  static std::optional<double> literal(std::string_view text);
};

}  // namespace kestrow::toolkit
