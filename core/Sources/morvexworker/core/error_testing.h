#pragma once
// Test helper: runs a callable and checks that it raises a morvex::Error with the
// given code and both texts, e.g.
//   EXPECT_TRUE(morvex::testing::raises([&] { f(); }, 2, "English.", "中文。"));
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/error.h"

namespace morvex::testing {

template <class F>
::testing::AssertionResult raises(F&& f, int32_t code, const std::string& en,
                                  const std::string& zh) {
  try {
    std::forward<F>(f)();
  } catch (const Error& e) {
    if (e.code() == code && e.en() == en && e.zh() == zh) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "raised code " << e.code() << " \"" << e.en() << "\" / \"" << e.zh()
           << "\", expected code " << code << " \"" << en << "\" / \"" << zh << "\"";
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "raised a non-morvex error: " << e.what();
  }
  return ::testing::AssertionFailure() << "raised nothing, expected code " << code << " \"" << en
                                       << "\"";
}

}  // namespace morvex::testing
