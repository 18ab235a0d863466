#pragma once
// How every export writes a number as text: the shortest text that reads
// back as the same double (2.6, never 2.6000000000000001), as the table and
// every layer export write it, so that the file holds the values the layer
// shows and no binary tail of them.

#include <string>
#include <string_view>
#include <vector>

namespace kestrow::data {

// The shortest round-trip text of `v`; a negative zero keeps its sign,
// infinities read "Inf" and "-Inf". NaN is the caller's own missing value.
std::string exportedNumber(double v);

// `text` with each number in it written as exportedNumber writes it. The
// numbers of a GeoJSON text (`json`) are rewritten outside its strings, and
// only those written as reals: a whole one keeps its ".0", so that a reader
// takes its field as real again, and integers stay as they are. Numbers that
// do not read as a finite double stay as they are. With `exact`, the values
// the numbers stand for in their order (a shape's coordinates, which a
// writer's text may have rounded), each number is written as its value,
// where the text holds as many numbers.
std::string shortestNumbers(std::string_view text, bool json, const std::vector<double>* exact = nullptr);

}  // namespace kestrow::data
