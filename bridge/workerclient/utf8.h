#pragma once
// Text that crosses from the worker arrives as bytes; it becomes valid UTF-8 here.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrow::workerclient {

// The bytes as UTF-8, each ill-formed sequence (its maximal subpart, as the Unicode
// standard recommends) replaced by U+FFFD. Never fails.
std::string utf8Repaired(std::string_view bytes);

// Whether utf8Repaired would return the bytes unchanged.
bool isWellFormedUTF8(std::string_view bytes);
// The number of bytes before the first that begins no well-formed sequence
// (the whole size when there is none): the offset of that byte.
size_t wellFormedLength(std::string_view bytes);
// The length of the well-formed sequence that begins at bytes[i], or the
// length of its longest ill-formed start negated (at least 1): a lead byte
// and those that continue it before the sequence breaks off.
ptrdiff_t sequenceAt(std::string_view bytes, size_t i);

}  // namespace kestrow::workerclient
