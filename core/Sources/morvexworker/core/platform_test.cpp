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
  ASSERT_GT(fd, 2);
  EXPECT_EQ(descriptor_from_handle(std::to_string(fd).c_str()), fd);
  EXPECT_EQ(descriptor_from_handle("0"), -1);
  EXPECT_EQ(descriptor_from_handle("abc"), -1);
  EXPECT_EQ(descriptor_from_handle("99999999999999999999"), -1);
  close(fd);
  EXPECT_EQ(descriptor_from_handle(std::to_string(fd).c_str()), -1);
}

}  // namespace
}  // namespace morvex::platform
