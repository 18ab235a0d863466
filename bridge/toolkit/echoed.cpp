#include "toolkit/echoed.h"

#include <algorithm>

namespace kestrow::toolkit {

std::string echoed(std::string_view text, std::size_t characters) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character starts at every byte that does not continue one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == characters) return std::string(text.substr(0, i)) + "…";
  }
  return std::string(text);
}

std::string echoedPath(std::string_view path) {
  const auto starts = [&](std::size_t i) { return (static_cast<unsigned char>(path[i]) & 0xC0) != 0x80; };
  std::size_t characters = 0;
  for (std::size_t i = 0; i < path.size(); ++i) characters += starts(i) ? 1 : 0;
  if (characters <= kEchoedPathCharacters) return std::string(path);
  const std::size_t half = kEchoedPathCharacters / 2;
  std::size_t head = 0;
  for (std::size_t seen = 0; head < path.size(); ++head) {
    if (starts(head) && seen++ == half) break;
  }
  std::size_t tail = path.size();
  for (std::size_t seen = 0; tail > 0 && seen < half;) {
    if (starts(--tail)) ++seen;
  }
  // A panel shows a path by its file name: the name stays whole.
  constexpr std::size_t kLongestName = 255;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos && slash >= head && path.size() - slash - 1 <= kLongestName) {
    tail = std::min(tail, slash);
  }
  return std::string(path.substr(0, head)) + "…" + std::string(path.substr(tail));
}

}  // namespace kestrow::toolkit
