#include "fitting/loess_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fitting/loess.h"
#include "fitting/loess_core_state.h"

namespace morvex::r::loess_core {
namespace {

std::vector<std::string>& messages() { return loess_core_state().messages; }

// Each warning as the core records it (numbers printed with " %.5g" or " %d")
// and the Chinese text a Chinese log shows for it.
TEST(LoessWarningChineseTest, EachRecordedWarningHasAChineseTextWithItsNumbers) {
  struct Case {
    std::string recorded, chinese;
  };
  const std::vector<Case> cases = {
      {"pseudoinverse used at 10.5 7", "在 10.5 7 处使用了伪逆"},
      {"neighborhood radius 2.015", "邻域半径 2.015"},
      {"reciprocal condition number  5.3868e-16", "条件数的倒数 5.3868e-16"},
      {"There are other near singularities as well. 4.0602", "另有其他近似奇异之处。4.0602"},
      {"span too small.   fewer data values than degrees of freedom.", "span 太小：数据个数少于自由度。"},
      {"zero-width neighborhood. make span bigger", "邻域宽度为零，请加大 span"},
      {"at  0", "位于 0"},
      {"radius  1", "半径 1"},
      {"eval  0.5", "求值点 0.5"},
      {"lowerlimit  0.1", "下限 0.1"},
      {"upperlimit  0.9", "上限 0.9"},
      {"Chernobyl! trL<k 1.5", "L 的迹小于 k，计算异常：1.5"},
      {"Chernobyl! trL>n 12", "L 的迹大于 n，计算异常：12"},
      {"k-d tree limited by memory; nvmax= 40", "k-d 树受内存限制，nvmax = 40"},
      {"k-d tree limited by memory. ncmax= 17", "k-d 树受内存限制，ncmax = 17"},
      {"Assert failed; error code 197", "断言失败，错误代码 197。"},
      {"a text the core never records", "a text the core never records"},
  };
  for (const Case& c : cases) EXPECT_EQ(loess_warning_chinese(c.recorded), c.chinese) << c.recorded;
}

// Every numbered error the core can record has a Chinese text of its own.
TEST(LoessWarningChineseTest, EveryNumberedErrorOfTheCoreHasAChineseText) {
  for (int32_t code : {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 120, 121, 122, 123, 171, 172,
                       173, 174, 175, 180, 181, 182, 183, 184, 185, 186, 187, 188, 191, 192, 193, 194, 195, 196,
                       999}) {
    messages().clear();
    loess_record_error(code);
    ASSERT_EQ(messages().size(), 1u) << code;
    const std::string english = messages()[0];
    const std::string chinese = loess_warning_chinese(english);
    EXPECT_NE(chinese, english) << code;
    // A Chinese character takes three bytes in UTF-8, each above 0x7f.
    EXPECT_NE(std::find_if(chinese.begin(), chinese.end(), [](char b) { return static_cast<unsigned char>(b) > 0x7f; }),
              chinese.end())
        << code << ": " << chinese;
  }
  messages().clear();
}

}  // namespace
}  // namespace morvex::r::loess_core
