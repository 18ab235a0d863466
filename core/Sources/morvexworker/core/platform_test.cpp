/*
 * Checks the two text parsers of the platform unit and the lookup of an inherited descriptor. The
 * parsers are called with literal texts, so the results do not depend on the environment.
 */
#include "core/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace morvex::platform {
namespace {

TEST(Platform, Fma3SettingAcceptsOnlyOneDigit) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {{nullptr, 1}, {"0", 0}, {"1", 1}, {"00", 1}, {" 0", 1}, {"false", 1}, {"", 1}, {"0 ", 1}};
  for (const auto& c : cases) EXPECT_EQ(parse_fma3_setting(c.value), c.expected) << (c.value ? c.value : "unset");
}

TEST(Platform, DescriptorFromHandleValue) {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Above 2, the number cannot be a standard stream. The assertion ends the test if open failed.
  ASSERT_GT(fd, 2);
  EXPECT_EQ(descriptor_from_handle(std::to_string(fd).c_str()), fd);
  EXPECT_EQ(descriptor_from_handle("0"), -1);
  EXPECT_EQ(descriptor_from_handle("abc"), -1);
  EXPECT_EQ(descriptor_from_handle("99999999999999999999"), -1);
  EXPECT_EQ(descriptor_from_handle((std::to_string(fd) + "x").c_str()), -1);
  // Adds 2^32 to the number, which a 32-bit truncation would turn back into the open descriptor.
  EXPECT_EQ(descriptor_from_handle(std::to_string((uint64_t{1} << 32) + static_cast<uint64_t>(fd)).c_str()), -1);
  close(fd);
  // The same text now fails only because the descriptor is closed.
  EXPECT_EQ(descriptor_from_handle(std::to_string(fd).c_str()), -1);
}

TEST(Platform, DescriptorNumbersAreWholeDecimalTexts) {
  // 2147483647 is INT_MAX and still fits; one more is refused before the last digit is added, so
  // the int does not overflow.
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"0", 0},          {"3", 3},        {"007", 7},      {"2147483647", 2147483647},
               {"2147483648", -1}, {"4294967299", -1}, {"3x", -1},   {" 3", -1},
               {"+3", -1},         {"-1", -1},       {"", -1},        {"3 ", -1}};
  for (const auto& c : cases) EXPECT_EQ(parse_descriptor(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(parse_descriptor(nullptr), -1);
}

}  // namespace
}  // namespace morvex::platform
