/*
 * Rewrites the numbers inside a text in their shortest form and copies everything else unchanged.
 * One left-to-right scan does the work, replacing each eligible number either with its own parsed
 * value or with the next entry of a list of exact values. If that list does not match the count of
 * numbers, the scan is run again without it.
 */
#include "data/exported_number.h"

#include <charconv>
#include <cmath>

#include "toolkit/num.h"

namespace kestrow::data {

std::string exportedNumber(double v) {
  // Zero compares equal to negative zero, so only the sign bit tells them apart.
  if (v == 0 && std::signbit(v)) return "-0";
  return toolkit::Num::short_(v);
}

namespace {

std::string rewritten(std::string_view text, bool json, const std::vector<double>* exact, std::size_t& count);

bool partOfWord(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.';
}

}  // namespace

std::string shortestNumbers(std::string_view text, bool json, const std::vector<double>* exact) {
  if (exact) {
    // Each number in its turn is the next exact value, where they agree in
    // count; else the text's own numbers, shortened.
    std::size_t count = 0;
    std::string out = rewritten(text, json, exact, count);
    if (count == exact->size()) return out;
  }
  std::size_t count = 0;
  return rewritten(text, json, nullptr, count);
}

namespace {

std::string rewritten(std::string_view text, bool json, const std::vector<double>* exact, std::size_t& count) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (json && c == '"') {
      // A string, its escapes included, as it is.
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      // An unclosed string or a trailing backslash can carry end past the text, hence the clamp.
      end = std::min(end + 1, text.size());
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    const bool starts = (c == '-' || (c >= '0' && c <= '9')) && (i == 0 || !partOfWord(text[i - 1]));
    if (!starts) {
      out.push_back(c);
      ++i;
      continue;
    }
    double v = 0;
    const auto read = std::from_chars(text.data() + i, text.data() + text.size(), v);
    const std::size_t length = read.ec == std::errc() ? static_cast<std::size_t>(read.ptr - (text.data() + i)) : 0;
    // At least one character is taken, so the loop advances even when nothing parses.
    const std::string_view token = text.substr(i, std::max<std::size_t>(length, 1));
    const bool real = token.find_first_of(".eE") != std::string_view::npos;
    // JSON integers stay as written and use up no exact value. In 1.2.3, the parse stops after
    // 1.2, and the following dot keeps it from being rewritten.
    if (length == 0 || !std::isfinite(v) || (json && !real) || (i + length < text.size() && partOfWord(text[i + length]))) {
      out.append(token);
      i += token.size();
      continue;
    }
    // Counting goes on past the end of the list, so the caller notices a surplus.
    if (exact && count < exact->size()) v = (*exact)[count];
    ++count;
    std::string shortest = exportedNumber(v);
    // Keeps a JSON real from turning into an integer: 2.0 shortened to 2 becomes 2.0 again.
    if (json && shortest.find_first_of(".e") == std::string::npos) shortest += ".0";
    out += shortest;
    i += length;
  }
  return out;
}

}  // namespace

}  // namespace kestrow::data
