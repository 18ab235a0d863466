#pragma once
// Straight quotes as the typographic pair a reader expects: the worker and
// the report's sources write English with straight marks.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrow::toolkit {

// A straight quote opens at the start of a text (previous -1), after white
// space or after an opening bracket, dash or quote; anywhere else it
// closes, or is an apostrophe, which takes the closing glyph.
bool opensQuote(std::int32_t previous);

}  // namespace kestrow::toolkit
