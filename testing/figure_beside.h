#pragma once
// A figure beside another as a table or a sentence prints the two: the
// generator the properties of printed comparisons share (a model's error or
// R² beside a baseline's, GOS's error beside a baseline's), in the worker's
// tests and the bridge's alike.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <rapidcheck.h>

namespace kestrow::properties {

// A value beside `base`: the same; a few units in the last place off; a move
// of up to two units of the third decimal, which may round away where the
// two are printed; one of up to 30 % of `base`; or one of up to 3 whole
// units. Never below `floor` (an error is never negative).
inline rc::Gen<double> figureBeside(double base, double floor = -std::numeric_limits<double>::infinity()) {
  return rc::gen::map(rc::gen::mapcat(rc::gen::inRange(0, 5),
                                      [base](int kind) -> rc::Gen<double> {
                                        switch (kind) {
                                          case 0:
                                            return rc::gen::just(base);
                                          case 1:
                                            return rc::gen::map(rc::gen::inRange(-8, 9), [base](int ulps) {
                                              double v = base;
                                              for (int i = 0; i < std::abs(ulps); ++i)
                                                v = std::nextafter(v, ulps < 0 ? -1e300 : 1e300);
                                              return v;
                                            });
                                          case 2:
                                            return rc::gen::map(rc::gen::inRange(-2000, 2001),
                                                                [base](int k) { return base + k * 1e-6; });
                                          case 3:
                                            return rc::gen::map(rc::gen::inRange(-300, 301),
                                                                [base](int k) { return base * (1 + k * 1e-3); });
                                          default:
                                            return rc::gen::map(rc::gen::inRange(-3000, 3001),
                                                                [base](int k) { return base + k * 1e-3; });
                                        }
                                      }),
                      [floor](double v) { return std::max(v, floor); });
}

// An error (an RMSE, a MAE) of a response in any unit: four digits times a
// power of ten from 1e-12 to 1e4, responses in small units among them.
inline rc::Gen<double> errorOfAnyUnit() {
  return rc::gen::apply([](int digits, int power) { return digits * std::pow(10.0, power); },
                        rc::gen::inRange(1000, 10000), rc::gen::inRange(-15, 2));
}

// Whether two errors lie more than one percent of the larger apart: a move a
// table that states it in percent must show in the errors' own digits.
inline bool apartByMoreThanAPercent(double a, double b) {
  return std::fabs(a - b) > 0.01 * std::max(std::fabs(a), std::fabs(b));
}

// The significant digits of a printed figure ("0.000280": 3).
inline std::size_t significantDigits(const std::string& shown) {
  const std::size_t first = shown.find_first_of("123456789");
  if (first == std::string::npos) return 0;
  std::size_t digits = 0;
  for (std::size_t i = first; i < shown.size(); ++i) digits += shown[i] >= '0' && shown[i] <= '9' ? 1 : 0;
  return digits;
}

// A printed figure ("0.000000000995") read at `decimals` decimals, as a
// reader rounds the digits shown: half away from zero on the first digit
// dropped, a nought of either sign reading as nought. A figure with no more
// decimals than that reads as printed.
inline std::string readAt(const std::string& shown, std::size_t decimals) {
  const bool negative = !shown.empty() && shown[0] == '-';
  const std::string body = negative ? shown.substr(1) : shown;
  const std::size_t dot = body.find('.');
  const std::size_t have = dot == std::string::npos ? 0 : body.size() - dot - 1;
  if (have <= decimals) return shown;
  std::string digits;
  for (const char c : body)
    if (c != '.') digits += c;
  const std::size_t cut = digits.size() - (have - decimals);
  std::string kept = digits.substr(0, cut);
  if (digits[cut] >= '5') {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) kept.insert(kept.begin(), '1');
    else ++kept[i - 1];
  }
  const std::size_t units = kept.size() - decimals;
  std::string read = (units == 0 ? std::string("0") : kept.substr(0, units)) + (decimals ? "." + kept.substr(units) : "");
  if (negative && read.find_first_of("123456789") != std::string::npos) read.insert(read.begin(), '-');
  return read;
}

// Whether a reader tells two printed figures apart: both read at the coarser
// of their decimals ("0.000000000995" beside "0.00000000100" reads
// "0.00000000100" twice: alike), as a table printing each with its own digits
// is read.
inline bool readAlike(const std::string& a, const std::string& b) {
  const auto decimals = [](const std::string& s) {
    const std::size_t dot = s.find('.');
    return dot == std::string::npos ? std::size_t{0} : s.size() - dot - 1;
  };
  const std::size_t coarser = std::min(decimals(a), decimals(b));
  return readAt(a, coarser) == readAt(b, coarser);
}

}  // namespace kestrow::properties
