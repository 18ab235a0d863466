#pragma once
// Test support: a text against a committed golden file (its last line break
// aside). With KESTROW_WRITE_GOLDENS set the file is written instead; review
// the difference before committing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace morvex::testing {

inline ::testing::AssertionResult matches_golden_file(const std::string& text, const std::string& path) {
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
  return ::testing::AssertionFailure() << path << " differs:\n" << text.substr(0, 2000);
}

}  // namespace morvex::testing
