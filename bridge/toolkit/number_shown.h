#pragma once

#include <string>
#include <string_view>

namespace kestrow::toolkit {

// A text that reads as a number, or as an interval of two ("[-1.77,-0.494]",
// "(-3, 2)"), with its minus signs written as `Num::minusSign` writes them;
// any other text as it is. Every name of a class or a level a picture shows
// (chart keys and axes, map legends) goes through this.
std::string numberShown(std::string text);
// Whether the text reads whole as a number, as `from_chars` reads one.
bool readsAsNumber(std::string_view text);

}  // namespace kestrow::toolkit
