#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <iterator>
#include <span>

#include "map/layout_renderer.h"
#include "charts/distinct_cut.h"
#include "toolkit/line_breaks.h"
#include "toolkit/unicode.h"

namespace kestrow::map {
namespace {

struct Word {
  std::string text;
  bool spaceBefore = false;
};

// How wide a line of text is drawn, in points.
using Measure = std::function<double(std::string_view)>;

// A title is drawn where it was measured, so it is measured as the page draws it.
Measure asLaidOut(const NSFontRef& font) {
  return [font](std::string_view t) { return font->laidOutWidth(t); };
}

// `breaks` but those inside a name of `units` where it stands in `text`, and
// with the name's ends where a line may part there: a name from the data
// reads as one unit, whatever the dictionary makes of it ("呼伦贝尔市", not
// "呼伦 | 贝尔市"), and so does the text beside it.
std::vector<std::size_t> outsideUnits(std::vector<std::size_t> breaks, std::string_view text,
                                      std::span<const std::string> units) {
  if (units.empty()) return breaks;
  // How many names each byte offset stands strictly inside.
  std::vector<int> inside(text.size() + 2, 0);
  std::vector<std::size_t> edges;
  for (const std::string& u : units) {
    if (u.empty()) continue;
    for (std::size_t at = text.find(u); at != std::string_view::npos; at = text.find(u, at + u.size())) {
      ++inside[at + 1];
      --inside[at + u.size()];
      edges.push_back(at);
      edges.push_back(at + u.size());
    }
  }
  if (edges.empty()) return breaks;
  for (std::size_t i = 1; i < inside.size(); ++i) inside[i] += inside[i - 1];
  const std::vector<std::size_t> legal = toolkit::ideographicBreaks(text, false);
  std::erase_if(edges, [&](std::size_t b) { return !std::binary_search(legal.begin(), legal.end(), b); });
  std::sort(edges.begin(), edges.end());
  std::vector<std::size_t> both;
  std::set_union(breaks.begin(), breaks.end(), edges.begin(), edges.end(), std::back_inserter(both));
  both.erase(std::unique(both.begin(), both.end()), both.end());
  std::erase_if(both, [&](std::size_t b) { return inside[b] > 0; });
  return both;
}

// Where each name of `units` stands in `text`, as [begin, end) byte ranges.
std::vector<std::pair<std::size_t, std::size_t>> unitsIn(std::string_view text, std::span<const std::string> units) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const std::string& u : units) {
    if (u.empty()) continue;
    for (std::size_t at = text.find(u); at != std::string_view::npos; at = text.find(u, at + u.size()))
      out.emplace_back(at, at + u.size());
  }
  return out;
}

// The places in `text` where a line may part: its ideographic breaks and
// either side of each blank.
std::vector<std::size_t> partingPlaces(std::string_view text) {
  std::vector<std::size_t> parts = toolkit::ideographicBreaks(text, false);
  for (std::size_t b = text.find(' '); b != std::string_view::npos; b = text.find(' ', b + 1)) {
    parts.push_back(b);
    parts.push_back(b + 1);
  }
  return parts;
}

// The name at [begin, end) of `text` with the marks glued to it, up to the
// nearest of its `parts` (partingPlaces) on either side: the room a line
// must give it to hold it whole ("（细颗粒物浓度PM2.5年均值）"). Letters,
// digits and ideographs run on to it ("空气质量指数PM2.5zzz…") are words of
// their own, which part from it where they are too wide: they never make
// the name too wide to keep.
std::string_view withGluedMarks(std::string_view text, const std::vector<std::size_t>& parts,
                                std::pair<std::size_t, std::size_t> name) {
  const auto parting = [&](std::size_t at) { return std::find(parts.begin(), parts.end(), at) != parts.end(); };
  const auto mark = [](std::string_view scalar) {
    const char32_t c = toolkit::firstScalar(scalar);
    return !toolkit::isLetterScalar(c) && !toolkit::isDigitScalar(c) && !toolkit::isWhitespaceCharacter(scalar);
  };
  const auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
  std::size_t from = name.first;
  while (from > 0 && !parting(from)) {
    std::size_t before = from - 1;
    while (before > 0 && continuation(before)) --before;
    if (!mark(text.substr(before, from - before))) break;
    from = before;
  }
  std::size_t to = name.second;
  while (to < text.size() && !parting(to)) {
    std::size_t after = to + 1;
    while (after < text.size() && continuation(after)) ++after;
    if (!mark(text.substr(to, after - to))) break;
    to = after;
  }
  return text.substr(from, to - from);
}

bool strictlyInside(std::size_t at, const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return at > r.first && at < r.second; });
}

// A number keeps to a neighbour: a line of "12" alone reads as no part of
// its sentence. It keeps to the word after it, its unit ("12 种颜色",
// "100 km"), or, ending its sentence, to the word before it. Whether a line
// may not part at byte `b` of `text` for that, on either side of a blank
// too.
bool numberKeepsAt(std::string_view text, std::size_t b) {
  const auto digitAt = [&](std::size_t i) { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; };
  const auto endsSentence = [&](std::size_t i) {
    while (i < text.size() && (digitAt(i) || text[i] == '.' || text[i] == ',')) ++i;
    return i == text.size() || toolkit::opensNoLine(toolkit::firstScalar(text.substr(i)));
  };
  const auto held = [&](std::size_t i) { return (i > 0 && digitAt(i - 1)) || (digitAt(i) && endsSentence(i)); };
  return held(b) || (b < text.size() && text[b] == ' ' && held(b + 1)) || (b > 0 && text[b - 1] == ' ' && held(b - 1));
}

// How finely ideographic text parts into the units of `wordsOf`: between
// whole names, between the dictionary's words, or between characters (only
// where the line-breaking rules allow it, never inside a place's unit).
enum class Parting { names, words, characters };

std::vector<std::size_t> partingBreaks(std::string_view text, Parting parting) {
  switch (parting) {
    case Parting::names: return toolkit::ideographicNameBreaks(text);
    case Parting::words: return toolkit::ideographicBreaks(text);
    case Parting::characters: return charts::outsidePlaceUnits(text, toolkit::ideographicBreaks(text, false));
  }
  return {};
}

// The units a line may not break inside: words between spaces, and within
// them the words of ideographic text with the marks that hold on to them. A
// name of the data is one unit with its blanks ("Eastern Province
// districts"), as an ideographic one is.
std::vector<Word> wordsOf(std::string_view text, Parting parting, std::span<const std::string> units) {
  std::vector<Word> words;
  const std::vector<std::pair<std::size_t, std::size_t>> named = unitsIn(text, units);
  bool space = false;
  // The word goes on past a blank it holds (a name's, or one beside a
  // number), whatever the breaks say of the character after it.
  bool heldBlank = false;
  const std::vector<std::size_t> breaks = outsideUnits(partingBreaks(text, parting), text, units);
  auto nextBreak = breaks.begin();
  std::size_t at = 0;
  for (const std::string_view c : toolkit::graphemeClusters(text)) {
    while (nextBreak != breaks.end() && *nextBreak < at) ++nextBreak;
    const bool breaksBefore = nextBreak != breaks.end() && *nextBreak == at && !numberKeepsAt(text, at);
    const bool held = strictlyInside(at, named) || (c == " " && numberKeepsAt(text, at));
    at += c.size();
    if (toolkit::isWhitespaceCharacter(c)) {
      if (held && !words.empty() && !space) {
        words.back().text.append(c);
        heldBlank = true;
      } else {
        space = true;
      }
      continue;
    }
    if (words.empty() || space || (breaksBefore && !heldBlank)) {
      words.push_back(Word{std::string(c), space && !words.empty()});
    } else {
      words.back().text.append(c);
    }
    space = heldBlank = false;
  }
  return words;
}

// A line exactly as wide as its room fits, whichever way the widths of its
// glyphs were summed: six ideographs in the room of three pairs of them.
bool fitsIn(double drawn, double width) { return drawn <= width + 1e-9; }

// Brackets a title may open and close, as opening and closing mark.
constexpr std::pair<std::string_view, std::string_view> kBrackets[]{
    {"\xEF\xBC\x88", "\xEF\xBC\x89"}, {"(", ")"}, {"[", "]"}, {"{", "}"},
    {"\xE3\x80\x90", "\xE3\x80\x91"}, {"\xE3\x80\x8A", "\xE3\x80\x8B"}, {"\xE3\x80\x88", "\xE3\x80\x89"},
    {"\xE3\x80\x8C", "\xE3\x80\x8D"}, {"\xE3\x80\x8E", "\xE3\x80\x8F"}, {"\xE3\x80\x94", "\xE3\x80\x95"},
    {"\xEF\xBD\x9B", "\xEF\xBD\x9D"}, {"\xEF\xBC\xBB", "\xEF\xBC\xBD"}};

// The characters of `text` but its blanks, which lines drop where they part.
std::vector<std::string_view> inkedCharacters(std::string_view text) {
  std::vector<std::string_view> out;
  for (const std::string_view c : toolkit::graphemeClusters(text))
    if (!toolkit::isWhitespaceCharacter(c)) out.push_back(c);
  return out;
}

// The closing marks, innermost first, of the brackets that the first `shown`
// characters of `title` (blanks not counted) open and the title closes after
// them: what a title cut there must add for what it shows to stay balanced.
std::string closersLeftOpen(std::string_view title, std::size_t shown) {
  const std::vector<std::string_view> chars = inkedCharacters(title);
  std::vector<std::pair<std::size_t, std::size_t>> open;  // (bracket, where it opens)
  std::vector<std::pair<std::size_t, std::size_t>> pending;
  for (std::size_t k = 0; k < chars.size(); ++k) {
    for (std::size_t b = 0; b < std::size(kBrackets); ++b) {
      if (chars[k] == kBrackets[b].first) {
        open.emplace_back(b, k);
      } else if (chars[k] == kBrackets[b].second && !open.empty() && open.back().first == b) {
        if (open.back().second < shown && k >= shown) pending.push_back(open.back());
        open.pop_back();
      }
    }
  }
  std::sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& [b, at] : pending) out += kBrackets[b].second;
  return out;
}

// `line`, the last of a title shown, cut to its room with "…" after the
// `before` characters of the lines above it, closing the brackets it leaves
// open.
std::string shortened(std::string line, const Measure& drawn, double width, std::string_view title, std::size_t before) {
  static constexpr std::string_view ellipsis = "\xE2\x80\xA6";
  const auto ending = [&](const std::string& l) {
    return std::string(ellipsis) + closersLeftOpen(title, before + inkedCharacters(l).size());
  };
  // Whole words leave first, ideographic ones too ("北京市朝阳区…", not
  // "…各街…"); a word alone on its line is cut inside.
  while (!line.empty() && !fitsIn(drawn(line + ending(line)), width)) {
    const std::vector<std::size_t> names = toolkit::ideographicNameBreaks(line);
    const auto space = line.rfind(' ');
    if (!names.empty() && (space == std::string::npos || names.back() > space + 1)) {
      line.resize(names.back());
    } else if (space != std::string::npos) {
      line.resize(space);
    } else {
      const auto clusters = toolkit::graphemeClusters(line);
      line.resize(line.size() - clusters.back().size());
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  return line + ending(line);
}

}  // namespace

namespace {

std::string joinedWords(const std::vector<Word>& words, std::size_t from, std::size_t to) {
  std::string line;
  for (std::size_t i = from; i < to; ++i) line += (i > from && words[i].spaceBefore ? " " : "") + words[i].text;
  return line;
}

}  // namespace

// A word wider than the line on its own parts where the line-breaking rules
// alone allow it, before a title shrinks or cuts it. A name of the data, and
// any word where `anyWord` (a title, which would lose its rest to a cut),
// parts inside too, at its word edges or characters; `partedInside` says
// whether one had to.
std::vector<Word> narrowedTo(std::vector<Word> words, const Measure& drawn, double width,
                             std::span<const std::string> units, bool anyWord, bool& partedInside) {
  std::vector<Word> out;
  out.reserve(words.size());
  // A word too wide parts at `breaks` of it, each piece a word of its own.
  // A piece that opens with a name's own blank parts there, the blank
  // between the lines.
  const auto pieceOf = [](std::string_view t, bool spaceBefore) {
    const std::size_t b = t.find_first_not_of(' ');
    return Word{std::string(t.substr(b == std::string_view::npos ? t.size() : b)), spaceBefore || (b != 0 && b != std::string_view::npos)};
  };
  const auto parted = [&](Word w, const std::vector<std::size_t>& breaks, auto&& piece) {
    std::size_t from = 0;
    for (const std::size_t to : breaks) {
      if (to <= from || to >= w.text.size()) continue;
      piece(pieceOf(std::string_view(w.text).substr(from, to - from), from == 0 && w.spaceBefore), from, to);
      from = to;
    }
    if (from == 0) {
      const std::size_t end = w.text.size();
      piece(std::move(w), 0, end);
    } else {
      const std::size_t end = w.text.size();
      piece(pieceOf(std::string_view(w.text).substr(from), false), from, end);
    }
  };
  const auto tooWide = [&](const Word& w) { return !fitsIn(drawn(w.text), width); };
  // A name too wide parts between the words it holds ("北卡罗来纳州各县" and
  // "婴儿猝死", never "…各县婴" and "儿猝死"), but inside a name of the data
  // only where a place's unit ends ("内蒙古自治区 | 呼伦贝尔市"); only a name
  // still too wide parts between the dictionary's words, and only a word
  // still too wide alone between its characters.
  // A name of the data that a line can hold with the marks glued to it keeps
  // whole at every level: only a name wider than the line so is parted
  // inside ("细颗粒物浓度 | PM2.5年均值）" rather than a title cut there).
  const auto keepingNames = [&](std::string_view t, std::vector<std::size_t> breaks) {
    std::vector<std::pair<std::size_t, std::size_t>> held = unitsIn(t, units);
    const std::vector<std::size_t> parts = partingPlaces(t);
    std::erase_if(held, [&](const auto& r) { return !fitsIn(drawn(withGluedMarks(t, parts, r)), width); });
    std::erase_if(breaks, [&](std::size_t b) { return strictlyInside(b, held); });
    return breaks;
  };
  // A name's own blanks part it between its words, where the dictionary's
  // words part an ideographic one.
  const auto withBlanks = [](std::string_view t, std::vector<std::size_t> breaks) {
    for (std::size_t b = t.find(' '); b != std::string_view::npos; b = t.find(' ', b + 1))
      if (b > 0 && t[b - 1] != ' ') breaks.push_back(b);
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    return breaks;
  };
  const std::function<std::vector<std::size_t>(std::string_view, int)> breaksOf = [&](std::string_view t, int level) {
    if (level == 0) return outsideUnits(toolkit::ideographicBreaks(t, true), t, units);
    if (level == 2) return keepingNames(t, withBlanks(t, toolkit::ideographicBreaks(t, true)));
    if (level == 3) return keepingNames(t, withBlanks(t, toolkit::ideographicBreaks(t, false)));
    std::vector<std::size_t> breaks = breaksOf(t, 0), ends = charts::placeUnitEnds(t);
    const std::vector<std::size_t> legal = toolkit::ideographicBreaks(t, false);
    std::erase_if(ends, [&](std::size_t b) { return !std::binary_search(legal.begin(), legal.end(), b); });
    std::vector<std::size_t> both;
    std::set_union(breaks.begin(), breaks.end(), ends.begin(), ends.end(), std::back_inserter(both));
    return keepingNames(t, both);
  };
  // A word too wide for the line even where its words part, a name of the
  // data written with underscores ("Annual_mean_NO2_column") as much as a
  // file name, code or run of letters typed into the title, parts after its
  // underscores and at the edges of the words run together in it (a change
  // of case, letters meeting digits), and a piece still too wide between
  // its characters: the rest of the title is shown, where cutting the word
  // would drop it.
  const auto atWordEdges = [](std::string_view t) {
    std::vector<std::size_t> breaks;
    const auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
    const auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    const auto letter = [&](char c) { return lower(c) || upper(c); };
    for (std::size_t i = 1; i < t.size(); ++i) {
      const char before = t[i - 1];
      const bool acronymEnds = upper(before) && upper(t[i]) && i + 1 < t.size() && lower(t[i + 1]);  // "HTTP|Server"
      if ((before == '_' || before == '-' || before == '/' || before == '.') && t[i] != before) breaks.push_back(i);
      else if ((lower(before) && upper(t[i])) || acronymEnds) breaks.push_back(i);
      else if ((letter(before) && digit(t[i])) || (digit(before) && letter(t[i]))) breaks.push_back(i);
    }
    // A closing mark after an underscore stays with it, as between characters.
    std::erase_if(breaks, [&](std::size_t b) { return toolkit::opensNoLine(toolkit::firstScalar(t.substr(b))); });
    return breaks;
  };
  const auto betweenCharacters = [](std::string_view t) {
    std::vector<std::size_t> breaks;
    std::size_t at = 0;
    std::string_view previous;
    for (const std::string_view c : toolkit::graphemeClusters(t)) {
      const bool opens = std::any_of(std::begin(kBrackets), std::end(kBrackets), [&](const auto& b) { return b.first == previous; });
      if (at > 0 && !opens && !toolkit::opensNoLine(toolkit::firstScalar(c))) breaks.push_back(at);
      previous = c;
      at += c.size();
    }
    return breaks;
  };
  const auto wideNames = [&](std::string_view t) {
    std::vector<std::pair<std::size_t, std::size_t>> wide = unitsIn(t, units);
    const std::vector<std::size_t> parts = partingPlaces(t);
    std::erase_if(wide, [&](const auto& r) { return fitsIn(drawn(withGluedMarks(t, parts, r)), width); });
    return wide;
  };
  partedInside = false;
  const std::function<void(Word, int, bool)> narrowed = [&](Word w, int level, bool ofWideName) {
    if (level > 5 || !tooWide(w) || (level > 3 && !ofWideName && !anyWord)) {
      out.push_back(std::move(w));
      return;
    }
    if (level > 3) partedInside = true;
    const std::vector<std::size_t> breaks = level == 4   ? keepingNames(w.text, atWordEdges(w.text))
                                            : level == 5 ? keepingNames(w.text, betweenCharacters(w.text))
                                                         : breaksOf(w.text, level);
    const std::vector<std::pair<std::size_t, std::size_t>> wide = wideNames(w.text);
    parted(std::move(w), breaks, [&](Word piece, std::size_t from, std::size_t to) {
      const bool overlaps = std::any_of(wide.begin(), wide.end(), [&](const auto& r) { return r.first < to && from < r.second; });
      narrowed(std::move(piece), level + 1, ofWideName || overlaps);
    });
  };
  for (Word& w : words) narrowed(std::move(w), 0, false);
  return out;
}

namespace {

LayoutRenderer::WordLines wrappedWords(const std::vector<Word>& words, const Measure& drawn, double width) {
  // Lines as [begin, end) of words, so that a line and the one before it can
  // move their border.
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  std::size_t begin = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (!fitsIn(drawn(joinedWords(words, begin, i + 1)), width)) {
      lines.emplace_back(begin, i);
      begin = i;
    }
  }
  if (!words.empty()) lines.emplace_back(begin, words.size());
  // An ideograph alone on its line (with its closing punctuation) takes the
  // last word of the line before along, as a chart's wrapped texts do.
  toolkit::keepNoCharacterAlone(lines, {[&](std::size_t from, std::size_t to) {
                                          std::size_t n = 0;
                                          for (std::size_t i = from; i < to; ++i) n += toolkit::lineCharacters(words[i].text);
                                          return n;
                                        },
                                        [](std::size_t, std::size_t) { return true; },
                                        [&](std::size_t from, std::size_t to) {
                                          return fitsIn(drawn(joinedWords(words, from, to)), width);
                                        }});
  LayoutRenderer::WordLines out;
  for (const auto& [from, to] : lines) {
    out.lines.push_back(joinedWords(words, from, to));
    if (!fitsIn(drawn(out.lines.back()), width)) out.overflows = true;
  }
  return out;
}

}  // namespace

namespace {

// Where a word that does not fit the rest of its line may part to fill it:
// between the dictionary's words, a character it leaves alone going with
// the word before ("综合征") and a run of them staying together ("婴儿 |
// 猝死"), never inside a place's unit or a name of the data.
std::vector<std::size_t> fillingParts(std::string_view t, std::span<const std::string> units) {
  std::vector<std::size_t> breaks = toolkit::ideographicBreaks(t, true);
  if (breaks.empty()) return breaks;
  std::vector<std::size_t> edges{0};
  edges.insert(edges.end(), breaks.begin(), breaks.end());
  edges.push_back(t.size());
  const auto single = [&](std::size_t k) {
    return k + 1 < edges.size() && toolkit::lineCharacters(t.substr(edges[k], edges[k + 1] - edges[k])) == 1;
  };
  std::vector<std::size_t> parts;
  for (std::size_t k = 1; k + 1 < edges.size(); ++k) {
    // edges[k] parts piece k - 1 from piece k.
    if (single(k) && (single(k - 1) || !single(k + 1))) continue;
    parts.push_back(edges[k]);
  }
  const std::vector<std::pair<std::size_t, std::size_t>> named = unitsIn(t, units);
  std::erase_if(parts, [&](std::size_t b) { return strictlyInside(b, named) || numberKeepsAt(t, b); });
  return charts::outsidePlaceUnits(t, std::move(parts));
}

// `words` with each that does not fit the rest of its line parted where it
// may (`fillingParts`), as much of it as fits going on that line: a line
// gives way to the next only where a whole unit does not fit ("…北卡罗来纳州
// 各县婴儿" rather than "…各县" above "婴儿猝死…").
std::vector<Word> filled(const std::vector<Word>& words, const Measure& drawn, double width,
                         std::span<const std::string> units) {
  std::vector<Word> out;
  out.reserve(words.size());
  std::vector<Word> pending(words.rbegin(), words.rend());
  std::size_t begin = 0;  // the first word of the line being filled, in `out`
  while (!pending.empty()) {
    Word w = std::move(pending.back());
    pending.pop_back();
    out.push_back(w);
    if (out.size() == begin + 1 || fitsIn(drawn(joinedWords(out, begin, out.size())), width)) continue;
    out.pop_back();
    const std::vector<std::size_t> parts = fillingParts(w.text, units);
    bool parted = false;
    for (auto b = parts.rbegin(); b != parts.rend() && !parted; ++b) {
      out.push_back(Word{w.text.substr(0, *b), w.spaceBefore});
      parted = fitsIn(drawn(joinedWords(out, begin, out.size())), width);
      if (parted) {
        pending.push_back(Word{w.text.substr(*b), false});
      } else {
        out.pop_back();
      }
    }
    begin = out.size();
    if (!parted) out.push_back(std::move(w));
  }
  return out;
}

// Whether lines of a wrapped text leave a character alone on one of them.
bool leavesACharacterAlone(const std::vector<std::string>& lines) {
  return lines.size() > 1 &&
         std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return toolkit::lineCharacters(l) == 1; });
}

LayoutRenderer::WordLines wrappedAs(std::string_view text, const Measure& drawn, double width,
                                    std::span<const std::string> units, bool anyWord) {
  // A name of the data wider than the line with its glued marks, or a word
  // that must part inside, says it overflows, so that a title tries a
  // smaller size before parting it.
  const std::vector<std::pair<std::size_t, std::size_t>> placed = unitsIn(text, units);
  const std::vector<std::size_t> parts = partingPlaces(text);
  const bool nameTooWide = std::any_of(placed.begin(), placed.end(), [&](const auto& r) {
    return !fitsIn(drawn(withGluedMarks(text, parts, r)), width);
  });
  // Lines part between whole names first ("居民委员会", not "居民委员 / 会");
  // where that leaves a character alone on a line or a line too wide, at
  // every word the dictionary finds; where even that leaves a character
  // alone ("层、地质》 / 地；"), between the characters of a word, as Chinese
  // prose parts, so that it keeps its neighbours ("层、地 / 质》地；").
  const auto alone = [](const LayoutRenderer::WordLines& w) { return leavesACharacterAlone(w.lines); };
  const auto wrappedBy = [&](Parting parting) {
    bool partedInside = false;
    LayoutRenderer::WordLines out = wrappedWords(
        filled(narrowedTo(wordsOf(text, parting, units), drawn, width, units, anyWord, partedInside), drawn, width, units),
        drawn, width);
    out.partsWords = parting == Parting::characters;
    return std::pair{std::move(out), partedInside};
  };
  auto [named, namedInside] = wrappedBy(Parting::names);
  if (!alone(named) && !named.overflows) {
    named.overflows = nameTooWide || namedInside;
    return named;
  }
  auto [plain, plainInside] = wrappedBy(Parting::words);
  plain.overflows = plain.overflows || nameTooWide || plainInside;
  if (!alone(plain)) return plain;
  auto [close, closeInside] = wrappedBy(Parting::characters);
  close.overflows = close.overflows || nameTooWide || closeInside;
  return !alone(close) && close.overflows <= plain.overflows ? close : plain;
}

}  // namespace

LayoutRenderer::WordLines LayoutRenderer::wrapWords(std::string_view text, const NSFont& font, double width,
                                                    std::span<const std::string> units) {
  return wrappedAs(text, [&font](std::string_view t) { return font.drawnWidth(t); }, width, units, false);
}

// A note has no "…" to fall back on, so a word too wide for its line parts
// inside, as a title's does; otherwise it wraps as a label in its column.
std::vector<std::string> LayoutRenderer::wrap(std::string_view text, const NSFont& font, double width) {
  return wrappedAs(text, [&font](std::string_view t) { return font.drawnWidth(t); }, width, {}, true).lines;
}

namespace {

// Whether lines of a cut title show a character of the title's own, not only
// its brackets and "…".
bool showsTitle(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    for (const std::string_view c : inkedCharacters(line)) {
      const bool mark = c == "\xE2\x80\xA6" || std::any_of(std::begin(kBrackets), std::end(kBrackets), [&](const auto& b) {
                          return b.first == c || b.second == c;
                        });
      if (!mark) return true;
    }
  return false;
}

// `lines`, the title wrapped in `font`, kept to what `maxHeight` holds: up
// to the last line its room holds or the first line too wide for the strip,
// whichever comes first, and that line ends it, cut with "…": a cut never
// leaves words out of a title that goes on after it.
bool cutToRoom(std::vector<std::string>& lines, const NSFontRef& font, std::string_view text, double width,
               double maxHeight) {
  const double fitting = std::floor((maxHeight + 1e-9) / font->lineHeight());
  const std::size_t kept = fitting >= 1 ? static_cast<std::size_t>(std::min<double>(fitting, 1e6)) : 1;
  if (lines.empty()) return false;
  const Measure drawn = asLaidOut(font);
  std::size_t last = std::min(kept, lines.size()) - 1;
  for (std::size_t i = 0; i < last; ++i) {
    if (!fitsIn(drawn(lines[i]), width)) {
      last = i;
      break;
    }
  }
  const bool cut = last + 1 < lines.size() || !fitsIn(drawn(lines[last]), width);
  lines.resize(last + 1);
  if (cut) {
    std::size_t before = 0;
    for (std::size_t i = 0; i < last; ++i) before += inkedCharacters(lines[i]).size();
    lines.back() = shortened(std::move(lines.back()), drawn, width, text, before);
  }
  return cut;
}

}  // namespace

LayoutRenderer::TitleLines LayoutRenderer::fitTitle(std::string_view text, const std::string& family, double fs,
                                                    double width, double maxHeight,
                                                    std::span<const std::string> units) {
  TitleLines out;
  if (toolkit::isBlank(text)) return out;
  // From the title size down to the body size in five steps; a title that
  // even the body size can show only as its brackets ("【…】") goes on
  // down to three quarters of it, for a cut that shows where it starts.
  constexpr int bodyStep = 5, floorStep = 10;
  for (int step = 0; step <= floorStep; ++step) {
    const double size = fs * (1.25 - 0.05 * step);
    out.font = NSFont::named(family + "-Bold", size);
    if (!out.font) out.font = NSFont::boldSystemFont(size);
    WordLines wrapped = wrappedAs(text, asLaidOut(out.font), width, units, true);
    out.lines = std::move(wrapped.lines);
    out.cut = false;
    const double tall = static_cast<double>(out.lines.size()) * out.font->lineHeight();
    // A character alone on its line ("含港澳 / 台 / 地区）" in a narrow strip,
    // where no word of the line before may join it) reads as no part of its
    // title: a smaller size holds it with its neighbours.
    const bool alone = leavesACharacterAlone(out.lines);
    // A word parted between its characters to keep one company is no better:
    // a smaller size may hold the word whole.
    if (!wrapped.overflows && tall <= maxHeight + 1e-9 && (!(alone || wrapped.partsWords) || step >= bodyStep)) return out;
    if (step < bodyStep) continue;
    out.cut = cutToRoom(out.lines, out.font, text, width, maxHeight);
    if (!out.cut || showsTitle(out.lines) || step == floorStep) return out;
  }
  return out;
}

}  // namespace kestrow::map
