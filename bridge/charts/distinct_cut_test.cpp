// Labels cut to a room that stay apart: the cut keeps what tells each from
// the others, a number whole, and every result within the room.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "charts/distinct_cut.h"
#include "charts/svg_document.h"

namespace kestrow::charts {
namespace {

std::vector<std::string> numbered(const std::string& before, const std::string& after, int n) {
  std::vector<std::string> out;
  for (int k = 1; k <= n; ++k) out.push_back(before + std::to_string(k) + after);
  return out;
}

// Names numbered in Chinese numerals, "…零零零号…" to "…一九九号…": two of
// them may differ in their first, second or third numeral alone.
std::vector<std::string> chineseNumbered(int n) {
  const char* digits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  std::vector<std::string> out;
  for (int k = 0; k < n; ++k) {
    out.push_back(std::string("中华人民共和国第三次全国国土调查") + digits[k / 100 % 10] + digits[k / 10 % 10] + digits[k % 10] +
                  "号图斑土地利用现状分类");
  }
  return out;
}

TEST(DistinctCutTest, KeepsThePartThatTellsLabelsApartWithinTheRoom) {
  struct Case {
    const char* what;
    std::vector<std::string> labels;
    double room;
  };
  const Case cases[] = {
      {"English names that differ in the middle",
       numbered("Province of the northern region, district ", " of the national land survey, first edition", 12), 110},
      {"Chinese names that differ near their end",
       numbered("中华人民共和国自然资源部第三次全国国土调查土地利用分类第", "类用地", 30), 90},
      {"names that differ at their end", numbered("Precipitation_mean_annual_", "", 30), 60},
      {"a room narrower than the ellipsis and a number", numbered("abcdefghijklmnop", "", 12), 20},
      {"200 Chinese names whose numerals differ at any of three places", chineseNumbered(200), 60},
      {"200 names whose numbers differ in the middle",
       numbered("Census tract ", " of Kings County, New York, 1978-1982", 200), 60},
  };
  const double size = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> shown = distinctCut(c.labels, c.room, size);
    ASSERT_EQ(shown.size(), c.labels.size());
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_LE(TextMetrics::width(shown[i], size), c.room + 1e-9) << shown[i];
      // The label's own number is shown whole: "…1" never stands for 10 to 19.
      const std::string k = std::to_string(i + 1);
      if (c.labels[i].find(k) == std::string::npos) continue;
      const std::size_t at = shown[i].find(k);
      ASSERT_NE(at, std::string::npos) << shown[i];
      const std::size_t end = at + k.size();
      EXPECT_TRUE(end == shown[i].size() || !std::isdigit(static_cast<unsigned char>(shown[i][end]))) << shown[i];
      EXPECT_TRUE(at == 0 || !std::isdigit(static_cast<unsigned char>(shown[i][at - 1]))) << shown[i];
    }
  }
  // Labels that fit stay as they are; one too wide alone ends in "…".
  EXPECT_EQ(distinctCut({"a", "b"}, 50, size), (std::vector<std::string>{"a", "b"}));
  const auto lone = distinctCut({"a rather long label that cannot fit", "b"}, 40, size);
  EXPECT_TRUE(lone[0].starts_with("a rather")) << lone[0];
  EXPECT_TRUE(lone[0].ends_with("\u2026")) << lone[0];
}

}  // namespace
}  // namespace kestrow::charts
