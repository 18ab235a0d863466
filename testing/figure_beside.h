#pragma once
// A figure beside another as a table or a sentence prints the two: the
// generator the properties of printed comparisons share (a model's error or
// R² beside a baseline's, GOS's error beside a baseline's), in the worker's
// tests and the bridge's alike.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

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

}  // namespace kestrow::properties
