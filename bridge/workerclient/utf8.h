#pragma once
// Text that crosses from the worker arrives as bytes; it becomes valid UTF-8 here.
#include <string>
#include <string_view>

namespace kestrow::workerclient {

// The bytes as UTF-8, each ill-formed sequence (its maximal subpart, as the Unicode
// standard recommends) replaced by U+FFFD. Never fails.
std::string utf8Repaired(std::string_view bytes);

// Whether utf8Repaired would return the bytes unchanged.
bool isWellFormedUTF8(std::string_view bytes);

}  // namespace kestrow::workerclient
