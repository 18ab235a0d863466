#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks): the one
// encoder of the bridge, for images inlined in SVG and drawing data.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrow::toolkit {

std::string base64(std::span<const std::uint8_t> bytes);

// The bytes of strict standard Base64: a length that is a multiple of four,
// the RFC 4648 alphabet only, "=" only as one or two final padding characters
// and zero bits under them. Nothing for any other text, line breaks included.
std::optional<std::string> base64Decoded(std::string_view text);

}  // namespace kestrow::toolkit
