#pragma once
// Test support: a text against a committed file of testdata. With
// KESTROW_WRITE_GOLDENS set the file is written instead (review the difference
// before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include "core/golden_testing.h"

namespace morvex::gc::testing {

inline std::string testdata(const std::string& name) { return std::string(GC_TESTDATA) + "/" + name; }

inline ::testing::AssertionResult matches_golden(const std::string& text, const std::string& name) {
  return morvex::testing::matches_golden_file(text, testdata(name));
}

}  // namespace morvex::gc::testing
