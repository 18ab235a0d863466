/*
 * Checks the encoder and the decoder against the same fixed pairs, and that the decoder gives
 * nothing for texts that break a rule of strict Base64.
 */
#include "toolkit/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrow::toolkit {
namespace {

TEST(Base64Test, DecodesWhatPythonEncodes) {
  // python3 -c "import base64; print(base64.b64encode(b'...'))"
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"iVBORw0KGgo=", "\x89PNG\r\n\x1a\n"},
      {"+/8=", "\xfb\xff"},
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(base64Decoded(text), std::optional<std::string>(bytes)) << text;
    // The encoder takes unsigned bytes, so the characters are viewed as such without a copy.
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(base64(span), text);
  }
}

TEST(Base64Test, RefusesEverythingButStrictStandardText) {
  // "Zh==" and "Zm9=" fail only for nonzero bits under the padding, and "-_8=" for the URL-safe
  // alphabet.
  for (const char* text : {"Zg", "Zg=", "Zm9", "Zm9v\n", "Zm 9v", "Zm9v====", "=Zm9", "Zg=a", "Z===", "Zh==",
                           "Zm9=", "-_8=", "Zm9vYg==Zm9v", "\xc3\xa9xyz"}) {
    EXPECT_EQ(base64Decoded(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace kestrow::toolkit
