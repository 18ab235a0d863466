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

}  // namespace kestrow::properties
