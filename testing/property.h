#pragma once
// Property tests: a rule stated as an invariant and checked on generated
// cases. Each property runs a fixed number of cases from a fixed seed, so
// every run of the suite (CI's among them) checks the same cases and a
// failure repeats; a wider search sets another seed or a larger count:
//   RC_PARAMS="seed=N"             another seed
//   RC_PARAMS="max_success=N"      N cases for every property
//   KESTROW_PROPERTY_SCALE=K       K times each property's own count
// A failure reports the shrunk case and the RC_PARAMS that repeat it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <rapidcheck.h>

namespace kestrow::properties {

inline constexpr std::uint64_t kSeed = 20261231;

inline bool paramsName(const char* key) {
  const char* params = std::getenv("RC_PARAMS");
  return params != nullptr && std::strstr(params, key) != nullptr;
}

// RC_PARAMS as it is now (RapidCheck's own reading is made once per program).
inline rc::detail::Configuration settings() {
  const char* params = std::getenv("RC_PARAMS");
  return params ? rc::detail::configFromString(params) : rc::detail::Configuration{};
}

inline int scale() {
  const char* text = std::getenv("KESTROW_PROPERTY_SCALE");
  if (text == nullptr) return 1;
  const long value = std::strtol(text, nullptr, 10);
  return value >= 1 && value <= 10000 ? static_cast<int>(value) : 1;
}

// The parameters of one property of `cases` cases.
inline rc::detail::TestParams params(int cases) {
  rc::detail::TestParams params = settings().testParams;
  if (!paramsName("seed=")) params.seed = kSeed;
  if (!paramsName("max_success=")) params.maxSuccess = cases * scale();
  return params;
}

template <class Testable>
void check(int cases, Testable&& testable) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  rc::detail::TestMetadata metadata;
  metadata.id = std::string(info->test_suite_name()) + "/" + info->name();
  metadata.description = info->name();
  const rc::detail::TestParams used = params(cases);
  const rc::detail::TestResult result = rc::detail::checkTestable(std::forward<Testable>(testable), metadata, used);
  if (result.template is<rc::detail::SuccessResult>()) return;
  std::ostringstream message;
  rc::detail::printResultMessage(result, message);
  message << "\nRepeat it with: RC_PARAMS=\"seed=" << used.seed << " max_success=" << used.maxSuccess
          << "\" --gtest_filter=" << info->test_suite_name() << "." << info->name();
  ADD_FAILURE() << message.str();
}

}  // namespace kestrow::properties

// A GoogleTest case that checks a property on `cases` generated cases:
//   KESTROW_PROPERTY(Suite, Name, 50, (const std::vector<int>& values)) { RC_ASSERT(...); }
#define KESTROW_PROPERTY(Suite, Name, cases, ArgList)                                 \
  static void kestrowProperty_##Suite##_##Name ArgList;                              \
  TEST(Suite, Name) { ::kestrow::properties::check(cases, &kestrowProperty_##Suite##_##Name); } \
  static void kestrowProperty_##Suite##_##Name ArgList
