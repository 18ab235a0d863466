#pragma once
// Test support: a text against a committed file of testdata. With
// KESTROW_WRITE_GOLDENS set the file is written instead (review the difference
// before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace morvex::gc::testing {

inline std::string testdata(const std::string& name) { return std::string(GC_TESTDATA) + "/" + name; }

inline ::testing::AssertionResult matches_golden(const std::string& text, const std::string& name) {
  const std::string path = testdata(name);
  if (std::getenv("KESTROW_WRITE_GOLDENS") != nullptr) {
    std::ofstream(path, std::ios::binary) << text << "\n";
    return ::testing::AssertionSuccess();
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  std::string want = golden.str();
  if (!want.empty() && want.back() == '\n') want.pop_back();
  if (text == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << " differs:\n" << text.substr(0, 2000);
}

}  // namespace morvex::gc::testing
