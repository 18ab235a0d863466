#pragma once
// Labels cut to a room so that no two different labels read alike: a label
// too wide ends in "…"; labels that would then read the same keep, after
// their start and "…", the part where each parts from the others. Charts
// measure with their text metrics, the map canvas with its fonts: both cut
// alike, each with its own measure.

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrow::charts {

// What a cut label shows where text is left out.
inline constexpr std::string_view kEllipsis = "\u2026";

// A text's width in points, as the caller lays its texts out.
using TextWidth = std::function<double(std::string_view)>;

// The longest start of whole characters of `text` that fits `room` with "…"
// after it and ends outside any number written with an exponent (such a
// number is kept whole or left out), and "…" alone when none does, whether
// or not the text fits whole.
std::string endCut(std::string_view text, double room, const TextWidth& width);

// A name too wide for `room` as its start, "…" and its end, which tells
// names of one stem apart ("noise_P_v…exp_broad"); the end takes up to 60 %
// of the room. A name that fits is returned whole.
std::string tailCut(std::string_view text, double room, const TextWidth& width);

// The same, for a name shown beside `rivals` (the other panels' titles): a
// cut whose start and end would also start and end a rival keeps more of its
// end, or of its start, past where the two part, so that a reader's key
// finds one name for each text shown.
std::string tailCut(std::string_view text, double room, const TextWidth& width, std::span<const std::string> rivals);

// A cut of whole words only that no rival reads as, where one fits: the
// fewest words of the end after the start's whole words, else the start's
// words alone, else, for names that differ only inside ("North Walsham and
// Dilham Upper Marsh…" beside "…Lower Marsh…"), the words where they differ
// between two "…" ("North…Upper…District"). A rival reads as a cut when it
// starts, holds and ends with what the cut keeps, in that order. No blank
// stands beside a "…". None where no such cut fits and tells it apart.
std::optional<std::string> apartWordCut(std::string_view text, double room, const TextWidth& width,
                                        std::span<const std::string> rivals);

// The longest start of whole words with "…" after it that fits, else "…"
// and the fewest words of the end that fit; none where not one word fits.
std::optional<std::string> wholeWordCut(std::string_view text, double room, const TextWidth& width);

// A name too wide for `room` as `apartWordCut` cuts it, else as `endCut`
// where that reads as no rival, else as `wholeWordCut`, else `endCut`; one
// that fits, whole.
std::string wordCut(std::string_view text, double room, const TextWidth& width, std::span<const std::string> rivals);

// `cut`, a cut of `whole`, or, where it reads as a rival or keeps part of a
// word, `apartWordCut`, else where it does both, `wholeWordCut`, else `cut`
// itself: a row that no cut of whole words that fits tells apart keeps the
// cut it has where that tells it apart. No blank stands before a closing "…".
std::string wholeWordsApart(std::string cut, std::string_view whole, double room, const TextWidth& width,
                            std::span<const std::string> rivals);

// A cut of `text` that no rival reads as, where one fits `room`: it keeps,
// between "…", the whole words of each place where the text parts from a
// rival that a shorter cut would read as ("河北省…第10…", "…Alpha…series
// 12"), then as much of the start as the room still holds. Place names'
// units stay whole where that fits; a longer run is kept by its
// dictionary's words. None where the places alone are too wide.
std::optional<std::string> partsApart(std::string_view text, double room, const TextWidth& width,
                                      std::span<const std::string> rivals);

// For a name that no other cut tells apart, the cut of fewest pieces of
// whole words between "…" that fits `room` and that no rival reads as
// ("…Alpha…o Alpha…" beside the same name with Bravo in either place), of
// those the one with the longest start; no piece after a "…" opens with a
// number parted from its word or is one ideograph. Where none is found
// among every cut of a name of few words, or the name has too many words
// for them all to be tried, pieces are sought around the places where the
// name parts from its rivals, of whole words or, in a run of ideographs, of
// characters ("…大汶河…", "…APlateau…"), up to three: a search whose cost
// does not grow with the names' length beyond reading each once per piece.
// None where no such cut fits.
std::optional<std::string> fewestPiecesApart(std::string_view text, double room, const TextWidth& width,
                                             std::span<const std::string> rivals);

// Whether `other` reads as `cut`: it starts with what the cut keeps before
// its first "…", holds each piece between two "…" in turn and ends with what
// it keeps after its last.
bool readsAs(std::string_view cut, std::string_view other);

// Whether `cut`, a cut of `whole`, keeps only whole words: its start ends at
// a word and its end begins at one, with no blank beside its "…".
bool keepsWholeWords(std::string_view cut, std::string_view whole);

// The byte offsets inside `text` where the units of the Chinese place names
// it holds end ("内蒙古自治区|呼伦贝尔市"), ascending; none where it names no
// place.
std::vector<std::size_t> placeUnitEnds(std::string_view text);

// `breaks` (byte offsets inside `text`) but those inside a unit of a Chinese
// place name it holds: "呼伦贝尔市" parts at neither "呼伦" nor "贝尔".
std::vector<std::size_t> outsidePlaceUnits(std::string_view text, std::vector<std::size_t> breaks);

// What the cuts learn of each name's words, place units and characters,
// found once per name while an index is in use and shared by every cut
// tried of it: a legend tries many cuts of each row while it chooses its
// columns and sizes its strip, and the dictionary's reading of a long name
// cost more than all of them. The cuts give the same texts with an index or
// without one.
class NameIndex {
 public:
  NameIndex();
  ~NameIndex();

  // While a scope lives, the cuts this thread makes read names through one
  // index: the one an enclosing scope already uses, else its own.
  class Scope {
   public:
    Scope();
    ~Scope();

   private:
    std::unique_ptr<NameIndex> own_;
  };

  struct Entries;

 private:
  friend struct IndexUse;
  std::unique_ptr<Entries> entries_;
};

// How a caller cuts its labels: `cut` gives a label that fits its room
// unchanged and cuts any other at its end (for example with `endCut`);
// `telling` is the share of its room a label cut in its middle may fill.
struct LabelCut {
  TextWidth width;
  std::function<std::string(std::string_view, double)> cut;
  double telling = 1;
};

// One text per label, each given with its room: the label as `cut` gives it,
// except where that would make different labels read alike.
std::vector<std::string> distinctCut(const std::vector<std::pair<std::string_view, double>>& labels,
                                     const LabelCut& by);

// One text per label, each no wider than `room` at `size` points by the room
// a text takes as drawn (`TextMetrics::reach`; but for a lone "…" in a room
// narrower than it). A label among `whole`, a short name made to be read
// whole (a field's code), keeps the room it needs up to `wholeRoom`.
std::vector<std::string> distinctCut(const std::vector<std::string>& labels, double room, double size,
                                     const std::set<std::string>& whole = {},
                                     double wholeRoom = std::numeric_limits<double>::infinity());

// The same, each no wider than `room` by `width`.
std::vector<std::string> distinctCut(const std::vector<std::string>& labels, double room, const TextWidth& width,
                                     const std::set<std::string>& whole = {},
                                     double wholeRoom = std::numeric_limits<double>::infinity());

}  // namespace kestrow::charts
