// The layers' colour: hex reading, bytes and hex text are the chart model's,
// so a colour read on one side writes the same bytes on the other.

#include "data/rgb.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrow::data {
namespace {

TEST(RGBTest, HexReading) {
  const RGB set2{102 / 255.0, 194 / 255.0, 165 / 255.0};
  const RGB black{};
  const std::vector<std::pair<std::string, RGB>> cases = {
      {"#66C2A5", set2},      {"#66c2a5", set2},  {"66C2A5", set2},     {"##66C2A5##", set2},
      {"+66C2A5", set2},      {"FF66C2A5", set2}, {"", black},          {"#", black},
      {"red", black},         {" #66C2A5", black}, {"0x66C2A5", black}, {"-66C2A5", black},
      {"-0", black},          {"166C2A5FF", black}, {"ABC", RGB{0, 10 / 255.0, 188 / 255.0}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(RGB::fromHex(text), expected);
  }
}

TEST(RGBTest, BytesAndHexShareOneRounding) {
  const std::vector<std::pair<RGB, std::array<std::uint8_t, 3>>> cases = {
      {{-0.2, 0.5, 1.7}, {0, 128, 255}},
      {{0.0019, 0.002, 1}, {0, 1, 255}},
      {{std::nan(""), 0.3, 1}, {0, 77, 255}},
  };
  for (const auto& [c, bytes] : cases) EXPECT_EQ(c.bytes(), bytes);
  EXPECT_EQ((RGB{1, 0.5, 0}.hex()), "#FF8000");
  EXPECT_EQ((RGB{-0.2, 0.5, 1.7}.hex()), "#0080FF");
  EXPECT_EQ(RGB::fromHex("#66C2A5").hex(), "#66C2A5");
}

TEST(RGBTest, JSONFormIsTheHexText) {
  EXPECT_EQ(rgbToJSON(RGB{1, 0.5, 0}), toolkit::Json("#FF8000"));
  EXPECT_EQ(rgbFromJSON(toolkit::Json("#66c2a5")), RGB::fromHex("#66C2A5"));
  EXPECT_EQ(rgbFromJSON(toolkit::Json("teal")), RGB{});
  const toolkit::CodingPath path{toolkit::CodingKey::member("fill")};
  for (const auto& j : {toolkit::Json(0x66C2A5), toolkit::Json::array(), toolkit::Json(true)}) {
    try {
      rgbFromJSON(j, path);
      ADD_FAILURE() << j.dump();
    } catch (const toolkit::DecodingError& e) {
      EXPECT_EQ(e.kind(), toolkit::DecodingError::Kind::typeMismatch);
      EXPECT_EQ(toolkit::codingPathText(e.codingPath()), "fill");
    }
  }
}

}  // namespace
}  // namespace kestrow::data
