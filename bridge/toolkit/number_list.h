#pragma once
// Typed number lists: single numbers and from:to:by ranges separated by
// commas, semicolons or white space, and R's seq(from, to, by).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/localized_text.h"

namespace kestrow::toolkit {

struct NumberList {
  static constexpr std::int64_t maxCount = 10000;

  // The first bad item, by its position in characters from 0.
  class ParseError : public BilingualError {
   public:
    ParseError(std::int64_t position, LocalizedText message)
        : BilingualError(std::move(message)), position_(position) {}
    std::int64_t position() const { return position_; }
    friend bool operator==(const ParseError& a, const ParseError& b) {
      return a.position_ == b.position_ && a.message() == b.message();
    }

   private:
    std::int64_t position_;
  };

  // Throws ParseError.
  static std::vector<double> parse(std::string_view text);
  // R's seq(from, to, by) with its fuzz and its clamping of the last value;
  // throws ParseError with position 0.
  static std::vector<double> seq(double from, double to, double by);
  // A from:to:by range when the values are exactly one, else "a, b, c".
  static std::string format(const std::vector<double>& values);
};

}  // namespace kestrow::toolkit
