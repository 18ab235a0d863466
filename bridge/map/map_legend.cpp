// The legend of MapRenderer: its plan, measures and layouts, and its drawing
// as an overlay box or a page block.

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <variant>

#include "charts/distinct_cut.h"
#include "data/brewer_palette.h"
#include "data/symbology.h"
#include "map/color.h"
#include "map/features_counted.h"
#include "toolkit/number_shown.h"
#include "map/layout_renderer.h"
#include "map/map_renderer.h"
#include "toolkit/line_breaks.h"
#include "toolkit/localized_text.h"
#include "toolkit/unicode.h"
#include "workerclient/utf8.h"

namespace kestrow::map {

namespace {

// Whether `shown`, a cut of `title` ending in "…", ends inside one of its
// words.
bool cutInsideWord(std::string_view title, std::string_view shown) {
  const std::string_view ellipsis = "\u2026";
  if (!shown.ends_with(ellipsis)) return false;
  std::string_view kept = shown.substr(0, shown.size() - ellipsis.size());
  while (kept.ends_with(' ')) kept.remove_suffix(1);
  if (kept.empty() || !title.starts_with(kept) || kept.size() == title.size()) return false;
  if (title[kept.size()] == ' ') return false;
  const std::vector<std::size_t> edges = toolkit::wordBoundaries(title);
  return std::find(edges.begin(), edges.end(), kept.size()) == edges.end();
}

// Whether each piece `cut` keeps of `whole`, between its "…", begins and
// ends outside a Latin word or number ("…Zone 1 Offi…" does not) and
// outside a place's unit ("北京市朝阳…" does not).
bool keepsWordsAndUnits(std::string_view cut, std::string_view whole) {
  const std::vector<std::size_t> units = charts::placeUnitEnds(whole);
  const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  const auto edge = [&](std::size_t at) {
    if (at == 0 || at >= whole.size()) return true;
    if (alnum(whole[at - 1]) && alnum(whole[at])) return false;
    return units.empty() || std::binary_search(units.begin(), units.end(), at);
  };
  std::size_t from = 0, in = 0;
  for (;;) {
    const std::size_t at = cut.find(charts::kEllipsis, from);
    const std::string_view piece = cut.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    const bool last = at == std::string_view::npos;
    const std::size_t found = last ? whole.size() - std::min(whole.size(), piece.size()) : whole.find(piece, in);
    if (found == std::string_view::npos || found < in || whole.substr(found, piece.size()) != piece) return false;
    if (!piece.empty() && (!edge(found) || !edge(found + piece.size()))) return false;
    if (last) return true;
    in = found + piece.size();
    from = at + charts::kEllipsis.size();
  }
}

using LegendLine = MapRenderer::LegendLine;
using LegendLines = MapRenderer::LegendLines;

constexpr double kGreatest = std::numeric_limits<double>::max();

using charts::kEllipsis;

void appendNumber(std::string& key, double v) {
  char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  key.append(bytes, sizeof v);
}

void appendText(std::string& key, std::string_view text) {
  appendNumber(key, static_cast<double>(text.size()));
  key.append(text);
}

void appendFont(std::string& key, const NSFont& font) {
  appendText(key, font.familyName().value_or(""));
  appendNumber(key, font.pointSize());
  key.push_back(font.isBold() ? 'b' : 'r');
}

void appendOptional(std::string& key, const std::optional<std::string>& text) {
  key.push_back(text ? '+' : '-');
  if (text) appendText(key, *text);
}

// Everything a line is drawn and laid out by.
void appendLine(std::string& key, const MapRenderer::LegendLine& l) {
  appendOptional(key, l.title);
  key.push_back(l.entry ? '+' : '-');
  if (l.entry) {
    appendText(key, l.entry->label);
    appendNumber(key, l.entry->color.r);
    appendNumber(key, l.entry->color.g);
    appendNumber(key, l.entry->color.b);
    appendNumber(key, static_cast<double>(l.entry->symbol.index()));
    if (const auto* p = std::get_if<data::LegendEntry::PointSymbol>(&l.entry->symbol)) appendNumber(key, p->radius);
  }
  key.push_back(l.ramp ? '+' : '-');
  if (l.ramp) {
    appendText(key, l.ramp->palette);
    appendNumber(key, l.ramp->low);
    appendNumber(key, l.ramp->high);
    key.push_back(static_cast<char>('0' + l.ramp->reverse + 2 * l.ramp->above + 4 * l.ramp->below));
    appendText(key, l.ramp->lowText);
    appendText(key, l.ramp->highText);
  }
  appendOptional(key, l.note);
  appendNumber(key, static_cast<double>(l.notListed));
  appendOptional(key, l.wholeNote);
  key.push_back(static_cast<char>('0' + l.continuesNote + 2 * l.leftOut + 4 * l.continuesEntry + 8 * l.ofTheMap));
}


// The part that tells alike labels apart ends the label, where a renderer
// whose glyphs run wider than the estimate would clip it first: the cut
// keeps this share of its room.
constexpr double kDistinctShare = 0.96;

double heightOf(const LegendLine& line, double rowH, double rampExtra) {
  return line.ramp ? rowH + rampExtra : rowH;
}

double tall(const LegendLines& lines, double k) {
  double sum = 0;
  for (const auto& l : lines) sum += heightOf(l, 16 * k, 12 * k);
  return sum;
}

std::int64_t entries(const LegendLines& lines) {
  return std::count_if(lines.begin(), lines.end(), [](const LegendLine& l) { return l.entry.has_value(); });
}

// A count taken from a height, in doubles and clamped before it becomes an
// integer: an overflowing conversion would be undefined.
std::int64_t rowsIn(double height, double rowH, std::int64_t most) {
  const double rows = std::floor((height + 0.001) / rowH);
  if (!(rows > 0)) return 0;
  if (rows >= static_cast<double>(most)) return most;
  return static_cast<std::int64_t>(rows);
}

bool usableFontSize(double size) { return std::isfinite(size) && size > 0; }

// Lines are measured as a fallback sans such as DejaVu draws them (at most
// `NSFont::drawnWidth`), notes and footers as labels are, in the room they
// are drawn in. Capped labels keep this much room to spare within the gap to
// the next column, and the last column keeps a gap to the edge as each keeps
// one to the next.
constexpr double kWiderGlyphs = 1.15;

double columnsRoom(double width, double k) { return std::max(0.0, width - 12 * k); }

// A layer's note wraps on the page, so it never widens the legend by itself:
// each becomes as many note lines as it takes at `width`.
LegendLines notesWrapped(const LegendLines& lines, const NSFont& font, double width) {
  LegendLines out;
  out.reserve(lines.size());
  for (const auto& l : lines) {
    if (!l.note || l.notListed != 0 || l.continuesEntry) {
      out.push_back(l);
      continue;
    }
    bool first = true;
    for (auto& text : LayoutRenderer::wrap(*l.note, font, width)) {
      LegendLine line;
      line.note = std::move(text);
      if (first) line.wholeNote = l.note;
      line.continuesNote = !first;
      line.leftOut = l.leftOut;
      first = false;
      out.push_back(std::move(line));
    }
  }
  return out;
}

// An entry whose label is too long for its room wraps at its words, its
// later lines standing under the label, rather than lose its end to a cut.
LegendLines entriesWrapped(const LegendLines& lines, const NSFont& font, double labelWidth) {
  LegendLines out;
  out.reserve(lines.size());
  for (const auto& l : lines) {
    if (!l.entry || !(labelWidth > 0) || font.drawnWidth(l.entry->label) <= labelWidth) {
      out.push_back(l);
      continue;
    }
    std::vector<std::string> wrapped = LayoutRenderer::wrapWords(l.entry->label, font, labelWidth).lines;
    if (wrapped.size() < 2) {
      out.push_back(l);
      continue;
    }
    LegendLine first = l;
    if (!first.wholeEntry) first.wholeEntry = l.entry->label;
    first.entry->label = wrapped.front();
    out.push_back(std::move(first));
    for (std::size_t i = 1; i < wrapped.size(); ++i) {
      LegendLine more;
      more.note = std::move(wrapped[i]);
      more.continuesEntry = true;
      out.push_back(std::move(more));
    }
  }
  return out;
}

// Whether `lines`, their too-long entries wrapped to `labelWidth`, could
// stand within `height`: a label takes at least half as many lines as its
// width holds `labelWidth` (the blanks it breaks at are never half of it),
// so a name of thousands of characters is not wrapped line by line only to
// be found too tall.
bool mayWrapWithin(const LegendLines& lines, const NSFont& font, double labelWidth, double height, double k) {
  if (!(labelWidth > 0)) return tall(lines, k) <= height + 0.001;
  double least = 0;
  for (const auto& l : lines) {
    least += heightOf(l, 16 * k, 12 * k) *
             (l.entry ? std::max(1.0, std::ceil(0.5 * font.width(l.entry->label) / labelWidth)) : 1.0);
    if (least > height + 0.001) return false;
  }
  return true;
}

// The height of an entry with the lines its label continues on, from `i`.
double entryBlock(const LegendLines& lines, std::size_t i, double rowH, double rampExtra) {
  double h = heightOf(lines[i], rowH, rampExtra);
  if (!lines[i].entry) return h;
  for (std::size_t j = i + 1; j < lines.size() && lines[j].continuesEntry; ++j) h += heightOf(lines[j], rowH, rampExtra);
  return h;
}

LegendLines withoutNotes(const LegendLines& lines) {
  LegendLines out;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out), [](const LegendLine& l) { return !l.note; });
  return out;
}

// Where the legend flows into columns, each later layer's notes of what the
// map leaves out stand with its title above them, as the first layer's do,
// at the legend's full width: wrapped to a column, a sentence of a few words
// to a line would run down and across the columns. Its rows, and a note of
// its rows' colours, stay in the columns under its title. Answers the lines
// so lifted, and the rest.
std::pair<LegendLines, LegendLines> notesLifted(const LegendLines& lines) {
  LegendLines lifted, left;
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t end = i + 1;
    while (end < lines.size() && !lines[end].title) ++end;
    const bool titled = lines[i].title.has_value();
    LegendLines notes, others;
    for (std::size_t j = titled ? i + 1 : i; j < end; ++j) {
      const LegendLine& l = lines[j];
      (l.ofTheMap ? notes : others).push_back(l);
    }
    if (!notes.empty()) {
      if (titled) lifted.push_back(lines[i]);
      lifted.insert(lifted.end(), notes.begin(), notes.end());
    }
    if (!others.empty() || (notes.empty() && titled)) {
      if (titled) left.push_back(lines[i]);
      left.insert(left.end(), others.begin(), others.end());
    }
    i = end;
  }
  return {std::move(lifted), std::move(left)};
}

// Where the rest of a legend flows into columns (its lines in one column
// taller than the room, or rows left out), the notes of what the map leaves
// out rise under the heading, wrapped to `width`, while a row still stands
// under the lines they then take.
struct NotesRisen {
  LegendLines head, rest;
  double room = 0;
};
NotesRisen notesRisen(LegendLines head, LegendLines rest, double room, const LegendLines& inOneColumn,
                      bool rowsLeftOut, const NSFont& font, double width, double k) {
  const double rowH = 16 * k;
  if (rowsLeftOut || tall(inOneColumn, k) > room + 0.001) {
    auto [lifted, left] = notesLifted(rest);
    const LegendLines more = notesWrapped(lifted, font, width);
    const double roomLeft = room - rowH * static_cast<double>(more.size());
    if (!lifted.empty() && roomLeft >= rowH - 0.001) {
      head.insert(head.end(), more.begin(), more.end());
      return {std::move(head), std::move(left), roomLeft};
    }
  }
  return {std::move(head), std::move(rest), room};
}

// A note among the columns wraps to the widest of the other lines there (at
// least a column's narrowest), within the room.
double noteWidth(const LegendLines& lines, const NSFont& font, const NSFont& bold, double k, double room) {
  return std::min(room, std::max(48 * k, MapRenderer::width(withoutNotes(lines), font, bold, k)));
}

// A cut label still names its category when it keeps this many characters.
constexpr std::size_t kReadableCharacters = 6;

// The narrowest label room in which a cut keeps kReadableCharacters of the
// label (the whole label when it is no longer): those of its characters that
// are widest, with an ellipsis on each side and the margin a cut that tells
// alike labels apart keeps, bound any characters the cut may keep.
double readableRoom(const std::string& label, const NSFont& font) {
  const std::string repaired = workerclient::utf8Repaired(label);
  const auto clusters = toolkit::graphemeClusters(repaired);
  if (clusters.size() <= kReadableCharacters) return font.width(repaired);
  std::vector<double> ems;
  ems.reserve(clusters.size());
  for (const auto c : clusters) ems.push_back(NSFont::ems(c));
  std::partial_sort(ems.begin(), ems.begin() + kReadableCharacters, ems.end(), std::greater<>());
  const double widest = std::accumulate(ems.begin(), ems.begin() + kReadableCharacters, 0.0);
  return font.points(widest + 2 * NSFont::ems(kEllipsis)) / kDistinctShare + 0.01;
}

// What a fallback sans adds to a cut label beyond kWiderGlyphs: it draws
// each of the (at most two) ellipses a full em wide.
double fallbackEllipses(const NSFont& font) {
  return 2 * font.points(std::max(0.0, 1 - NSFont::ems(kEllipsis)));
}

// The room for the labels of a column capped to `width`: after the swatch,
// and short enough that glyphs wider than the estimate stay within the gap
// to the next column.
double cappedLabelRoom(double width, const NSFont& font, double k) {
  return std::min(width - 24 * k, (width - 12 * k) / kWiderGlyphs - fallbackEllipses(font));
}

// A label that must be cut is cut to a room shrunk by its own glyphs'
// excess over the estimate, with room for the ellipses as the fallback
// draws them, so that the cut still reaches no further than it may.
double rowRoom(std::string_view text, double room, double reach, const NSFont& font) {
  const double drawn = font.drawnWidth(text);
  if (drawn <= reach + 0.01) return room;
  const double scaled = reach * font.width(text) / drawn - fallbackEllipses(font);
  return std::min(room, scaled);
}

// The narrowest width at which a column stays readable: 48k, or wider where
// its entry labels ask for more room than cappedLabelRoom leaves them.
double leastWidth(const LegendLines& column, const NSFont& font, double k) {
  double least = 48 * k;
  for (const auto& l : column) {
    if (!l.entry) continue;
    const double need = readableRoom(l.entry->label, font);
    least = std::max({least, 24 * k + need, 12 * k + kWiderGlyphs * (need + fallbackEllipses(font))});
  }
  return least;
}

// A title or note cut so that the fallback sans draws it within the width:
// a block narrower than its lines must not run them past its edge.
std::string fitDrawn(std::string_view text, const NSFont& font, double width) {
  const std::string repaired = workerclient::utf8Repaired(text);
  const auto drawn = [&font](std::string_view t) { return font.drawnWidth(t); };
  if (drawn(repaired) <= width + 0.01) return repaired;
  return charts::endCut(repaired, width, drawn);
}

// A layer's title too wide for the width ends after the last whole word
// that fits, and "…" ("Snoring…", not "Snorin…"); in ideographs after the
// last of the dictionary's words that fits, inside a place's unit too: a
// title of long place names ("…各县市水资源监测站…统计区") would otherwise
// keep a fraction of its room. A first word too wide alone is cut where the
// room ends. It is measured as the page lays it out, as the page's own
// title is: bold ideographs take a full em, not more.
std::string titleDrawn(std::string_view text, const NSFont& font, double width) {
  const std::string repaired = workerclient::utf8Repaired(text);
  const auto drawn = [&font](std::string_view t) { return font.laidOutWidth(t); };
  if (drawn(repaired) <= width + 0.01) return repaired;
  const auto start = [&](std::size_t end) {
    std::string_view kept = std::string_view(repaired).substr(0, end);
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t')) kept.remove_suffix(1);
    return std::string(kept) + std::string(charts::kEllipsis);
  };
  // A longer start is never narrower: the edges that fit are found by halving.
  const std::vector<std::size_t> edges = toolkit::wordBoundaries(repaired);
  std::size_t lo = 0, hi = edges.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (drawn(start(edges[mid])) <= width + 0.01) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (std::size_t k = lo; k-- > 0;) {
    if (edges[k] == 0 || edges[k] >= repaired.size()) continue;
    std::string cut = start(edges[k]);
    if (cut.size() > charts::kEllipsis.size()) return cut;
  }
  return charts::endCut(repaired, width, drawn);
}

// Whether a label writes a number with an exponent ("1.2e−10"), which only
// the cut at its end keeps whole.
bool holdsExponent(std::string_view text) {
  const auto digitAt = [&](std::size_t i) { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; };
  for (std::size_t i = 1; i < text.size(); ++i) {
    if ((text[i] != 'e' && text[i] != 'E') || !digitAt(i - 1)) continue;
    // Only digits after the "e", perhaps signed, make it a power of ten:
    // "1i1e Township" names a place.
    std::size_t after = i + 1;
    if (text.substr(after).starts_with("\u2212")) after += 3;
    else if (after < text.size() && (text[after] == '-' || text[after] == '+')) ++after;
    if (digitAt(after)) return true;
  }
  return false;
}

// Whether a label keeps its end after a "…" (a cut of a name's middle).
bool cutInItsMiddle(const std::string& text) {
  const std::size_t at = text.find(charts::kEllipsis);
  return at != std::string::npos && at + charts::kEllipsis.size() < text.size();
}

// A cut in its middle with fewer characters of its start, none of them a
// blank before the "…", so that it fits `reach` as drawn; empty where even
// its end alone does not fit.
std::string shorterStart(const std::string& cut, double reach, const charts::TextWidth& drawn) {
  const std::size_t at = cut.find(charts::kEllipsis);
  const std::string rest = cut.substr(at);
  const auto clusters = toolkit::graphemeClusters(std::string_view(cut).substr(0, at));
  const auto start = [&](std::size_t n) {
    return n == 0 ? std::string() : cut.substr(0, static_cast<std::size_t>(clusters[n - 1].data() + clusters[n - 1].size() - cut.data()));
  };
  const auto fits = [&](std::size_t n) { return drawn(start(n) + rest) <= reach + 0.01; };
  if (!fits(0)) return {};
  // The widths grow with the start kept: the most that fits is found by halves.
  std::size_t lo = 0, hi = clusters.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    if (fits(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  std::string head = start(lo);
  while (!head.empty() && (head.back() == ' ' || head.back() == '\t' || head.back() == '\n')) head.pop_back();
  return head + rest;
}

// Labels cut in their middle keep whole words of their end where a cut of
// that kind fits and still tells them from every other label: "Bo…on Hill"
// would hide whether it was Beacon or Mission Hill.
std::vector<std::string> keepingWholeWords(std::vector<std::string> out, const std::vector<std::string>& whole,
                                           const std::vector<std::pair<std::string_view, double>>& rooms,
                                           const charts::TextWidth& width) {
  // Whether another label starts with what the cut keeps before its first
  // "…" and ends with what it keeps after its last.
  const auto readsAsAnother = [&](std::size_t i) {
    const std::string_view cut = out[i];
    const std::string_view start = cut.substr(0, cut.find(charts::kEllipsis));
    const std::string_view end = cut.substr(cut.rfind(charts::kEllipsis) + charts::kEllipsis.size());
    return std::any_of(whole.begin(), whole.end(), [&](const std::string& n) {
      return n != whole[i] && n.starts_with(start) && n.ends_with(end) && n.size() >= start.size() + end.size();
    });
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == whole[i] || out[i].find(charts::kEllipsis) == std::string::npos || holdsExponent(whole[i])) continue;
    const bool middle = cutInItsMiddle(out[i]);
    const bool alike = readsAsAnother(i);
    // An end cut's blank before its "…" is the plain cut's own.
    std::string start = out[i].substr(0, out[i].find(charts::kEllipsis));
    while (!middle && start.ends_with(' ')) start.pop_back();
    const bool atWords = charts::keepsWholeWords(middle ? out[i] : start + std::string(charts::kEllipsis), whole[i]);
    if (atWords && (!alike || !middle)) continue;
    // The label itself is no rival of its own. A part of a word is never
    // kept at a name's end, even where whole words read like another class
    // ("Bo…on Hill" names no town at all); a start cut inside a word
    // ("East Bost…") ends at a word instead where that tells it no worse.
    // Where the room holds no end of whole words, a cut that keeps only
    // where names part ("Cul…aba…") still names its class and stays.
    const bool parting = out[i].find(charts::kEllipsis) != out[i].rfind(charts::kEllipsis);
    std::string words = charts::wordCut(whole[i], rooms[i].second, width, whole);
    std::swap(out[i], words);
    const bool keepOld = atWords ? readsAsAnother(i) : (parting || !middle) && readsAsAnother(i) && !alike;
    if (keepOld) std::swap(out[i], words);
  }
  return out;
}

// The features on the map a graduated layer leaves undrawn for want of a
// value (no class, and no colour for no data): no row stands for them, so a
// note counts them.
std::size_t undrawnWithoutValue(const data::Layer& layer) {
  const data::Rendering& rendering = layer.rendering();
  const auto vector = layer.vector();
  if (layer.style().renderer != data::LayerStyle::Renderer::graduated || !vector || !rendering.classOf ||
      !rendering.featureColors)
    return 0;
  const auto& features = vector->features();
  const auto& classOf = *rendering.classOf;
  const auto& colours = *rendering.featureColors;
  if (classOf.size() != features.size() || colours.size() != features.size()) return 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < features.size(); ++i) n += !classOf[i] && !colours[i] && !features[i].parts.empty();
  return n;
}

// Whether two of the listed entries share a colour; all of a legend's
// entries, listed whole, are taken to, as the palette that noted it says.
bool coloursRepeat(const data::Rendering& rendering, const std::vector<std::size_t>& listed) {
  if (listed.size() == rendering.legend.size()) return true;
  std::set<std::array<double, 3>> colours;
  for (const std::size_t k : listed) {
    const data::RGB& c = rendering.legend[k].color;
    if (!colours.insert({c.r, c.g, c.b}).second) return true;
  }
  return false;
}

}  // namespace

std::size_t MapRenderer::offTheEarth(const data::Layer& layer) {
  const auto vector = layer.vector();
  return vector ? vector->offTheEarth : 0;
}

namespace {

std::size_t cutAtTheEdge(const data::Layer& layer) {
  const auto vector = layer.vector();
  return vector ? vector->cutAtTheEdge : 0;
}

std::size_t readAcross180(const data::Layer& layer) {
  const auto vector = layer.vector();
  return vector ? vector->readAcross180 : 0;
}

}  // namespace

// A world map in a system that shows part of the Earth leaves out the
// features beyond it and cuts those across its edge: the legend says how
// many of each, and lists only the classes some drawn feature takes, saying
// how many others it leaves out.
OffTheFrame MapRenderer::atTheOtherEdgeOf(const data::Layer& layer) const {
  for (const auto& [id, off] : atTheOtherEdge) {
    if (id == layer.id()) return off;
  }
  return {};
}

MapRenderer::OnTheMap MapRenderer::entriesOnTheMap(const data::Layer& layer) const {
  const data::Rendering& rendering = layer.rendering();
  OnTheMap out;
  out.entries.resize(rendering.legend.size());
  std::iota(out.entries.begin(), out.entries.end(), std::size_t{0});
  const std::size_t off = offTheEarth(layer), cut = cutAtTheEdge(layer), across = readAcross180(layer);
  const OffTheFrame beyond = atTheOtherEdgeOf(layer);
  if (off == 0 && cut == 0 && across == 0 && beyond.wholly == 0 && beyond.partly == 0) return out;
  const auto& features = layer.vector()->features();
  const auto note = [&out](toolkit::LocalizedText text) {
    LegendLine line;
    line.note = text.render(toolkit::BilingualText::language());
    line.leftOut = true;
    line.ofTheMap = true;
    out.notes.push_back(std::move(line));
  };
  const std::size_t total = features.size();
  if (off > 0) note(saidOfFeatures(Unshown::outside, off, total, true));
  if (cut > 0) {
    note(saidOfFeatures(layer.vector()->losesPointsPastTheEdge() ? Unshown::pointsOutside : Unshown::cut, cut, total,
                        true));
  }
  if (beyond.wholly > 0) note(saidOfFeatures(Unshown::atTheOtherEdge, beyond.wholly, total, true));
  if (beyond.partly > 0) note(saidOfFeatures(Unshown::partlyAtTheOtherEdge, beyond.partly, total, true));
  if (across > 0) note(saidOfFeatures(Unshown::across180, across, total, true));
  const bool parted = framedSplit && beyond.wholly > 0;
  if (off == 0 && !parted) return out;
  const auto& classOf = rendering.classOf;
  if (!classOf || classOf->size() != features.size()) return out;
  // A feature wholly at the other edge of a page framed on one part is no
  // more drawn than one beyond the Earth the system shows.
  const auto framed = [&](const data::Feature& feature) {
    if (!parted) return true;
    for (const auto& part : feature.parts) {
      for (const data::Point& p : part) {
        if (std::isfinite(p.x) && std::isfinite(p.y) && framedSplit->framed(p.x)) return true;
      }
    }
    return false;
  };
  // An entry no feature takes (the missing values') stands for the
  // classless features.
  std::vector<bool> taken(rendering.legend.size(), false), drawn(rendering.legend.size(), false);
  bool classlessDrawn = false;
  for (std::size_t i = 0; i < features.size(); ++i) {
    const auto& c = (*classOf)[i];
    const bool onIt = !features[i].parts.empty() && framed(features[i]);
    if (!c || *c < 0 || static_cast<std::size_t>(*c) >= taken.size()) {
      classlessDrawn = classlessDrawn || onIt;
      continue;
    }
    taken[static_cast<std::size_t>(*c)] = true;
    drawn[static_cast<std::size_t>(*c)] = drawn[static_cast<std::size_t>(*c)] || onIt;
  }
  std::erase_if(out.entries, [&](std::size_t k) { return taken[k] ? !drawn[k] : !classlessDrawn; });
  const std::size_t left = rendering.legend.size() - out.entries.size();
  if (left > 0)
    note(toolkit::L(left == 1 ? "mapcanvas.maprenderer.1_class_has_no_feature.c52d18"
                              : "mapcanvas.maprenderer.classes_have_no_feature_on.9e7a30",
                    {{"n", std::to_string(left)}}));
  return out;
}

MapRenderer::LegendLine MapRenderer::moreRows(std::int64_t n, bool onPage) {
  const char* key =
      onPage ? "mapcanvas.maprenderer.and_more_the_page_cannot.bd6552" : "mapcanvas.maprenderer.and_more.80b63f";
  LegendLine line;
  line.note = toolkit::LocalizedText::key(key, {{"n", std::to_string(n)}}).render(toolkit::BilingualText::language());
  line.notListed = n;
  return line;
}

// Texts ask for the room the fallback sans draws them in, so that a column
// (and the strip and clip made from it) holds them whole.
double MapRenderer::width(const LegendLines& lines, const NSFont& font, const NSFont& bold, double k) {
  double widest = 0;
  for (const auto& l : lines) {
    double w = 0;
    if (l.title) {
      w = bold.laidOutWidth(*l.title);
    } else if (l.continuesEntry) {
      w = 24 * k + font.drawnWidth(*l.note);
    } else if (l.note) {
      w = font.drawnWidth(*l.note);
    } else if (l.entry) {
      w = 24 * k + font.drawnWidth(l.entry->label);
    } else if (l.ramp) {
      w = 140 * k;
    }
    widest = std::max(widest, w);
  }
  return widest;
}

std::pair<LegendLines, LegendLines> MapRenderer::heading(const LegendLines& lines) {
  if (lines.empty() || !lines.front().title) return {{}, lines};
  std::size_t n = 1;
  while (n < lines.size() && lines[n].note && lines[n].notListed == 0) ++n;
  return {LegendLines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(n)),
          LegendLines(lines.begin() + static_cast<std::ptrdiff_t>(n), lines.end())};
}

std::vector<LegendLines> MapRenderer::columns(const LegendLines& lines, double room, double rowH, double rampExtra) {
  const double limit = room + 0.001;
  std::vector<LegendLines> out;
  LegendLines current;
  double sum = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double h = heightOf(lines[i], rowH, rampExtra);
    if (entryBlock(lines, i, rowH, rampExtra) > limit) break;
    // A heading never ends a column without the line below it, nor an entry
    // without the lines its label continues on; those never start one.
    const double d = lines[i].title && i + 1 < lines.size() ? heightOf(lines[i + 1], rowH, rampExtra)
                                                             : entryBlock(lines, i, rowH, rampExtra) - h;
    if (!current.empty() && !lines[i].continuesEntry && sum + h + d > limit) {
      const bool headed = current.front().title.has_value();
      out.push_back(std::move(current));
      current.clear();
      sum = 0;
      if (headed && !lines[i].title) {
        LegendLine blank;
        blank.besideTitle = true;
        current.push_back(std::move(blank));
        sum = rowH;
        if (sum + entryBlock(lines, i, rowH, rampExtra) > limit) {
          current.clear();
          break;
        }
      }
    }
    current.push_back(lines[i]);
    sum += h;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

MapRenderer::LegendLines MapRenderer::fitted(const LegendLines& lines, double room, double rowH, double rampExtra) {
  if (lines.empty()) return {};
  const double limit = room + 0.001;
  double total = 0;
  for (const auto& l : lines) total += heightOf(l, rowH, rampExtra);
  if (total <= limit) return lines;
  std::size_t kept = 0;
  double sum = 0;
  while (kept < lines.size() && sum + heightOf(lines[kept], rowH, rampExtra) + rowH <= limit) {
    sum += heightOf(lines[kept], rowH, rampExtra);
    ++kept;
  }
  // An entry goes whole, with the lines its label continues on, or not at all.
  while (kept > 0 && kept < lines.size() && lines[kept].continuesEntry) {
    while (kept > 0 && lines[kept - 1].continuesEntry) --kept;
    if (kept > 0) --kept;
  }
  LegendLines out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kept));
  std::int64_t cut = 0;
  for (std::size_t i = kept; i < lines.size(); ++i) cut += lines[i].entry ? 1 : lines[i].notListed;
  if (cut > 0) out.push_back(moreRows(cut, false));
  return out;
}

double MapRenderer::widthLimit(const std::vector<double>& widths, double room) {
  if (std::accumulate(widths.begin(), widths.end(), 0.0) <= room) return kGreatest;
  std::vector<double> sorted = widths;
  std::sort(sorted.begin(), sorted.end());
  std::size_t m = sorted.size();
  for (double w : sorted) {
    if (w > room / static_cast<double>(m)) break;
    room -= w;
    --m;
  }
  return room / static_cast<double>(std::max<std::size_t>(1, m));
}

namespace {

// A surface that draws on another and keeps every call, to make the same
// calls on a later page: the page numbers its clips itself, so the same
// calls give the same text there. A picture is not kept (its copy would be
// another picture), and a drawing with one is not taken again.
class RecordingSurface final : public DrawingSurface {
 public:
  using Call = std::function<void(DrawingSurface&)>;
  explicit RecordingSurface(DrawingSurface& out) : out_(out) {}

  std::vector<Call> calls;
  bool replayable = true;

  void save() override {
    make([](DrawingSurface& s) { s.save(); });
  }
  void restore() override {
    make([](DrawingSurface& s) { s.restore(); });
  }
  void clip(const CGPath& to) override {
    make([path = CGPath(to)](DrawingSurface& s) { s.clip(path); });
  }
  void setAlpha(double alpha) override {
    make([alpha](DrawingSurface& s) { s.setAlpha(alpha); });
  }
  void draw(const CGPath& path, const CGColorRef& fill, bool evenOdd, const CGColorRef& stroke,
            double lineWidth) override {
    make([path = CGPath(path), fill, evenOdd, stroke, lineWidth](DrawingSurface& s) {
      s.draw(path, fill, evenOdd, stroke, lineWidth);
    });
  }
  void rect(const CGRect& rect, const CGColorRef& fill, const CGColorRef& stroke, double lineWidth) override {
    make([rect, fill, stroke, lineWidth](DrawingSurface& s) { s.rect(rect, fill, stroke, lineWidth); });
  }
  void ellipse(const CGRect& in, const CGColorRef& fill, const CGColorRef& stroke, double lineWidth) override {
    make([in, fill, stroke, lineWidth](DrawingSurface& s) { s.ellipse(in, fill, stroke, lineWidth); });
  }
  void cells(const CGPath& path, const CGColorRef& fill) override {
    make([path = CGPath(path), fill](DrawingSurface& s) { s.cells(path, fill); });
  }
  void text(std::string_view text, CGPoint at, const NSFont& font, const NSColor& color) override {
    make([text = std::string(text), at, font, color](DrawingSurface& s) { s.text(text, at, font, color); });
  }
  void textEndingAt(std::string_view text, CGPoint end, const NSFont& font, const NSColor& color) override {
    make([text = std::string(text), end, font, color](DrawingSurface& s) { s.textEndingAt(text, end, font, color); });
  }
  void image(const data::CGImage& image, const CGRect& in) override {
    replayable = false;
    out_.image(image, in);
  }

 private:
  void make(Call call) {
    call(out_);
    calls.push_back(std::move(call));
  }
  DrawingSurface& out_;
};

}  // namespace

struct MapRenderer::LegendMemo {
  struct Drawing {
    std::string key;
    std::optional<CGRect> box;
    std::vector<RecordingSurface::Call> calls;
    bool rowsReadAlike = false, titleCut = false, titleCutInsideWord = false;
    RowsDrawn rows;
  };
  // What is kept of one plan, the latest first in each list.
  struct OfPlan {
    std::string key;
    // The width of all its lines in one column.
    std::optional<double> width;
    std::list<std::pair<std::array<double, 2>, LegendColumns>> columns;
    std::list<std::pair<double, double>> widths;
    std::list<Drawing> drawings;
  };
  // A page asks for two plans (of 100 and of 1,000 rows), and an overlay
  // for a third; each keeps a few rooms, as a strip's size is negotiated in
  // a few steps. Every layout holds its lines whole, and a key its texts:
  // none longer than kMostBytes is kept, so these bound what a legend of
  // long names keeps (a legend of more is laid out anew each time).
  static constexpr std::size_t kPlans = 3, kRooms = 6, kDrawings = 4;
  static constexpr std::size_t kMostBytes = std::size_t{2} << 20;
  std::list<OfPlan> plans;

  static std::size_t textBytes(const LegendLines& lines) {
    std::size_t n = 0;
    for (const auto& l : lines)
      n += 64 + (l.title ? l.title->size() : 0) + (l.entry ? l.entry->label.size() : 0) + (l.note ? l.note->size() : 0) +
           (l.wholeNote ? l.wholeNote->size() : 0);
    return n;
  }
  static std::size_t textBytes(const LegendColumns& c) {
    std::size_t n = textBytes(c.head) + textBytes(c.foot) + (c.footText ? c.footText->size() : 0);
    for (const auto& column : c.columns) n += textBytes(column);
    return n;
  }

  // Each label as a row shows it, by its text: showing a name reads its
  // characters, which for long names costs more than the rest of a plan,
  // and every step of a page's layout makes the plan again.
  std::unordered_map<std::string, std::string> shown;
  std::size_t shownBytes = 0;
  static constexpr std::size_t kShownBytes = std::size_t{16} << 20;

  std::string shownOf(const data::LegendEntry& e) {
    if (const auto it = shown.find(e.label); it != shown.end()) return it->second;
    std::string text = toolkit::numberShown(e.shownWholeLabel());
    const std::size_t size = 2 * e.label.size() + text.size() + 64;
    if (size > kShownBytes / 4) return text;
    if (shownBytes + size > kShownBytes) {
      shown.clear();
      shownBytes = 0;
    }
    shownBytes += size;
    shown.emplace(e.label, text);
    return text;
  }

  OfPlan& of(const std::string& key) {
    for (auto it = plans.begin(); it != plans.end(); ++it) {
      if (it->key == key) {
        plans.splice(plans.begin(), plans, it);
        return plans.front();
      }
    }
    plans.emplace_front();
    plans.front().key = key;
    if (plans.size() > kPlans) plans.pop_back();
    return plans.front();
  }

  // The entry of `at` in `list`, brought to the front; none where it holds none.
  template <class List, class At>
  static auto* find(List& list, const At& at) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->first == at) {
        list.splice(list.begin(), list, it);
        return &list.front().second;
      }
    }
    return static_cast<decltype(&list.front().second)>(nullptr);
  }
  template <class List, class Value>
  static void keep(List& list, typename List::value_type::first_type at, Value value, std::size_t most) {
    list.emplace_front(std::move(at), std::move(value));
    if (list.size() > most) list.pop_back();
  }
};

MapRenderer::LegendMemoHolder::LegendMemoHolder() : memo(std::make_unique<LegendMemo>()) {}
MapRenderer::LegendMemoHolder::LegendMemoHolder(const LegendMemoHolder&) : memo(std::make_unique<LegendMemo>()) {}
MapRenderer::LegendMemoHolder& MapRenderer::LegendMemoHolder::operator=(const LegendMemoHolder&) {
  memo = std::make_unique<LegendMemo>();
  return *this;
}
MapRenderer::LegendMemoHolder::~LegendMemoHolder() = default;

std::optional<MapRenderer::LegendPlan> MapRenderer::legendPlan(const data::MapDocument& document,
                                                               std::int64_t rowCap) const {
  if (!usableFontSize(legendFontSize)) return std::nullopt;
  using Renderer = data::LayerStyle::Renderer;
  std::vector<const data::Layer*> shown;
  // A raster whose picture is left out shows no ramp or classes taken of
  // its file (they would be the new file's, or none), and says why instead.
  std::map<const data::Layer*, std::string> undrawn;
  for (const auto& layer : document.layers()) {
    if (!layer->drawnIn(document.displayCRS())) continue;
    if (std::optional<toolkit::LocalizedText> why = undrawnWords ? undrawnWords(*layer) : layer->undrawnBecause()) {
      undrawn.emplace(layer.get(), why->render(toolkit::BilingualText::language()));
      shown.push_back(layer.get());
      continue;
    }
    const Renderer r = layer->style().renderer;
    const OffTheFrame beyond = atTheOtherEdgeOf(*layer);
    if (layer->rendering().ramp || (r != Renderer::single && r != Renderer::rgb) || offTheEarth(*layer) > 0 ||
        cutAtTheEdge(*layer) > 0 || readAcross180(*layer) > 0 || beyond.wholly > 0 || beyond.partly > 0)
      shown.push_back(layer.get());
  }
  if (shown.empty()) return std::nullopt;

  const double s = legendFontSize;
  LegendPlan plan;
  if (legendFont) plan.font = NSFont::named(*legendFont, s);
  if (!plan.font) plan.font = NSFont::systemFont(s);
  if (legendFont) plan.bold = NSFont::named(*legendFont + "-Bold", s);
  if (!plan.bold) plan.bold = NSFont::boldSystemFont(s);

  std::size_t total = 0;
  for (const data::Layer* layer : shown) {
    total += 4 + std::min<std::size_t>(layer->rendering().legend.size(), static_cast<std::size_t>(std::max<std::int64_t>(rowCap, 0)));
  }
  plan.lines.reserve(total);
  for (const data::Layer* layer : shown) {
    const data::LayerStyle& style = layer->style();
    const data::Rendering& rendering = layer->rendering();
    LegendLine title;
    title.title = style.legendTitle ? *style.legendTitle : style.field ? *style.field : layer->name();
    plan.lines.push_back(std::move(title));
    if (const auto why = undrawn.find(layer); why != undrawn.end()) {
      LegendLine note;
      note.note = why->second;
      note.leftOut = true;
      plan.lines.push_back(std::move(note));
      continue;
    }
    const OnTheMap onTheMap = entriesOnTheMap(*layer);
    // The note that colours repeat holds of the classes listed only where
    // two of them share a colour; it stays when room is short, as the notes
    // of what the map leaves out do, since the rows alone would not say it.
    if (rendering.legendNote && coloursRepeat(rendering, onTheMap.entries)) {
      LegendLine note;
      note.note = rendering.legendNote->render(toolkit::BilingualText::language());
      note.leftOut = true;
      plan.lines.push_back(std::move(note));
    }
    for (auto& line : onTheMap.notes) plan.lines.push_back(std::move(line));
    if (const std::size_t n = undrawnWithoutValue(*layer); n > 0) {
      LegendLine line;
      line.note = toolkit::L(n == 1 ? "mapcanvas.maprenderer.1_feature_has_no_value.4b7e21"
                                    : "mapcanvas.maprenderer.features_have_no_value_and.8d3f52",
                             {{"n", std::to_string(n)}})
                      .render(toolkit::BilingualText::language());
      line.leftOut = true;
      plan.lines.push_back(std::move(line));
    }
    if (rendering.ramp) {
      LegendLine ramp;
      ramp.ramp = rendering.ramp;
      plan.lines.push_back(std::move(ramp));
    }
    if (style.renderer == Renderer::single || style.renderer == Renderer::rgb) continue;
    const auto n = static_cast<std::int64_t>(onTheMap.entries.size());
    const std::int64_t listed = std::min(n, rowCap);
    for (std::int64_t i = 0; i < listed; ++i) {
      LegendLine entry;
      entry.entry = rendering.legend[onTheMap.entries[static_cast<std::size_t>(i)]];
      entry.entry->label = legendMemo_.memo->shownOf(*entry.entry);
      plan.lines.push_back(std::move(entry));
    }
    if (n > rowCap) plan.lines.push_back(moreRows(n - rowCap, false));
  }
  plan.k = s / 11;
  plan.height = tall(plan.lines, plan.k);
  // The lines' own texts hold most of it: a page of long names makes a long
  // key, read once where the layout it keeps would cut them all again. One
  // too long to keep is never built.
  const std::size_t bytes = LegendMemo::textBytes(plan.lines);
  if (bytes > LegendMemo::kMostBytes) {
    plan.width = width(plan.lines, *plan.font, *plan.bold, plan.k);
    return plan;
  }
  plan.key.reserve(bytes + 64);
  appendText(plan.key, toolkit::BilingualText::language().code());
  appendFont(plan.key, *plan.font);
  appendFont(plan.key, *plan.bold);
  appendNumber(plan.key, static_cast<double>(plan.lines.size()));
  for (const auto& l : plan.lines) appendLine(plan.key, l);
  if (plan.key.size() > LegendMemo::kMostBytes) {
    plan.key.clear();
    plan.width = width(plan.lines, *plan.font, *plan.bold, plan.k);
    return plan;
  }
  LegendMemo::OfPlan& kept = legendMemo_.memo->of(plan.key);
  if (!kept.width) kept.width = width(plan.lines, *plan.font, *plan.bold, plan.k);
  plan.width = *kept.width;
  return plan;
}

std::int64_t MapRenderer::moreRowsLines(const LegendPlan& plan, std::int64_t n, double stripWidth) {
  return static_cast<std::int64_t>(
      LayoutRenderer::wrap(*moreRows(n, false).note, *plan.font, columnsRoom(stripWidth, plan.k)).size());
}

std::int64_t MapRenderer::leftOutLines(const LegendPlan& plan, double stripWidth) {
  std::int64_t n = 0;
  for (const auto& l : plan.lines) {
    if (l.leftOut && l.note)
      n += static_cast<std::int64_t>(LayoutRenderer::wrap(*l.note, *plan.font, columnsRoom(stripWidth, plan.k)).size());
  }
  return n;
}

MapRenderer::LegendColumns MapRenderer::legendColumns(const LegendPlan& plan, double width, double height) const {
  if (plan.key.empty()) return legendColumnsAnew(plan, width, height);
  LegendMemo::OfPlan& kept = legendMemo_.memo->of(plan.key);
  const std::array<double, 2> room{width, height};
  if (const LegendColumns* known = LegendMemo::find(kept.columns, room)) return *known;
  LegendColumns made = legendColumnsAnew(plan, width, height);
  if (LegendMemo::textBytes(made) <= LegendMemo::kMostBytes) LegendMemo::keep(kept.columns, room, made, LegendMemo::kRooms);
  return made;
}

double MapRenderer::legendHeight(const LegendPlan& plan, double width) {
  return tall(notesWrapped(plan.lines, *plan.font, columnsRoom(width, plan.k)), plan.k);
}

MapRenderer::LegendColumns MapRenderer::legendColumnsAnew(const LegendPlan& plan, double stripWidth, double height) const {
  ++legendLayouts_;
  // Every column count tried cuts the same names again.
  const charts::NameIndex::Scope names;
  const double k = plan.k, rowH = 16 * k, gap = 12 * k;
  LegendColumns result;
  result.gap = gap;
  if (height < rowH - 0.001) return result;
  const double width = columnsRoom(stripWidth, k);

  std::int64_t hidden = 0;
  LegendLines kept;
  kept.reserve(plan.lines.size());
  for (const auto& l : plan.lines) {
    hidden += l.notListed;
    if (l.notListed == 0) kept.push_back(l);
  }
  auto [head, rest] = heading(kept);
  head = notesWrapped(head, *plan.font, width);
  double room = height - rowH * static_cast<double>(head.size());
  // A too-long entry wraps where the legend holds every line in one column;
  // otherwise it keeps one line, cut so that no two read alike. In one
  // column every layer's note wraps to the legend's width, as the first
  // one's does: wrapped to a layer listed by its name alone, it would run
  // down the page a word or two to a line.
  const auto wrappedAt = [&](const LegendLines& lines) {
    return notesWrapped(lines, *plan.font, noteWidth(lines, *plan.font, *plan.bold, k, width));
  };
  const bool mayWrap = hidden == 0 && mayWrapWithin(rest, *plan.font, width - 24 * k, room, k);
  const LegendLines wrapped =
      mayWrap ? notesWrapped(entriesWrapped(rest, *plan.font, width - 24 * k), *plan.font, width) : LegendLines{};
  const bool oneColumn = mayWrap && tall(wrapped, k) <= room + 0.001;
  if (!oneColumn) {
    NotesRisen risen = notesRisen(std::move(head), std::move(rest), room, mayWrap ? wrapped : wrappedAt(rest),
                                  hidden > 0, *plan.font, width, k);
    head = std::move(risen.head);
    rest = std::move(risen.rest);
    room = risen.room;
  }
  rest = oneColumn ? wrapped : wrappedAt(rest);
  auto measured = [&](const std::vector<LegendLines>& cols) {
    std::vector<double> widths;
    widths.reserve(cols.size());
    for (const auto& c : cols) widths.push_back(MapRenderer::width(c, *plan.font, *plan.bold, k));
    return widths;
  };
  // For each n, the narrowest cap at which the first n columns stay readable.
  // A lone column has no other to give way to it, so it only keeps 48k.
  auto leastFor = [&](const std::vector<LegendLines>& cols) {
    std::vector<double> least;
    least.reserve(cols.size());
    for (const auto& c : cols) {
      least.push_back(std::max(least.empty() ? 0.0 : least.back(), leastWidth(c, *plan.font, k)));
    }
    if (!least.empty()) least.front() = 48 * k;
    return least;
  };
  auto roomFor = [&](std::size_t n) { return width - gap * static_cast<double>(n - 1); };
  auto capped = [](std::vector<double> widths, double cap) {
    for (double& w : widths) w = std::min(w, cap);
    return widths;
  };

  // Whether the first columns, at these widths, draw rows that each read as
  // their own class only, as drawLegend cuts them.
  auto tellApart = [&](const std::vector<LegendLines>& cols, const std::vector<double>& widths) {
    std::vector<RowRoom> rows;
    std::set<std::string_view> listed;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      const double w = widths[i];
      const bool cut = MapRenderer::width(cols[i], *plan.font, *plan.bold, k) > w + 0.001;
      const double labelRoom = cut ? cappedLabelRoom(w, *plan.font, k) : w - 24 * k;
      const double reach = cut ? w - 12 * k : w - 24 * k;
      for (const auto& l : cols[i]) {
        if (!l.entry) continue;
        rows.push_back({l.entry->label, rowRoom(l.entry->label, labelRoom, reach, *plan.font), reach});
        listed.insert(l.entry->label);
      }
    }
    std::vector<std::string_view> others;
    for (const auto& l : rest)
      if (l.entry && !listed.contains(l.entry->label)) others.push_back(l.entry->label);
    return !cutRows(rows, others, *plan.font).alike;
  };

  std::vector<LegendLines> cols = columns(rest, room, rowH, 12 * k);
  std::size_t placed = 0;
  for (const auto& c : cols)
    placed += static_cast<std::size_t>(std::count_if(c.begin(), c.end(), [](const LegendLine& l) { return !l.besideTitle; }));
  // Every row shown, though some read alike: kept unless fewer columns, each
  // wider, tell the rows they show apart.
  std::optional<LegendColumns> allShown;
  if (hidden == 0 && placed == rest.size()) {
    if (cols.empty()) {
      result.head = std::move(head);
      return result;
    }
    const std::vector<double> widths = measured(cols);
    const double cap = widthLimit(widths, roomFor(cols.size()));
    if (cap >= leastFor(cols).back()) {
      result.head = head;
      result.widths = capped(widths, cap);
      result.columns = cols;
      if (tellApart(result.columns, result.widths)) return result;
      allShown = std::move(result);
      result = LegendColumns{};
      result.gap = gap;
    }
  }

  // What is left out is said in the short line, the same on every page: a
  // longer one, wrapped down a narrow strip, would take the rows it counts.
  const auto footFor = [&](std::int64_t n) { return LayoutRenderer::wrap(*moreRows(n, false).note, *plan.font, width); };
  const std::int64_t rows = rowsIn(height, rowH, std::numeric_limits<std::int64_t>::max() / 4);
  const auto footRows = static_cast<std::int64_t>(footFor(hidden + entries(rest)).size());
  // The room goes first to the count, then the heading and the notes of
  // what the map leaves out, then one row at least, and only then to any
  // other note under the heading, which gives way whole rather than leave
  // the legend no row.
  const auto headRows = static_cast<std::int64_t>(head.size());
  if (headRows > 1 && rows < footRows + headRows + 1) {
    LegendLines kept{head.front()};
    // A later layer's title stays over the notes it names.
    std::copy_if(head.begin() + 1, head.end(), std::back_inserter(kept),
                 [](const LegendLine& l) { return l.leftOut || l.title; });
    head = std::move(kept);
  }
  const double room2 = height - rowH * static_cast<double>(static_cast<std::int64_t>(head.size()) + footRows);
  cols = columns(rest, room2, rowH, 12 * k);
  // Columns leave from the right until the first n fit uncapped or capped no
  // narrower than each keeps readable. Dropping a column never changes the
  // others' widths, and with fewer columns and more room both tests only get
  // easier, so the number that stays is found by bisection over widths
  // measured once.
  std::vector<double> widths = measured(cols);
  const std::vector<double> least = leastFor(cols);
  if (cols.size() >= 2) {
    auto holds = [&](std::size_t n) {
      if (n < 2) return true;
      const std::vector<double> first(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(n));
      const double avail = roomFor(n);
      return std::accumulate(first.begin(), first.end(), 0.0) <= avail || widthLimit(first, avail) >= least[n - 1];
    };
    std::size_t lo = 1, hi = cols.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo + 1) / 2;
      if (holds(mid)) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    cols.resize(lo);
    widths.resize(lo);
  }
  const auto cappedFor = [&](std::size_t n) {
    const std::vector<double> first(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(n));
    return capped(first, widthLimit(first, roomFor(n)));
  };
  // The most columns whose rows read apart, where any number of them does:
  // fewer columns are each wider, so a count that tells its rows apart tells
  // those of every smaller count apart too.
  if (!cols.empty() && !tellApart(cols, cappedFor(cols.size()))) {
    if (tellApart(cols, cappedFor(1))) {
      std::size_t lo = 1, hi = cols.size() - 1;
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (tellApart(cols, cappedFor(mid))) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      cols.resize(lo);
      widths.resize(lo);
    } else if (allShown) {
      return std::move(*allShown);
    }
  }
  const double cap = cols.empty() ? kGreatest : widthLimit(widths, roomFor(cols.size()));
  widths = capped(std::move(widths), cap);

  std::int64_t inColumns = 0;
  for (const auto& c : cols) inColumns += entries(c);
  const std::int64_t notShown = hidden + entries(rest) - inColumns;
  result.widths = std::move(widths);
  if (notShown <= 0) {
    result.head = std::move(head);
    result.columns = std::move(cols);
    return result;
  }
  // Fewer rows left out never take more lines to say.
  std::string message = *moreRows(notShown, false).note;
  for (auto& text : footFor(notShown)) {
    LegendLine line;
    line.note = std::move(text);
    result.foot.push_back(std::move(line));
  }
  result.footText = message;
  if (cols.empty()) {
    const auto total = static_cast<std::int64_t>(result.foot.size() + head.size());
    const std::int64_t kept = rowsIn(height, rowH, total);
    const std::int64_t footKept = std::min<std::int64_t>(kept, static_cast<std::int64_t>(result.foot.size()));
    result.foot.resize(static_cast<std::size_t>(footKept));
    const auto headKept =
        static_cast<std::size_t>(std::clamp<std::int64_t>(kept - footKept, 0, static_cast<std::int64_t>(head.size())));
    // A note the room cannot hold whole gives way whole: its first lines
    // alone would say something else.
    std::size_t cut = headKept;
    if (cut < head.size() && head[cut].continuesNote) {
      while (cut > 0 && head[cut - 1].continuesNote) --cut;
      if (cut > 0) --cut;
    }
    head.resize(cut);
  }
  result.head = std::move(head);
  result.columns = std::move(cols);
  return result;
}

std::optional<CGSize> MapRenderer::legendSize(const data::MapDocument& document, bool framed) const {
  const auto plan = legendPlan(document, 100);
  if (!plan) return std::nullopt;
  const double pad = framed ? 16 * plan->k : 0;
  return CGSize{plan->width + pad, plan->height + pad};
}

std::optional<double> MapRenderer::legendColumnsWidth(const data::MapDocument& document, double height) const {
  const auto plan = legendPlan(document, 1000);
  if (!plan) return std::nullopt;
  LegendMemo::OfPlan* memo = plan->key.empty() ? nullptr : &legendMemo_.memo->of(plan->key);
  if (memo) {
    if (const double* known = LegendMemo::find(memo->widths, height)) return *known;
  }
  const double k = plan->k;
  LegendLines kept;
  for (const auto& l : plan->lines) {
    if (l.notListed == 0) kept.push_back(l);
  }
  const auto [firstHead, firstRest] = heading(kept);
  const auto inColumns = [&](const LegendLines& lines) {
    return notesWrapped(lines, *plan->font, noteWidth(lines, *plan->font, *plan->bold, k, kGreatest));
  };
  // As the columns are laid out, at a legend this wide: the notes of what
  // the map leaves out rise under the heading, and the rest takes columns.
  const auto natural = [&](double wide) {
    const LegendLines top = notesWrapped(firstHead, *plan->font, wide);
    const NotesRisen risen = notesRisen(top, firstRest, height - 16 * k * static_cast<double>(top.size()),
                                        inColumns(firstRest), false, *plan->font, wide, k);
    const auto cols = columns(inColumns(risen.rest), risen.room, 16 * k, 12 * k);
    double sum = 0;
    for (const auto& c : cols) sum += width(c, *plan->font, *plan->bold, k);
    sum += 12 * k * static_cast<double>(cols.empty() ? 0 : cols.size() - 1);
    return std::max(width(withoutNotes(risen.head), *plan->font, *plan->bold, k), sum);
  };
  // The first layer's note wraps to the width the rest asks for, and the
  // rows it then takes may ask for one more column.
  double w = natural(kGreatest);
  if (w > 0) w = natural(w);
  if (memo) LegendMemo::keep(memo->widths, height, w + 12 * k, LegendMemo::kRooms);
  return w + 12 * k;
}

std::optional<MapRenderer::LegendListing> MapRenderer::legendListing(const data::MapDocument& document,
                                                                     double height) const {
  const auto plan = legendPlan(document, 100);
  if (!plan) return std::nullopt;
  LegendListing listing;
  for (const auto& l : fitted(boxLines(*plan), height, 16 * plan->k, 12 * plan->k)) {
    listing.rows += l.entry.has_value();
    // A wrapped note is listed once, whole.
    if (l.note && !l.continuesNote && !l.continuesEntry) listing.notes.push_back(l.wholeNote ? *l.wholeNote : *l.note);
  }
  return listing;
}

// A note wraps to a box the map view is too narrow for, never cut: a cut
// "… lie outside" may lose the word that makes it true.
MapRenderer::LegendLines MapRenderer::boxLines(const LegendPlan& plan) const {
  const double most = clip.width - 20;
  if (plan.width + 16 * plan.k <= most || !(most > 40 * plan.k)) return plan.lines;
  LegendLines notes = notesWrapped(plan.lines, *plan.font, most - 16 * plan.k);
  // A too-long entry wraps where the box holds every line; otherwise it
  // keeps one line, cut so that no two read alike.
  if (!mayWrapWithin(notes, *plan.font, most - 40 * plan.k, clip.height - 20 - 16 * plan.k, plan.k)) return notes;
  LegendLines wrapped = entriesWrapped(notes, *plan.font, most - 40 * plan.k);
  return tall(wrapped, plan.k) + 16 * plan.k <= clip.height - 20 + 0.001 ? wrapped : notes;
}

std::optional<MapRenderer::PageLegendListing> MapRenderer::pageLegendListing(const data::MapDocument& document,
                                                                             double width, double height) const {
  const auto plan = legendPlan(document, 1000);
  if (!plan) return std::nullopt;
  const LegendColumns layout = legendColumns(*plan, width, height);
  PageLegendListing listing;
  listing.columns = static_cast<std::int64_t>(layout.columns.size());
  // A wrapped note is listed once, whole.
  const auto listNote = [&](const LegendLine& l) {
    if (l.note && !l.continuesNote && !l.continuesEntry) listing.notes.push_back(l.wholeNote ? *l.wholeNote : *l.note);
  };
  for (const auto& l : layout.head) listNote(l);
  for (const auto& c : layout.columns) {
    listing.rows += entries(c);
    for (const auto& l : c) listNote(l);
  }
  if (layout.footText) listing.notes.push_back(*layout.footText);
  return listing;
}

std::string MapRenderer::fit(std::string_view text, const NSFont& font, double width) {
  // Ill-formed bytes are measured as their repair; cutting the repaired text
  // keeps the result well-formed.
  const std::string repaired = workerclient::utf8Repaired(text);
  if (font.width(repaired) <= width + 0.01) return repaired;
  return charts::endCut(repaired, width, [&font](std::string_view t) { return font.width(t); });
}

std::vector<std::string> MapRenderer::fitDistinct(const std::vector<std::pair<std::string_view, double>>& labels,
                                                  const NSFont& font) {
  std::vector<std::string> whole;
  whole.reserve(labels.size());
  for (const auto& [label, width] : labels) whole.push_back(workerclient::utf8Repaired(label));
  std::vector<std::pair<std::string_view, double>> rooms;
  rooms.reserve(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) rooms.emplace_back(whole[i], labels[i].second);
  const charts::TextWidth width = [&font](std::string_view t) { return font.width(t); };
  std::vector<std::string> out =
      charts::distinctCut(rooms, {width, [&font](std::string_view t, double w) { return fit(t, font, w); }, kDistinctShare});
  // A label cut to its start alone names its class only where no other cut
  // label's start begins it or is begun by it: beside "…nort…fallow", or
  // "…slopes in…" beside "…slopes i…", it would read as any of them, and it
  // keeps its end too, as a name of one stem does.
  // Each name once: a name listed twice is no rival of itself.
  std::multiset<std::string_view> starts;
  std::vector<std::string> cutNames;
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == whole[i] || out[i].find(charts::kEllipsis) == std::string::npos) continue;
    if (!seen.insert(whole[i]).second) continue;
    starts.insert(std::string_view(out[i]).substr(0, out[i].find(charts::kEllipsis)));
    cutNames.push_back(whole[i]);
  }
  if (starts.size() < 2) return keepingWholeWords(std::move(out), whole, rooms, width);
  std::vector<std::size_t> stemmed;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == whole[i] || !out[i].ends_with(charts::kEllipsis) || cutInItsMiddle(out[i]) || holdsExponent(whole[i]))
      continue;
    const std::string_view start = std::string_view(out[i]).substr(0, out[i].size() - charts::kEllipsis.size());
    bool alike = starts.count(start) > 1;
    if (const auto after = starts.upper_bound(start); !alike && after != starts.end()) alike = after->starts_with(start);
    for (std::size_t n = 1; !alike && n < start.size(); ++n) alike = starts.contains(start.substr(0, n));
    if (alike) stemmed.push_back(i);
  }
  for (const std::size_t i : stemmed) {
    std::vector<std::string> rivals;
    for (const std::string& n : cutNames)
      if (n != whole[i]) rivals.push_back(n);
    out[i] = charts::wordCut(whole[i], rooms[i].second, width, rivals);
  }
  return keepingWholeWords(std::move(out), whole, rooms, width);
}

namespace {

// The rows legends cut lately, by all they were cut from: the rows' labels,
// rooms and reaches, the classes left out and the font. A request that
// changes nothing a legend depends on (a map panel dragged or zoomed, a page
// drawn again) lays out and draws the same rows again, and the cut of long
// names costs far more than the rest of the page; a cut is the same texts
// whenever it is made from the same things.
class RecentCuts {
 public:
  static RecentCuts& shared() {
    static RecentCuts cuts;
    return cuts;
  }

  std::optional<MapRenderer::RowsCut> find(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto it = byKey_.find(key);
    if (it == byKey_.end()) return std::nullopt;
    recent_.splice(recent_.begin(), recent_, it->second);
    return it->second->second;
  }

  void keep(std::string key, const MapRenderer::RowsCut& cut) {
    const std::lock_guard lock(mutex_);
    const std::size_t size = sizeOf(key, cut);
    if (byKey_.contains(key) || size > kMostBytes / 4) return;
    bytes_ += size;
    recent_.emplace_front(std::move(key), cut);
    byKey_.emplace(recent_.front().first, recent_.begin());
    while ((bytes_ > kMostBytes || recent_.size() > kMostCuts) && !recent_.empty()) {
      bytes_ -= sizeOf(recent_.back().first, recent_.back().second);
      byKey_.erase(recent_.back().first);
      recent_.pop_back();
    }
  }

 private:
  // What an entry holds: its key (every name in full), its rows and what
  // the list and the map keep beside them.
  static std::size_t sizeOf(const std::string& key, const MapRenderer::RowsCut& cut) {
    constexpr std::size_t kBeside = 160;
    std::size_t size = key.size() + kBeside + sizeof(cut);
    for (const std::string& label : cut.labels) size += label.size() + sizeof(label);
    return size;
  }
  // This bounds the memory the cuts take; a page has a few legends, a
  // session of drags a few rooms for each.
  static constexpr std::size_t kMostBytes = std::size_t{32} << 20;
  static constexpr std::size_t kMostCuts = 4096;
  std::mutex mutex_;
  std::list<std::pair<std::string, MapRenderer::RowsCut>> recent_;
  std::unordered_map<std::string_view, std::list<std::pair<std::string, MapRenderer::RowsCut>>::iterator> byKey_;
  std::size_t bytes_ = 0;
};

}  // namespace

MapRenderer::RowsCut MapRenderer::cutRows(const std::vector<RowRoom>& rows, const std::vector<std::string_view>& others,
                                          const NSFont& font) {
  if (rows.empty()) return {};
  std::string key;
  appendFont(key, font);
  appendNumber(key, static_cast<double>(rows.size()));
  for (const RowRoom& r : rows) {
    appendText(key, r.label);
    appendNumber(key, r.room);
    appendNumber(key, r.reach);
  }
  for (const std::string_view o : others) appendText(key, o);
  if (auto known = RecentCuts::shared().find(key)) return std::move(*known);
  RowsCut result = cutRowsAnew(rows, others, font);
  RecentCuts::shared().keep(std::move(key), result);
  return result;
}

MapRenderer::RowsCut MapRenderer::cutRowsAnew(const std::vector<RowRoom>& rows,
                                              const std::vector<std::string_view>& others, const NSFont& font) {
  RowsCut result;
  if (rows.empty()) return result;
  const charts::NameIndex::Scope names;
  std::vector<std::pair<std::string_view, double>> wanted;
  wanted.reserve(rows.size() + others.size());
  for (const RowRoom& r : rows) wanted.emplace_back(r.label, r.room);
  // A row cut alone keeps what tells it from the classes left out, in the
  // room of the narrowest row.
  const double room = std::min_element(rows.begin(), rows.end(), [](const RowRoom& a, const RowRoom& b) {
                        return a.room < b.room;
                      })->room;
  for (const std::string_view o : others) wanted.emplace_back(o, room);
  std::vector<std::string> labels = fitDistinct(wanted, font);
  labels.resize(rows.size());
  // A label cut again keeps what tells it from every other class listed.
  std::vector<std::string> rivals;
  rivals.reserve(wanted.size());
  for (const auto& w : wanted) rivals.push_back(workerclient::utf8Repaired(w.first));
  // The cut goes by the estimate; a label whose glyphs run wider still than
  // the room allows for is cut again as drawn.
  const auto drawn = [&font](std::string_view t) { return font.drawnWidth(t); };
  const auto readsAsRival = [&](std::string_view label, std::size_t i) {
    return std::any_of(rivals.begin(), rivals.end(),
                       [&](const std::string& r) { return r != rivals[i] && charts::readsAs(label, r); });
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double reach = rows[i].reach;
    // A cut that keeps its end is cut again so, or the end it keeps for
    // telling it apart would go; where no cut of words tells it apart, its
    // start gives way instead, as the end keeps where it parts ("…a␣␣␣").
    if (cutInItsMiddle(labels[i]) && drawn(labels[i]) > reach + 0.01 && !holdsExponent(wanted[i].first)) {
      std::string words = charts::wordCut(rivals[i], reach, drawn, rivals);
      if (readsAsRival(words, i)) {
        std::string shorter = shorterStart(labels[i], reach, drawn);
        if (!shorter.empty() && !readsAsRival(shorter, i)) words = std::move(shorter);
      }
      labels[i] = std::move(words);
    } else
      labels[i] = fitDrawn(labels[i], font, reach);
    // The row as drawn: no two read alike, and none keeps part of a word,
    // where a cut of whole words that fits tells it apart.
    if (!holdsExponent(wanted[i].first))
      labels[i] = charts::wholeWordsApart(std::move(labels[i]), rivals[i], reach, drawn, rivals);
  }
  const auto readsAsAnother = [&](std::size_t i) {
    return std::any_of(rivals.begin(), rivals.end(),
                       [&](const std::string& r) { return r != rivals[i] && charts::readsAs(labels[i], r); });
  };
  std::optional<std::vector<std::string>> atReach;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // Names that part in several places ("河北省第1…" beside "河南省第1…"
    // and "河北省第10…") keep each place where one cut of the start and the
    // end cannot keep them all. A name the room cut stays cut: one that the
    // reach alone holds whole would widen the columns the legend chose.
    if (readsAsAnother(i) && !holdsExponent(wanted[i].first)) {
      auto apart = charts::partsApart(rivals[i], rows[i].reach, drawn, rivals);
      if (apart && apart->find(charts::kEllipsis) != std::string::npos) labels[i] = std::move(*apart);
    }
    // Where no cut of whole places fits, the cut that tells the names apart
    // in the whole reach ("…大渡河…") still does, as it does for a row beside.
    if (readsAsAnother(i)) {
      if (!atReach) {
        std::vector<std::pair<std::string_view, double>> wide = wanted;
        for (std::size_t j = 0; j < rows.size(); ++j) wide[j].second = rows[j].reach;
        atReach = fitDistinct(wide, font);
      }
      std::string apart = fitDrawn((*atReach)[i], font, rows[i].reach);
      if (apart.find(charts::kEllipsis) != std::string::npos && drawn(apart) <= rows[i].reach + 0.01 &&
          keepsWordsAndUnits(apart, rivals[i])) {
        std::swap(labels[i], apart);
        if (readsAsAnother(i)) std::swap(labels[i], apart);
      }
    }
    // A short name that neither cut tells apart may still have a cut of
    // whole words that does, which keeps a place with the word beside it.
    if (readsAsAnother(i) && !holdsExponent(wanted[i].first)) {
      if (auto apart = charts::fewestPiecesApart(rivals[i], rows[i].reach, drawn, rivals)) labels[i] = std::move(*apart);
    }
    result.alike = result.alike || readsAsAnother(i);
  }
  result.labels = std::move(labels);
  return result;
}

std::optional<CGRect> MapRenderer::drawLegend(const data::MapDocument& document, DrawingSurface& surface,
                                              std::optional<CGPoint> topLeft, double maxWidth,
                                              double maxHeight) const {
  legendRowsReadAlike_ = false;
  legendTitleCut_ = false;
  legendTitleCutInsideWord_ = false;
  legendRowsDrawn_ = {};
  // The columns are chosen and the rows then cut from one finding of each name's words.
  const charts::NameIndex::Scope names;
  const auto plan = legendPlan(document, topLeft ? 1000 : 100);
  if (!plan) return std::nullopt;
  if (plan->key.empty()) return drawLegendAnew(*plan, surface, topLeft, maxWidth, maxHeight, document);
  // The drawing is made of its plan, its room and place, and the classes it
  // tells its rows from, which include those of layers it does not show.
  std::string key;
  appendNumber(key, topLeft ? 1 : 0);
  for (const double v : {topLeft ? topLeft->x : clip.minX(), topLeft ? topLeft->y : clip.minY(),
                         topLeft ? 0.0 : clip.width, topLeft ? 0.0 : clip.height, maxWidth, maxHeight})
    appendNumber(key, v);
  key.push_back(forPrint ? 'p' : 's');
  // The classes of every layer, shown or not, by the state of each layer
  // that holds them: a layer's every change of content or appearance takes
  // a new state, and the language shown is the plan's. Their texts, one
  // lookup each, made a key of megabytes for a layer of many classes on
  // every reply, too long to keep, so the legend was laid out anew anyway.
  appendNumber(key, static_cast<double>(document.layers().size()));
  for (const auto& layer : document.layers()) appendText(key, std::to_string(layer->stateSerial()));
  LegendMemo::OfPlan& memo = legendMemo_.memo->of(plan->key);
  for (auto it = memo.drawings.begin(); it != memo.drawings.end(); ++it) {
    if (it->key != key) continue;
    for (const auto& call : it->calls) call(surface);
    legendRowsReadAlike_ = it->rowsReadAlike;
    legendTitleCut_ = it->titleCut;
    legendTitleCutInsideWord_ = it->titleCutInsideWord;
    legendRowsDrawn_ = it->rows;
    const std::optional<CGRect> box = it->box;
    memo.drawings.splice(memo.drawings.begin(), memo.drawings, it);
    return box;
  }
  if (key.size() > LegendMemo::kMostBytes) return drawLegendAnew(*plan, surface, topLeft, maxWidth, maxHeight, document);
  RecordingSurface recording(surface);
  const std::optional<CGRect> box = drawLegendAnew(*plan, recording, topLeft, maxWidth, maxHeight, document);
  if (recording.replayable) {
    // Found again: the drawing may have kept other plans' layouts.
    auto& drawings = legendMemo_.memo->of(plan->key).drawings;
    drawings.push_front({std::move(key), box, std::move(recording.calls), legendRowsReadAlike_, legendTitleCut_,
                         legendTitleCutInsideWord_, legendRowsDrawn_});
    if (drawings.size() > LegendMemo::kDrawings) drawings.pop_back();
  }
  return box;
}

std::optional<CGRect> MapRenderer::drawLegendAnew(const LegendPlan& legend, DrawingSurface& surface,
                                                  std::optional<CGPoint> topLeft, double maxWidth, double maxHeight,
                                                  const data::MapDocument& document) const {
  ++legendLayouts_;
  const LegendPlan* plan = &legend;
  const double k = plan->k;
  const NSFont& font = *plan->font;
  const NSFont& bold = *plan->bold;
  const NSColorRef textColor = forPrint ? NSColor::black() : NSColor::labelColor();
  const CGColorRef frame = forPrint ? CGColor::srgb(150.0 / 255, 150.0 / 255, 150.0 / 255, 1)
                                    : NSColor::separatorColor()->cgColor();
  const CGColorRef background =
      forPrint ? CGColor::srgb(1, 1, 1, 1) : NSColor::textBackgroundColor()->withAlphaComponent(0.88)->cgColor();

  auto end = [](double v) {
    if (const auto labels = data::Symbology::legendNumbers({v}); labels && !labels->empty()) return labels->front();
    return data::Symbology::fmt(v, std::nullopt);
  };

  // Entry labels are cut all at once, so that no cut makes two read alike.
  struct Block {
    const LegendLines* lines;
    double left, width, top;
    // The label starts after the swatch (18k) and its gap (6k), where the block draws it.
    double labelRoom;
    // Titles and notes, drawn from `left`: the block's width and whatever
    // padding follows it inside the clip.
    double textRoom;
    // How far a label may reach as drawn: to the block's edge, into the gap
    // before the next column when capped, or into the overlay's padding.
    double labelReach;
  };
  std::vector<Block> blocks;
  auto labelRoom = [&font](const std::string& text, const Block& b) {
    return rowRoom(text, b.labelRoom, b.labelReach, font);
  };
  std::vector<std::string> labels;
  std::size_t label = 0;
  auto block = [&](const Block& b) {
    const double left = b.left, width = b.width;
    double y = b.top;
    for (const auto& line : *b.lines) {
      if (line.besideTitle) {
        y -= 16 * k;
      } else if (line.continuesEntry) {
        y -= 16 * k;
        surface.text(fitDrawn(*line.note, font, b.labelReach), {left + 24 * k, y + 2 * k}, font, *textColor);
      } else if (line.title || line.note) {
        y -= 16 * k;
        const NSFont& f = line.title ? bold : font;
        std::string shown = line.title ? titleDrawn(*line.title, f, b.textRoom) : fitDrawn(*line.note, f, b.textRoom);
        if (line.title && shown != workerclient::utf8Repaired(*line.title)) {
          legendTitleCut_ = true;
          if (cutInsideWord(workerclient::utf8Repaired(*line.title), shown)) legendTitleCutInsideWord_ = true;
        }
        surface.text(shown, {left, y + 2 * k}, f, *textColor);
      } else if (line.entry) {
        y -= 16 * k;
        const CGRect swatch{left, y + 2 * k, 18 * k, 12 * k};
        const CGColorRef color = CGColor::srgb(line.entry->color.r, line.entry->color.g, line.entry->color.b, 1);
        if (const auto* p = std::get_if<data::LegendEntry::PointSymbol>(&line.entry->symbol)) {
          // Small symbols scale down with their radius, but never below half
          // the swatch's height, so a reader still sees their colour.
          const double rho = std::max((8 * k - 1) * p->radius / std::max(p->radius, 9.0), 3 * k);
          // A point too pale for the page has the outline it has on the map.
          const bool pale = !charts::Ink::showsOnWhite(line.entry->color);
          const data::RGB grey = data::RGB::fromHex(charts::Ink::paleOutline());
          surface.ellipse({swatch.midX() - rho, swatch.midY() - rho, 2 * rho, 2 * rho}, color,
                          pale ? CGColor::srgb(grey.r, grey.g, grey.b, 1) : nullptr, pale ? 0.5 : 0);
        } else if (std::holds_alternative<data::LegendEntry::Line>(line.entry->symbol)) {
          surface.rect({swatch.minX(), swatch.midY() - 1, 18 * k, 2}, color, nullptr, 0);
        } else {
          surface.rect(swatch, color, frame, 1);
        }
        const double labelX = swatch.maxX() + 6 * k;
        surface.text(labels[label++], {labelX, y + 2 * k}, font, *textColor);
      } else if (line.ramp) {
        const auto palette = data::BrewerPalette::named(line.ramp->palette);
        if (!palette) continue;
        y -= 16 * k;
        const CGRect bar{left, y + 3 * k, std::min(width, 140 * k), 10 * k};
        for (int i = 0; i < 64; ++i) {
          const double t = line.ramp->reverse ? 1 - i / 63.0 : i / 63.0;
          const data::RGB c = palette->ramp(t);
          surface.rect({bar.minX() + bar.width * i / 64, bar.minY(), bar.width / 64 + 0.5, bar.height},
                       CGColor::srgb(c.r, c.g, c.b, 1), nullptr, 0);
        }
        y -= 12 * k;
        // A raster's band tells its own ends, rounded so its values read on their sides.
        const std::string low = line.ramp->lowText.empty() ? end(line.ramp->low) : line.ramp->lowText;
        surface.text((line.ramp->below ? "\u2264" : "") + low, {bar.minX(), y + 2 * k}, font, *textColor);
        const std::string high = (line.ramp->above ? "\u2265" : "") +
                                 (line.ramp->highText.empty() ? end(line.ramp->high) : line.ramp->highText);
        surface.text(high, {bar.maxX() - font.width(high), y + 2 * k}, font, *textColor);
      }
    }
  };

  CGRect box;
  LegendColumns layout;
  LegendLines single;
  if (topLeft) {
    layout = legendColumns(*plan, maxWidth, maxHeight);
    double cw = std::accumulate(layout.widths.begin(), layout.widths.end(), 0.0);
    cw += layout.gap * static_cast<double>(layout.widths.empty() ? 0 : layout.widths.size() - 1);
    LegendLines headAndFoot = layout.head;
    headAndFoot.insert(headAndFoot.end(), layout.foot.begin(), layout.foot.end());
    const double hw = width(headAndFoot, font, bold, k);
    double tallest = 0;
    for (const auto& c : layout.columns) tallest = std::max(tallest, tall(c, k));
    // The columns keep their gap after the last; the head and foot lines are
    // measured as drawn.
    const double w = std::min(maxWidth, std::max(cw + layout.gap, hw));
    const double h = tall(layout.head, k) + tallest + tall(layout.foot, k);
    box = CGRect{topLeft->x, topLeft->y - h, w, h};
  } else {
    const double most = clip.width - 20;
    const bool narrow = plan->width + 16 * k > most;
    const LegendLines lines = boxLines(*plan);
    const double h = std::min(clip.height - 20, tall(lines, k) + 16 * k);
    single = fitted(lines, h - 16 * k, 16 * k, 12 * k);
    // The and-more line that a short box ends with asks for its room too.
    const double w = std::max(narrow ? width(lines, font, bold, k) : plan->width, width(single, font, bold, k));
    box = CGRect{clip.minX() + 10, clip.minY() + 10, std::min(most, w + 16 * k), h};
  }

  if (topLeft) {
    blocks.push_back({&layout.head, box.minX(), box.width, box.maxY(), box.width - 24 * k, box.width, box.width - 24 * k});
    double x = box.minX();
    const double top = box.maxY() - 16 * k * static_cast<double>(layout.head.size());
    for (std::size_t i = 0; i < layout.columns.size() && i < layout.widths.size(); ++i) {
      const double w = layout.widths[i];
      const bool capped = width(layout.columns[i], font, bold, k) > w + 0.001;
      blocks.push_back({&layout.columns[i], x, w, top, capped ? cappedLabelRoom(w, font, k) : w - 24 * k, w,
                        capped ? w - 12 * k : w - 24 * k});
      x += w + layout.gap;
    }
    blocks.push_back({&layout.foot, box.minX(), box.width,
                      box.minY() + 16 * k * static_cast<double>(layout.foot.size()), box.width - 24 * k, box.width,
                      box.width - 24 * k});
  } else {
    blocks.push_back(
        {&single, box.minX() + 8 * k, box.width - 16 * k, box.maxY() - 8 * k, box.width - 40 * k, box.width - 8 * k,
         box.width - 32 * k});
  }
  std::vector<RowRoom> rows;
  std::set<std::string_view> listed;
  for (const Block& b : blocks) {
    for (const auto& line : *b.lines) {
      if (!line.entry) continue;
      rows.push_back({line.entry->label, labelRoom(line.entry->label, b), b.labelReach});
      listed.insert(line.entry->label);
      // A class wrapped over lines is listed, though its row shows its first.
      if (line.wholeEntry) listed.insert(*line.wholeEntry);
    }
  }
  // The classes a listing leaves out are still the rows' rivals, each named
  // as its row would show it: a class listed is no rival of its own row,
  // though its label is written otherwise (a blank at its end, shown by its
  // sign).
  std::vector<std::string> leftOut;
  if (!rows.empty()) {
    for (const auto& layer : document.layers()) {
      for (const data::LegendEntry& e : layer->rendering().legend) {
        std::string shown = legendMemo_.memo->shownOf(e);
        if (!listed.contains(shown)) leftOut.push_back(std::move(shown));
      }
    }
  }
  const std::vector<std::string_view> others(leftOut.begin(), leftOut.end());
  RowsCut cut = cutRows(rows, others, font);
  labels = std::move(cut.labels);
  legendRowsReadAlike_ = cut.alike;
  legendRowsDrawn_.font = plan->font;
  for (const RowRoom& r : rows) legendRowsDrawn_.reaches.emplace_back(r.label, r.reach);
  label = 0;

  surface.save();
  if (topLeft) {
    surface.clip(*CGPath::rect(box.insetBy(-1, -1)));
  } else {
    const CGPathRef rounded = CGPath::roundedRect(box, 6, 6);
    surface.draw(*rounded, background, false, frame, 1);
    surface.clip(*rounded);
  }
  for (const Block& b : blocks) block(b);
  surface.restore();
  return box;
}

}  // namespace kestrow::map
