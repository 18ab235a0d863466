#include "spatial/grid_reach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/error_testing.h"
#include "property.h"

namespace morvex::spatial {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ReachCase {
  const char* name;
  std::vector<double> nearest;
  std::vector<uint8_t> located;
  GridReach reach;
  std::vector<int64_t> off;  // expected, 0-based
  int64_t located_count;
};

// The radius is strict unless inclusive; a sample without a location is
// neither on nor off; a NaN distance (no cell with a value) is off.
TEST(GridReachTest, OnGridIsANearestCellWithAValueWithinReach) {
  const std::vector<ReachCase> cases = {
      {"strict edge", {0, 199.999, 200, 200.001}, {1, 1, 1, 1}, {200, "200", false, ""}, {2, 3}, 4},
      {"inclusive edge", {0, 199.999, 200, 200.001}, {1, 1, 1, 1}, {200, "200", true, ""}, {3}, 4},
      {"no cell with a value", {kInf, kNaN, 3}, {1, 1, 1}, {5, "5 km", false, ""}, {0, 1}, 3},
      {"not located", {kInf, 1, kInf}, {0, 1, 0}, {5, "5", false, ""}, {}, 1},
      {"all on", {1, 2, 3}, {1, 1, 1}, {5, "5", false, ""}, {}, 3},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.name);
    const OnGrid on = on_grid(c.nearest, c.located, c.reach);
    EXPECT_EQ(on.off, c.off);
    EXPECT_EQ(on.located, c.located_count);
    for (size_t i = 0; i < c.nearest.size(); ++i) {
      const bool off = std::find(c.off.begin(), c.off.end(), static_cast<int64_t>(i)) != c.off.end();
      EXPECT_EQ(on.on[i], c.located[i] && !off) << i;
    }
  }
}

// Every record is named up to thirty; a longer list names twenty and counts
// the rest, so no cut hides fewer than eleven. English joins with ", ",
// Chinese with "、".
TEST(GridReachTest, RecordsAreNamedOneBasedAndEveryOneIsNamedOrCounted) {
  const auto rows = [](int64_t n) {
    std::vector<int64_t> out;
    for (int64_t i = 0; i < n; ++i) out.push_back(i);
    return out;
  };
  const auto numbers = [](int64_t from, int64_t to, const std::string& separator) {
    std::string out;
    for (int64_t i = from; i <= to; ++i) out += (i > from ? separator : "") + std::to_string(i);
    return out;
  };
  EXPECT_EQ(record_numbers({}), "");
  EXPECT_EQ(record_numbers({0}), "1");
  EXPECT_EQ(record_numbers({2, 16, 39}), "3, 17, 40");
  EXPECT_EQ(record_numbers({2, 16, 39}, Language::zh), "3、17、40");
  EXPECT_EQ(record_numbers(rows(9)), "1, 2, 3, 4, 5, 6, 7, 8, 9");
  EXPECT_EQ(record_numbers(rows(9), Language::zh), "1、2、3、4、5、6、7、8、9");
  EXPECT_EQ(record_numbers(rows(30)), numbers(1, 30, ", "));
  EXPECT_EQ(record_numbers(rows(31)), numbers(1, 20, ", ") + " and 11 more");
  EXPECT_EQ(record_numbers(rows(31), Language::zh), numbers(1, 20, "、") + " 及另外 11 个");
  EXPECT_EQ(record_numbers(rows(5000)), numbers(1, 20, ", ") + " and 4980 more");
  EXPECT_EQ(name_list({"a", "b"}, Language::zh), "a、b");
  // Names, unlike record numbers, are every one written, however many.
  std::vector<std::string> names;
  for (int64_t i = 1; i <= 66; ++i) names.push_back("v" + std::to_string(i));
  std::string whole, whole_zh;
  for (int64_t i = 1; i <= 66; ++i) {
    whole += (i > 1 ? ", v" : "v") + std::to_string(i);
    whole_zh += (i > 1 ? "、v" : "v") + std::to_string(i);
  }
  EXPECT_EQ(name_list(names, Language::en), whole);
  EXPECT_EQ(name_list(names, Language::zh), whole_zh);
  EXPECT_EQ(group_list({"1, 13", "2, 14"}, Language::en), "1, 13; 2, 14");
  EXPECT_EQ(group_list({"1、13", "2、14"}, Language::zh), "1、13；2、14");
}

// Whatever the list's length, every item is written or counted once: the
// items shown are its first ones, in order, and the count says the rest.
KESTROW_PROPERTY(GridReachProperty, AListNamesEveryItemOrCountsTheRest, 200, ()) {
  const auto n = *rc::gen::inRange<int64_t>(0, 120);
  std::vector<int64_t> rows;
  for (int64_t i = 0, at = 0; i < n; ++i) rows.push_back(at += *rc::gen::inRange<int64_t>(1, 4));
  for (const Language language : {Language::en, Language::zh}) {
    const std::string separator = language == Language::zh ? "、" : ", ";
    const std::string more = language == Language::zh ? " 及另外 " : " and ";
    const std::string text = record_numbers(rows, language);
    const size_t cut = text.find(more);
    const std::string shown = text.substr(0, cut);
    std::vector<int64_t> read;
    for (size_t from = 0; from < shown.size();) {
      const size_t to = std::min(shown.find(separator, from), shown.size());
      read.push_back(std::stoll(shown.substr(from, to - from)) - 1);
      from = to == shown.size() ? to : to + separator.size();
    }
    RC_ASSERT(std::equal(read.begin(), read.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(read.size())));
    RC_ASSERT(text.find("…") == std::string::npos);
    RC_ASSERT(text.find(language == Language::zh ? ", " : "、") == std::string::npos);
    if (cut == std::string::npos) {
      RC_ASSERT(read.size() == rows.size());
    } else {
      const int64_t rest = std::stoll(text.substr(cut + more.size()));
      RC_ASSERT(static_cast<int64_t>(read.size()) + rest == n);
      RC_ASSERT(rest > 10);
    }
  }
}

// Some off the grid is a warning naming them, one sentence whichever step
// tells it; all off is error 2 before any work; none off says nothing.
TEST(GridReachTest, TheAccountCountsNamesOrRefuses) {
  const GridReach reach{0.3, "0.3 km", false, ""};
  // Several off, and one off beside one on, whose counts read in the singular.
  const struct {
    std::vector<double> nearest;
    std::string en, zh;
  } cases[] = {
      {{0.1, 0.5, 0.2, kInf},
       "2 of 4 samples have no grid cell with a value within 0.3 km (records 2, 4): "
       "they have no SDA values. They are left out of the models; 2 samples lie on the grid.",
       "4 个样本中有 2 个在 0.3 km 内没有有值的格元（记录 2、4）：它们没有 SDA 值。模型不用这些样本；"
       "位于格网上的样本有 2 个。"},
      {{0.5, 0.1},
       "1 of 2 samples has no grid cell with a value within 0.3 km (record 1): "
       "it has no SDA values. It is left out of the models; 1 sample lies on the grid.",
       "2 个样本中有 1 个在 0.3 km 内没有有值的格元（记录 1）：它没有 SDA 值。模型不用该样本；"
       "位于格网上的样本有 1 个。"},
  };
  for (const auto& c : cases) {
    Context ctx(1, 0, nullptr);
    const std::vector<uint8_t> located(c.nearest.size(), 1);
    report_off_grid(on_grid(c.nearest, located, reach), reach, "SDA", ctx);
    const auto logs = ctx.take_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].en, c.en);
    EXPECT_EQ(logs[0].zh, c.zh);
  }
  {
    Context ctx(1, 0, nullptr);
    report_off_grid(on_grid(std::vector<double>{0.1}, std::vector<uint8_t>{1}, reach), reach, "SDA", ctx);
    EXPECT_TRUE(ctx.take_logs().empty());
  }
  Context ctx(1, 0, nullptr);
  const OnGrid none = on_grid(std::vector<double>{1, kInf}, std::vector<uint8_t>{1, 1}, reach);
  EXPECT_TRUE(testing::raises([&] { report_off_grid(none, reach, "SDA", ctx); }, MORVEX_E_INVALID_INPUT,
                              "None of the 2 samples lies on the grid: no grid cell with a value lies within 0.3 km "
                              "of any of them. Check that the samples and the grid cover the same area, in the same "
                              "coordinate system.",
                              "2 个样本都不在格网上：任何样本的 0.3 km 范围内都没有有值的格元。请检查样本与格网是否覆盖同一区域、坐标系是否一致。"));
}

// A reach in words meets the Chinese that follows it without a space; a
// figure with its Latin unit keeps one.
TEST(GridReachTest, TheChineseReachIsSpacedOnlyAfterALatinUnit) {
  EXPECT_EQ((GridReach{0.3, "0.3 km", false, ""}.within_zh()), "0.3 km 内");
  EXPECT_EQ((GridReach{1, "0.75 × the cell spacing", true, "0.75 × 格元间距"}.within_zh()), "0.75 × 格元间距内");
  EXPECT_EQ((GridReach{1, "0.75 × the cell spacing", true, "0.75 × 格元间距"}.within_zh("范围内")), "0.75 × 格元间距范围内");
}

}  // namespace
}  // namespace morvex::spatial
