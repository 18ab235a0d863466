#pragma once
// Number texts of every bridge module, locale-independent: R's names of
// special values ("NA", "Inf", "-Inf") and no trailing ".0" on whole numbers.

#include <cstdint>
#include <string>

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
};

}  // namespace kestrow::toolkit
