#pragma once
// Checks shared by the detector tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"

namespace morvex::gd::testing {

// The call raises morvex::Error (not a cancellation) with this code and English text.
inline void expect_error(const std::function<void()>& call, int32_t code, const std::string& en) {
  try {
    call();
    ADD_FAILURE() << "no error, expected: " << en;
  } catch (const Cancelled&) {
    ADD_FAILURE() << "cancelled, expected: " << en;
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), code);
    EXPECT_EQ(e.en(), en);
  }
}

inline void expect_rel(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << "expected " << expected;
}

}  // namespace morvex::gd::testing
