#include "toolkit/echoed.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "property.h"

namespace kestrow::toolkit {
namespace {

// The characters of a text, each as its bytes.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 || out.empty()) out.emplace_back();
    out.back().push_back(c);
  }
  return out;
}

// A path of any length in characters of one to four bytes comes back whole
// when it fits, else as its first half of the room, "…" and its end: the
// last half of the room at least, and its whole file name when that is no
// longer than a file name may be. No character is split.
KESTROW_PROPERTY(EchoedPathProperty, APathIsWholeOrItsHeadAndItsFileNameAroundAnEllipsis, 200, ()) {
  static const std::vector<std::string> pieces = {"a", "/", ".", "\xC3\xA9", "\xE6\xB2\xB3", "\xF0\x9F\x8C\x8D"};
  const auto count = *rc::gen::oneOf(rc::gen::inRange<std::size_t>(0, kEchoedPathCharacters + 2),
                                     rc::gen::inRange<std::size_t>(0, 20000));
  // Slashes now often, now rarely, for file names of every length.
  const auto slashes = *rc::gen::inRange(1, 400);
  const auto picks = *rc::gen::container<std::vector<std::size_t>>(
      count, rc::gen::map(rc::gen::inRange(0, 400 * static_cast<int>(pieces.size())), [&](int n) {
        return n % slashes == 0 ? std::size_t{1} : static_cast<std::size_t>(n) % pieces.size();
      }));
  std::string path;
  for (std::size_t p : picks) path += pieces[p];
  const std::string said = echoedPath(path);
  if (picks.size() <= kEchoedPathCharacters) {
    RC_ASSERT(said == path);
    return;
  }
  const std::vector<std::string> whole = characters(path), cut = characters(said);
  const std::size_t half = kEchoedPathCharacters / 2;
  RC_ASSERT(cut.size() > 2 * half);
  RC_ASSERT(cut.size() <= half + 1 + 256);
  RC_ASSERT(cut[half] == std::string("…"));
  for (std::size_t i = 0; i < half; ++i) RC_ASSERT(cut[i] == whole[i]);
  // No piece holds "…": the first is the cut.
  const std::string end = said.substr(said.find("…") + std::string("…").size());
  RC_ASSERT(path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0);
  const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (name.size() <= 255) RC_ASSERT(end.size() >= name.size());
}

}  // namespace
}  // namespace kestrow::toolkit
