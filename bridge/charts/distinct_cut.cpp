#include "charts/distinct_cut.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cctype>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <span>
#include <unordered_map>

#include "charts/svg_document.h"
#include "toolkit/echoed.h"
#include "toolkit/line_breaks.h"
#include "toolkit/number_shown.h"
#include "toolkit/unicode.h"

namespace kestrow::charts {
namespace {

using Clusters = std::vector<std::string_view>;

std::string joined(const Clusters& c, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < c.size(); ++i) out.append(c[i]);
  return out;
}

// The largest n up to `hi` for which `fits` holds, 0 when none does. Widths
// only grow with the text, so `fits` holds up to some n and not beyond, and a
// long label is measured O(log n) times, not once per character.
template <class Fits>
std::size_t longest(std::size_t hi, const Fits& fits) {
  const auto n = std::views::iota(std::size_t{1}, hi + 1);
  return static_cast<std::size_t>(std::ranges::partition_point(n, fits) - n.begin());
}

bool space(std::string_view cluster) { return cluster == " " || cluster == "\t" || cluster == "\n"; }

bool digit(std::string_view cluster) {
  return cluster.size() == 1 && std::isdigit(static_cast<unsigned char>(cluster[0])) != 0;
}

bool sign(std::string_view cluster) { return cluster == "-" || cluster == "+" || cluster == "\u2212"; }

bool letterOrDigit(std::string_view cluster) {
  return cluster.size() == 1 && std::isalnum(static_cast<unsigned char>(cluster[0])) != 0;
}

// A number as a label writes it: its sign (unless it joins two words), its
// digits, a fraction and an exponent ("−1.58e−09"), as clusters [begin, end).
struct NumberSpan {
  std::size_t begin = 0, end = 0;
  bool exponent = false;
};

std::vector<NumberSpan> numbersIn(const Clusters& c) {
  std::vector<NumberSpan> out;
  const auto digitAt = [&](std::size_t i) { return i < c.size() && digit(c[i]); };
  for (std::size_t i = 0; i < c.size();) {
    if (!digit(c[i])) {
      ++i;
      continue;
    }
    NumberSpan n;
    n.begin = i > 0 && sign(c[i - 1]) && (i < 2 || !letterOrDigit(c[i - 2])) ? i - 1 : i;
    while (digitAt(i)) ++i;
    if (i + 1 < c.size() && c[i] == "." && digitAt(i + 1)) {
      for (++i; digitAt(i); ++i) {
      }
    }
    if (i < c.size() && (c[i] == "e" || c[i] == "E")) {
      const std::size_t digits = i + 1 < c.size() && sign(c[i + 1]) ? i + 2 : i + 1;
      if (digitAt(digits)) {
        n.exponent = true;
        for (i = digits; digitAt(i); ++i) {
        }
      }
    }
    n.end = i;
    out.push_back(n);
  }
  return out;
}

// The clusters a cut after `n` keeps: `n`, or fewer where it would end
// inside a number written with an exponent, whose start then ends the cut.
// "1.11e−…" and "1.11…" both read as a number the label does not hold.
std::size_t beforeExponents(const Clusters& c, std::size_t n) {
  for (const NumberSpan& s : numbersIn(c)) {
    if (s.exponent && s.begin < n && n < s.end) return s.begin;
  }
  return n;
}

// `endCut`, or where `wholeNumbers` is off, a cut at any character.
std::string endCutOf(std::string_view text, double room, const TextWidth& width, bool wholeNumbers) {
  const Clusters c = toolkit::graphemeClusters(text);
  const auto start = [&](std::size_t n) {
    return n == 0 ? std::string() : std::string(text.substr(0, static_cast<std::size_t>(c[n - 1].data() + c[n - 1].size() - text.data())));
  };
  const std::size_t n = longest(c.size(), [&](std::size_t n) { return width(start(n) + std::string(kEllipsis)) <= room; });
  return start(wholeNumbers ? beforeExponents(c, n) : n) + std::string(kEllipsis);
}

// Start, "…" and the part from cluster `from` on (taken back to the start of
// its word when that fits, and always to the start of the number it stands
// in, so a number is never split); that part ends in "…" itself when it is
// too wide, but not before cluster `upTo`, where the label last parts from
// one that reads like it, while that fits. Without `wholeNumbers`, for labels
// that no cut outside their numbers' exponents tells apart, the part starts
// at the digits it stands in and either end may fall inside an exponent.
std::string middleCut(const Clusters& c, std::size_t from, std::size_t upTo, double room, const LabelCut& by,
                      bool wholeNumbers) {
  const double e = by.width(kEllipsis);
  std::size_t word = from;
  while (word > 0 && !space(c[word - 1])) --word;
  std::size_t run = from;
  if (wholeNumbers) {
    for (const NumberSpan& s : numbersIn(c)) {
      if (s.begin < from && from < s.end) run = s.begin;
    }
  } else {
    while (run > 0 && digit(c[run - 1])) --run;
  }
  const auto fitsFrom = [&](std::size_t s) { return by.width(std::string(kEllipsis) + joined(c, s, c.size())) <= room; };
  std::size_t start = run;
  if (word < run && fitsFrom(word)) start = word;
  // The telling part takes most of the room when it is too wide; a start of the label the rest.
  const double telling = by.width(joined(c, start, upTo) + std::string(kEllipsis));
  const double tailRoom = std::max({0.65 * room - e, e, std::min(telling, room - e)});
  const std::string tail = fitsFrom(start) ? joined(c, start, c.size())
                                            : endCutOf(joined(c, start, c.size()), tailRoom, by.width, wholeNumbers);
  const std::string rest = std::string(kEllipsis) + tail;
  std::size_t head = longest(start, [&](std::size_t n) { return by.width(joined(c, 0, n) + rest) <= room; });
  if (wholeNumbers) head = beforeExponents(c, head);
  return joined(c, 0, head) + rest;
}

}  // namespace

std::string endCut(std::string_view text, double room, const TextWidth& width) {
  return endCutOf(text, room, width, true);
}

namespace {

// The start of `c` that fits `room` before "…" and its last `tail` clusters.
std::size_t headBefore(const Clusters& c, std::size_t tail, double room, const TextWidth& width) {
  const std::string rest = std::string(kEllipsis) + joined(c, c.size() - tail, c.size());
  return longest(c.size() - tail, [&](std::size_t n) { return width(joined(c, 0, n) + rest) <= room; });
}

std::string headAndTail(const Clusters& c, std::size_t head, std::size_t tail) {
  return joined(c, 0, head) + std::string(kEllipsis) + joined(c, c.size() - tail, c.size());
}

// The end a name cut in its middle keeps: up to 60 % of the room, 0 when not even one character fits.
std::size_t tailKept(const Clusters& c, double room, const TextWidth& width) {
  const std::string ellipsis(kEllipsis);
  return longest(c.size() - 1, [&](std::size_t n) {
    return width(ellipsis + joined(c, c.size() - n, c.size())) <= 0.6 * room;
  });
}

}  // namespace

std::string tailCut(std::string_view text, double room, const TextWidth& width) {
  if (width(text) <= room) return std::string(text);
  const Clusters c = toolkit::graphemeClusters(text);
  const std::size_t kept = tailKept(c, room, width);
  if (kept == 0) return endCut(text, room, width);
  return headAndTail(c, headBefore(c, kept, room, width), kept);
}

namespace {

// How far each rival shares a name's start and its end: a cut reads like a
// rival when its start is within the one and its end within the other.
struct Shared {
  std::size_t start = 0, end = 0;
};

std::vector<Shared> sharedWith(std::string_view text, const Clusters& c, std::span<const std::string> rivals) {
  std::vector<Shared> shared;
  for (const std::string& rival : rivals) {
    if (rival == text) continue;
    const Clusters r = toolkit::graphemeClusters(rival);
    Shared s;
    while (s.start < c.size() && s.start < r.size() && c[s.start] == r[s.start]) ++s.start;
    while (s.end < c.size() && s.end < r.size() && c[c.size() - 1 - s.end] == r[r.size() - 1 - s.end]) ++s.end;
    shared.push_back(s);
  }
  return shared;
}

bool apartFrom(const std::vector<Shared>& shared, std::size_t head, std::size_t tail) {
  return std::all_of(shared.begin(), shared.end(), [&](const Shared& s) { return head > s.start || tail > s.end; });
}

}  // namespace

std::string tailCut(std::string_view text, double room, const TextWidth& width, std::span<const std::string> rivals) {
  if (width(text) <= room) return std::string(text);
  const Clusters c = toolkit::graphemeClusters(text);
  const std::size_t kept = tailKept(c, room, width);
  if (kept == 0) return endCut(text, room, width);
  const std::vector<Shared> shared = sharedWith(text, c, rivals);
  const auto apart = [&](std::size_t head, std::size_t tail) { return apartFrom(shared, head, tail); };
  // The end as long as the plain cut keeps it, else longer, so that it
  // reaches back past where the name parts from a rival, else shorter, for
  // the start to reach past it; a start of one character at least.
  std::vector<std::size_t> tails{kept};
  for (std::size_t t = kept + 1; t + 1 < c.size(); ++t) tails.push_back(t);
  for (std::size_t t = kept - 1; t >= 1; --t) tails.push_back(t);
  for (const std::size_t tail : tails) {
    const std::size_t head = headBefore(c, tail, room, width);
    if (head == 0) {
      if (tail > kept) continue;
      break;
    }
    if (apart(head, tail)) return headAndTail(c, head, tail);
  }
  // No start and end in the room tells this name from a rival (two names
  // that part only deep inside): the plain cut.
  return headAndTail(c, headBefore(c, kept, room, width), kept);
}

namespace {

// What a cut keeps: its start, a middle piece between two "…" (or none) and
// its end, each of whole words.
struct WordPieces {
  std::string_view head, middle, tail;

  std::string text() const {
    std::string out(head);
    out.append(kEllipsis);
    if (!middle.empty()) out.append(middle).append(kEllipsis);
    return out.append(tail);
  }

  // With `wholeNumbers`, a number the cut keeps beside a "…" is read as
  // the whole number: "…Block 10…" is not read as Block 100.
  bool readAsBy(std::string_view other, bool wholeNumbers = false) const {
    if (other.size() < head.size() + tail.size() || !other.starts_with(head) || !other.ends_with(tail)) return false;
    const auto digitAt = [&](std::size_t i) { return i < other.size() && std::isdigit(static_cast<unsigned char>(other[i])) != 0; };
    const auto endsInDigit = [](std::string_view t) { return !t.empty() && std::isdigit(static_cast<unsigned char>(t.back())) != 0; };
    const auto startsWithDigit = [](std::string_view t) { return !t.empty() && std::isdigit(static_cast<unsigned char>(t.front())) != 0; };
    if (wholeNumbers && endsInDigit(head) && digitAt(head.size())) return false;
    if (wholeNumbers && startsWithDigit(tail) && other.size() > tail.size() && digitAt(other.size() - tail.size() - 1)) return false;
    if (middle.empty()) return true;
    for (std::size_t at = other.find(middle, head.size()); at != std::string_view::npos; at = other.find(middle, at + 1)) {
      if (at + middle.size() > other.size() - tail.size()) return false;
      const bool cutShort = wholeNumbers && ((endsInDigit(middle) && digitAt(at + middle.size())) ||
                                             (startsWithDigit(middle) && at > 0 && digitAt(at - 1)));
      if (!cutShort) return true;
    }
    return false;
  }
};

// Ends of the units a Chinese place name is written in: each ends after an
// administrative unit's name (北京市|海淀区|中关村街道|第1社区), a number with
// its 第 and its unit being one unit. The dictionary's words part 海|淀|区
// and 望|京, which a reader never reads as places, so within a name's run of
// ideographs a cut falls only here.
constexpr std::string_view kUnitEnds[]{
    // Provinces, prefectures and counties.
    "省", "自治区", "特别行政区", "市", "自治州", "地区", "新区", "区", "县", "自治县", "旗", "自治旗",
    // Towns, townships, streets' offices and what they hold.
    "镇", "乡", "苏木", "街道", "社区", "居委会", "居民委员会", "居民区", "小区", "村", "村委会", "村民委员会",
    // Roads and numbered compounds.
    "号院", "号楼", "号", "路", "街", "巷", "胡同", "大道"};

bool unitCharacter(std::string_view cluster) {
  const char32_t c = toolkit::firstScalar(cluster);
  return digit(cluster) || (toolkit::ideographic(c) && !toolkit::opensNoLine(c));
}

// The longest end of a unit written from byte `at` of `text`, 0 where none is.
std::size_t unitEndAt(std::string_view text, std::size_t at) {
  std::size_t longest = 0;
  for (const std::string_view end : kUnitEnds) {
    if (text.substr(at).starts_with(end)) longest = std::max(longest, end.size());
  }
  return longest;
}

struct UnitRun {
  std::size_t begin = 0, end = 0;
};

// The runs of ideographs and digits of `text` that hold an ideograph.
std::vector<UnitRun> unitRuns(std::string_view text) {
  std::vector<UnitRun> runs;
  bool open = false, ideograph = false;
  const auto close = [&] {
    if (open && !ideograph) runs.pop_back();
    open = ideograph = false;
  };
  for (const std::string_view c : toolkit::graphemeClusters(text)) {
    if (!unitCharacter(c)) {
      close();
      continue;
    }
    const auto b = static_cast<std::size_t>(c.data() - text.data());
    if (!open) runs.push_back({b, b});
    open = true;
    ideograph = ideograph || !digit(c);
    runs.back().end = b + c.size();
  }
  close();
  return runs;
}

// Where the units of a run end inside it, and whether it names a unit at
// all (none where it is no place name, "地理探测器"). An end written alone
// (the 街道 of 金融街街道, the 市 of 广州市 after 广州) goes with the unit
// before it, or with what follows where none is before (市桥镇东区); a 第
// before a number opens a unit; a bare number after the last end (小王村12)
// is part of that unit, since "…12" alone reads as a unit of its own.
bool unitEndsIn(std::string_view text, const UnitRun& run, std::vector<std::size_t>& ends) {
  bool named = false;
  constexpr std::string_view kCount = "\u7b2c";
  const std::size_t first = ends.size();
  std::size_t start = run.begin;
  // The run is split into characters once: splitting the rest at every
  // step made a long name's rows quadratic.
  const Clusters chars = toolkit::graphemeClusters(text.substr(run.begin, run.end - run.begin));
  for (std::size_t k = 0, at = run.begin; k < chars.size();) {
    if (at > start && text.substr(at).starts_with(kCount) && at + kCount.size() < run.end &&
        digit(text.substr(at + kCount.size(), 1))) {
      ends.push_back(at);
      start = at;
    }
    const std::size_t end = unitEndAt(text, at);
    if (end == 0 || at + end > run.end) {
      at += chars[k++].size();
      continue;
    }
    named = true;
    const bool alone = at == start;
    for (const std::size_t to = at + end; at < to;) at += chars[k++].size();
    if (!alone) {
      ends.push_back(at);
      start = at;
    } else if (ends.size() > first) {
      ends.back() = at;
      start = at;
    }
  }
  const auto digitsOnly = [&](std::size_t from) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(run.end),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
  };
  while (ends.size() > first && digitsOnly(ends.back())) ends.pop_back();
  return named;
}

struct PlaceUnits {
  std::vector<UnitRun> runs;
  std::vector<std::size_t> ends;

  // A run that names no unit is no place name: the dictionary's words part it.
  explicit PlaceUnits(std::string_view text) {
    for (const UnitRun& run : unitRuns(text)) {
      if (unitEndsIn(text, run, ends)) runs.push_back(run);
    }
  }

  // Whether byte `b` falls inside a unit rather than at an end of one.
  bool inside(std::size_t b) const {
    const bool inRun = std::any_of(runs.begin(), runs.end(), [b](const UnitRun& r) { return r.begin < b && b < r.end; });
    return inRun && !std::binary_search(ends.begin(), ends.end(), b);
  }
};

bool closingMark(char c) { return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')'; }

// The byte offsets where a kept piece may start or end: word starts and
// ends, the text's two ends among them; a piece never starts or ends with a blank.
struct WordEdges {
  std::string_view text;
  std::vector<std::size_t> at;
  // Where the dictionary alone parts the text's words.
  std::vector<std::size_t> words;
  bool ideographs = !toolkit::ideographicBreaks(text, false).empty();

  explicit WordEdges(std::string_view t) : text(t) {
    if (ideographs) {
      for (const std::string_view c : toolkit::graphemeClusters(t)) characters.push_back(static_cast<std::size_t>(c.data() - t.data()));
    }
    const PlaceUnits units(t);
    at.push_back(0);
    words = toolkit::wordBoundaries(t);
    // A blank shown by its sign ("Piedmont␣", "␣a1") belongs to the word it
    // closes or opens: alone after a "…" it names nothing, and it would take
    // the place of the letter where names part ("…a␣␣␣" beside "…b␣␣␣").
    constexpr std::string_view kShownBlank = toolkit::kSpaceSign;
    std::erase_if(words, [t, kShownBlank](std::size_t b) {
      if (b == 0 || b >= t.size()) return false;
      const std::string_view before = t.substr(0, b), after = t.substr(b);
      return (after.starts_with(kShownBlank) && !space(before.substr(b - 1))) ||
             (before.ends_with(kShownBlank) && !space(after.substr(0, 1)));
    });
    for (const std::size_t b : words) {
      if (!units.inside(b)) at.push_back(b);
    }
    for (const UnitRun& r : units.runs) at.insert(at.end(), {r.begin, r.end});
    at.insert(at.end(), units.ends.begin(), units.ends.end());
    at.push_back(t.size());
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (const UnitRun& r : units.runs) {
      unitBounds.insert(unitBounds.end(), {r.begin, r.end});
      unitRanges.push_back({r.begin, r.end});
    }
    unitBounds.insert(unitBounds.end(), units.ends.begin(), units.ends.end());
    std::sort(unitBounds.begin(), unitBounds.end());
    unitBounds.erase(std::unique(unitBounds.begin(), unitBounds.end()), unitBounds.end());
  }

  // Whether byte `b` falls inside one place's unit ("中关村街道") of at
  // most `longest` characters, which a cut keeps whole. A dictionary's word
  // outside any unit is no unit: it may part at its characters.
  bool insideShortUnit(std::size_t b, std::size_t longest) const {
    const auto run = std::upper_bound(unitRanges.begin(), unitRanges.end(), b,
                                      [](std::size_t v, const UnitRun& r) { return v < r.end; });
    if (run == unitRanges.end() || b <= run->begin) return false;
    const auto next = std::upper_bound(unitBounds.begin(), unitBounds.end(), b);
    if (next == unitBounds.begin() || next == unitBounds.end() || *(next - 1) == b) return false;
    const std::string_view unit = text.substr(*(next - 1), *next - *(next - 1));
    // At most four bytes a character: a longer unit is too long to count.
    return unit.size() <= 4 * longest && toolkit::graphemeClusters(unit).size() <= longest;
  }

  // A piece never starts with a blank, nor with a mark that belongs to the
  // word before it ("…. 1 Residents" of "No. 1"), and never ends with a blank.
  bool piece(std::size_t from, std::size_t to) const {
    if (from >= to || space(text.substr(from, 1)) || space(text.substr(to - 1, 1))) return false;
    return from == 0 || !closingMark(text[from]) || space(text.substr(from - 1, 1));
  }

  // Whether a piece kept after a "…" is one character of a name in
  // ideographs ("…1…", "…区"), which names nothing a reader knows.
  bool lone(std::size_t from, std::size_t to) const {
    if (!ideographs || from >= to) return false;
    // Counted on the text's characters, split once: a piece may be most of
    // a long name, and each is asked of.
    const auto first = std::lower_bound(characters.begin(), characters.end(), from);
    return first != characters.end() && *first == from && (first + 1 == characters.end() ? text.size() : *(first + 1)) == to;
  }

  // Whether the word from `at[k]` is a number that the word a blank before
  // it names ("Ward 3"): "…3…" alone tells a reader nothing of what it counts.
  bool bareNumber(std::size_t k) const {
    if (k == 0 || k + 1 >= at.size()) return false;
    if (!number(k)) return false;
    // A number written against its word ("第1区") is kept as the dictionary parts it.
    return k >= 2 && space(text.substr(at[k - 1], at[k] - at[k - 1])) && !space(text.substr(at[k - 2], 1));
  }

  // Whether the word from `at[k]` is a number that a 第 written against it
  // counts ("第10居民区"): "…10居民区" drops what makes it the tenth. The
  // dictionary may join the 第 to the word before it ("街道第").
  bool countedNumber(std::size_t k) const {
    if (k == 0 || k + 1 >= at.size() || !number(k)) return false;
    return text.substr(at[k - 1], at[k] - at[k - 1]).ends_with("\u7b2c");
  }

  // Whether a piece kept from byte `b` on opens with a number without the
  // word that names or counts it.
  bool bareNumberAt(std::size_t b) const {
    const auto it = std::lower_bound(at.begin(), at.end(), b);
    if (it == at.end() || *it != b) return false;
    const auto k = static_cast<std::size_t>(it - at.begin());
    return bareNumber(k) || countedNumber(k);
  }

 private:
  // Where each character of the text starts, for a text holding ideographs.
  std::vector<std::size_t> characters;
  // The places' units: their runs in order, and where each unit starts or ends.
  std::vector<UnitRun> unitRanges;
  std::vector<std::size_t> unitBounds;

  bool number(std::size_t k) const {
    const std::string_view word = text.substr(at[k], at[k + 1] - at[k]);
    return std::all_of(word.begin(), word.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
  }
};

}  // namespace

struct NameIndex::Entries {
  // Found by a name's text without copying it.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
  };
  // Each name's edges point into the name the map keeps as its key.
  std::unordered_map<std::string, std::unique_ptr<const WordEdges>, Hash, std::equal_to<>> edges;
};

namespace {

thread_local NameIndex* inUse = nullptr;

}  // namespace

NameIndex::NameIndex() : entries_(std::make_unique<Entries>()) {}

NameIndex::~NameIndex() = default;

NameIndex::Scope::Scope() {
  if (inUse) return;
  own_ = std::make_unique<NameIndex>();
  inUse = own_.get();
}

NameIndex::Scope::~Scope() {
  if (own_) inUse = nullptr;
}

struct IndexUse {
  // The edges of `text` the index in use holds, found now where it has none
  // yet; none where no index is in use.
  static const WordEdges* edges(std::string_view text) {
    if (!inUse) return nullptr;
    auto& known = inUse->entries_->edges;
    if (const auto it = known.find(text); it != known.end()) return it->second.get();
    const auto [it, fresh] = known.emplace(std::string(text), nullptr);
    it->second = std::make_unique<const WordEdges>(it->first);
    return it->second.get();
  }
};

namespace {

// A name's edges, from the index in use or found for this cut alone.
class EdgesOf {
 public:
  explicit EdgesOf(std::string_view text) : edges_(IndexUse::edges(text)) {
    if (!edges_) edges_ = &own_.emplace(text);
  }
  EdgesOf(const EdgesOf&) = delete;
  EdgesOf& operator=(const EdgesOf&) = delete;

  const WordEdges& operator*() const { return *edges_; }

 private:
  std::optional<WordEdges> own_;
  const WordEdges* edges_;
};

// The cut `apartWordCut` finds; where there is none, and `closest` is given,
// it is set to the first fitting cut of whole words that reads as no rival
// but those whose number goes on past a number the cut keeps ("…Block 10…"
// beside Block 100 to 109).
// With `counted` false, no piece opens with a number whose 第 it leaves
// behind ("…10居民区").
std::optional<std::string> wordCutPass(std::string_view text, double room, const TextWidth& width,
                                       std::span<const std::string> rivals, std::optional<std::string>* closest,
                                       bool counted) {
  const EdgesOf found(text);
  const WordEdges& edges = *found;
  const std::vector<std::size_t>& at = edges.at;
  const std::size_t n = text.size();
  const auto apart = [&](const WordPieces& p) {
    return std::none_of(rivals.begin(), rivals.end(), [&](const std::string& r) { return r != text && p.readAsBy(r); });
  };
  const auto consider = [&](const WordPieces& p) {
    if (!closest || *closest) return;
    if (std::none_of(rivals.begin(), rivals.end(), [&](const std::string& r) { return r != text && p.readAsBy(r, true); }))
      *closest = p.text();
  };
  // No start longer than what fits before "…" alone can be kept: the heads
  // tried stay within the room, however long the name, so a long name's
  // cut measures its text a bounded number of times over its length.
  const std::size_t ends = longest(at.size() - 1, [&](std::size_t k) {
    return width(std::string(text.substr(0, at[k])) + std::string(kEllipsis)) <= room;
  });
  // The longest start of whole words, up to `limit`, that fits before the
  // rest (none may be kept: then the cut opens with "…").
  const auto withHead = [&](WordPieces p, std::size_t limit) -> std::optional<WordPieces> {
    if (width(p.text()) > room) return std::nullopt;
    for (std::size_t k = ends + 1; k-- > 0;) {
      const std::size_t h = at[k];
      if (h >= limit || (h > 0 && !edges.piece(0, h))) continue;
      p.head = text.substr(0, h);
      if (width(p.text()) <= room) return p;
    }
    return std::nullopt;
  };
  // Ends of whole words, fewest first; the empty end last of all.
  std::vector<std::size_t> tails;
  for (std::size_t k = at.size() - 1; k-- > 0;) {
    if (edges.piece(at[k], n) && !edges.bareNumber(k) && (counted || !edges.countedNumber(k)) && !edges.lone(at[k], n))
      tails.push_back(at[k]);
  }
  // An end that tells the name apart by itself first ("Boston…Mission
  // Hill", not "Boston Mission…Hill"), then one the start helps.
  for (const bool byItself : {true, false}) {
    for (const std::size_t t : tails) {
      if (t == 0) break;
      const auto p = withHead(WordPieces{{}, {}, text.substr(t)}, t);
      if (!p) break;
      if (!p->head.empty()) consider(*p);
      if (!p->head.empty() && apart(byItself ? WordPieces{{}, {}, p->tail} : *p)) return p->text();
    }
  }
  if (const auto p = withHead(WordPieces{}, n); p && !p->head.empty()) {
    consider(*p);
    if (apart(*p)) return p->text();
  }
  for (const std::size_t t : tails) {
    if (t == 0) break;
    const auto p = withHead(WordPieces{{}, {}, text.substr(t)}, t);
    if (!p) break;
    consider(*p);
    if (apart(*p)) return p->text();
  }
  // A piece of the middle: its fewest words first, with no end, then with
  // the fewest words of the end.
  tails.insert(tails.begin(), n);
  // How far each rival shares the text's start and its end. A rival holds a
  // cut whose start and piece lie inside what it shares of the start, or
  // whose piece lies inside what it shares of the end, with a tail there
  // too: such a cut is not measured, so that a long name is not measured
  // once for each of its words. The bounds are strict, so that the rival
  // also holds the characters beside each piece and reads as the cut for
  // every rule of whole numbers.
  struct Shared {
    std::size_t start, end;
    bool longer;
  };
  std::vector<Shared> shared;
  for (const std::string& r : rivals) {
    if (r == text) continue;
    const std::size_t most = std::min(n, r.size());
    std::size_t a = 0;
    while (a < most && text[a] == r[a]) ++a;
    std::size_t b = 0;
    while (b < most - a && text[n - 1 - b] == r[r.size() - 1 - b]) ++b;
    shared.push_back({a, b, r.size() >= n});
  }
  const std::size_t longestHead = at[ends];
  const auto held = [&](std::size_t from, std::size_t to, std::size_t t) {
    return std::any_of(shared.begin(), shared.end(), [&](const Shared& r) {
      if (t != n && t <= n - r.end) return false;
      return to < r.start || (r.longer && from > n - r.end && longestHead < r.start);
    });
  };
  // A piece of more words leaves less room, as a longer end does; a run of
  // words and the blanks between them counts its blanks too, so a count
  // with no piece at all (a word and a blank) stops nothing.
  for (std::size_t words = 1; words + 1 < at.size(); ++words) {
    bool pieces = false, fitted = false;
    for (std::size_t k = 1; k + words < at.size(); ++k) {
      const std::size_t from = at[k], to = at[k + words];
      if (!edges.piece(from, to) || edges.bareNumber(k) || (!counted && edges.countedNumber(k)) || edges.lone(from, to))
        continue;
      pieces = true;
      for (const std::size_t t : tails) {
        if (t <= to) continue;
        if (held(from, to, t)) {
          // As a cut with no start is measured: one too wide ends the ends tried.
          if (width(WordPieces{{}, text.substr(from, to - from), text.substr(t)}.text()) > room) break;
          fitted = true;
          continue;
        }
        const auto p = withHead(WordPieces{{}, text.substr(from, to - from), text.substr(t)}, from);
        if (!p) break;
        fitted = true;
        consider(*p);
        if (apart(*p)) return p->text();
      }
    }
    if (pieces && !fitted) break;
  }
  return std::nullopt;
}

// Pieces that keep a number's 第 first; where none of them fits, as with a
// long stem before 第N区 on a small page, the number alone ("…10区") tells
// the row apart still.
std::optional<std::string> wordCutSearch(std::string_view text, double room, const TextWidth& width,
                                         std::span<const std::string> rivals, std::optional<std::string>* closest) {
  if (auto cut = wordCutPass(text, room, width, rivals, closest, false)) return cut;
  return wordCutPass(text, room, width, rivals, closest, true);
}

}  // namespace

std::optional<std::string> apartWordCut(std::string_view text, double room, const TextWidth& width,
                                        std::span<const std::string> rivals) {
  return wordCutSearch(text, room, width, rivals, nullptr);
}

std::optional<std::string> wholeWordCut(std::string_view text, double room, const TextWidth& width) {
  const EdgesOf found(text);
  const WordEdges& edges = *found;
  const std::string ellipsis(kEllipsis);
  // Only starts that fit are looked at, not every start of a long name.
  const std::size_t fitting = longest(edges.at.size() - 2, [&](std::size_t k) {
    return width(std::string(text.substr(0, edges.at[k])) + ellipsis) <= room;
  });
  for (std::size_t k = fitting + 1; k-- > 1;) {
    const std::size_t h = edges.at[k];
    if (edges.piece(0, h)) return std::string(text.substr(0, h)) + ellipsis;
  }
  for (std::size_t k = edges.at.size() - 1; k-- > 1;) {
    const std::size_t t = edges.at[k];
    if (!edges.piece(t, text.size())) continue;
    if (width(ellipsis + std::string(text.substr(t))) > room) break;
    return ellipsis + std::string(text.substr(t));
  }
  return std::nullopt;
}

namespace {

// A name of more word edges than this is not searched cut by cut: the cuts
// of whole words it has grow as a power of them.
constexpr std::size_t kMostSearchedEdges = 64;
// Nor is any name measured more often than this in the search.
constexpr std::size_t kMostSearchedCuts = 20000;

}  // namespace

namespace {

// How many edges a piece kept around a place where names part may reach
// past it on either side, and how many such pieces a cut keeps.
constexpr std::size_t kMostGrowth = 4;
constexpr std::size_t kMostPlaces = 3;
// Nor are more sets of pieces looked at than this.
constexpr std::size_t kMostSearchedSets = 200000;

// A piece a cut may keep, [from, to) of the name, and the rivals it tells
// the name from by itself: those that do not hold it, or, for an end, do
// not end with it.
struct PlacePiece {
  std::size_t from = 0, to = 0;
  std::size_t level = 0;
  std::vector<std::uint64_t> apart;
};

// The cut of fewest pieces kept around the places where the name parts from
// its rivals, each piece starting and ending at an edge of whole words or
// place units, else of the dictionary's words, else, inside a run of
// ideographs, of characters. The places
// are where each rival first and last parts from the name; the pieces grow
// a few edges past them on either side, so their number does not grow with
// the name's length: a name of thousands of characters is measured and
// searched about as often as a short one, and each rival is read once per
// piece.
std::optional<std::string> placesApart(std::string_view text, double room, const TextWidth& width,
                                       std::span<const std::string> rivals, const WordEdges& edges) {
  const std::size_t n = text.size();
  if (n == 0) return std::nullopt;
  std::vector<std::string_view> others;
  for (const std::string& r : rivals)
    if (r != text) others.emplace_back(r);
  std::sort(others.begin(), others.end());
  others.erase(std::unique(others.begin(), others.end()), others.end());
  if (others.empty()) return std::nullopt;
  const std::size_t words = (others.size() + 63) / 64;
  // How far each rival shares the name's start and its end.
  std::vector<std::size_t> starts, ends;
  std::vector<std::size_t> places;
  for (const std::string_view r : others) {
    const std::size_t most = std::min(n, r.size());
    std::size_t a = 0;
    while (a < most && text[a] == r[a]) ++a;
    std::size_t b = 0;
    while (b < most - a && text[n - 1 - b] == r[r.size() - 1 - b]) ++b;
    starts.push_back(a);
    ends.push_back(b);
    places.push_back(std::min(a, n - 1));
    places.push_back(n - 1 - std::min(b, n - 1));
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  // Edges of whole words and units, then of the dictionary's words too,
  // then of characters between two ideographs: a cut keeps the coarsest
  // pieces that tell the name apart ("…大汶河…" before "黄…大汶…").
  std::array<std::vector<std::size_t>, 3> levels;
  levels[0] = edges.at;
  levels[1] = edges.at;
  levels[1].insert(levels[1].end(), edges.words.begin(), edges.words.end());
  levels[2] = levels[1];
  if (edges.ideographs) {
    const Clusters c = toolkit::graphemeClusters(text);
    const auto ideograph = [&](std::size_t k) { return unitCharacter(c[k]) && !digit(c[k]); };
    for (std::size_t k = 1; k < c.size(); ++k) {
      if (ideograph(k - 1) && ideograph(k)) levels[2].push_back(static_cast<std::size_t>(c[k].data() - text.data()));
    }
  }
  // A place's unit ("中关村街道") stays whole: finer edges fall only inside
  // a unit longer than any, which the dictionary parts instead.
  constexpr std::size_t kLongestUnit = 16;
  const auto insideUnit = [&](std::size_t b) { return edges.insideShortUnit(b, kLongestUnit); };
  for (std::size_t level = 1; level < levels.size(); ++level) std::erase_if(levels[level], insideUnit);
  for (std::vector<std::size_t>& at : levels) {
    std::erase_if(at, [n](std::size_t b) { return b > n; });
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
  }
  const std::string ellipsis(kEllipsis);
  // A piece names something: it holds a letter, a digit or an ideograph,
  // not a mark alone (the "␣" a name's closing blank is shown by).
  const auto names = [&](std::size_t from, std::size_t to) {
    for (const std::string_view c : toolkit::graphemeClusters(text.substr(from, to - from))) {
      if (letterOrDigit(c) || unitCharacter(c) || (c.size() > 1 && std::isalpha(static_cast<unsigned char>(c[0])) != 0)) return true;
    }
    return false;
  };
  const auto keptAfter = [&](std::size_t from, std::size_t to) {
    return edges.piece(from, to) && !edges.bareNumberAt(from) && !edges.lone(from, to) && names(from, to);
  };
  // The pieces around each place, each measured once: one too wide to fit
  // between two "…" alone is never kept.
  std::vector<PlacePiece> pieces;
  std::set<std::pair<std::size_t, std::size_t>> tried;
  // Each piece is looked for in every rival: many long rivals differing in
  // many places would make that the product of their count, their places
  // and their length. Past this many bytes read the search gives up, and
  // the page says its rows read alike.
  constexpr std::size_t kMostBytesRead = std::size_t{1} << 27;
  std::size_t read = 0;
  for (std::size_t level = 0; level < levels.size(); ++level) {
    const std::vector<std::size_t>& at = levels[level];
    for (const std::size_t p : places) {
      const auto right = static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), p) - at.begin());
      if (right == 0 || right >= at.size()) continue;
      for (std::size_t g1 = 0; g1 <= kMostGrowth && g1 < right; ++g1) {
        for (std::size_t g2 = 0; g2 <= kMostGrowth && right + g2 < at.size(); ++g2) {
          const std::size_t from = at[right - 1 - g1], to = at[right + g2];
          if (from == 0 || !tried.emplace(from, to).second || !keptAfter(from, to)) continue;
          const std::string_view piece = text.substr(from, to - from);
          if (width(ellipsis + std::string(piece) + (to == n ? "" : ellipsis)) > room) continue;
          PlacePiece kept{from, to, level, std::vector<std::uint64_t>(words, 0)};
          for (std::size_t r = 0; r < others.size(); ++r) {
            read += to == n ? 1 : others[r].size();
            if (read > kMostBytesRead) return std::nullopt;
            const bool told = to == n ? n - from > ends[r] : others[r].find(piece) == std::string_view::npos;
            if (told) kept.apart[r / 64] |= std::uint64_t{1} << (r % 64);
          }
          pieces.push_back(std::move(kept));
        }
      }
    }
  }
  // A piece that tells the name from no rival is no use; of pieces of one
  // level that tell it from the same rivals, the narrowest and the one
  // furthest on (it leaves the most room for the start) stand for the rest.
  std::erase_if(pieces, [](const PlacePiece& p) {
    return std::all_of(p.apart.begin(), p.apart.end(), [](std::uint64_t w) { return w == 0; });
  });
  {
    std::map<std::pair<std::size_t, std::vector<std::uint64_t>>, std::pair<std::size_t, std::size_t>> kept;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const auto [it, fresh] = kept.emplace(std::pair{pieces[k].level, pieces[k].apart}, std::pair{k, k});
      if (fresh) continue;
      auto& [narrow, late] = it->second;
      if (pieces[k].to - pieces[k].from < pieces[narrow].to - pieces[narrow].from) narrow = k;
      if (pieces[k].from > pieces[late].from) late = k;
    }
    std::vector<PlacePiece> few;
    for (const auto& [mask, which] : kept) {
      few.push_back(pieces[which.first]);
      if (which.second != which.first) few.push_back(pieces[which.second]);
    }
    pieces = std::move(few);
  }
  std::sort(pieces.begin(), pieces.end(), [](const PlacePiece& a, const PlacePiece& b) {
    return a.from != b.from ? a.from < b.from : a.to < b.to;
  });
  std::array<std::vector<std::size_t>, 3> heads;
  for (std::size_t level = 0; level < levels.size(); ++level)
    for (const std::size_t b : levels[level])
      if (b > 0 && b < n && edges.piece(0, b)) heads[level].push_back(b);
  std::optional<std::string> best;
  std::size_t bestHead = 0, level = 0;
  std::vector<std::size_t> chosen;
  std::size_t looked = 0, sets = 0;
  // Each set of pieces in order that tells the name from every rival its
  // start cannot: the longest start that fits before them, where it tells
  // the rest apart.
  const auto tryCut = [&] {
    ++sets;
    std::vector<std::uint64_t> told(words, 0);
    for (const std::size_t k : chosen)
      for (std::size_t w = 0; w < words; ++w) told[w] |= pieces[k].apart[w];
    std::size_t need = 0;
    bool any = false;
    for (std::size_t r = 0; r < others.size(); ++r) {
      if ((told[r / 64] >> (r % 64) & 1) != 0) continue;
      need = std::max(need, starts[r]);
      any = true;
    }
    const std::size_t first = chosen.empty() ? n : pieces[chosen.front()].from;
    if (any && need >= first) return;
    std::string rest;
    for (const std::size_t k : chosen) rest += ellipsis + std::string(text.substr(pieces[k].from, pieces[k].to - pieces[k].from));
    if (chosen.empty() || pieces[chosen.back()].to != n) rest += ellipsis;
    const std::vector<std::size_t>& starting = heads[level];
    const auto limit = static_cast<std::size_t>(std::lower_bound(starting.begin(), starting.end(), first + 1) - starting.begin());
    const std::size_t fitting =
        longest(limit, [&](std::size_t h) { return width(std::string(text.substr(0, starting[h - 1])) + rest) <= room; });
    ++looked;
    const std::size_t head = fitting == 0 ? 0 : starting[fitting - 1];
    if (any && head <= need) return;
    if (head == 0 && width(rest) > room) return;
    if (best && head <= bestHead) return;
    std::string cut = std::string(text.substr(0, head)) + rest;
    if (std::any_of(others.begin(), others.end(), [&](std::string_view r) { return readsAs(cut, r); })) return;
    best = std::move(cut);
    bestHead = head;
  };
  const std::function<void(std::size_t, std::size_t)> choose = [&](std::size_t from, std::size_t left) {
    if (left == 0) {
      tryCut();
      return;
    }
    for (std::size_t k = from; k < pieces.size() && looked < kMostSearchedCuts && sets < kMostSearchedSets; ++k) {
      if (pieces[k].level > level) continue;
      if (!chosen.empty() && (pieces[k].from < pieces[chosen.back()].to || pieces[chosen.back()].to == n)) continue;
      chosen.push_back(k);
      choose(k + 1, left - 1);
      chosen.pop_back();
    }
  };
  // Fewest pieces first, then the coarsest, and of those the cut with the
  // longest start.
  for (std::size_t count = 0; count <= kMostPlaces; ++count) {
    for (level = 0; level < levels.size(); ++level) {
      choose(0, count);
      if (best) return best;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> fewestPiecesApart(std::string_view text, double room, const TextWidth& width,
                                             std::span<const std::string> rivals) {
  const EdgesOf found(text);
  const WordEdges& edges = *found;
  const std::vector<std::size_t>& at = edges.at;
  if (at.size() > kMostSearchedEdges) return placesApart(text, room, width, rivals, edges);
  const std::size_t n = text.size();
  const std::string ellipsis(kEllipsis);
  std::size_t measured = 0;
  const auto fits = [&](const std::string& cut) {
    ++measured;
    return width(cut) <= room;
  };
  const auto apart = [&](const std::string& cut) {
    return std::none_of(rivals.begin(), rivals.end(), [&](const std::string& r) { return r != text && readsAs(cut, r); });
  };
  // A piece after a "…" opens with no number parted from its word and is no
  // lone ideograph.
  const auto keptAfter = [&](std::size_t k, std::size_t to) {
    return edges.piece(at[k], to) && !edges.bareNumberAt(at[k]) && !edges.lone(at[k], to);
  };
  std::optional<std::string> out;
  // The cuts that follow `shown`, which fits and ends in "…" after edge `last`.
  const std::function<bool(const std::string&, std::size_t, int)> following = [&](const std::string& shown, std::size_t last,
                                                                                 int middles) {
    if (measured > kMostSearchedCuts) return false;
    if (apart(shown)) {
      out = shown;
      return true;
    }
    for (std::size_t k = at.size() - 1; k-- > last + 1;) {
      if (!keptAfter(k, n)) continue;
      std::string cut = shown + std::string(text.substr(at[k]));
      if (!fits(cut)) break;
      if (apart(cut)) {
        out = std::move(cut);
        return true;
      }
    }
    if (middles == 0) return false;
    for (std::size_t a = last + 1; a + 1 < at.size(); ++a) {
      for (std::size_t b = a + 1; b + 1 < at.size(); ++b) {
        if (!keptAfter(a, at[b])) continue;
        const std::string next = shown + std::string(text.substr(at[a], at[b] - at[a])) + ellipsis;
        if (!fits(next)) break;
        if (following(next, b, middles - 1)) return true;
      }
    }
    return false;
  };
  // Fewest pieces first, and of those the longest start.
  for (int middles = 0; middles <= 3; ++middles) {
    for (std::size_t k = at.size() - 1; k-- > 0;) {
      if (k > 0 && !edges.piece(0, at[k])) continue;
      const std::string start = std::string(text.substr(0, at[k])) + ellipsis;
      if (!fits(start)) continue;
      if (following(start, k, middles)) return out;
    }
  }
  // No cut of whole words tells it apart, or there were too many to try:
  // pieces around the places where it parts, of characters too.
  return placesApart(text, room, width, rivals, edges);
}

namespace {

std::vector<std::string_view> piecesOf(std::string_view cut) {
  std::vector<std::string_view> out;
  for (std::size_t from = 0;;) {
    const std::size_t at = cut.find(kEllipsis, from);
    out.push_back(cut.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    from = at + kEllipsis.size();
  }
}

// Where each piece of `cut` stands in `whole`, as `readsAs` finds them; none
// where `whole` does not read as it.
std::optional<std::vector<std::size_t>> piecesIn(std::string_view cut, std::string_view whole) {
  const std::vector<std::string_view> pieces = piecesOf(cut);
  if (pieces.size() < 2) return std::nullopt;
  const std::string_view head = pieces.front(), tail = pieces.back();
  if (whole.size() < head.size() + tail.size() || !whole.starts_with(head) || !whole.ends_with(tail)) return std::nullopt;
  std::vector<std::size_t> at{0};
  std::size_t from = head.size();
  const std::size_t end = whole.size() - tail.size();
  for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
    const std::size_t found = whole.find(pieces[k], from);
    if (found == std::string_view::npos || found + pieces[k].size() > end) return std::nullopt;
    at.push_back(found);
    from = found + pieces[k].size();
  }
  at.push_back(end);
  return at;
}

}  // namespace

bool readsAs(std::string_view cut, std::string_view other) { return piecesIn(cut, other).has_value(); }

namespace {

// The words of a text that a cut keeps; each run of those it leaves out is
// shown as one "…", but for a run of blanks alone, which is kept.
class KeptWords {
 public:
  // With `byDictionary`, a run longer than any place's unit ("第10监测站（由
  // 生态环境厅运营的长期空气质量观测网络") is kept by its dictionary's words:
  // whole, it would leave no room for the other places where names part.
  KeptWords(std::string_view text, bool byDictionary) : text_(text), found_(text), edges_(*found_), at_(edges_.at) {
    constexpr std::size_t kLongestUnit = 16;
    if (!byDictionary) {
      keep_.assign(at_.size() - 1, false);
      return;
    }
    const std::vector<std::size_t>& words = edges_.words;
    std::vector<std::size_t> inside;
    for (std::size_t k = 0; k + 1 < at_.size(); ++k) {
      if (toolkit::graphemeClusters(text.substr(at_[k], at_[k + 1] - at_[k])).size() <= kLongestUnit) continue;
      for (auto b = std::upper_bound(words.begin(), words.end(), at_[k]); b != words.end() && *b < at_[k + 1]; ++b)
        inside.push_back(*b);
    }
    at_.insert(at_.end(), inside.begin(), inside.end());
    std::sort(at_.begin(), at_.end());
    at_.erase(std::unique(at_.begin(), at_.end()), at_.end());
    keep_.assign(at_.size() - 1, false);
  }

  std::size_t size() const { return keep_.size(); }
  bool kept(std::size_t w) const { return keep_[w]; }
  std::size_t begin(std::size_t w) const { return at_[w]; }

  // The word that holds the byte at `offset`.
  std::size_t wordOf(std::size_t offset) const {
    return static_cast<std::size_t>(std::upper_bound(at_.begin(), at_.end(), offset) - at_.begin()) - 1;
  }

  // Words [from, to) kept, widened to whole words a reader reads as a piece:
  // never opening with a blank or a mark of the word before, nor with a
  // number without the word that names or counts it ("第10"), nor one
  // character of ideographs.
  void keep(std::size_t from, std::size_t to) {
    const std::size_t n = keep_.size();
    to = std::min(to, n);
    while (from > 0 || to < n) {
      const std::size_t a = at_[from], b = at_[to];
      const bool counted = std::isdigit(static_cast<unsigned char>(text_[a])) != 0 && text_.substr(0, a).ends_with("\u7b2c");
      if (edges_.piece(a, b) && !edges_.bareNumberAt(a) && !counted && !edges_.lone(a, b)) break;
      if (to < n && space(text_.substr(b - 1, 1)))
        ++to;
      else if (from > 0)
        --from;
      else
        ++to;
    }
    for (std::size_t w = from; w < to; ++w) keep_[w] = true;
  }

  // The kept run of words around word `w`, as [first, end).
  std::pair<std::size_t, std::size_t> runAround(std::size_t w) const {
    std::size_t from = w, to = w;
    while (from > 0 && keep_[from - 1]) --from;
    while (to < keep_.size() && keep_[to]) ++to;
    return {from, to};
  }

  // Whether a start of `head` words ends where a piece may.
  bool startEnds(std::size_t head) const { return head == 0 || edges_.piece(0, at_[head]); }

  // The cut as shown, with its first `head` words kept too.
  std::string shown(std::size_t head = 0) const {
    std::string out;
    const std::size_t n = keep_.size();
    for (std::size_t w = 0; w < n;) {
      if (w < head || keep_[w]) {
        out.append(text_.substr(at_[w], at_[w + 1] - at_[w]));
        ++w;
        continue;
      }
      std::size_t to = w;
      while (to < n && !keep_[to]) ++to;
      const std::string_view gap = text_.substr(at_[w], at_[to] - at_[w]);
      const bool blanks = w > 0 && to < n && std::all_of(gap.begin(), gap.end(), [](char c) { return c == ' '; });
      out.append(blanks ? gap : kEllipsis);
      w = to;
    }
    return out;
  }

 private:
  std::string_view text_;
  EdgesOf found_;
  const WordEdges& edges_;
  std::vector<std::size_t> at_;
  std::vector<bool> keep_;
};

}  // namespace

namespace {

std::optional<std::string> partsApartBy(std::string_view text, double room, const TextWidth& width,
                                        std::span<const std::string> rivals, bool byDictionary) {
  KeptWords cut(text, byDictionary);
  const std::size_t n = cut.size();

  // The rivals that read as the cut so far: a cut only ever keeps more, so
  // one told apart stays apart.
  std::vector<std::string_view> alike;
  for (const std::string& r : rivals)
    if (r != text) alike.push_back(r);
  std::string shown = cut.shown();
  for (;;) {
    std::erase_if(alike, [&](std::string_view r) { return !readsAs(shown, r); });
    if (alike.empty()) break;
    if (width(shown) > room) return std::nullopt;
    const std::string_view r = alike.front();
    const std::size_t shorter = std::min(text.size(), r.size());
    std::size_t first = 0;
    while (first < shorter && text[first] == r[first]) ++first;
    std::size_t common = 0;
    while (common < shorter - first && text[text.size() - 1 - common] == r[r.size() - 1 - common]) ++common;
    // The words where the text first and last parts from the rival: none
    // where it is the rival's start, or its end.
    const std::size_t from = first < text.size() ? cut.wordOf(first) : n;
    const std::size_t last = common < text.size() ? cut.wordOf(text.size() - 1 - common) : n;
    if (from < n && !cut.kept(from)) {
      cut.keep(from, from + 1);
    } else if (last < n && !cut.kept(last)) {
      cut.keep(last, last + 1);
    } else if (from < n) {
      // The rival holds the kept piece elsewhere: the piece grows towards
      // the start, twice as long each time, until the rival holds it no more.
      const auto [a, b] = cut.runAround(from);
      cut.keep(a - std::min(a, b - a), a);
    } else if (last < n) {
      const auto [a, b] = cut.runAround(last);
      cut.keep(b, b + (b - a));
    } else {
      cut.keep(0, n);
    }
    const std::string grown = cut.shown();
    // Nothing more to keep: the whole text, which no rival reads as.
    if (grown == shown) break;
    shown = grown;
  }
  // The room left holds as much of the start as fits, up to a word's end.
  std::size_t head = longest(n, [&](std::size_t h) { return width(cut.shown(h)) <= room; });
  while (head > 0 && !cut.startEnds(head)) --head;
  shown = cut.shown(head);
  if (width(shown) > room) return std::nullopt;
  if (std::any_of(rivals.begin(), rivals.end(), [&](const std::string& r) { return r != text && readsAs(shown, r); }))
    return std::nullopt;
  return shown;
}

}  // namespace

std::optional<std::string> partsApart(std::string_view text, double room, const TextWidth& width,
                                      std::span<const std::string> rivals) {
  if (text.empty()) return std::nullopt;
  if (auto whole = partsApartBy(text, room, width, rivals, false)) return whole;
  return partsApartBy(text, room, width, rivals, true);
}

std::string wholeWordsApart(std::string cut, std::string_view whole, double room, const TextWidth& width,
                            std::span<const std::string> rivals) {
  if (cut == whole || cut.find(kEllipsis) == std::string::npos) return cut;
  const bool alike =
      std::any_of(rivals.begin(), rivals.end(), [&](const std::string& r) { return r != whole && readsAs(cut, r); });
  // Of a name in ideographs, part of a word ("北京市浦…" of 浦东新区) or one
  // character after a "…" ("…1…") names no place a reader knows, where
  // "Boston Sa…" still reads as its town: such a row keeps whole words even
  // where they read as another row, which the page then says.
  const EdgesOf found(whole);
  const WordEdges& edges = *found;
  const bool ideographs = edges.ideographs;
  bool words = false;
  if (const auto at = piecesIn(cut, whole)) {
    const std::vector<std::string_view> pieces = piecesOf(cut);
    // A name of one word ("Precipitation_of_the_wettest_month_1") is cut where the room ends.
    const bool oneWord = edges.at.size() == 2;
    const auto edge = [&](std::size_t b) { return oneWord || std::binary_search(edges.at.begin(), edges.at.end(), b); };
    words = true;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      std::string_view piece = pieces[k];
      // The plain cut at the end keeps its blank before the "…".
      if (k == 0 && pieces.size() == 2 && pieces[1].empty())
        while (piece.ends_with(' ')) piece.remove_suffix(1);
      if (piece.empty()) continue;
      // A piece after a "…" that opens with a number whose word it leaves
      // behind ("…10 Polling District") keeps no whole words either.
      words = words && edge((*at)[k]) && edge((*at)[k] + piece.size()) && (oneWord || edges.piece((*at)[k], (*at)[k] + piece.size())) &&
              (k == 0 || (!edges.bareNumberAt((*at)[k]) && !edges.lone((*at)[k], (*at)[k] + piece.size())));
    }
  }
  if (!alike && words) {
    // No blank stands before a closing "…" ("Saint Mary Aldermary…").
    if (cut.ends_with(kEllipsis) && cut.find(kEllipsis) == cut.size() - kEllipsis.size()) {
      std::string head = cut.substr(0, cut.size() - kEllipsis.size());
      while (head.ends_with(' ')) head.pop_back();
      if (!head.empty()) return head + std::string(kEllipsis);
    }
    return cut;
  }
  std::optional<std::string> closest;
  if (auto apart = wordCutSearch(whole, room, width, rivals, &closest)) return std::move(*apart);
  // Where nothing of whole words tells it apart, a cut that does keeps the
  // part of a word it has: apart first. One that reads as others too gives
  // way to a cut of whole words that reads as none but those whose number
  // goes on past its own ("…Block 10…" beside Block 100 to 109, not
  // "Shenzhen…" beside them all).
  if (alike && closest) return std::move(*closest);
  if (!words && (alike || ideographs)) {
    if (auto plain = wholeWordCut(whole, room, width)) return std::move(*plain);
  }
  return cut;
}

std::string wordCut(std::string_view text, double room, const TextWidth& width, std::span<const std::string> rivals) {
  if (width(text) <= room) return std::string(text);
  if (auto apart = apartWordCut(text, room, width, rivals)) return std::move(*apart);
  // Apart first: where no cut of whole words tells it apart, a start that
  // does keeps the part of a word it ends in ("Boston Sa…").
  std::string plain = endCut(text, room, width);
  const bool alike =
      std::any_of(rivals.begin(), rivals.end(), [&](const std::string& r) { return r != text && readsAs(plain, r); });
  if (!alike) return plain;
  if (auto words = wholeWordCut(text, room, width)) return std::move(*words);
  return plain;
}

bool keepsWholeWords(std::string_view cut, std::string_view whole) {
  const std::size_t first = cut.find(kEllipsis), last = cut.rfind(kEllipsis);
  if (first == std::string_view::npos) return true;
  const std::string_view start = cut.substr(0, first), end = cut.substr(last + kEllipsis.size());
  if (!whole.starts_with(start) || !whole.ends_with(end)) return false;
  // A second "…" leaves a part of a word between the two.
  if (first != last) return false;
  if ((!start.empty() && space(start.substr(start.size() - 1))) || (!end.empty() && space(end.substr(0, 1)))) return false;
  // A name of one word ("Precipitation_of_the_wettest_month_1") is cut
  // where the room ends.
  const EdgesOf found(whole);
  const WordEdges& edges = *found;
  const auto boundary = [&](std::size_t b) {
    return edges.at.size() == 2 || std::binary_search(edges.at.begin(), edges.at.end(), b);
  };
  const std::size_t tail = whole.size() - end.size();
  return boundary(start.size()) && boundary(tail) && (end.empty() || edges.piece(tail, whole.size()));
}

namespace {

std::optional<double> limitOf(std::string_view text) {
  std::string plain(text);
  for (std::size_t at = plain.find("\u2212"); at != std::string::npos; at = plain.find("\u2212", at)) plain.replace(at, 3, "-");
  double v = 0;
  const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  if (plain.empty() || r.ec != std::errc() || r.ptr != plain.data() + plain.size()) return std::nullopt;
  return v;
}

// `v` to `digits` significant digits, a half rounded away from zero as a
// reader rounds the limit the label writes: "1.25e−07" to two digits is
// "1.3e−07", though the double nearest 1.25e−07 lies just below it.
std::string limitText(double v, int digits, bool minusSign) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v + 0.0, std::chars_format::scientific);
  const std::string written(buf, r.ptr);
  const std::size_t e = written.find('e');
  // An infinite limit ("inf") has no digits to round.
  if (!std::isfinite(v) || e == std::string::npos) {
    std::string text = written;
    return minusSign ? toolkit::numberShown(std::move(text)) : text;
  }
  const bool negative = written.front() == '-';
  std::string mantissa;
  for (const char c : written.substr(0, e)) {
    if (std::isdigit(static_cast<unsigned char>(c))) mantissa.push_back(c);
  }
  int exponent = std::stoi(written.substr(e + 1));
  if (static_cast<int>(mantissa.size()) > digits) {
    const bool up = mantissa[static_cast<std::size_t>(digits)] >= '5';
    mantissa.resize(static_cast<std::size_t>(digits));
    for (std::size_t k = mantissa.size(); up && k-- > 0;) {
      if (mantissa[k] < '9') {
        ++mantissa[k];
        break;
      }
      mantissa[k] = '0';
      if (k == 0) {
        mantissa.insert(mantissa.begin(), '1');
        mantissa.pop_back();
        ++exponent;
      }
    }
  }
  const std::string rounded = (negative ? "-" : "") + mantissa.substr(0, 1) + "." + mantissa.substr(1) + "0e" + std::to_string(exponent);
  double w = 0;
  std::from_chars(rounded.data(), rounded.data() + rounded.size(), w);
  r = std::to_chars(buf, buf + sizeof buf, w + 0.0, std::chars_format::general, digits);
  std::string text(buf, r.ptr);
  return minusSign ? toolkit::numberShown(std::move(text)) : text;
}

// An interval of two numbers written with `digits` significant digits of
// both limits ("[−10,−6.7]"); none for any other label.
std::optional<std::string> intervalWithDigits(std::string_view label, int digits) {
  if (label.size() < 5) return std::nullopt;
  const char open = label.front(), close = label.back();
  if ((open != '[' && open != '(') || (close != ']' && close != ')')) return std::nullopt;
  const std::size_t comma = label.find(',');
  if (comma == std::string_view::npos || label.find(',', comma + 1) != std::string_view::npos) return std::nullopt;
  std::string_view upperText = label.substr(comma + 1, label.size() - comma - 2);
  const bool spaced = !upperText.empty() && upperText.front() == ' ';
  if (spaced) upperText.remove_prefix(1);
  const auto lower = limitOf(label.substr(1, comma - 1)), upper = limitOf(upperText);
  if (!lower || !upper) return std::nullopt;
  const bool minusSign = label.find("\u2212") != std::string_view::npos;
  std::string shorter(1, open);
  shorter.append(limitText(*lower, digits, minusSign));
  shorter.append(spaced ? ", " : ",");
  shorter.append(limitText(*upper, digits, minusSign));
  shorter.push_back(close);
  return shorter;
}

constexpr int kMostLimitDigits = 15;

// An interval too wide for its room, written with the most significant
// digits of both limits that fit: its limits stay numbers a reader can read,
// never a start cut inside one or inside its exponent ("[−9.…"). The digits
// used; none where the label fits, is no interval, or no precision fits.
std::optional<int> fewerDigitsFor(std::string_view label, double room, const TextWidth& width) {
  if (label.size() < 5 || width(label) <= room) return std::nullopt;
  for (int digits = kMostLimitDigits; digits >= 1; --digits) {
    const auto shorter = intervalWithDigits(label, digits);
    if (!shorter) return std::nullopt;
    if (width(*shorter) <= room) return digits;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> distinctCut(const std::vector<std::pair<std::string_view, double>>& labels,
                                     const LabelCut& by) {
  std::vector<std::string> out;
  out.reserve(labels.size());
  // Where some intervals are written with fewer digits, every interval of
  // the set is written so, at the fewest digits any of them needed, so that
  // one bound never reads two ways side by side ("[248,1.78e+03]" beside
  // "(1780,3350]"); one that would not fit so keeps its own digits.
  std::vector<std::optional<int>> digits;
  std::optional<int> fewest;
  for (const auto& [label, room] : labels) {
    digits.push_back(fewerDigitsFor(label, room, by.width));
    if (digits.back() && (!fewest || *digits.back() < *fewest)) fewest = digits.back();
  }
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const auto& [label, room] = labels[i];
    std::string shown(label);
    if (fewest) {
      const auto alike = intervalWithDigits(label, *fewest);
      if (alike && by.width(*alike) <= room)
        shown = *alike;
      else if (digits[i])
        shown = *intervalWithDigits(label, *digits[i]);
    }
    out.push_back(by.cut(shown, room));
  }
  // Intervals that fewer digits make read alike are cut as texts instead,
  // where the part that tells them apart is kept.
  std::map<std::string, std::size_t> shownAs;
  for (const std::string& o : out) ++shownAs[o];
  for (const auto& [label, room] : labels) ++shownAs[std::string(label)];
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (out[i] != labels[i].first && shownAs[out[i]] > 1) out[i] = by.cut(labels[i].first, labels[i].second);
  }
  std::vector<Clusters> clusters(labels.size());
  // The labels each has read like, at one cut or another: its middle cut
  // shows where it parts from all of them, so that labels told apart within
  // one group do not come to read like those of another.
  std::vector<std::set<std::size_t>> rivals(labels.size());
  std::vector<bool> wholeNumbers(labels.size(), true);
  for (std::size_t round = 0; round <= 2 * labels.size(); ++round) {
    std::map<std::string, std::vector<std::size_t>> alike;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] != labels[i].first) alike[out[i]].push_back(i);
    }
    std::vector<std::size_t> grown;
    for (const auto& [shown, group] : alike) {
      if (group.size() < 2) continue;
      for (const std::size_t a : group) {
        bool more = false;
        for (const std::size_t b : group) {
          if (labels[a].first != labels[b].first) more = rivals[a].insert(b).second || more;
        }
        if (more) grown.push_back(a);
      }
    }
    if (grown.empty()) {
      // Labels that no cut outside their numbers' exponents tells apart are
      // cut at any character instead, from their end and then where they
      // part: apart first, a reader's tip gives them whole.
      bool again = false;
      for (const auto& [shown, group] : alike) {
        for (const std::size_t a : group) {
          const bool rival = std::any_of(group.begin(), group.end(),
                                         [&](std::size_t b) { return labels[a].first != labels[b].first; });
          if (rival && wholeNumbers[a]) {
            wholeNumbers[a] = false;
            rivals[a].clear();
            out[a] = endCutOf(labels[a].first, labels[a].second, by.width, false);
            again = true;
          }
        }
      }
      if (again) continue;
      break;
    }
    for (const std::size_t i : grown) {
      if (clusters[i].empty()) clusters[i] = toolkit::graphemeClusters(labels[i].first);
      // Where this label first parts from any of its rivals, and where it
      // last parts from one: the part shown from there holds every place
      // where it differs from each of them. (From where it parts from the
      // likest only, labels that differ earlier would show the same last
      // character: "…一号" for both "…零零一号" and "…零一一号".)
      const Clusters& x = clusters[i];
      std::size_t parts = x.size(), last = 0;
      for (const std::size_t r : rivals[i]) {
        if (clusters[r].empty()) clusters[r] = toolkit::graphemeClusters(labels[r].first);
        const Clusters& y = clusters[r];
        std::size_t common = 0;
        while (common < x.size() && common < y.size() && x[common] == y[common]) ++common;
        parts = std::min(parts, common);
        last = std::max(last, common + 1);
      }
      const std::size_t n = x.size();
      out[i] = middleCut(x, std::min(parts, n), std::min(last, n), labels[i].second * by.telling, by, wholeNumbers[i]);
    }
  }
  return out;
}

std::vector<std::string> distinctCut(const std::vector<std::string>& labels, double room, double size,
                                     const std::set<std::string>& whole, double wholeRoom) {
  return distinctCut(labels, room, [size](std::string_view t) { return TextMetrics::reach(t, size); }, whole,
                     wholeRoom);
}

std::vector<std::string> distinctCut(const std::vector<std::string>& labels, double room, const TextWidth& width,
                                     const std::set<std::string>& whole, double wholeRoom) {
  const LabelCut by{width,
                    [&width](std::string_view t, double r) { return width(t) <= r ? std::string(t) : endCut(t, r, width); }};
  std::vector<std::pair<std::string_view, double>> rooms;
  rooms.reserve(labels.size());
  for (const std::string& label : labels)
    rooms.emplace_back(label, whole.contains(label) ? std::max(room, std::min(width(label), wholeRoom)) : room);
  return distinctCut(rooms, by);
}

std::vector<std::size_t> placeUnitEnds(std::string_view text) {
  std::vector<std::size_t> ends = PlaceUnits(text).ends;
  std::erase_if(ends, [&](std::size_t b) { return b == 0 || b >= text.size(); });
  return ends;
}

std::vector<std::size_t> outsidePlaceUnits(std::string_view text, std::vector<std::size_t> breaks) {
  const PlaceUnits places(text);
  std::erase_if(breaks, [&](std::size_t b) { return places.inside(b); });
  return breaks;
}

}  // namespace kestrow::charts
