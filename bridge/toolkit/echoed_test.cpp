#include "toolkit/echoed.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <tuple>
#include <string_view>
#include <utility>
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

// Whether the text holds a control character: C0, DEL, C1, a line or
// paragraph separator or a mark of direction.
bool holdsAControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    for (const char* mark : {"\u2028", "\u2029", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067",
                             "\u2068", "\u2069", "\u200E", "\u200F", "\u061C"}) {
      if (text.compare(i, std::string_view(mark).size(), mark) == 0) return true;
    }
  }
  return false;
}

// A quoted name writes its control characters as signs one sees: a NUL was
// quoted as it was and shown as a space.
TEST(EchoedTest, AControlCharacterIsWrittenVisibly) {
  using namespace std::string_literals;
  // A path also shows the no-break space within it by its sign.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"\0version"s, "\\u0000version", ""},
      {"a\tb\nc\rd", "a\u21E5b\\u000Ac\\u000Dd", ""},
      {"\x1b[31mred", "\\u001B[31mred", ""},
      {"del\x7f", "del\\u007F", ""},
      {"next\xc2\x85line", "next\\u0085line", ""},
      {"\xc2\x9f\xc2\xa0x", "\\u009F\\u00A0x", ""},
      {"\xe5\x9c\x9f\xc3\xa9", "\u571F\u00E9", ""},
      {"gpj\u202Eexe", "gpj\\u202Eexe", ""},
      {"a\u2028b\u200Fc", "a\\u2028b\\u200Fc", ""},
  };
  for (const auto& [text, shown, asPath] : cases) {
    EXPECT_EQ(echoed(text), shown) << text;
    EXPECT_EQ(echoedPath("/data/" + text), "/data/" + (asPath.empty() ? shown : asPath)) << text;
  }
  // A text being edited keeps its characters.
  EXPECT_EQ(cut("a\nb\0"s, 10), "a\nb\0"s);
  // The cut counts characters as they were sent.
  EXPECT_EQ(echoed("\0\0\0"s, 2), "\\u0000\\u0000…");
}

// A blank at either end of a path showed as nothing, or as a second space
// after the one a sentence puts before it ("File not found:  x.kestrow"):
// it is shown by its sign, as a name of blanks is; spaces inside stay, and
// any other unseen character inside is shown (it made another name look
// like this one).
TEST(EchoedTest, APathsBlanksAtItsEndsAreShownBySigns) {
  const std::pair<std::string, std::string> cases[] = {
      {" x.kestrow", "\u2423x.kestrow"},
      {" /data/my file.csv", "\u2423/data/my file.csv"},
      {"/data/x.csv  ", "/data/x.csv\u2423\u2423"},
      {"\u3000\u00a0/data/x.csv", "\\u3000\\u00A0/data/x.csv"},
      {"\t/data/x.csv", "\u21E5/data/x.csv"},
      {"/data/\u200bx.csv", "/data/\\u200Bx.csv"},
      {"/data/my file.csv", "/data/my file.csv"},
      {"\u200b", "\\u200B"},
      {"x.csv\u2060", "x.csv\\u2060"},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(echoedPath(path), shown) << path;
}

// A sign above U+FFFF was written with six digits: U+E0020 as "\u0E0020",
// which reads as U+0E00 and "20". Such a scalar takes "\U" and eight.
// A name echoed with its signs shows each character one cannot see, at its
// ends and within.
TEST(EchoedTest, EveryUnseenCharacterHasASignThatReadsOneWay) {
  const std::pair<std::string, std::string> paths[] = {
      {"x.csv\U000E0020", "x.csv\\U000E0020"},
      {"\U000E0001/data/x.csv", "\\U000E0001/data/x.csv"},
      {"\u200b", "\\u200B"},
  };
  for (const auto& [path, shown] : paths) EXPECT_EQ(echoedPath(path), shown) << path;
  const std::pair<std::string, std::string> names[] = {
      {" a1", "\u2423a1"},
      {"zh\u200b", "zh\\u200B"},
      {"z\u3164h", "z\\u3164h"},
      {"en\U000E0020", "en\\U000E0020"},
      {"a\x01" "b", "a\\u0001b"},
      {"gc", "gc"},
      {"\xe6\xb2\xb3 b", "\xe6\xb2\xb3 b"},
      {std::string(100, 'x'), std::string(80, 'x') + "…"},
  };
  for (const auto& [name, shown] : names) EXPECT_EQ(echoed(name), shown) << name;
}

// Any text of control characters, C1 controls, marks of direction, ASCII
// and characters of two to four bytes: quoted, whole or as a path, it holds no control
// character, and it is its cut as it was where it held none.
KESTROW_PROPERTY(EchoedProperty, AQuotedTextHoldsNoControlCharacter, 300, ()) {
  static const std::vector<std::string> pieces = {"a", " ", "\x01", "\x1f", "\x7f", "\n", std::string(1, '\0'), "\xc2\x80",
                                                  "\xc2\x9f", "\xc2\xa0", "\xE2\x90\x80", "\u202E", "\u2029", "\xe6\xb2\xb3", "\xf0\x9f\x8c\x8d"};
  const auto picks = *rc::gen::container<std::vector<std::size_t>>(rc::gen::inRange<std::size_t>(0, pieces.size()));
  const auto room = *rc::gen::inRange<std::size_t>(0, 40);
  std::string text;
  for (const std::size_t p : picks) text += pieces[p];
  const std::string quoted = echoed(text, room), path = echoedPath(text);
  RC_ASSERT(!holdsAControl(quoted));
  RC_ASSERT(!holdsAControl(path));
  // Letters and what one sees of them stand as they are.
  const bool seen = std::all_of(picks.begin(), picks.end(), [](std::size_t p) { return p == 0 || p >= 13; });
  if (seen) RC_ASSERT(quoted == cut(text, room));
}

// A variation selector after a letter ("a\uFE0Fb") chose no glyph and came
// back as it was, another name that looks like "ab"; a sign typed as text
// ("op\u200Bgd" typed, "␣opgd", "nope\u00A0") came back as the sign of the
// character it stands for. A selector shows by its sign unless it chooses
// an emoji's or an ideograph's glyph; a typed sign is shown by the escape of
// what would read as one.
TEST(EchoedTest, ASelectorThatChoosesNothingAndATypedSignAreShownBySigns) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\ufe0fb", "a\\uFE0Fb"},
      {"a\U000E0100b", "a\\U000E0100b"},
      {"1\ufe0f", "1\\uFE0F"},
      {"\u2764\ufe0f", "\u2764\ufe0f"},
      {"\u845b\U000E0100", "\u845b\U000E0100"},
      {"op\\u200Bgd", "op\\u005Cu200Bgd"},
      {"nope\\u00A0", "nope\\u005Cu00A0"},
      {"x\\U000E0020", "x\\u005CU000E0020"},
      {"\u2420opgd", "\\u2420opgd"},
      {"a\u2409b", "a\\u2409b"},
      {"\u2423opgd", "\\u2423opgd"},
      {"a\u21E5b", "a\\u21E5b"},
      {"C:\\Users\\x.csv", "C:\\Users\\x.csv"},
      {"a\\b", "a\\b"},
      {"\\u12", "\\u12"},
      {"\\\u200b", "\\\\u200B"},
      // A keycap emoji stays whole: its selector was shown by its sign,
      // splitting "1\uFE0F\u20E3" into a digit and a sign.
      {"k1\ufe0f\u20e3", "k1\ufe0f\u20e3"},
      {"#\ufe0f\u20e3x", "#\ufe0f\u20e3x"},
      // A noncharacter and a private-use character have no glyph all
      // readers share: each reader's font drew its own, or nothing.
      {"a\ufdd0b", "a\\uFDD0b"},
      {"a\uffffb", "a\\uFFFFb"},
      {"a\uf8ffb", "a\\uF8FFb"},
      {"a\U000F0001b", "a\\U000F0001b"},
      // A selector after a tag's sign chose nothing there and was left raw
      // (found by EveryQuotedTextReadsBackAsItself at ten times its count).
      {"\u6cb3\U000E0020\ufe0f", "\u6cb3\\U000E0020\\uFE0F"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(echoed(text), shown) << text;
    EXPECT_EQ(echoedPath("/data/" + text), "/data/" + shown) << text;
  }
}

// The text a quoted one reads as: each escape the scalar it names, each
// sign its blank ("␣" a space, "⇥" a tab), every Control Picture its
// control character, every other character itself.
std::string readBack(const std::string& shown) {
  const auto hex = [&](std::size_t at, std::size_t digits) {
    if (at + digits > shown.size()) return false;
    for (std::size_t d = 0; d < digits; ++d) {
      if (!std::isxdigit(static_cast<unsigned char>(shown[at + d]))) return false;
    }
    return true;
  };
  const auto utf8 = [](char32_t c) {
    std::string out;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
  };
  std::string out;
  for (std::size_t i = 0; i < shown.size();) {
    if (shown[i] == '\\' && i + 1 < shown.size() && (shown[i + 1] == 'u' || shown[i + 1] == 'U')) {
      const std::size_t digits = shown[i + 1] == 'u' ? 4 : 8;
      if (hex(i + 2, digits)) {
        out += utf8(static_cast<char32_t>(std::stoul(shown.substr(i + 2, digits), nullptr, 16)));
        i += 2 + digits;
        continue;
      }
    }
    if (shown.compare(i, 3, "\u2423") == 0 || shown.compare(i, 3, "\u21E5") == 0) {
      out.push_back(shown[i + 2] == '\xA3' ? ' ' : '\t');
      i += 3;
      continue;
    }
    // U+2400 to U+2421 (E2 90 80 to E2 90 A1) but the space's and the tab's.
    if (shown.compare(i, 2, "\xE2\x90") == 0 && i + 2 < shown.size()) {
      const auto last = static_cast<unsigned char>(shown[i + 2]);
      if (last >= 0x80 && last <= 0xA1 && last != 0xA0 && last != 0x89) {
        out.push_back(static_cast<char>(last == 0xA1 ? 0x7F : last - 0x80));
        i += 3;
        continue;
      }
    }
    out.push_back(shown[i++]);
  }
  return out;
}

// Any text of letters, hex digits, backslashes, blanks, unseen characters,
// selectors, marks of direction and characters that look like signs,
// quoted whole, as a name or as a path, reads back as itself: no two texts
// are quoted alike, so no sign can be taken for what it does not stand for.
KESTROW_PROPERTY(EchoedProperty, EveryQuotedTextReadsBackAsItself, 400, ()) {
  static const std::vector<std::string> pieces = {
      "a", "u", "U", "B", "0", "2", "\\", " ", "\t", "\x01", "\x7f", "\u200b", "\u2420", "\u2409", "\u2423", "\u21E5", "\u2400", "\u00a0",
      "\u3000", "\U000E0020", "\ufe0f", "\U000E0100", "\u202e", "\u3164", "\xe6\xb2\xb3", "\u2764", "/"};
  const auto picks = *rc::gen::container<std::vector<std::size_t>>(rc::gen::inRange<std::size_t>(0, pieces.size()));
  std::string text;
  for (const std::size_t p : picks) text += pieces[p];
  for (const std::string& shown : {echoed(text, 1000), echoedPath(text)}) {
    RC_ASSERT(readBack(shown) == text);
    // Nothing one cannot see is left as it is but a space within, and a
    // selector after the emoji or the ideograph whose glyph it chooses.
    RC_ASSERT(!holdsAControl(shown));
    for (const char* unseen : {"\u200b", "\u00a0", "\u3000", "\U000E0020", "\u3164", "\t"}) {
      RC_ASSERT(shown.find(unseen) == std::string::npos);
    }
    for (const char* selector : {"\ufe0f", "\U000E0100"}) {
      for (std::size_t at = shown.find(selector); at != std::string::npos; at = shown.find(selector, at + 1)) {
        RC_ASSERT(at >= 3);
        const std::string before = shown.substr(at - 3, 3);
        // The emoji, the ideograph or a selector joined to one (U+E0100's last bytes).
        RC_ASSERT(before == "\u2764" || before == "\xe6\xb2\xb3" || before == "\ufe0f" || before == "\xa0\x84\x80");
      }
    }
    if (!shown.empty()) RC_ASSERT(shown.front() != ' ' && shown.back() != ' ');
  }
}

// Names that would show alike in one list carry their places; the rest
// show as echoed shows them.
TEST(EchoedTest, NamesThatWouldShowAlikeInOneListCarryTheirPlaces) {
  const std::string c80(80, 'C');
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> shown;
  } cases[] = {
      {{}, {}},
      {{"x", "y"}, {"x", "y"}},
      {{"x", c80 + "\u2026", std::string(100, 'C')}, {"x", c80 + "\u2026 #2", c80 + "\u2026 #3"}},
      {{"a", "a", "b"}, {"a #1", "a #2", "b"}},
      {{c80 + "x", c80 + "y", c80}, {c80 + "\u2026 #1", c80 + "\u2026 #2", c80}},
      {{std::string("t\0", 2)}, {"t\\u0000"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(echoedApart(c.names), c.shown);
  }
  EXPECT_EQ(apart({"a", "b", "a"}), (std::vector<std::string>{"a #1", "b", "a #3"}));
}

}  // namespace
}  // namespace kestrow::toolkit
