// The property-test support every test program shares: a property checks
// the same generated cases on every run, a wider search is one setting away,
// and a failure says how to repeat it.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "property.h"

namespace {

class EnvironmentSetting {
 public:
  EnvironmentSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentSetting() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::vector<int> drawnValues(int cases) {
  std::vector<int> drawn;
  kestrow::properties::check(cases, [&drawn](int value) { drawn.push_back(value); });
  return drawn;
}

TEST(PropertySupport, EveryRunChecksTheSameCasesAsManyAsThePropertyAsks) {
  const EnvironmentSetting params("RC_PARAMS", nullptr);
  const EnvironmentSetting scale("KESTROW_PROPERTY_SCALE", nullptr);
  const std::vector<int> first = drawnValues(30);
  EXPECT_EQ(first.size(), 30u);
  EXPECT_EQ(drawnValues(30), first);
}

TEST(PropertySupport, AWiderSearchIsASettingAway) {
  const EnvironmentSetting params("RC_PARAMS", nullptr);
  {
    const EnvironmentSetting scale("KESTROW_PROPERTY_SCALE", "10");
    EXPECT_EQ(drawnValues(7).size(), 70u);
  }
  EXPECT_EQ(kestrow::properties::params(7).seed, kestrow::properties::kSeed);
  const EnvironmentSetting seed("RC_PARAMS", "seed=42 max_success=5");
  EXPECT_EQ(kestrow::properties::params(7).maxSuccess, 5);
}

void failsOnLargeValues() {
  kestrow::properties::check(200, [](int value) { RC_ASSERT(value < 20); });
}

TEST(PropertySupport, AFailureGivesItsShrunkCaseAndHowToRepeatIt) {
  const EnvironmentSetting params("RC_PARAMS", nullptr);
  // A wider search asked for the whole program would change the count the
  // repeat line names.
  const EnvironmentSetting scale("KESTROW_PROPERTY_SCALE", nullptr);
  // The smallest failing value is 20, which shrinking reaches from any larger one.
  EXPECT_NONFATAL_FAILURE(failsOnLargeValues(), "20");
  EXPECT_NONFATAL_FAILURE(failsOnLargeValues(), "RC_PARAMS=\"seed=20261231 max_success=200\"");
}

}  // namespace
