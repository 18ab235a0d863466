#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks): the one
// encoder of the bridge, for images inlined in SVG and drawing data.

#include <cstdint>
#include <span>
#include <string>

namespace kestrow::toolkit {

std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace kestrow::toolkit
