// Layout pages read as librsvg draws them: everything a page draws lies
// inside the page, every text inside its clip, the title, north arrow,
// scale bar, legend and panels each in a room of its own; a title breaks
// between words and a legend that lists fewer rows than it has says so.
// Over generated pages (size and orientation, template, title length and
// script, font size, legend of 1 to 300 classes, the map's shape) and the
// cases a reader found.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "charts/classify.h"
#include "charts/distinct_cut.h"
#include "charts/svg_ink_testing.h"
#include "charts/unseen_labels_testing.h"
#include "data/crs.h"
#include "data/csv_import.h"
#include "data/map_document.h"
#include "data/symbology.h"
#include "data/testing_data.h"
#include "map/layout_renderer.h"
#include "map/svg_surface.h"
#include "property.h"
#include "toolkit/line_breaks.h"
#include "toolkit/localized_text.h"
#include "toolkit/unicode.h"

#include <geodesic.h>
#include <proj.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kestrow::map {
namespace {

using charts::testing::InkBox;
using charts::testing::InkReader;

// Anti-aliased glyph edges and half a line width.
constexpr double kSlack = 0.6;

struct PageCase {
  double widthMM = 297, heightMM = 210;
  Layout::Template templ = Layout::Template::single;
  std::string title;
  double fontSize = 8;
  int classes = 5;
  // Width over height of the map's extent.
  double aspect = 1;
  bool geographic = false;
  // Degrees of latitude a geographic map spans (180: the whole Earth).
  double spanDegrees = 20;
  // The south-west corner of a geographic map, in degrees, where it is not
  // centred on the prime meridian at 10° N.
  std::optional<std::pair<double, double>> southWest;
  // Slots that show a chart (none drawn: the page has no chart files).
  std::vector<bool> charts;
  bool labels = true, legend = true, scaleBar = true, northArrow = true, graticule = false;
  // Classes named as graduated intervals of a field below zero ("[-9.984,-6.723]").
  bool intervals = false;
  // Otherwise: "class 1", long Latin names, Chinese names, or long names of
  // one stem that part only in their last words.
  // one stem that part only in their last words, or Boston's towns, whose
  // names part in their middle words ("Boston Beacon Hill", "Boston Savin Hill").
  enum class Names { plain, long_, chinese, stemmed, towns } names = Names::plain;
  // Which towns: Boston's of one word after "Boston", those of several
  // words at either end ("East Boston", "Boston Hyde Park Central/West"),
  // Chinese streets of shared stems, or numbered wards ("…波士顿第10区").
  int towns = 0;
  // Features beyond the display system's area: none, those of the later
  // half of the classes, or every one.
  enum class Outside { none, some, all } outside = Outside::none;
  // The page's own texts (notes, counts) in Chinese.
  bool chineseTexts = false;
  // The layer notes that its classes repeat the palette's 10 colours (its
  // classes take them in turn).
  bool colourNote = false;
  // Features of a graduated layer with no value, drawn in no colour.
  int unvalued = 0;
  // The legend's title, where not the field's name.
  std::optional<std::string> legendTitle;
  // The classes' names, where given: one class each.
  std::vector<std::string> given;
  // Panel a shows this share of the map's width and height about its
  // middle, so that its scale is its own (1: the whole map).
  double zoom = 1;
};

constexpr int kColours = 10;

// The classes a feature on the map takes, which the legend lists.
int drawnClasses(const PageCase& c) {
  return c.outside == PageCase::Outside::none ? c.classes : c.outside == PageCase::Outside::some ? (c.classes + 1) / 2 : 0;
}

std::ostream& operator<<(std::ostream& out, const PageCase& c) {
  return out << c.widthMM << " x " << c.heightMM << " mm, template " << Layout::rawValue(c.templ) << ", "
             << c.fontSize << " pt, " << c.classes << " classes, aspect " << c.aspect
             << (c.geographic ? " (lon/lat, " + std::to_string(c.spanDegrees) + " degrees)" : "")
             << (c.southWest ? " from " + std::to_string(c.southWest->first) + ", " + std::to_string(c.southWest->second) : "")
             << ", charts "
             << std::count(c.charts.begin(), c.charts.end(), true) << ", legend " << c.legend << ", bar " << c.scaleBar
             << ", arrow " << c.northArrow << ", graticule " << c.graticule << (c.intervals ? ", intervals" : "") << ", names "
             << static_cast<int>(c.names) << "/" << c.towns << ", outside " << static_cast<int>(c.outside)
             << (c.chineseTexts ? ", in Chinese" : "") << (c.colourNote ? ", colour note" : "") << ", unvalued "
             << c.unvalued << ", title \"" << c.title << "\"" << (c.given.empty() ? "" : ", names given");
}

constexpr std::string_view kStem = "Cultivated land on gentle slopes in the northern hills, ";

// The words of the names that differ only inside (parishes of one stem,
// Chinese committees, numbered wards of one borough), blanks as words of
// their own: a cut keeps whole ones of these, and no two read alike.
std::vector<std::string> townWords(int i, int towns) {
  static const std::array<std::string_view, 6> kMarshes{"Upper", "Lower", "Middle", "East", "West", "Old"};
  static const std::array<std::string_view, 4> kStreets{"酒仙桥", "三里屯", "呼家楼", "左家庄"};
  const auto u = static_cast<std::size_t>(i);
  const std::string n = std::to_string(i + 1);
  switch (towns) {
    case 4: {
      std::vector<std::string> w{"North", " ", "Walsham", " ", "and", " ", "Dilham", " ", std::string(kMarshes[u % 6]),
                                 " ", "Marsh", " ", "Parish", " ", "Council", " ", "District"};
      if (u >= 6) w.insert(w.end(), {" ", std::to_string(u / 6)});
      return w;
    }
    case 5: {
      std::vector<std::string> w{"北京市", "朝阳区", std::string(kStreets[u % 4]), "街道", "社区", "居民", "委员会"};
      if (u >= 4) w.push_back(std::to_string(u / 4));
      return w;
    }
    case 7: {
      static const std::array<std::string_view, 8> kMills{"Upper", "Lower", "Market", "Church", "Mill", "Bridge", "Green", "Heath"};
      return {"Greater", " ", "Manchester", " ", "Combined", " ", "Authority", " ", "Salford", " ", std::string(kMills[u % 8]),
              " ", "Ward", " ", std::to_string(u / 8 + 1), " ", "Polling", " ", "District"};
    }
    case 8: {
      static const std::array<std::pair<std::string_view, std::string_view>, 6> kTrees{
          std::pair{"Red", "Oak"}, std::pair{"Red", "Elm"}, std::pair{"Tall", "Oak"},
          std::pair{"Tall", "Elm"}, std::pair{"Old", "Ash"}, std::pair{"Old", "Yew"}};
      const auto& [kind, tree] = kTrees[u % 6];
      return {"Norfolk", " ", "County", " ", "Council", " ", "Parish", " ", "of", " ", std::string(kind), " ",
              std::string(tree), " ", "Lane", " ", "Allotment", " ", "Gardens", " ", "Association"};
    }
    case 9:
      return {"Royal", " ", "Borough", " ", "of", " ", "Kingston", " ", "upon", " ", "Thames", " ", "Ward", " ", n, " ",
              "Electoral", " ", "Division"};
    case 10: return {"Tianhe", " ", "District", " ", "Shipai", " ", "Subdistrict", " ", "Zone", " ", n, " ", "Office"};
    case 11:
      return {"Shenzhen", " ", "Nanshan", " ", "Yuehai", " ", "Subdistrict", " ", "Block", " ", n, " ", "Committee"};
    default: return {"Metropolitan", " ", "Borough", " ", "of", " ", "Oldham", " ", "Ward", " ", n};
  }
}

// The words of `townWords` where the names part, [first, last).
std::pair<std::size_t, std::size_t> tellingWords(int towns) {
  switch (towns) {
    case 4: return {8, 9};
    case 5: return {2, 3};
    case 7: return {10, 15};
    case 8: return {10, 13};
    case 9: return {12, 15};
    case 10: case 11: return {8, 11};
    default: return {10, 11};
  }
}

std::string townName(int i, int towns = 0) {
  static const std::array<std::string_view, 8> kTowns{"Beacon Hill", "Mission Hill", "Savin Hill",   "Back Bay",
                                                      "South End",   "East Boston",  "South Boston", "West Roxbury"};
  static const std::array<std::string_view, 10> kWords{
      "Boston Beacon Hill", "Boston Mission Hill", "Boston Back Bay",     "East Boston",      "Boston Hyde Park Central/West",
      "Boston Savin Hill",  "South Boston",        "Boston West Roxbury", "Boston South End", "Boston Hyde Park East"};
  static const std::array<std::string_view, 6> kStreets{"北京市朝阳区酒仙桥街道", "北京市朝阳区望京街道",
                                                        "广州市天河区石牌街道",   "北京市海淀区中关村街道",
                                                        "广州市天河区猎德街道",   "北京市朝阳区三里屯街道"};
  const auto u = static_cast<std::size_t>(i);
  const auto numbered = [i](std::string_view name, std::size_t n) {
    return std::string(name) + (static_cast<std::size_t>(i) < n ? std::string() : " " + std::to_string(i / static_cast<int>(n)));
  };
  switch (towns) {
    case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: {
      std::string name;
      for (const std::string& w : townWords(i, towns)) name += w;
      return name;
    }
    case 1: return numbered(kWords[u % kWords.size()], kWords.size());
    case 2: return numbered(kStreets[u % kStreets.size()], kStreets.size());
    case 3: return "马萨诸塞州萨福克县波士顿第" + std::to_string(i) + "区";
    default: return "Boston " + std::string(kTowns[u % 8]) + (i < 8 ? std::string() : " " + std::to_string(i / 8));
  }
}

// Whether ICU's word rules for Chinese part words at byte `at` of `text`.
bool wordStartsAt(const std::string& text, std::size_t at) {
  if (at == 0 || at == text.size()) return true;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale("zh"), status));
  if (U_FAILURE(status)) return true;
  words->setText(icu::UnicodeString::fromUTF8(text));
  return words->isBoundary(icu::UnicodeString::fromUTF8(text.substr(0, at)).length());
}

// What a cut row keeps around its "…": its start, each piece between two,
// and its end, any of them empty.
std::vector<std::string> cutPieces(const std::string& t) {
  const std::string ellipsis(charts::kEllipsis);
  std::vector<std::string> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t at = t.find(ellipsis, from);
    pieces.push_back(t.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + ellipsis.size();
  }
  return pieces;
}

// Each way a cut town name keeps part of a word: an end after its "…" that
// starts inside a word, a start before such an end that ends inside one
// where a whole first word would fit in the room the cut takes (a cut at
// the end alone keeps what tells it apart, "Boston Be…"), a blank beside a
// "…" that keeps an end, or two of them in one name; and a cut that reads as more than one
// town where each is numbered apart.
std::vector<std::string> wholeWordProblems(const std::vector<std::string>& texts, const PageCase& c) {
  std::vector<std::string> names;
  for (int i = 0; i < c.classes; ++i) names.push_back(townName(i, c.towns));
  const NSFontRef font = NSFont::systemFont(10);
  const std::string ellipsis = "\xE2\x80\xA6";
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    const std::size_t first = t.find(ellipsis), last = t.rfind(ellipsis);
    if (first == std::string::npos || t.starts_with(ellipsis + " and ") || t.starts_with(ellipsis + ellipsis)) continue;
    const std::string start = t.substr(0, first), end = t.substr(last + 3);
    std::vector<std::string> owners;
    for (const std::string& n : names) {
      if (n.starts_with(start) && n.ends_with(end) && n.size() >= start.size() + end.size()) owners.push_back(n);
    }
    if (owners.empty()) continue;
    // Two "…" keep the words between them where names differ only inside:
    // whole words that name one town.
    if (first != last) {
      const std::string middle = t.substr(first + 3, last - first - 3);
      std::vector<std::string> holders;
      for (const std::string& n : owners) {
        const std::size_t in = n.find(middle, start.size());
        if (in != std::string::npos && in + middle.size() <= n.size() - end.size()) holders.push_back(n);
      }
      const std::size_t at = holders.empty() ? std::string::npos : holders.front().find(middle, start.size());
      if (holders.size() != 1 || middle.find(ellipsis) != std::string::npos || at == std::string::npos ||
          !wordStartsAt(holders.front(), at) || !wordStartsAt(holders.front(), at + middle.size()) || middle.front() == ' ' ||
          middle.back() == ' ')
        out.push_back("a cut with two ellipses: " + t);
    }
    // (The plain cut at a name's end keeps the longest start that fits, blank and all.)
    if ((start.ends_with(' ') && !end.empty()) || end.starts_with(' ')) out.push_back("a blank beside the ellipsis: " + t);
    const std::string& n = owners.front();
    if (!wordStartsAt(n, n.size() - end.size())) out.push_back("a cut keeps an end inside a word: " + t);
    std::size_t word = 1;
    while (word < n.size() && !wordStartsAt(n, word)) ++word;
    if (!start.empty() && !end.empty() && !wordStartsAt(n, start.size()) && font->drawnWidth(n.substr(0, word) + ellipsis) <= font->drawnWidth(start + ellipsis))
      out.push_back("a cut keeps a start inside a word: " + t);
    if (c.towns == 3 && owners.size() > 1 && !end.empty()) out.push_back("a cut reads as " + std::to_string(owners.size()) + " wards: " + t);
  }
  return out;
}

// Each way a cut class name hides what tells it from the others, where the
// room its cut takes (as a fallback sans draws it) would hold one that does not:
// the end it keeps after a "…" starts inside a word while "…" and the words
// that tell its name apart would fit, or names more than one class.
std::vector<std::string> townCutProblems(const std::vector<std::string>& texts, int classes) {
  std::vector<std::string> names;
  for (int i = 0; i < classes; ++i) names.push_back(townName(i));
  const NSFontRef font = NSFont::systemFont(10);
  const std::string ellipsis = "\xE2\x80\xA6";
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    const std::size_t dots = t.rfind(ellipsis);
    if (dots == std::string::npos || t.starts_with(ellipsis + " and ") || t.starts_with(ellipsis + ellipsis) ||
        dots + 3 == t.size())
      continue;
    const std::string end = t.substr(dots + 3);
    const auto endsWith = [&](const std::string& n) { return n.ends_with(end); };
    const auto owners = std::count_if(names.begin(), names.end(), endsWith);
    // The shortest end of whole words of a name this cut may stand for that
    // no other name ends with.
    std::optional<std::string> telling;
    for (const std::string& n : names) {
      if (!endsWith(n)) continue;
      for (std::size_t at = n.size(); at-- > 1;) {
        if (n[at - 1] != ' ') continue;
        const std::string words = n.substr(at);
        if (std::count_if(names.begin(), names.end(), [&](const std::string& m) { return m.ends_with(" " + words); }) == 1) {
          if (!telling || words.size() < telling->size()) telling = words;
          break;
        }
      }
    }
    const bool roomForWords = telling && font->drawnWidth(ellipsis + *telling) <= font->drawnWidth(t);
    const bool atWordStart = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return n.ends_with(end) && (n.size() == end.size() || n[n.size() - end.size() - 1] == ' ' || end.front() == ' ');
    });
    if (!atWordStart && roomForWords) out.push_back("a cut keeps an end inside a word: " + t);
    if (owners > 1 && roomForWords && classes <= 8) out.push_back("a cut's end names " + std::to_string(owners) + " classes: " + t);
  }
  return out;
}

// Each way a cut row of names known word by word keeps part of a word
// (a piece beside a "…" that starts or ends inside one, or a blank beside a
// "…" that keeps more after it), or reads as more than one of the names.
std::vector<std::string> apartInWholeWordsProblems(const std::vector<std::string>& texts, const PageCase& c) {
  const std::string ellipsis = "\xE2\x80\xA6";
  std::vector<std::vector<std::string>> words;
  std::vector<std::string> names;
  for (int i = 0; i < c.classes; ++i) {
    words.push_back(townWords(i, c.towns));
    names.push_back(townName(i, c.towns));
  }
  const NSFontRef font = NSFont::systemFont(10);
  double widest = 0;
  for (const std::string& t : texts) {
    if (t.find(ellipsis) != std::string::npos && !t.starts_with(ellipsis + " and ") && !t.starts_with(ellipsis + ellipsis))
      widest = std::max(widest, font->drawnWidth(t));
  }
  std::vector<std::string> out;
  std::map<std::size_t, double> leastWidths;
  for (const std::string& t : texts) {
    if (t.find(ellipsis) == std::string::npos || t.starts_with(ellipsis + " and ") || t.starts_with(ellipsis + ellipsis))
      continue;
    const std::vector<std::string> pieces = cutPieces(t);
    std::vector<std::size_t> owners;
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::string& n = names[k];
      if (!n.starts_with(pieces.front()) || !n.ends_with(pieces.back()) || n.size() < pieces.front().size() + pieces.back().size())
        continue;
      std::size_t from = pieces.front().size();
      bool holds = true;
      for (std::size_t p = 1; holds && p + 1 < pieces.size(); ++p) {
        const std::size_t at = n.find(pieces[p], from);
        holds = at != std::string::npos && at + pieces[p].size() <= n.size() - pieces.back().size();
        from = holds ? at + pieces[p].size() : from;
      }
      if (holds) owners.push_back(k);
    }
    if (owners.empty()) continue;
    // Rows may read alike only where the least that tells them apart, the
    // whole words round where they differ that no other name holds, between
    // two "…", is wider than the widest cut row.
    const auto least = [&](std::size_t k) {
      if (const auto known = leastWidths.find(k); known != leastWidths.end()) return known->second;
      const std::vector<std::string>& w = words[k];
      const auto [first, last] = tellingWords(c.towns);
      if (c.towns < 7) return font->drawnWidth(ellipsis + w[first] + ellipsis);
      double narrowest = std::numeric_limits<double>::infinity();
      for (std::size_t a = 0; a <= first; a += 2) {
        for (std::size_t b = last; b <= w.size(); b += 2) {
          std::string piece;
          for (std::size_t j = a; j < b; ++j) piece += w[j];
          const bool alone = std::none_of(names.begin(), names.end(), [&](const std::string& m) {
            return m != names[k] && m.find(piece) != std::string::npos;
          });
          if (alone) narrowest = std::min(narrowest, font->drawnWidth((a > 0 ? ellipsis : "") + piece + (b < w.size() ? ellipsis : "")));
        }
      }
      return leastWidths[k] = narrowest;
    };
    // Of names numbered alike ("Zone 1", "Zone 13") a row may stand for one
    // that nothing fitting tells apart: it is at fault where none of them is.
    // The wards and parishes of one stem are tried on pages whose rooms hold
    // a cut that tells each apart ("…Mill Ward 25…", "…Red Oak…"): no row
    // there reads as two.
    const auto fits = [&](std::size_t k) { return least(k) <= widest + 0.01; };
    const bool tellable = c.towns < 7    ? std::any_of(owners.begin(), owners.end(), fits)
                          : c.towns < 10 ? true
                                         : std::all_of(owners.begin(), owners.end(), fits);
    if (owners.size() > 1 && tellable)
      out.push_back("a row reads as " + std::to_string(owners.size()) + " classes: " + t);
    // The word edges of the name it stands for, in bytes.
    const std::vector<std::string>& w = words[owners.front()];
    std::set<std::size_t> edges{0};
    std::size_t at = 0;
    for (const std::string& word : w) edges.insert(at += word.size());
    const std::string& n = names[owners.front()];
    std::size_t from = 0;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const std::string& piece = pieces[p];
      if (piece.empty()) continue;
      const std::size_t begin = p + 1 == pieces.size() ? n.size() - piece.size() : n.find(piece, from);
      from = begin + piece.size();
      if (!edges.contains(begin) || !edges.contains(begin + piece.size()))
        out.push_back("a row keeps part of a word: " + t);
      if (piece.front() == ' ' || piece.back() == ' ') out.push_back("a blank beside the ellipsis: " + t);
      // "…3…" says nothing of what it counts: a number keeps its word ("Ward 3").
      const bool bareNumber = std::all_of(piece.begin(), piece.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; });
      if (c.towns >= 7 && begin > 0 && bareNumber) out.push_back("a number without its word: " + t);
    }
  }
  return out;
}

std::string stemmedName(int i) {
  static const std::array<std::string_view, 6> kEnds{"abandoned", "fallow", "flooded", "irrigated", "rainfed", "terraced"};
  return std::string(kStem) + std::string(kEnds[static_cast<std::size_t>(i % 6)]) +
         (i < 6 ? std::string() : " " + std::to_string(i / 6));
}

// The map's rectangle, of the case's shape: 1e5 m tall in a projected
// system, 20° tall in degrees.
CGRect mapOf(const PageCase& c) {
  const double h = c.geographic ? c.spanDegrees : 1e5, w = h * c.aspect;
  double x0 = c.geographic ? -w / 2 : 1e5, y0 = c.geographic ? (c.spanDegrees >= 180 ? -90 : 10) : 4e5;
  if (c.geographic && c.southWest) std::tie(x0, y0) = *c.southWest;
  return {x0, y0, w, h};
}

data::MapDocument documentOf(const PageCase& c) {
  data::MapDocument document;
  const CGRect map = mapOf(c);
  const double x0 = map.x, y0 = map.y, w = map.width, h = map.height;
  // One feature of each class where some lie beyond the system's area, and
  // one more of the first class beyond it: those cut away keep no part.
  const bool cut = c.outside != PageCase::Outside::none;
  std::vector<data::Feature> features((cut ? static_cast<std::size_t>(c.classes) + 1 : 1) + static_cast<std::size_t>(c.unvalued));
  std::size_t off = 0;
  CGRect extent = CGRect::null();
  for (std::size_t i = 0; i < features.size(); ++i) {
    const bool valued = i + static_cast<std::size_t>(c.unvalued) < features.size();
    if (valued && cut && (i == static_cast<std::size_t>(c.classes) || static_cast<int>(i) >= drawnClasses(c))) {
      ++off;
      continue;
    }
    features[i].parts = {{{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}}};
    features[i].bbox = {x0, y0, w, h};
    extent = CGRect{x0, y0, w, h};
  }
  const std::size_t count = features.size();
  auto vd = std::make_shared<data::VectorData>(data::GeometryKind::polygon, std::vector<data::Field>{},
                                               std::move(features), std::vector<std::vector<std::string>>(count),
                                               std::vector<std::optional<std::vector<double>>>{});
  vd->offTheEarth = off;
  const auto crs = data::CRS::fromUserInput(c.geographic ? "EPSG:4326" : "EPSG:28992");
  auto layer = data::Layer::make("classes", "/tmp/classes.gpkg", std::nullopt, "GPKG", crs, vd, extent);
  document.add(layer, false);
  data::LayerStyle style;
  style.renderer = c.unvalued > 0 ? data::LayerStyle::Renderer::graduated : data::LayerStyle::Renderer::categories;
  style.field = "land use";
  style.legendTitle = c.legendTitle;
  layer->setStyle(style);
  data::Rendering r;
  std::vector<double> breaks;
  for (int i = 0; i <= c.classes; ++i) breaks.push_back(-9.984 + 3.261 * i * 7.0 / c.classes);
  const std::vector<std::string> intervals = charts::Classify::labels(breaks);
  for (int i = 0; i < c.classes; ++i) {
    std::string name = "class " + std::to_string(i + 1);
    if (static_cast<std::size_t>(i) < c.given.size()) {
      name = c.given[static_cast<std::size_t>(i)];
    } else if (c.intervals) {
      name = intervals[static_cast<std::size_t>(i)];
    } else if (c.names == PageCase::Names::long_) {
      name = "class " + std::to_string(i + 1) + " of the counties whose births fell in the census";
    } else if (c.names == PageCase::Names::chinese) {
      name = "\u7B2C" + std::to_string(i + 1) + "\u7C7B\u5317\u5361\u7F57\u6765\u7EB3\u5DDE\u5404\u53BF";
    } else if (c.names == PageCase::Names::stemmed) {
      name = stemmedName(i);
    } else if (c.names == PageCase::Names::towns) {
      name = townName(i, c.towns);
    }
    r.legend.push_back(data::LegendEntry{name, data::RGB{0.1 * (i % kColours), 0.4, 0.6}});
  }
  if (c.colourNote && c.classes > kColours) {
    r.legendNote = toolkit::L("datakit.symbology.colours_repeat_values_colours.4280da",
                              {{"n", std::to_string(c.classes)}, {"count", std::to_string(kColours)}});
  }
  if (cut) {
    r.classOf.emplace();
    for (int i = 0; i < c.classes; ++i) r.classOf->push_back(i);
    r.classOf->push_back(0);
  }
  if (c.unvalued > 0 && !r.classOf) r.classOf.emplace(1, 0);
  // Each feature is drawn in its class's colour, as the symbology draws it
  // (the first class's where the classes are not given).
  r.featureColors.emplace();
  if (r.classOf) {
    for (const auto& k : *r.classOf) r.featureColors->push_back(r.legend[static_cast<std::size_t>(*k)].color);
  } else {
    r.featureColors->push_back(r.legend.front().color);
  }
  if (c.unvalued > 0) {
    r.classOf->resize(count, std::nullopt);
    r.featureColors->resize(count, std::nullopt);
  }
  layer->setRendering(r);
  return document;
}

Layout layoutOf(const PageCase& c) {
  Layout l;
  l.widthMM = c.widthMM;
  l.heightMM = c.heightMM;
  l.templ = c.templ;
  l.title = c.title;
  l.fontSize = c.fontSize;
  l.labels = c.labels;
  l.legend = c.legend;
  l.scaleBar = c.scaleBar;
  l.northArrow = c.northArrow;
  l.graticule = c.graticule;
  l.panels.assign(static_cast<std::size_t>(l.panelCount()), Layout::Panel{});
  for (std::size_t i = 0; i < l.panels.size() && i < c.charts.size(); ++i) {
    if (c.charts[i]) l.panels[i] = Layout::Panel{Layout::Panel::Kind::chart, std::nullopt, "chart"};
  }
  if (c.zoom != 1 && l.panels.front().kind == Layout::Panel::Kind::map) {
    const CGRect map = mapOf(c);
    const double w = map.width * c.zoom, h = map.height * c.zoom;
    l.panels.front().extent = std::vector<double>{map.midX() - w / 2, map.midY() - h / 2, map.midX() + w / 2, map.midY() + h / 2};
  }
  return l;
}

std::string textOf(const pugi::xml_node& n) { return n.child_value(); }

bool isFrame(const pugi::xml_node& n) {
  return std::string_view(n.name()) == "rect" && std::string_view(n.attribute("fill").value()) == "none" &&
         std::string_view(n.attribute("stroke").value()) == "#000000" &&
         std::string_view(n.attribute("stroke-width").value()) == "0.5";
}

// The page's parts as a reader tells them apart, each the ink of its
// elements as librsvg draws them (the legend's cut to its clip).
struct PageParts {
  std::vector<InkBox> panels;
  std::vector<InkBox> letters;  // each panel's letter, where panels are lettered
  std::vector<pugi::xml_node> titleLines;
  InkBox title, arrow, bar, legend;
  std::vector<std::string> legendTexts;
  // The legend's rows, one swatch each.
  std::size_t legendRows = 0;
  // The colours the legend's swatches show and the map panels fill.
  std::set<std::string> swatchFills, mapFills;
  std::vector<InkBox> loose;  // every element outside a panel's clip
};

PageParts partsOf(const InkReader& reader, std::size_t panelCount, bool letters) {
  PageParts out;
  std::vector<pugi::xml_node> top;
  for (pugi::xml_node n : reader.document().child("svg").children()) {
    const std::string_view name = n.name();
    if (name == "title" || name == "defs") continue;
    top.push_back(n);
  }
  std::size_t i = 1;  // past the white sheet
  while (i < top.size() && out.panels.size() < panelCount) {
    for (pugi::xpath_node p : top[i].select_nodes(".//path[@fill]")) {
      const std::string fill = p.node().attribute("fill").value();
      if (fill != "none" && !fill.starts_with("url(")) out.mapFills.insert(fill);
    }
    if (isFrame(top[i])) {
      out.panels.push_back(reader.ink(top[i]));
      if (letters && i + 1 < top.size() && std::string_view(top[i + 1].name()) == "text") out.letters.push_back(reader.ink(top[++i]));
    }
    ++i;
  }
  enum { title, arrow, bar, legend } at = title;
  for (; i < top.size(); ++i) {
    const pugi::xml_node n = top[i];
    const std::string_view name = n.name();
    InkBox ink = reader.ink(n);
    if (name == "path") at = arrow;
    if (name == "rect" && n.attribute("height").as_double() == 2.5) at = bar;
    if (name == "g") {
      at = legend;
      if (const auto clip = reader.clip(n.first_child())) ink = ink.intersected(*clip);
      for (pugi::xpath_node t : n.select_nodes(".//text")) out.legendTexts.push_back(textOf(t.node()));
      out.legendRows += n.select_nodes(".//rect").size();
      for (pugi::xpath_node r : n.select_nodes(".//rect[@fill]")) out.swatchFills.insert(r.node().attribute("fill").value());
    }
    if (at == title && name == "text") out.titleLines.push_back(n);
    (at == title ? out.title : at == arrow ? out.arrow : at == bar ? out.bar : out.legend).add(ink);
    out.loose.push_back(ink);
  }
  return out;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A graticule's label names a place on the Earth: no latitude beyond the
// poles, and no degree sign on a zero, which lies on neither side.
std::vector<std::string> graticuleProblems(const InkReader& reader) {
  std::vector<std::string> out;
  for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
    const std::size_t degree = t.text.find("\xC2\xB0");
    if (degree == std::string::npos || degree == 0) continue;
    const std::string number = t.text.substr(0, degree), side = t.text.substr(degree + 2);
    if (number.find_first_not_of("0123456789.") != std::string::npos) continue;
    const double value = std::strtod(number.c_str(), nullptr);
    if ((side == "N" || side == "S") && value > 90) out.push_back("a parallel beyond the pole: " + t.text);
    if ((side == "W" || side == "E") && value > 180) out.push_back("a meridian beyond 180°: " + t.text);
    if (value == 0 && !side.empty()) out.push_back("zero given a side: " + t.text);
  }
  return out;
}

// A graticule's lines along one axis, each at `at` from `from` to `to`
// along the other: parallels (`horizontal`) or meridians.
struct GridLine {
  double at, from, to;
};

std::vector<GridLine> gridLines(const InkReader& reader, bool horizontal) {
  std::vector<GridLine> out;
  for (const pugi::xpath_node& x : reader.document().select_nodes("//path[@stroke='#BDBDBD']")) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (std::sscanf(x.node().attribute("d").value(), "M%lf %lfL%lf %lf", &x0, &y0, &x1, &y1) != 4) continue;
    if (horizontal && y0 == y1) out.push_back({y0, std::min(x0, x1), std::max(x0, x1)});
    if (!horizontal && x0 == x1) out.push_back({x0, std::min(y0, y1), std::max(y0, y1)});
  }
  return out;
}

// A graticule line's label ("175°W", "0°"), not another text that names a
// latitude, as a bar true at one does ("2000 km at 27° N").
bool isGraticuleLabel(const std::string& text) {
  const std::string degree = "\xC2\xB0";
  if (text.ends_with(degree)) return true;
  for (const char* hemisphere : {"E", "W", "N", "S"}) {
    if (text.ends_with(degree + hemisphere)) return true;
  }
  return false;
}

// A longitude's label as librsvg draws it crosses no meridian, its own
// above all: one run into its line reads as struck through.
std::vector<std::string> meridianLabelsOnALine(const InkReader& reader) {
  const std::vector<GridLine> meridians = gridLines(reader, false);
  std::vector<std::string> out;
  for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
    if (!t.text.ends_with("\xC2\xB0" "E") && !t.text.ends_with("\xC2\xB0W")) continue;
    for (const GridLine& m : meridians) {
      if (t.ink.x0 < m.at && m.at < t.ink.x1 && m.from < t.ink.y1 && t.ink.y0 < m.to)
        out.push_back("a label over a meridian: " + t.text + " " + charts::testing::describe(t.ink) + " across x " +
                      std::to_string(m.at));
    }
  }
  return out;
}

// A latitude's label stands at its own parallel: no other parallel of its
// panel runs through it.
std::vector<std::string> labelsOnOtherLines(const InkReader& reader) {
  struct Parallel {
    double y, x0, x1;
  };
  std::vector<Parallel> parallels;
  for (const GridLine& l : gridLines(reader, true)) parallels.push_back({l.at, l.from, l.to});
  std::vector<std::string> out;
  for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
    if (!t.text.ends_with("\xC2\xB0N") && !t.text.ends_with("\xC2\xB0S")) continue;
    for (const Parallel& p : parallels) {
      if (t.ink.y0 + 0.5 < p.y && p.y < t.ink.y1 - 0.5 && p.x0 < t.ink.x1 && t.ink.x0 < p.x1)
        out.push_back("a label over another parallel: " + t.text);
    }
  }
  return out;
}

// Whether ICU's dictionary for Chinese finds a word boundary at byte `at` of
// `text`, the lines joined again into the text they were wrapped from, or
// else a word there wider than either line beside it (`before`, `after`),
// which no line could keep: "北卡罗来纳" beside "第1类北卡", whose digit
// draws narrower than an ideograph. The dictionary reads a run of ideographs
// as a whole, so two lines read alone may find a word ("纳州") that their
// text does not have ("北卡罗来纳 | 州").
bool wordBoundaryAt(const std::string& text, std::size_t at, const std::string& before, const std::string& after) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale("zh"), status));
  if (U_FAILURE(status)) return true;
  const icu::UnicodeString joined = icu::UnicodeString::fromUTF8(text);
  words->setText(joined);
  const int32_t offset = icu::UnicodeString::fromUTF8(text.substr(0, at)).length();
  if (words->isBoundary(offset)) return true;
  const int32_t from = words->preceding(offset), to = words->following(offset);
  std::string word;
  icu::UnicodeString(joined, from, to - from).toUTF8String(word);
  const NSFontRef font = NSFont::systemFont(10);
  return font->drawnWidth(word) > std::max(font->drawnWidth(before), font->drawnWidth(after));
}

// Wrapped Chinese lines of the legend and title: none opens with closing
// punctuation (a cut's or a count's "…" aside), and where one line's
// ideograph meets the next one's, a word ends there.
std::vector<std::string> ideographicBreakProblems(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  std::string text;
  for (const std::string& line : lines) text += line;
  std::size_t at = lines.empty() ? 0 : lines.front().size();
  for (std::size_t j = 1; j < lines.size(); at += lines[j++].size()) {
    const std::string& before = lines[j - 1];
    const std::string& after = lines[j];
    if (after.empty() || before.empty()) continue;
    const char32_t first = toolkit::firstScalar(after);
    if (first != U'\u2026' && toolkit::opensNoLine(first)) out.push_back("a line opens with a closing mark: " + after);
    const auto last = toolkit::graphemeClusters(before).back();
    if (toolkit::ideographic(toolkit::firstScalar(last)) && toolkit::ideographic(first) &&
        !toolkit::opensNoLine(toolkit::firstScalar(last)) && !wordBoundaryAt(text, at, before, after)) {
      out.push_back("a word parted between \"" + before + "\" and \"" + after + "\"");
    }
  }
  return out;
}

class LanguageScope {
 public:
  explicit LanguageScope(const toolkit::Language& l) : saved_(toolkit::Language::current()) {
    toolkit::Language::setCurrent(l);
  }
  ~LanguageScope() { toolkit::Language::setCurrent(saved_); }
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;

 private:
  toolkit::Language saved_;
};

// A longitude's label stands at its own meridian, beside its line, and no
// other meridian of the panel runs through it.
std::vector<std::string> meridianLabelsAway(const InkReader& reader) {
  struct Meridian {
    double x, y0, y1;
  };
  std::vector<Meridian> meridians;
  for (const GridLine& l : gridLines(reader, false)) meridians.push_back({l.at, l.from, l.to});
  std::vector<std::string> out;
  for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
    if (!t.text.ends_with("\xC2\xB0W") && !t.text.ends_with("\xC2\xB0" "E")) continue;
    double nearest = std::numeric_limits<double>::infinity();
    for (const Meridian& m : meridians) {
      if (m.y1 < t.ink.y0 || t.ink.y1 < m.y0) continue;
      if (t.ink.x0 + 0.5 < m.x && m.x < t.ink.x1 - 0.5) out.push_back("a meridian runs through the label " + t.text);
      nearest = std::min({nearest, std::fabs(m.x - t.ink.x0), std::fabs(m.x - t.ink.x1)});
    }
    // A point's gap, the glyphs' side bearings and what a fallback sans
    // draws narrower than the band it is given.
    const double near = std::max(3.0, 0.6 * (t.ink.y1 - t.ink.y0));
    if (!(nearest <= near)) out.push_back(t.text + " stands " + std::to_string(nearest) + " pt from its meridian");
  }
  // A panel whose meridians are labelled labels each one it draws: a line
  // without its label reads as another's.
  const auto texts = charts::testing::drawnTexts(reader);
  for (const Meridian& m : meridians) {
    const auto labelOf = [&](const Meridian& n, const charts::testing::DrawnText& t) {
      const double near = std::max(3.0, 0.6 * (t.ink.y1 - t.ink.y0));
      return (t.text.ends_with("\xC2\xB0W") || t.text.ends_with("\xC2\xB0" "E") || t.text == "0\xC2\xB0") &&
             !(n.y1 < t.ink.y0 || t.ink.y1 < n.y0) && std::min(std::fabs(n.x - t.ink.x0), std::fabs(n.x - t.ink.x1)) <= near;
    };
    if (std::none_of(texts.begin(), texts.end(), [&](const auto& t) { return labelOf(m, t); }))
      out.push_back("a meridian at " + std::to_string(m.x) + " without its label");
  }
  // So too each parallel.
  const auto parallelLabel = [&](const GridLine& p, const charts::testing::DrawnText& t) {
    const double near = std::max(3.0, 0.6 * (t.ink.y1 - t.ink.y0));
    return (t.text.ends_with("\xC2\xB0N") || t.text.ends_with("\xC2\xB0S") || t.text == "0\xC2\xB0") &&
           !(p.to < t.ink.x0 || t.ink.x1 < p.from) && std::min(std::fabs(p.at - t.ink.y0), std::fabs(p.at - t.ink.y1)) <= near;
  };
  for (const GridLine& p : gridLines(reader, true)) {
    if (std::none_of(texts.begin(), texts.end(), [&](const auto& t) { return parallelLabel(p, t); }))
      out.push_back("a parallel at " + std::to_string(p.at) + " without its label");
  }
  return out;
}

// Labels of neighbouring lines that read alike ("116°E" beside "116°E" for
// lines 0.05° apart): along each panel's foot, the meridians' labels left to
// right; down its side, the parallels' from the foot up.
std::vector<std::string> graticuleLabelsAlike(const InkReader& reader) {
  std::vector<InkBox> frames;
  for (const pugi::xpath_node& x : reader.document().select_nodes("/svg/rect")) {
    if (isFrame(x.node())) frames.push_back(reader.ink(x.node()));
  }
  // The panel a label stands in, and its row or column there.
  const auto panelOf = [&](const InkBox& b) {
    const double x = (b.x0 + b.x1) / 2, y = (b.y0 + b.y1) / 2;
    for (std::size_t k = 0; k < frames.size(); ++k) {
      if (frames[k].x0 <= x && x <= frames[k].x1 && frames[k].y0 <= y && y <= frames[k].y1) return static_cast<long>(k);
    }
    return -1L;
  };
  std::map<std::pair<long, long>, std::vector<std::pair<double, std::string>>> feet, sides;
  for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
    const bool meridian = t.text.ends_with("\xC2\xB0W") || t.text.ends_with("\xC2\xB0" "E");
    const bool parallel = t.text.ends_with("\xC2\xB0N") || t.text.ends_with("\xC2\xB0S");
    if (meridian) feet[{panelOf(t.ink), std::lround(t.ink.y1)}].emplace_back(t.ink.x0, t.text);
    if (parallel) sides[{panelOf(t.ink), std::lround(t.ink.x0)}].emplace_back(t.ink.y0, t.text);
  }
  std::vector<std::string> out;
  for (auto* axis : {&feet, &sides}) {
    for (auto& [at, labels] : *axis) {
      std::sort(labels.begin(), labels.end());
      for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
        if (labels[i].second == labels[i + 1].second) out.push_back("two neighbouring lines labelled " + labels[i].second);
      }
    }
  }
  return out;
}

// Each way the page breaks the rule, as a message.
std::vector<std::string> problemsOf(const PageCase& c) {
  std::vector<std::string> problems;
  const LanguageScope language(c.chineseTexts ? toolkit::Language::zhHans() : toolkit::Language::en());
  const data::MapDocument document = documentOf(c);
  const Layout layout = layoutOf(c);
  LayoutRenderer renderer;
  const std::string svg = renderer.svg(layout, document);
  // KESTROW_KEEP_PAGES=<folder> keeps each page to look at.
  if (const char* keep = std::getenv("KESTROW_KEEP_PAGES")) {
    static int kept = 0;
    std::ofstream(std::string(keep) + "/page" + std::to_string(++kept) + ".svg", std::ios::binary) << svg;
  }
  const InkReader reader(svg);
  if (!reader.ok()) return {"librsvg reads no page: " + reader.message()};
  for (auto& p : charts::testing::textsOutside(reader, kSlack)) problems.push_back(std::move(p));
  for (auto& p : charts::testing::inkOutsidePage(reader, kSlack)) problems.push_back(std::move(p));
  for (auto& p : charts::testing::textsOverlapping(reader, kSlack)) problems.push_back(std::move(p));
  for (auto& p : graticuleProblems(reader)) problems.push_back(std::move(p));
  for (auto& p : labelsOnOtherLines(reader)) problems.push_back(std::move(p));
  for (auto& p : meridianLabelsAway(reader)) problems.push_back(std::move(p));
  for (auto& p : graticuleLabelsAlike(reader)) problems.push_back(std::move(p));
  // The smallest page font, 5 points, sets lower-case letters 2.6 points tall.
  for (auto& p : charts::testing::textsTooSmall(reader, 1.5)) problems.push_back(std::move(p));
  const PageParts parts = partsOf(reader, static_cast<std::size_t>(layout.panelCount()),
                                  layout.labels && layout.templ != Layout::Template::single);
  if (parts.panels.size() != static_cast<std::size_t>(layout.panelCount())) problems.push_back("a panel is missing");
  // A legend's further columns take no more than a quarter of the width the
  // maps have beside its one column, as wide as its names (measured as the
  // legend measures them), at the shape the panels are drawn at. On a page
  // at least as wide as tall, where the strip stands beside them.
  if (c.legend && !parts.panels.empty() && reader.page().x1 >= reader.page().y1) {
    const InkBox& drawn = parts.panels.front();
    const double w = drawn.x1 - drawn.x0, h = drawn.y1 - drawn.y0;
    if (const auto column = renderer.map.legendColumnsWidth(document, std::numeric_limits<double>::infinity()); column && w > 0) {
      const CGRect page{0, 0, reader.page().x1, reader.page().y1};
      const Layout::Frames beside = layout.frames(page, std::ceil(*column), 0, h / w);
      const double oneColumn = beside.panels.front().width;
      if (w < 0.75 * oneColumn - 1)
        problems.push_back("the legend's columns leave panels " + std::to_string(w) + " wide, beside its one column " +
                           std::to_string(oneColumn));
    }
  }
  for (auto& p : ideographicBreakProblems(parts.legendTexts)) problems.push_back(std::move(p));
  {
    std::vector<std::string> titleTexts;
    for (const pugi::xml_node& line : parts.titleLines) titleTexts.push_back(textOf(line));
    for (auto& p : ideographicBreakProblems(titleTexts)) problems.push_back(std::move(p));
  }
  for (const InkBox& b : parts.loose) {
    if (!b.within(reader.page(), kSlack)) problems.push_back("ink " + charts::testing::describe(b) + " leaves the page");
  }
  // A panel's letter stands in a small corner of it: no wider or taller than
  // a tenth of the panel's shorter side, or than a letter of the smallest
  // page font (5 points) on a panel too small for that.
  for (std::size_t k = 0; k < parts.letters.size() && k < parts.panels.size(); ++k) {
    const InkBox& letter = parts.letters[k];
    const InkBox& panel = parts.panels[k];
    const double cap = std::max(0.1 * std::min(panel.x1 - panel.x0, panel.y1 - panel.y0), 4.0) + kSlack;
    if (!letter.within(panel, kSlack) || letter.x1 - letter.x0 > cap || letter.y1 - letter.y0 > cap) {
      problems.push_back("panel letter " + charts::testing::describe(letter) + " covers more than a small corner of " +
                         charts::testing::describe(panel));
    }
  }
  const std::vector<std::pair<const char*, InkBox>> named = {
      {"title", parts.title}, {"north arrow", parts.arrow}, {"scale bar", parts.bar}, {"legend", parts.legend}};
  for (std::size_t a = 0; a < named.size(); ++a) {
    for (std::size_t b = a + 1; b < named.size(); ++b) {
      if (named[a].second.overlaps(named[b].second, kSlack)) {
        problems.push_back(std::string(named[a].first) + " " + charts::testing::describe(named[a].second) +
                           " over " + named[b].first + " " + charts::testing::describe(named[b].second));
      }
    }
    for (const InkBox& panel : parts.panels) {
      if (named[a].second.overlaps(panel, kSlack)) problems.push_back(std::string(named[a].first) + " over a map panel");
    }
  }
  // A legend is drawn whenever one is asked for, and says what it leaves out.
  bool showsMap = false;
  for (const auto& panel : layout.panels) showsMap = showsMap || panel.kind == Layout::Panel::Kind::map;
  if (c.legend && showsMap) {
    std::int64_t rows = 0;
    bool more = false;
    std::string joined;
    for (const std::string& t : parts.legendTexts) joined += " " + t;
    more = c.chineseTexts ? joined.find(" \xE2\x80\xA6\xE2\x80\xA6\xE5\x8F\xA6\xE6\x9C\x89 ") != std::string::npos  // "……另有 "
                          : joined.find(" \xE2\x80\xA6 and ") != std::string::npos && joined.find(" more") != std::string::npos;
    rows = static_cast<std::int64_t>(parts.legendRows);
    const std::int64_t listable = drawnClasses(c);
    // The legend is a claim about the map: where it lists every class, each
    // colour the map fills is a swatch's.
    if (!more) {
      for (const std::string& fill : parts.mapFills)
        if (!parts.swatchFills.contains(fill)) problems.push_back("the map fills " + fill + ", which no legend swatch shows");
    }
    // A class's limits are numbers: their minus signs are the minus sign.
    for (const std::string& t : parts.legendTexts) {
      for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] == '-' && std::isdigit(static_cast<unsigned char>(t[i + 1]))) problems.push_back("drawn with a hyphen-minus: " + t);
      }
    }
    // A class name cut still names its class: what it keeps of its start or
    // its end is its own. (Past six classes the names share their numbered
    // ends as well, and only reading apart is asked of them.)
    if (c.names == PageCase::Names::stemmed && c.classes <= 6) {
      std::vector<std::string> names;
      for (int i = 0; i < c.classes; ++i) names.push_back(stemmedName(i));
      for (const std::string& t : parts.legendTexts) {
        const std::size_t dots = t.find("\xE2\x80\xA6");
        if (dots == std::string::npos || t.starts_with("\xE2\x80\xA6 and ") || t.starts_with("\xE2\x80\xA6\xE2\x80\xA6") ||
            !kStem.starts_with(t.substr(0, std::min<std::size_t>(dots, 3))))
          continue;
        // Its start, or a piece it keeps after a "…" that lies past the stem
        // in one name alone (its end, or where it parts from the others).
        const std::string start = t.substr(0, dots);
        const auto onlyOne = [&](auto&& holds) { return std::count_if(names.begin(), names.end(), holds) == 1; };
        bool tells = onlyOne([&](const std::string& n) { return n.starts_with(start); });
        for (std::size_t from = dots + 3; !tells && from < t.size();) {
          const std::size_t to = std::min(t.find("\xE2\x80\xA6", from), t.size());
          const std::string piece = t.substr(from, to - from);
          const bool last = to == t.size();
          tells = !piece.empty() && onlyOne([&](const std::string& n) {
            if (last) return n.ends_with(piece);
            const std::size_t at = n.rfind(piece);
            return at != std::string::npos && at + piece.size() > kStem.size();
          });
          from = to + 3;
        }
        // A start alone is the cut where the last word of a name it may
        // stand for does not fit beside "…": no cut keeps part of a word at
        // its end.
        const NSFontRef font = NSFont::systemFont(10);
        const bool endFits = std::all_of(names.begin(), names.end(), [&](const std::string& n) {
          return !n.starts_with(start) ||
                 font->drawnWidth("\xE2\x80\xA6" + n.substr(n.rfind(' ') + 1)) <= font->drawnWidth(t);
        });
        if (!tells && (endFits || dots + 3 < t.size())) problems.push_back("a cut that names no class: " + t);
      }
    }
    if (c.names == PageCase::Names::towns && !c.intervals && c.towns >= 4) {
      // Where the legend's quarter of the page cannot hold cuts that tell its
      // rows apart, the page says its rows read alike.
      for (auto& p : apartInWholeWordsProblems(parts.legendTexts, c)) {
        if (!(renderer.legendRowsReadAlike() && p.starts_with("a row reads as "))) problems.push_back(std::move(p));
      }
    } else if (c.names == PageCase::Names::towns && !c.intervals) {
      if (c.towns == 0)
        for (auto& p : townCutProblems(parts.legendTexts, c.classes)) problems.push_back(std::move(p));
      for (auto& p : wholeWordProblems(parts.legendTexts, c)) problems.push_back(std::move(p));
    }
    // The note that colours repeat is said where it holds of the classes
    // listed, before any row, and not where the classes on the map each
    // have a colour of their own.
    if (c.colourNote && c.classes > kColours) {
      std::string flat = joined;
      std::erase(flat, ' ');
      const bool saysRepeat = flat.find(c.chineseTexts ? "因此地图上的颜色会重复使用。" : "sothemaprepeatsitscolours.") != std::string::npos;
      const std::int64_t shownRows = static_cast<std::int64_t>(parts.legendRows);
      if (listable <= kColours && saysRepeat) problems.push_back("colours said to repeat over classes that do not:" + joined);
      if (listable > kColours && shownRows > 0 && !saysRepeat) problems.push_back("rows listed without the colour note:" + joined);
    }
    if (parts.legendTexts.empty()) problems.push_back("the legend is left out");
    if (rows < listable && !more) problems.push_back(std::to_string(rows) + " of " + std::to_string(listable) +
                                                      " classes listed and no line says so:" + joined);
    // Rows stand under their heading, and what is left out is counted, true,
    // in the one short line however narrow the strip.
    const auto listed = static_cast<std::int64_t>(parts.legendRows);
    if (listed > 0 && parts.legendTexts.front() != "land use") problems.push_back("rows without their heading:" + joined);
    if (joined.find("do not fit") != std::string::npos || joined.find("未能排入本页") != std::string::npos)
      problems.push_back("the long count line:" + joined);
    // Above the smallest font the legend keeps its heading and its count on
    // one line, and a title gives up its lines before the legend's only row.
    LayoutRenderer fonts;
    const CGSize pageSize = layout.pageSize();
    const bool smallest = fonts.pageFontSize(layout, document, CGRect{0, 0, pageSize.width, pageSize.height}) <= 5 + 1e-9;
    if (!smallest && !parts.legendTexts.empty()) {
      if (parts.legendTexts.front() != "land use") problems.push_back("the legend's heading is dropped:" + joined);
      if (listable > 0 && listed == 0) problems.push_back("a legend of its title and count alone:" + joined);
      if (listed < listable && !parts.legendTexts.back().starts_with(c.chineseTexts ? "……另有" : "\xE2\x80\xA6 and ")) {
        problems.push_back("the count wraps over lines:" + joined);
      }
    }
    // What the map leaves out is said before any class is listed, and by a
    // legend of no class above the smallest font.
    if (c.outside != PageCase::Outside::none && (listed > 0 || (!smallest && listable == 0))) {
      std::string flat = joined;
      std::erase(flat, ' ');
      const bool saysOutside = c.chineseTexts ? flat.find("位于该显示坐标系的使用范围之外，未绘制。") != std::string::npos
                                              : joined.find("outside the area this display system is used in and") != std::string::npos;
      const bool saysUnlisted = listable == c.classes || (c.chineseTexts ? flat.find("在图上没有要素，未列出。") != std::string::npos
                                                                         : joined.find("no feature on the map and") != std::string::npos);
      if (!saysOutside || !saysUnlisted) problems.push_back("the legend leaves unsaid what the map leaves out:" + joined);
    }
    // Features left undrawn for want of a value are counted, as what the
    // map leaves out is.
    if (c.unvalued > 0 && (listed > 0 || (!smallest && listable == 0))) {
      std::string flat = joined;
      std::erase(flat, ' ');
      const std::string n = std::to_string(c.unvalued);
      const std::string said = c.chineseTexts ? "有" + n + "个要素没有值，未绘制。"
                                              : n + (c.unvalued == 1 ? "featurehasnovalueandisnotdrawn." : "featureshavenovalueandarenotdrawn.");
      if (flat.find(said) == std::string::npos) problems.push_back("features with no value left unsaid:" + joined);
    }
    if (listed == 0 && listable > 0 && parts.titleLines.size() > 1) {
      problems.push_back(std::to_string(parts.titleLines.size()) + " title lines over a legend of no row:" + joined);
    }
    // A title cut beside a legend that lists every class was cut for want
    // of room: below the legend no room is left that would hold the title's
    // next line with the gap under the title and a row's padding.
    const std::string ellipsis = "\xE2\x80\xA6";
    if (listed == listable && listable > 0 && !parts.titleLines.empty() && c.title.find(ellipsis) == std::string::npos &&
        textOf(parts.titleLines.back()).find(ellipsis) != std::string::npos) {
      LayoutRenderer sizer;
      const CGSize size = layout.pageSize();
      const CGRect page{0, 0, size.width, size.height};
      const double fs = sizer.pageFontSize(layout, document, page);
      const CGRect strip = sizer.frames(layout, document, page).strip;
      // A word too wide for the strip cuts the title whatever its room.
      std::vector<std::string> names;
      for (const auto& layer : document.layers()) {
        names.push_back(layer->name());
        if (const auto vector = layer->vector())
          for (const data::Field& f : vector->fields()) names.push_back(f.name);
      }
      const bool cutForRoom =
          !LayoutRenderer::fitTitle(layout.title, layout.font, fs, strip.width, std::numeric_limits<double>::max(), names).cut;
      const double free = (size.height - strip.minY()) - parts.legend.y1;
      const double line = 1.15 * parts.titleLines.back().attribute("font-size").as_double();
      if (cutForRoom && free > line + fs + 21 * fs / 11 + kSlack) {
        problems.push_back(std::to_string(free) + " points free below a whole legend beside a cut title:" + joined);
      }
    }
    if (listed < listable) {
      std::string flat;
      for (char ch : joined) {
        if (ch != ' ') flat += ch;
      }
      const std::string count = c.chineseTexts ? "……另有" + std::to_string(listable - listed) + "项"
                                               : "\xE2\x80\xA6" "and" + std::to_string(listable - listed) + "more";
      if (!flat.ends_with(count)) problems.push_back(std::to_string(listed) + " rows listed, not counted true:" + joined);
      // The rows left out did not fit: below the legend no room is left that
      // would hold another (a row is 16/11 of the font; the last line's
      // letters stand 2/11 of it above its row's foot, and their descent
      // above that).
      LayoutRenderer sizer;
      const CGSize size = layout.pageSize();
      const CGRect page{0, 0, size.width, size.height};
      const double k = sizer.pageFontSize(layout, document, page) / 11;
      const CGRect strip = sizer.frames(layout, document, page).strip;
      const double free = (size.height - strip.minY()) - parts.legend.y1;
      if (free > 21 * k + kSlack) {
        problems.push_back(std::to_string(free) + " points free below a legend that leaves " +
                           std::to_string(listable - listed) + " rows out:" + joined);
      }
    }
  }
  // An ideographic title leaves no character alone on a line, its closing
  // punctuation and a cut's "…" aside.
  if (parts.titleLines.size() > 1) {
    for (const pugi::xml_node& line : parts.titleLines) {
      const std::string text = textOf(line);
      if (std::any_of(text.begin(), text.end(), [](char ch) { return ch > 0 && std::isalnum(static_cast<unsigned char>(ch)); }))
        continue;
      std::size_t characters = 0;
      for (const std::string_view g : toolkit::graphemeClusters(text)) {
        characters += g == "\xE2\x80\xA6" || g == "\xEF\xBC\x89" || g == "\xEF\xBC\x8C" || g == "\xE3\x80\x82" || g == " " ? 0 : 1;
      }
      if (characters == 1) problems.push_back("title line \"" + text + "\" holds one character alone");
    }
  }
  // Title lines hold whole words, but for the last one cut with "…".
  const std::vector<std::string> titleWords = words(c.title);
  const std::set<std::string> known(titleWords.begin(), titleWords.end());
  for (const pugi::xml_node& line : parts.titleLines) {
    const std::vector<std::string> ws = words(textOf(line));
    for (std::size_t k = 0; k < ws.size(); ++k) {
      std::string w = ws[k];
      // A cut line ends with "…" and the closing marks of the brackets it opened.
      std::string open = w;
      while (open.ends_with(")") || open.ends_with("\xEF\xBC\x89")) open.resize(open.size() - (open.ends_with(")") ? 1 : 3));
      const bool cut = k + 1 == ws.size() && open.ends_with("\xE2\x80\xA6");
      if (cut) w = open.substr(0, open.size() - 3);
      const bool whole = known.contains(w);
      const bool prefix = std::any_of(titleWords.begin(), titleWords.end(), [&](const std::string& t) {
        return t.starts_with(w) || c.title.find(w) != std::string::npos;
      });
      if (!whole && !(cut && prefix) && !(w.empty() && cut)) {
        // An ideographic title breaks between characters: the line is a piece of it.
        if (c.title.find(w) == std::string::npos) problems.push_back("title line \"" + textOf(line) + "\" breaks a word");
      }
    }
  }
  return problems;
}

std::string problemText(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& p : problems) out += "\n  " + p;
  return out;
}

const std::string kLatin =
    "Sudden infant deaths in North Carolina counties by natural breaks of the life expectancy and the median "
    "household income of each county from the census of 1974 to 1979 with births and nonwhite births shown";
const std::string kChinese = "北卡罗来纳州各县婴儿猝死人数按自然断点分级显示一九七四年至一九七九年出生人数与非白人出生人数及其人均收入";
// The title a reader found ending on "区）".
const std::string kChineseWithMarks = "中国东部地区多尺度空间分层异质性与地理探测器分析结果图（二零二六年版，含港澳台地区）";
const std::string kLongWords = "Supercalifragilisticexpialidocious-antidisestablishmentarianism "
                               "pneumonoultramicroscopicsilicovolcanoconiosis expectancy";

void expectSoundPages(const std::vector<PageCase>& cases) {
  for (const PageCase& c : cases) {
    std::ostringstream name;
    name << c;
    SCOPED_TRACE(name.str());
    const auto problems = problemsOf(c);
    EXPECT_TRUE(problems.empty()) << problemText(problems);
  }
}

// `base` in every template, page width and font size given.
void pagesAcross(std::vector<PageCase>& cases, PageCase base, std::initializer_list<double> widths,
                 std::initializer_list<double> sizes) {
  for (const auto templ : Layout::allTemplates) {
    for (const double width : widths) {
      for (const double size : sizes) {
        base.templ = templ;
        base.widthMM = width;
        base.fontSize = size;
        cases.push_back(base);
      }
    }
  }
}

// The pages the reader drew past their edge: long titles and large fonts on
// the portrait pages, the 90 × 60 mm page at 24 pt, 12 and 300 classes.
TEST(LayoutInkTest, PagesAReaderFoundPastTheirEdge) {
  std::vector<PageCase> cases;
  for (double width : {140.0, 190.0}) {
    for (double size : {16.0, 20.0, 24.0}) {
      PageCase c;
      c.widthMM = width;
      c.heightMM = 210;
      c.fontSize = size;
      c.title = kLatin;
      c.classes = 12;
      cases.push_back(c);
    }
  }
  PageCase small;
  small.widthMM = 90;
  small.heightMM = 60;
  small.fontSize = 24;
  small.title = kLatin.substr(0, 40);
  for (int classes : {1, 12, 300}) {
    small.classes = classes;
    cases.push_back(small);
  }
  small.fontSize = 12;
  cases.push_back(small);
  // A whole Earth at 24 pt: the bar's "1e+04 km" beside the arrow's "N".
  PageCase earth = small;
  earth.fontSize = 24;
  earth.geographic = true;
  earth.spanDegrees = 180;
  earth.aspect = 2;
  earth.classes = 12;
  cases.push_back(earth);
  // A lone chart under a long title, and charts beside a map.
  PageCase chart;
  chart.widthMM = 90;
  chart.heightMM = 60;
  chart.fontSize = 24;
  chart.title = kLatin;
  chart.charts = {true};
  cases.push_back(chart);
  chart.templ = Layout::Template::twoByTwo;
  chart.charts = {true, false, true, true};
  cases.push_back(chart);
  PageCase world;
  world.widthMM = 210;
  world.heightMM = 297;
  world.aspect = 2;
  world.geographic = true;
  world.title = kChinese;
  world.classes = 300;
  for (auto t : Layout::allTemplates) {
    world.templ = t;
    cases.push_back(world);
  }
  PageCase words;
  words.widthMM = 90;
  words.heightMM = 140;
  words.title = kLongWords;
  words.fontSize = 20;
  cases.push_back(words);
  // A long title over four panels on a tall narrow page, whose legend of
  // long names wraps them only where it has the room: the title is not cut
  // for the room the names would take wrapped.
  PageCase tall;
  tall.widthMM = 90;
  tall.heightMM = 297;
  tall.templ = Layout::Template::twoByTwo;
  tall.fontSize = 17;
  tall.classes = 4;
  tall.aspect = 0.25;
  tall.charts = {true, false, false, false};
  tall.scaleBar = false;
  tall.northArrow = false;
  tall.names = PageCase::Names::long_;
  tall.title = "Sudden infant deaths in North Carolina counties by natural breaks of the life expectancy and the median "
               "household income of each county from the census of 1974";
  cases.push_back(tall);
  expectSoundPages(cases);
}

// A world in each quarter of a page with its graticule, as a reader drew it
// on the 90, 140 and 190 mm pages at 12 points: the quarters are taller than
// the world, so the panel reaches past the poles; no line or label is drawn
// there, and meridians' labels too close to read apart are thinned.
TEST(LayoutInkTest, AGraticuleOverAWorldInEachQuarterOfThePage) {
  for (double width : {90.0, 140.0, 190.0}) {
    PageCase c;
    c.widthMM = width;
    c.heightMM = 210;
    c.fontSize = 12;
    c.templ = Layout::Template::twoByTwo;
    c.geographic = true;
    c.spanDegrees = 180;
    c.aspect = 2;
    c.graticule = true;
    expectSoundPages({c});
    SCOPED_TRACE(width);
    // Each quarter still labels its meridians and parallels, on the Earth
    // itself: on the 90 mm page its world is three 12-point lines tall, which
    // hold a row of meridians' labels and one parallel's.
    const InkReader reader(LayoutRenderer().svg(layoutOf(c), documentOf(c)));
    std::size_t meridians = 0, parallels = 0;
    for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
      meridians += t.text.ends_with("\xC2\xB0W") || t.text.ends_with("\xC2\xB0" "E");
      parallels += t.text.ends_with("\xC2\xB0" "N") || t.text.ends_with("\xC2\xB0S");
    }
    EXPECT_GE(meridians, 4u);
    EXPECT_GE(parallels, width > 90 ? 8u : 4u);
  }
}

// Worlds in longitude and latitude with their graticule, on pages whose
// panels hold the Earth a few label lines tall, as a reader found a
// latitude's label standing on the equator: each label stands at its own
// parallel, or is left out.
TEST(LayoutInkTest, ALatitudesLabelStandsAtItsOwnParallel) {
  std::vector<PageCase> cases;
  for (const auto templ : Layout::allTemplates) {
    for (double width : {60.0, 90.0, 140.0}) {
      for (double size = 6; size <= 24; size += 2) {
        PageCase c;
        c.widthMM = width;
        c.heightMM = 120;
        c.fontSize = size;
        c.templ = templ;
        c.geographic = true;
        c.spanDegrees = 180;
        c.aspect = 2;
        c.graticule = true;
        c.legend = false;
        cases.push_back(c);
      }
    }
  }
  expectSoundPages(cases);
}

// Worlds and parts of it in longitude and latitude on 2 × 2 pages, as a
// reader found "76°W" 20 points off its meridian and labels wider than the
// meridians' spacing crossing the next: each label stands at its own line,
// and the meridians thin with their labels.
TEST(LayoutInkTest, ALongitudesLabelStandsAtItsOwnMeridian) {
  std::vector<PageCase> cases;
  for (double span : {20.0, 180.0}) {
    PageCase c;
    c.heightMM = 210;
    c.geographic = true;
    c.spanDegrees = span;
    c.aspect = 2;
    c.graticule = true;
    c.legend = false;
    pagesAcross(cases, c, {90.0, 140.0, 190.0, 297.0}, {6.0, 12.0, 18.0, 24.0});
  }
  expectSoundPages(cases);
}

// Pages a reader drew of a map that leaves features out, beyond the display
// system's area: every one (an empty frame, whose legend must say why), or
// half the classes' on pages whose legends had kept class rows and dropped
// the notes that say what the map leaves out.
TEST(LayoutInkTest, PagesOfAMapThatLeavesFeaturesOutSaySo) {
  std::vector<PageCase> cases;
  PageCase c;
  c.classes = 12;
  c.outside = PageCase::Outside::all;
  cases.push_back(c);
  c.outside = PageCase::Outside::some;
  c.fontSize = 24;
  cases.push_back(c);
  for (double size : {14.0, 18.0, 24.0}) {
    c.widthMM = 190;
    c.heightMM = 210;
    c.fontSize = size;
    c.templ = Layout::Template::single;
    cases.push_back(c);
    c.templ = Layout::Template::oneByTwo;
    cases.push_back(c);
  }
  c.widthMM = 140;
  c.fontSize = 12;
  c.templ = Layout::Template::twoByTwo;
  cases.push_back(c);
  expectSoundPages(cases);
}

// Chinese pages of a map that leaves features out, whose note a reader saw
// wrapped with "。" alone on its last line and "之外" parted: every wrapped
// line of the legend and the title opens with no closing mark and parts
// between words.
// A Chinese title of names the dictionary leaves in pieces ("委员|会",
// "空间|分|层"), on the pages a reader found it parted or cut inside them
// ("…居民委员 / 会辖区…", "…空间分 / 层…", "北京市朝阳区各街…"): every line
// ends where a word does, the last one cut with "…" too.
TEST(LayoutInkTest, ChineseTitlesPartAndAreCutBetweenWholeWords) {
  const std::vector<std::string> words{"北京市", "朝阳区", "各", "街道", "社区", "居民", "委员会", "辖区",
                                       "人口", "密度", "的", "空间", "分层", "异质性", "分析", "图"};
  std::string title;
  std::set<std::size_t> edges{0};
  for (const std::string& w : words) edges.insert((title += w).size());
  for (const auto templ : Layout::allTemplates) {
    for (const double width : {60.0, 90.0, 140.0, 190.0}) {
      for (const double height : {60.0, 210.0}) {
        for (const double size : {8.0, 12.0, 18.0, 24.0}) {
          PageCase c;
          c.templ = templ;
          c.widthMM = width;
          c.heightMM = height;
          c.fontSize = size;
          c.chineseTexts = true;
          c.title = title;
          std::ostringstream name;
          name << c;
          SCOPED_TRACE(name.str());
          const data::MapDocument document = documentOf(c);
          const std::string svg = LayoutRenderer().svg(layoutOf(c), document);
          const InkReader reader(svg);
          ASSERT_TRUE(reader.ok()) << reader.message();
          const PageParts parts = partsOf(reader, static_cast<std::size_t>(layoutOf(c).panelCount()),
                                          templ != Layout::Template::single);
          std::size_t at = 0;
          for (const pugi::xml_node& line : parts.titleLines) {
            std::string text = textOf(line);
            if (text.ends_with("\xE2\x80\xA6")) text.resize(text.size() - 3);
            ASSERT_EQ(title.compare(at, text.size(), text), 0) << text;
            at += text.size();
            EXPECT_TRUE(edges.contains(at)) << "a title line ends inside a word: " << textOf(line);
          }
        }
      }
    }
  }
}

TEST(LayoutInkTest, ChineseNotesAndTitlesPartBetweenWords) {
  std::vector<PageCase> cases;
  for (const auto outside : {PageCase::Outside::some, PageCase::Outside::all}) {
    for (double width : {90.0, 140.0, 190.0, 297.0}) {
      for (double size : {7.0, 12.0, 18.0}) {
        PageCase c;
        c.widthMM = width;
        c.heightMM = 210;
        c.fontSize = size;
        c.classes = 12;
        c.names = PageCase::Names::chinese;
        c.outside = outside;
        c.chineseTexts = true;
        c.title = kChineseWithMarks;
        cases.push_back(c);
      }
    }
  }
  // The pages the property shrank to: narrow strips whose one class,
  // "第1类北卡罗来纳州各县", parts "北卡罗来纳", which no line holds, and then
  // between it and "州" ("第1类北 / 卡罗来纳 / 州各县" at 8 pt), or beside a
  // digit, which draws narrower than an ideograph ("第1类北卡 / 罗来纳州 /
  // 各县" at 11 pt).
  for (const auto& [width, height, size] : {std::tuple{30.0, 259.0, 8.0}, std::tuple{33.0, 290.0, 11.0}}) {
    PageCase narrow;
    narrow.widthMM = width;
    narrow.heightMM = height;
    narrow.fontSize = size;
    narrow.templ = Layout::Template::twoByTwo;
    narrow.title = "北";
    narrow.classes = 1;
    narrow.aspect = 0.25;
    narrow.northArrow = false;
    narrow.names = PageCase::Names::chinese;
    narrow.chineseTexts = true;
    narrow.unvalued = 1;
    cases.push_back(narrow);
  }
  expectSoundPages(cases);
}

// Legends whose layer notes that its colours repeat: on a map that shows
// 10 of 19 classes, each in a colour of its own, the note does not hold and
// is not said; a 300-class legend on a 200 × 60 mm page at 24 points, which
// listed rows and dropped the note, keeps it before its rows.
TEST(LayoutInkTest, TheColourNoteIsSaidWhereItHoldsAndKeptBeforeRows) {
  std::vector<PageCase> cases;
  PageCase c;
  c.colourNote = true;
  c.classes = 19;
  c.outside = PageCase::Outside::some;
  cases.push_back(c);
  c.chineseTexts = true;
  cases.push_back(c);
  c = PageCase{};
  c.colourNote = true;
  c.widthMM = 200;
  c.heightMM = 60;
  c.fontSize = 24;
  c.classes = 300;
  cases.push_back(c);
  c.chineseTexts = true;
  cases.push_back(c);
  expectSoundPages(cases);
}

// The colour note of 100 classes at 8 points under a long title, in both
// languages, as librsvg reads the page: each of its lines but the last is
// full, so that the next line's first piece (a number with the word after
// it, a Chinese word whole) would run past the widest of them. The Chinese
// note parted at its blank before "10" ("共有 100 个值，但只有" / "10 种颜色，…"),
// leaving its first line shorter than its second.
TEST(LayoutInkTest, TheColourNoteFillsItsLinesInEitherLanguage) {
  for (const auto& [widthMM, heightMM] : {std::pair{297, 210}, std::pair{210, 297}, std::pair{140, 100}, std::pair{90, 60}})
  for (const bool chinese : {false, true}) {
    SCOPED_TRACE(testing::Message() << widthMM << " x " << heightMM << " mm in " << (chinese ? "zh-Hans" : "en"));
    PageCase c;
    c.widthMM = widthMM;
    c.heightMM = heightMM;
    c.colourNote = true;
    c.classes = 100;
    c.fontSize = 8;
    c.chineseTexts = chinese;
    c.names = chinese ? PageCase::Names::chinese : PageCase::Names::long_;
    c.legendTitle = chinese ? "北卡罗来纳州各县分层异质性分析：基于野外调查与遥感的土地系统分类比较及其对婴儿猝死综合征发病率空间分布的解释力评估，以及各县之间差异的显著性检验结果汇总"
                            : "Stratified heterogeneity of the counties of North Carolina: land system classes from field surveys and remote sensing compared";
    const LanguageScope language(chinese ? toolkit::Language::zhHans() : toolkit::Language::en());
    const Layout layout = layoutOf(c);
    LayoutRenderer renderer;
    const InkReader reader(renderer.svg(layout, documentOf(c)));
    ASSERT_TRUE(reader.ok());
    const PageParts parts = partsOf(reader, static_cast<std::size_t>(layout.panelCount()), false);
    const std::string note = chinese ? "共有 100 个值，但只有 10 种颜色，因此地图上的颜色会重复使用。"
                                     : "There are 100 values but only 10 colours, so the map repeats its colours.";
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (const std::string& t : parts.legendTexts) {
      const std::size_t at = note.find(t, from);
      if (t.empty() || at == std::string::npos || at > from + 1) continue;
      lines.push_back(t);
      from = at + t.size();
    }
    ASSERT_GE(from, note.size() - 1) << "the note is not drawn whole";
    const NSFontRef font = NSFont::named("Helvetica", 8);
    ASSERT_NE(font, nullptr);
    double widest = 0;
    for (const std::string& l : lines) widest = std::max(widest, font->drawnWidth(l));
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      // The next line's first piece: its first character, with a number the
      // word after it.
      const auto next = toolkit::graphemeClusters(lines[i + 1]);
      std::string piece;
      std::size_t k = 0;
      while (k < next.size() && std::isdigit(static_cast<unsigned char>(next[k][0])) != 0) piece += next[k++];
      if (k < next.size() && next[k] == " " && !piece.empty()) piece += next[k++];
      if (chinese && piece.empty()) {
        // The first word the dictionary finds, a character it leaves alone
        // going with the one after it, as lines of Chinese part.
        const std::vector<std::size_t> words = toolkit::ideographicBreaks(lines[i + 1]);
        std::size_t end = words.empty() ? lines[i + 1].size() : words.front();
        if (toolkit::lineCharacters(lines[i + 1].substr(0, end)) == 1 && words.size() > 1) end = words[1];
        piece = lines[i + 1].substr(0, std::min(end, lines[i + 1].find(' ')));
      }
      while (k < next.size() && (piece.empty() || (!chinese && next[k] != " ") || piece.back() == ' ')) piece += next[k++];
      const std::string joined = lines[i] + (chinese ? "" : " ") + piece;
      EXPECT_GT(font->drawnWidth(joined), widest + 0.01) << "\"" << lines[i] << "\" could take \"" << piece << "\"";
    }
  }
}

// A graduated map whose features without a value are not drawn: its legend
// counts them, in both languages, as it counts what lies off the map.
TEST(LayoutInkTest, AGraduatedLegendCountsTheFeaturesItLeavesUndrawn) {
  std::vector<PageCase> cases;
  for (const int unvalued : {1, 7}) {
    for (const bool chinese : {false, true}) {
      PageCase c;
      c.unvalued = unvalued;
      c.chineseTexts = chinese;
      cases.push_back(c);
      c.outside = PageCase::Outside::some;
      c.classes = 12;
      cases.push_back(c);
    }
  }
  expectSoundPages(cases);
}

// A 300-class legend on a wide, low page at 24 points, which showed its
// title and its count alone with room free beside the north arrow.
TEST(LayoutInkTest, AWideLowPageShowsRowsWhereItHasRoom) {
  PageCase c;
  c.widthMM = 200;
  c.heightMM = 60;
  c.fontSize = 24;
  c.classes = 300;
  expectSoundPages({c});
  const InkReader reader(LayoutRenderer().svg(layoutOf(c), documentOf(c)));
  EXPECT_GE(partsOf(reader, 1, false).legendRows, 1u);
}

// Long class names on narrow pages, which the legend cut: each wraps at its
// words (between characters in Chinese) under its swatch and reads whole.
TEST(LayoutInkTest, LongClassNamesWrapOnANarrowPage) {
  for (const auto& [width, names] :
       {std::pair{60.0, PageCase::Names::long_}, std::pair{45.0, PageCase::Names::chinese}}) {
    PageCase c;
    c.widthMM = width;
    c.heightMM = 200;
    c.fontSize = 9;
    c.classes = 3;
    c.names = names;
    expectSoundPages({c});
    const InkReader reader(LayoutRenderer().svg(layoutOf(c), documentOf(c)));
    const PageParts parts = partsOf(reader, 1, false);
    std::string joined;
    for (const std::string& t : parts.legendTexts) joined += t;
    std::erase(joined, ' ');
    EXPECT_EQ(joined.find("\xE2\x80\xA6"), std::string::npos) << joined;
    const data::MapDocument document = documentOf(c);
    for (const data::LegendEntry& e : document.layers().front()->rendering().legend) {
      std::string name = e.label;
      std::erase(name, ' ');
      EXPECT_NE(joined.find(name), std::string::npos) << name << " in " << joined;
    }
  }
}

// Land-use classes of one long stem, as a user laid them out: on a 2 × 2
// page of 190 × 120 mm at 9 points and a 1 × 2 page of 90 × 40 mm at 18
// points, no row is cut so that it no longer names its class.
TEST(LayoutInkTest, ClassNamesOfOneStemKeepWhatTellsThemApart) {
  std::vector<PageCase> cases;
  PageCase c;
  c.names = PageCase::Names::stemmed;
  c.classes = 6;
  c.geographic = true;
  c.widthMM = 190;
  c.heightMM = 120;
  c.fontSize = 9;
  c.templ = Layout::Template::twoByTwo;
  cases.push_back(c);
  c.widthMM = 90;
  c.heightMM = 40;
  c.fontSize = 18;
  c.templ = Layout::Template::oneByTwo;
  cases.push_back(c);
  // Two names cut at their starts alone, once to "…slopes i…" and once to
  // "…slopes in…", which read alike (a shrunk case of the page property).
  c = PageCase{};
  c.names = PageCase::Names::stemmed;
  c.classes = 2;
  c.widthMM = 90;
  c.fontSize = 10;
  c.aspect = 0.25;
  c.title = "S";
  cases.push_back(c);
  expectSoundPages(cases);
}

// Boston's towns, whose names part in their middle words, on the pages a
// reader found them cut to "Bo…on Hill" and "Bo…in Hill": a cut keeps
// whole words of its end, enough of them to name one town.
TEST(LayoutInkTest, TownNamesCutKeepWholeWordsThatTellThemApart) {
  std::vector<PageCase> cases;
  for (int classes : {8, 16, 40}) {
    PageCase c;
    c.names = PageCase::Names::towns;
    c.classes = classes;
    c.heightMM = 120;
    pagesAcross(cases, c, {60.0, 90.0, 140.0, 190.0}, {8.0, 12.0, 18.0, 24.0});
  }
  expectSoundPages(cases);
}

// The pages a reader found cutting town names inside their words
// ("B…con Hill", "北京…酒…", "广州市天…", "…0区" for 第100区 and 第10区):
// a cut keeps whole words at either end, and an end that names its ward.
TEST(LayoutInkTest, TownNamesCutKeepWholeWordsAtBothEnds) {
  PageCase boston;
  boston.names = PageCase::Names::towns;
  boston.towns = 1;
  boston.classes = 10;
  boston.widthMM = 190;
  boston.heightMM = 60;
  boston.fontSize = 20;
  std::vector<PageCase> cases{boston};
  PageCase streets = boston;
  streets.towns = 2;
  streets.classes = 3;
  streets.widthMM = 90;
  streets.chineseTexts = true;
  for (const double size : {8.0, 12.0}) {
    streets.fontSize = size;
    cases.push_back(streets);
  }
  PageCase wards = streets;
  wards.towns = 3;
  wards.classes = 300;
  wards.widthMM = 297;
  wards.heightMM = 210;
  wards.fontSize = 8;
  cases.push_back(wards);
  for (int towns = 1; towns <= 3; ++towns) {
    PageCase c = boston;
    c.towns = towns;
    c.chineseTexts = towns > 1;
    pagesAcross(cases, c, {60.0, 90.0, 190.0}, {8.0, 12.0, 20.0});
  }
  expectSoundPages(cases);
}

// Names that differ only in a middle word, on the pages a reader found six
// rows of "North Walsham and…" and four of "北京市朝阳区…", and wards cut
// to "Metropolita…Ward 1" and "M…Ward 9": a row keeps whole words, and
// those that tell it from every other class, between two "…" where the
// names differ only inside.
TEST(LayoutInkTest, RowsOfNamesThatDifferInsideReadApartInWholeWords) {
  std::vector<PageCase> cases;
  PageCase c;
  c.names = PageCase::Names::towns;
  c.widthMM = 90;
  c.heightMM = 60;
  for (const auto& [towns, classes] : {std::pair{4, 6}, std::pair{5, 4}, std::pair{6, 12}}) {
    c.towns = towns;
    c.classes = classes;
    c.chineseTexts = towns == 5;
    for (const auto& [width, height, size] : {std::tuple{90.0, 60.0, 8.0}, std::tuple{120.0, 80.0, 10.0},
                                              std::tuple{90.0, 60.0, 14.0}, std::tuple{190.0, 120.0, 12.0}}) {
      c.widthMM = width;
      c.heightMM = height;
      c.fontSize = size;
      for (const auto templ : Layout::allTemplates) {
        c.templ = templ;
        cases.push_back(c);
      }
    }
  }
  expectSoundPages(cases);
}

// The pages where a reader found 300 rows of "Greater Manchester…", four of
// "Norfolk County Council…", wards cut to "Royal Borough…3…" and nine zones
// of "Tianhe…": a row keeps the run of whole words where its name parts from
// the others (two words, a number with the word it counts) between two "…".
TEST(LayoutInkTest, RowsKeepTheRunOfWordsWhereTheirNamesPart) {
  std::vector<PageCase> cases;
  for (const auto& [towns, classes, width, height, templ, size] :
       {std::tuple{7, 300, 420.0, 297.0, Layout::Template::twoByTwo, 8.0},
        std::tuple{8, 6, 297.0, 210.0, Layout::Template::twoByTwo, 24.0},
        std::tuple{9, 12, 90.0, 60.0, Layout::Template::oneByTwo, 8.0},
        std::tuple{10, 120, 297.0, 210.0, Layout::Template::single, 16.0},
        std::tuple{10, 120, 210.0, 297.0, Layout::Template::single, 16.0}}) {
    PageCase c;
    c.names = PageCase::Names::towns;
    c.towns = towns;
    c.classes = classes;
    c.widthMM = width;
    c.heightMM = height;
    c.templ = templ;
    c.fontSize = size;
    cases.push_back(c);
  }
  expectSoundPages(cases);
}

// 120 blocks of one stem on the pages a reader found rows 10 to 12 all cut
// to "Shenzhen Nanshan…" beside "…Block 13…" (A3 at 12 pt, 190 × 120 mm in
// the 1 × 2 template): where no cut that fits tells a row from every other
// ("…Block 10…" reads as Block 100 to 109 too), it keeps its number with
// its word, which reads as no other but those whose number goes on past it,
// not the stem that all of them read as; a row a fitting cut tells apart
// reads as its own only.
TEST(LayoutInkTest, NumberedRowsPastNineKeepTheirNumberWhereNoCutTellsThemApart) {
  std::vector<PageCase> cases;
  for (const auto& [width, height, templ] : {std::tuple{420.0, 297.0, Layout::Template::single},
                                             std::tuple{190.0, 120.0, Layout::Template::oneByTwo}}) {
    PageCase c;
    c.names = PageCase::Names::towns;
    c.towns = 11;
    c.classes = 120;
    c.widthMM = width;
    c.heightMM = height;
    c.templ = templ;
    c.fontSize = 12;
    cases.push_back(c);
  }
  expectSoundPages(cases);
  for (const PageCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    std::vector<std::string> names;
    for (int i = 0; i < c.classes; ++i) names.push_back(townName(i, c.towns));
    const InkReader reader(LayoutRenderer().svg(layoutOf(c), documentOf(c)));
    const PageParts parts = partsOf(reader, static_cast<std::size_t>(layoutOf(c).panelCount()), c.templ != Layout::Template::single);
    ASSERT_GE(parts.legendTexts.size(), 15u);
    for (std::size_t i = 9; i < 13; ++i) {
      const std::string& row = parts.legendTexts[i + 1];
      const auto readers = std::count_if(names.begin(), names.end(), [&](const std::string& n) { return charts::readsAs(row, n) || row == n; });
      EXPECT_NE(row.find("Block " + std::to_string(i + 1)), std::string::npos) << row;
      EXPECT_LE(readers, i < 12 ? 11 : 1) << row;
    }
  }
}

// Geographic pages of `heightMM` × 90 mm at 12 pt with their graticule, one
// for each template and each land of `aspect` and `span` degrees tall.
std::vector<PageCase> graticulePages(double heightMM, std::initializer_list<Layout::Template> templates,
                                     const std::vector<std::pair<double, double>>& lands) {
  std::vector<PageCase> cases;
  for (const auto templ : templates) {
    for (const auto& [aspect, span] : lands) {
      PageCase c;
      c.widthMM = 90;
      c.heightMM = heightMM;
      c.fontSize = 12;
      c.templ = templ;
      c.geographic = true;
      c.graticule = true;
      c.aspect = aspect;
      c.spanDegrees = span;
      cases.push_back(c);
    }
  }
  return cases;
}

// The 40 pt panels of a 90 × 60 mm page at 12 pt, in the 1 × 2 and 2 × 2
// templates, where a reader found a meridian drawn without its label: every
// meridian a panel draws is labelled, over lands of several shapes.
TEST(LayoutInkTest, EveryMeridianAPanelDrawsIsLabelled) {
  std::vector<std::pair<double, double>> lands;
  for (const double aspect : {0.5, 1.0, 2.0, 4.0}) {
    for (const double span : {2.0, 20.0, 60.0}) lands.emplace_back(aspect, span);
  }
  expectSoundPages(graticulePages(60, {Layout::Template::oneByTwo, Layout::Template::twoByTwo}, lands));
}

// North Carolina's extent on a 90 × 40 mm page at 12 pt, where a reader
// found all six parallels drawn without a label: where a panel labels its
// graticule, every line it draws is labelled.
TEST(LayoutInkTest, EveryParallelAPanelDrawsIsLabelled) {
  expectSoundPages(graticulePages(40, {Layout::Template::single, Layout::Template::oneByTwo, Layout::Template::twoByTwo},
                                  {{3.3, 2.7}, {1.0, 20.0}, {4.0, 60.0}}));
}

// Lines 0.05° apart east of 116° E and north of 39.9° N, as a reader found
// meridians labelled "116°E, 116°E, 116.1°E": each label writes as many
// decimals as the step, on either axis, so neighbours read apart.
TEST(LayoutInkTest, GraticuleLabelsWriteTheDecimalsOfTheirStep) {
  std::vector<PageCase> cases;
  for (const auto templ : {Layout::Template::single, Layout::Template::oneByTwo}) {
    for (const double span : {0.2, 0.4, 1.0}) {
      PageCase c;
      c.templ = templ;
      c.geographic = true;
      c.graticule = true;
      c.spanDegrees = span;
      c.aspect = 1.2;
      c.southWest = std::pair{115.98, 39.91};
      cases.push_back(c);
    }
  }
  expectSoundPages(cases);
  const PageCase& c = cases.front();
  const InkReader reader(LayoutRenderer().svg(layoutOf(c), documentOf(c)));
  std::set<std::string> labels;
  for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) labels.insert(t.text);
  EXPECT_TRUE(labels.contains("116.05\xC2\xB0" "E")) << ::testing::PrintToString(labels);
  EXPECT_TRUE(labels.contains("39.95\xC2\xB0N")) << ::testing::PrintToString(labels);
}

// The 90 × 60 mm page in the 2 × 2 template at 12 and 24 pt, in both
// languages, as a reader found graticule lines drawn with no label at all:
// no line is drawn without its label, and where none has room the page draws
// none and the renderer says so.
TEST(LayoutInkTest, APanelWithNoRoomForALabelDrawsNoGraticuleLine) {
  std::vector<PageCase> cases;
  for (const double size : {12.0, 24.0}) {
    for (const bool chinese : {false, true}) {
      for (const auto& [aspect, span] : std::vector<std::pair<double, double>>{{1.0, 20.0}, {2.0, 2.0}, {0.5, 60.0}}) {
        PageCase c = graticulePages(60, {Layout::Template::twoByTwo}, {{aspect, span}}).front();
        c.fontSize = size;
        c.chineseTexts = chinese;
        cases.push_back(c);
      }
    }
  }
  expectSoundPages(cases);
  for (const PageCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    const LanguageScope language(c.chineseTexts ? toolkit::Language::zhHans() : toolkit::Language::en());
    LayoutRenderer renderer;
    const InkReader reader(renderer.svg(layoutOf(c), documentOf(c)));
    const bool lines = !gridLines(reader, true).empty() || !gridLines(reader, false).empty();
    EXPECT_EQ(renderer.graticuleLeftOut(), !lines);
  }
  // An A4 page labels its graticule and leaves none out.
  PageCase a4 = graticulePages(210, {Layout::Template::twoByTwo}, {{1.0, 20.0}}).front();
  a4.widthMM = 297;
  LayoutRenderer renderer;
  const InkReader reader(renderer.svg(layoutOf(a4), documentOf(a4)));
  EXPECT_FALSE(gridLines(reader, false).empty());
  EXPECT_FALSE(renderer.graticuleLeftOut());
}

// Pages of 110 degrees, as a reader found "40°N" drawn alone with no
// meridian and no note: where a graticule draws one direction only, the
// renderer says which it left out.
TEST(LayoutInkTest, AGraticuleOfOneDirectionSaysWhichItLeftOut) {
  std::size_t halves = 0;
  for (const double size : {8.0, 12.0, 18.0, 24.0}) {
    for (const auto& [aspect, span] : std::vector<std::pair<double, double>>{{1.0, 110.0}, {2.0, 110.0}, {0.5, 110.0}}) {
      for (const auto& [width, height] : std::vector<std::pair<double, double>>{{60, 40}, {90, 60}, {140, 100}}) {
        for (const auto templ : {Layout::Template::single, Layout::Template::oneByTwo, Layout::Template::twoByTwo}) {
        PageCase c = graticulePages(height, {templ}, {{aspect, span}}).front();
        c.widthMM = width;
        c.fontSize = size;
        SCOPED_TRACE(::testing::PrintToString(c));
        LayoutRenderer renderer;
        const InkReader reader(renderer.svg(layoutOf(c), documentOf(c)));
        const bool meridians = !gridLines(reader, false).empty(), parallels = !gridLines(reader, true).empty();
        using Left = LayoutRenderer::GraticuleLeftOut;
        const Left expected = meridians == parallels ? Left::none : meridians ? Left::parallels : Left::meridians;
        EXPECT_EQ(renderer.graticuleHalfLeftOut(), expected) << meridians << parallels;
        halves += expected != Left::none;
        }
      }
    }
  }
  EXPECT_GT(halves, 0u) << "no page drew half a graticule";
}

// 2 × 2 pages whose panels show lands of other shapes (tall, wide, the
// whole Earth, a strip), as a reviewer found a page that told only the first
// panel's parallels left out where another left out its meridians: what the
// renderer says of each panel is what that panel drew, read in its frame.
// The frames take the first land's shape, so that land is only somewhat
// taller than wide (80° by 110°): one taller would narrow every frame to a
// column where no panel has room for its meridians' labels.
TEST(LayoutInkTest, EachPanelSaysWhichGraticuleLinesItLeftOut) {
  using Left = LayoutRenderer::GraticuleLeftOut;
  std::size_t pagesOfBoth = 0;
  for (const double size : {8.0, 12.0, 18.0, 24.0}) {
    for (const auto& [width, height] : std::vector<std::pair<double, double>>{{90, 60}, {140, 100}, {60, 90}, {100, 140}}) {
      PageCase c = graticulePages(height, {Layout::Template::twoByTwo}, {{1.0, 110.0}}).front();
      c.widthMM = width;
      c.fontSize = size;
      SCOPED_TRACE(::testing::PrintToString(c));
      Layout layout = layoutOf(c);
      // Tall, wide, the whole Earth and a strip: minX, minY, maxX, maxY in degrees.
      const std::array<std::vector<double>, 4> extents{
          {{-40, -45, 40, 65}, {-110, -45, 110, 65}, {-180, -90, 180, 90}, {-5, -60, 5, 60}}};
      for (std::size_t i = 0; i < layout.panels.size(); ++i) layout.panels[i].extent = extents[i];
      LayoutRenderer renderer;
      const InkReader reader(renderer.svg(layout, documentOf(c)));
      ASSERT_TRUE(reader.ok()) << reader.message();
      std::vector<charts::testing::InkBox> frames;
      for (const pugi::xpath_node& n : reader.document().select_nodes("//rect"))
        if (isFrame(n.node())) frames.push_back(reader.ink(n.node()));
      ASSERT_EQ(frames.size(), 4u);
      const std::vector<Left>& said = renderer.graticuleLeftOutByPanel();
      ASSERT_EQ(said.size(), 4u);
      std::set<Left> halves;
      for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto inside = [&](bool horizontal) {
          const std::vector<GridLine> lines = gridLines(reader, horizontal);
          return std::any_of(lines.begin(), lines.end(), [&](const GridLine& l) {
            const double across = (l.from + l.to) / 2;
            return horizontal ? frames[i].y0 <= l.at && l.at <= frames[i].y1 && frames[i].x0 <= across && across <= frames[i].x1
                              : frames[i].x0 <= l.at && l.at <= frames[i].x1 && frames[i].y0 <= across && across <= frames[i].y1;
          });
        };
        const bool meridians = inside(false), parallels = inside(true);
        const Left expected = meridians && parallels ? Left::none
                              : meridians            ? Left::parallels
                              : parallels            ? Left::meridians
                                                     : Left::all;
        EXPECT_EQ(said[i], expected) << "panel " << i;
        if (expected == Left::meridians || expected == Left::parallels) halves.insert(expected);
      }
      pagesOfBoth += halves.size() == 2;
    }
  }
  EXPECT_GT(pagesOfBoth, 0u) << "no page left out meridians in one panel and parallels in another";
}

// Legend titles too long for a 60 mm page, as a reader found them cut
// inside a word ("…Snorin…", "…居民委…"): each ends after a whole word and
// "…", and the renderer says a title was cut; a title that fits is drawn
// whole and nothing is said.
TEST(LayoutInkTest, ALegendTitleIsCutAfterAWholeWordAndSaidToBe) {
  for (const std::string& title : {std::string("Snoring Parish Council Royal Borough Residents Association Population Density"),
                                  std::string("北京市朝阳区酒仙桥街道社区居民委员会常住人口密度分级")}) {
    SCOPED_TRACE(title);
    PageCase c;
    c.widthMM = 60;
    c.heightMM = 120;
    c.fontSize = 12;
    c.legendTitle = title;
    LayoutRenderer renderer;
    const InkReader reader(renderer.svg(layoutOf(c), documentOf(c)));
    const PageParts parts = partsOf(reader, 1, false);
    ASSERT_FALSE(parts.legendTexts.empty());
    const std::string heading = parts.legendTexts.front();
    ASSERT_TRUE(heading.ends_with("\u2026")) << heading;
    const std::string kept = heading.substr(0, heading.size() - std::string("\u2026").size());
    ASSERT_TRUE(title.starts_with(kept)) << heading;
    EXPECT_TRUE(title[kept.size()] == ' ' || wordStartsAt(title, kept.size())) << heading;
    EXPECT_TRUE(renderer.legendTitleCut());
    EXPECT_FALSE(renderer.legendTitleCutInsideWord());
  }
  // A title of one word too long for the legend, as a reader found cut to
  // "Supercalifragili…" under a note of whole words: the renderer says the
  // cut falls inside a word.
  {
    PageCase one;
    one.widthMM = 60;
    one.heightMM = 120;
    one.fontSize = 12;
    one.legendTitle = "Supercalifragilisticexpialidociousnessoftheregion";
    LayoutRenderer renderer;
    const InkReader reader(renderer.svg(layoutOf(one), documentOf(one)));
    const std::string heading = partsOf(reader, 1, false).legendTexts.front();
    ASSERT_TRUE(heading.ends_with("\u2026")) << heading;
    EXPECT_TRUE(renderer.legendTitleCut());
    EXPECT_TRUE(renderer.legendTitleCutInsideWord()) << heading;
  }
  PageCase c;
  c.legendTitle = "Population";
  LayoutRenderer renderer;
  const InkReader reader(renderer.svg(layoutOf(c), documentOf(c)));
  EXPECT_EQ(partsOf(reader, 1, false).legendTexts.front(), "Population");
  EXPECT_FALSE(renderer.legendTitleCut());
  EXPECT_FALSE(renderer.legendTitleCutInsideWord());
}

// 300 wards of one stem on a 60 × 40 mm page at 12 pt, whose rows read
// alike, then the same page without its legend, as a reviewer found the
// note kept: what the renderer says of the page last drawn is of that page.
TEST(LayoutInkTest, WhatAPageSaysOfItsLegendIsOfThePageLastDrawn) {
  PageCase c;
  c.names = PageCase::Names::towns;
  c.towns = 7;
  c.classes = 300;
  c.widthMM = 60;
  c.heightMM = 40;
  c.fontSize = 12;
  c.legendTitle = "Greater Manchester Combined Authority Salford Polling Districts";
  LayoutRenderer renderer;
  renderer.svg(layoutOf(c), documentOf(c));
  ASSERT_TRUE(renderer.legendRowsReadAlike());
  ASSERT_TRUE(renderer.legendTitleCut());
  c.legend = false;
  renderer.svg(layoutOf(c), documentOf(c));
  EXPECT_FALSE(renderer.legendRowsReadAlike());
  EXPECT_FALSE(renderer.legendTitleCut());
}

// A 2:1 world on a portrait page fills its frame's width and leaves no half
// of it blank; a title of 200 characters keeps to a few lines.
TEST(LayoutInkTest, AWideWorldOnAPortraitPage) {
  PageCase c;
  c.widthMM = 210;
  c.heightMM = 297;
  c.aspect = 2;
  c.title = kLatin;
  const data::MapDocument document = documentOf(c);
  const Layout layout = layoutOf(c);
  LayoutRenderer renderer;
  const CGSize size = layout.pageSize();
  const auto frames = renderer.frames(layout, document, CGRect{0, 0, size.width, size.height});
  ASSERT_EQ(frames.panels.size(), 1u);
  EXPECT_NEAR(frames.panels[0].width / frames.panels[0].height, 2, 0.01);
  const InkReader reader(renderer.svg(layout, document));
  const PageParts parts = partsOf(reader, 1, false);
  EXPECT_GE(parts.titleLines.size(), 1u);
  EXPECT_LE(parts.titleLines.size(), 4u);
}

// A map in longitude and latitude panned on its page, as a reader found its
// frame grow from 260.7 to 339.3 points: the frame keeps its size wherever
// the panel is panned to.
TEST(LayoutInkTest, PanningAMapKeepsItsFrame) {
  for (const double aspect : {0.5, 1.0, 2.0}) {
    PageCase c;
    c.geographic = true;
    c.spanDegrees = 20;
    c.aspect = aspect;
    const data::MapDocument document = documentOf(c);
    const CGRect home = document.fullExtent();
    Layout layout = layoutOf(c);
    const CGSize size = layout.pageSize();
    const CGRect page{0, 0, size.width, size.height};
    const CGRect unpanned = LayoutRenderer().frames(layout, document, page).panels.at(0);
    for (const double north : {-40.0, -15.0, 15.0, 40.0}) {
      for (const double east : {-30.0, 0.0, 30.0}) {
        SCOPED_TRACE(std::to_string(aspect) + ": " + std::to_string(east) + " east, " + std::to_string(north) + " north");
        layout.panels[0].extent = std::vector<double>{home.minX() + east, home.minY() + north, home.maxX() + east,
                                                      home.maxY() + north};
        const CGRect panned = LayoutRenderer().frames(layout, document, page).panels.at(0);
        EXPECT_NEAR(panned.width, unpanned.width, 1e-6);
        EXPECT_NEAR(panned.height, unpanned.height, 1e-6);
      }
    }
  }
}

rc::Gen<std::string> titleGen() {
  return rc::gen::oneOf(
      rc::gen::just(std::string()),
      rc::gen::map(rc::gen::inRange<std::size_t>(1, 200), [](std::size_t n) { return kLatin.substr(0, n); }),
      rc::gen::map(rc::gen::inRange<std::size_t>(1, 60), [](std::size_t n) {
        const auto clusters = toolkit::graphemeClusters(kChinese);
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += clusters[i % clusters.size()];
        return out;
      }),
      rc::gen::map(rc::gen::inRange<std::size_t>(1, kLongWords.size()), [](std::size_t n) { return kLongWords.substr(0, n); }),
      rc::gen::just(kChineseWithMarks));
}

rc::Gen<PageCase> pageGen() {
  return rc::gen::exec([] {
    PageCase c;
    const int page = *rc::gen::inRange(0, 5);
    if (page == 0) {
      c.widthMM = 297, c.heightMM = 210;
    } else if (page == 4) {
      c.widthMM = *rc::gen::inRange(30, 1000);
      c.heightMM = *rc::gen::inRange(30, 1000);
    } else {
      c.widthMM = Layout::widths()[static_cast<std::size_t>(page - 1)].second;
      c.heightMM = *rc::gen::element(60.0, 100.0, 140.0, 210.0, 297.0);
    }
    c.templ = *rc::gen::element(Layout::Template::single, Layout::Template::oneByTwo, Layout::Template::twoByTwo);
    c.title = *titleGen();
    c.fontSize = *rc::gen::inRange(5, 25);
    c.classes = *rc::gen::oneOf(rc::gen::inRange(1, 13), rc::gen::inRange(1, 301));
    c.aspect = *rc::gen::element(0.25, 0.5, 1.0, 2.0, 4.0);
    c.geographic = *rc::gen::arbitrary<bool>();
    c.spanDegrees = *rc::gen::element(20.0, 180.0);
    c.charts = *rc::gen::container<std::vector<bool>>(4, rc::gen::weightedElement<bool>({{3, false}, {1, true}}));
    c.legend = *rc::gen::weightedElement<bool>({{4, true}, {1, false}});
    c.scaleBar = *rc::gen::weightedElement<bool>({{4, true}, {1, false}});
    c.northArrow = *rc::gen::weightedElement<bool>({{4, true}, {1, false}});
    c.graticule = *rc::gen::arbitrary<bool>();
    c.intervals = *rc::gen::weightedElement<bool>({{2, false}, {1, true}});
    c.names = *rc::gen::element(PageCase::Names::plain, PageCase::Names::long_, PageCase::Names::chinese,
                                PageCase::Names::stemmed, PageCase::Names::towns);
    c.towns = *rc::gen::inRange(0, 4);
    c.outside = *rc::gen::weightedElement<PageCase::Outside>(
        {{3, PageCase::Outside::none}, {1, PageCase::Outside::some}, {1, PageCase::Outside::all}});
    c.chineseTexts = *rc::gen::arbitrary<bool>();
    c.colourNote = *rc::gen::arbitrary<bool>();
    c.unvalued = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}, {1, 7}});
    return c;
  });
}

// Geographic pages of any span, from a hundredth of a degree to 60°, at any
// place on the Earth: every line the graticule draws has its label, and the
// labels of neighbouring lines on an axis read apart.
KESTROW_PROPERTY(LayoutInkProperty, NeighbouringGraticuleLabelsReadApart, 30, ()) {
  PageCase c;
  c.geographic = true;
  c.graticule = true;
  c.legend = false;
  c.templ = *rc::gen::element(Layout::Template::single, Layout::Template::oneByTwo, Layout::Template::twoByTwo);
  c.widthMM = *rc::gen::element(297.0, 190.0, 90.0);
  c.heightMM = *rc::gen::element(210.0, 120.0, 60.0);
  c.fontSize = *rc::gen::element(8.0, 12.0, 24.0);
  c.aspect = *rc::gen::element(0.5, 1.0, 2.0, 4.0);
  c.spanDegrees = std::pow(10.0, *rc::gen::inRange(-20, 18) / 10.0);
  const double w = c.spanDegrees * c.aspect;
  const double west = std::min(*rc::gen::inRange(-1800, 1800) / 10.0 + *rc::gen::inRange(0, 1000) / 1000.0, 180 - w);
  const double south = std::min(*rc::gen::inRange(-890, 890) / 10.0 + *rc::gen::inRange(0, 1000) / 1000.0, 90 - c.spanDegrees);
  c.southWest = std::pair{west, south};
  c.chineseTexts = *rc::gen::arbitrary<bool>();
  RC_LOG() << c << "\n";
  const LanguageScope language(c.chineseTexts ? toolkit::Language::zhHans() : toolkit::Language::en());
  const InkReader reader(LayoutRenderer().svg(layoutOf(c), documentOf(c)));
  RC_ASSERT(reader.ok());
  std::vector<std::string> problems = graticuleLabelsAlike(reader);
  for (auto& p : graticuleProblems(reader)) problems.push_back(std::move(p));
  // As many labels as lines: none drawn without its own. A bar true at a
  // latitude names one too, and is no line's label.
  std::size_t labels = 0;
  for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) labels += isGraticuleLabel(t.text);
  const std::size_t lines = gridLines(reader, true).size() + gridLines(reader, false).size();
  if (lines != labels) problems.push_back(std::to_string(lines) + " lines and " + std::to_string(labels) + " labels");
  RC_ASSERT(problemText(problems) == std::string());
}

// Geographic pages of any span and place, at every font size the page
// offers, down to 8 pt where long labels of fine steps ("116.25°E") run
// widest: no meridian's label, left or right of its line, runs into a line.
KESTROW_PROPERTY(LayoutInkProperty, NoMeridianLabelRunsIntoALine, 30, ()) {
  PageCase c;
  c.geographic = true;
  c.graticule = true;
  c.legend = *rc::gen::arbitrary<bool>();
  c.templ = *rc::gen::element(Layout::Template::single, Layout::Template::oneByTwo, Layout::Template::twoByTwo);
  c.widthMM = *rc::gen::inRange(60, 421);
  c.heightMM = *rc::gen::inRange(40, 298);
  c.fontSize = *rc::gen::element(5.0, 8.0, 10.0, 12.0, 18.0, 24.0);
  c.aspect = *rc::gen::element(0.5, 1.0, 2.0, 4.0);
  c.spanDegrees = std::pow(10.0, *rc::gen::inRange(-20, 18) / 10.0);
  const double w = std::min(c.spanDegrees * c.aspect, 359.0);
  const double west = std::min(*rc::gen::inRange(-1800, 1800) / 10.0 + *rc::gen::inRange(0, 1000) / 1000.0, 180 - w);
  const double south = std::min(*rc::gen::inRange(-890, 890) / 10.0 + *rc::gen::inRange(0, 1000) / 1000.0, 90 - c.spanDegrees);
  c.southWest = std::pair{west, south};
  RC_LOG() << c << "\n";
  const InkReader reader(LayoutRenderer().svg(layoutOf(c), documentOf(c)));
  RC_ASSERT(reader.ok());
  RC_ASSERT(problemText(meridianLabelsOnALine(reader)) == std::string());
}

// The scale bars a page draws (in its strip or in its panels), each with
// its label, as librsvg draws them.
struct DrawnBar {
  InkBox bar, label;
  std::string text;
};

// A bar's label stands over it no wider than the bar, or beside it, right
// of its end, where no bar as long as the label had room: either way it
// never stands over a bar a third its width, which reads as a tick.
bool labelReads(const DrawnBar& b) {
  const double length = b.bar.x1 - b.bar.x0 - 0.5;
  return b.label.x0 >= b.bar.x1 - kSlack || length + kSlack >= b.label.x1 - b.label.x0;
}

std::vector<DrawnBar> drawnBars(const InkReader& reader) {
  std::vector<DrawnBar> out;
  for (const pugi::xpath_node& x : reader.document().select_nodes("//rect[@height='2.5'][@fill='none']")) {
    const pugi::xml_node label = x.node().next_sibling("text");
    if (!label) continue;
    out.push_back({reader.ink(x.node()), reader.ink(label), textOf(label)});
  }
  return out;
}

// The metres a bar's label says: "500 m", "20 km".
double labelMetres(const std::string& text) {
  char* end = nullptr;
  const double figure = std::strtod(text.c_str(), &end);
  // "200 km", or "200 km at 55° S" where the bar is true at a latitude.
  return std::string_view(end).starts_with(" km") ? figure * 1000 : figure;
}

// The latitude a bar's label says it is true at ("200 km at 55° S": −55),
// if it says one.
std::optional<double> labelLatitude(const std::string& text) {
  const std::size_t at = text.find(" at ");
  const std::size_t degree = text.find("\xC2\xB0", at == std::string::npos ? 0 : at);
  if (at == std::string::npos || degree == std::string::npos) return std::nullopt;
  const double value = std::strtod(text.c_str() + at + 4, nullptr);
  return text.ends_with("S") ? -value : value;
}

// Metres on the WGS 84 ellipsoid between two points of the display system,
// as PROJ's geodesics measure them.
double geodesicMetres(const char* crs, CGPoint a, CGPoint b) {
  double lon[2] = {a.x, b.x}, lat[2] = {a.y, b.y};
  if (std::string_view(crs) != "EPSG:4326") {
    PJ* p = proj_create_crs_to_crs(PJ_DEFAULT_CTX, crs, "EPSG:4326", nullptr);
    PJ* normal = proj_normalize_for_visualization(PJ_DEFAULT_CTX, p);
    proj_destroy(p);
    for (int i = 0; i < 2; ++i) {
      const PJ_COORD c = proj_trans(normal, PJ_FWD, proj_coord(i == 0 ? a.x : b.x, i == 0 ? a.y : b.y, 0, 0));
      lon[i] = c.xy.x;
      lat[i] = c.xy.y;
    }
    proj_destroy(normal);
  }
  geod_geodesic g;
  geod_init(&g, 6378137, 1 / 298.257223563);
  double metres = 0;
  geod_inverse(&g, lat[0], lon[0], lat[1], lon[1], &metres, nullptr, nullptr);
  return metres;
}

// Pages of every size the page field takes, in each template, of lands in
// metres and in degrees of every shape and span a bar is drawn for, at every
// font size, as a reader found bars a third the width of their labels: every
// bar librsvg draws is at least as long as its label, and the label gives the
// ground the bar spans at the map's centre, as PROJ's geodesics measure it
// (the land's own ink gives the page's scale).
KESTROW_PROPERTY(LayoutInkProperty, AScaleBarIsAsLongAsItsLabelAndMeasuresWhatItSays, 30, ()) {
  PageCase c;
  c.templ = *rc::gen::element(Layout::Template::single, Layout::Template::oneByTwo, Layout::Template::twoByTwo);
  c.widthMM = *rc::gen::inRange(30, 1001);
  c.heightMM = *rc::gen::inRange(30, 1001);
  c.fontSize = *rc::gen::inRange(5, 25);
  c.aspect = *rc::gen::element(0.25, 0.5, 1.0, 2.0, 4.0);
  c.geographic = *rc::gen::arbitrary<bool>();
  c.legend = *rc::gen::arbitrary<bool>();
  c.northArrow = *rc::gen::arbitrary<bool>();
  c.classes = *rc::gen::inRange(1, 13);
  if (c.geographic) {
    c.spanDegrees = std::pow(10.0, *rc::gen::inRange(-20, 16) / 10.0);
    c.southWest = std::pair{*rc::gen::inRange(-170, 100) * 1.0, *rc::gen::inRange(-60, 20) * 1.0};
  }
  RC_LOG() << c << "\n";
  const InkReader reader(LayoutRenderer().svg(layoutOf(c), documentOf(c)));
  RC_ASSERT(reader.ok());
  // The land: one rectangle, 1e5 m tall, or spanDegrees tall in degrees,
  // drawn whole in the first panel.
  const pugi::xpath_node land = reader.document().select_node("//path[@fill-rule or @fill][not(@stroke='#BDBDBD')]");
  RC_ASSERT(static_cast<bool>(land));
  const InkBox ink = reader.ink(land.node());
  const double h = c.geographic ? c.spanDegrees : 1e5, w = h * c.aspect;
  const double unitsPerPointX = w / (ink.x1 - ink.x0), unitsPerPointY = h / (ink.y1 - ink.y0);
  RC_LOG() << "land " << charts::testing::describe(ink) << "\n";
  std::size_t measured = 0;
  const std::vector<DrawnBar> bars = drawnBars(reader);
  for (const DrawnBar& b : bars) {
    RC_LOG() << b.text << ": bar " << charts::testing::describe(b.bar) << ", label " << charts::testing::describe(b.label)
             << "\n";
    // The outline's half a line each side is no length of ground.
    const double length = b.bar.x1 - b.bar.x0 - 0.5;
    RC_ASSERT(labelReads(b));
    // Rounding of the land's outline and antialiasing: within 2 % where the
    // land is drawn at least 100 points across, and the ellipsoid's parallel
    // against 111 320 m a degree.
    if (ink.x1 - ink.x0 < 100 || ink.y1 - ink.y0 < 100) continue;
    const double x0 = c.geographic ? (c.southWest ? c.southWest->first : -w / 2) : 1e5;
    const double y0 = c.geographic ? (c.southWest ? c.southWest->second : 10) : 4e5;
    // A bar that says where it is true is measured there.
    const CGPoint centre{x0 + w / 2, labelLatitude(b.text).value_or(y0 + h / 2)};
    const double units = length * unitsPerPointX;
    const double metres = geodesicMetres(c.geographic ? "EPSG:4326" : "EPSG:28992", {centre.x - units / 2, centre.y},
                                         {centre.x + units / 2, centre.y});
    RC_LOG() << "geodesic " << metres << " m, " << unitsPerPointY << " units a point up\n";
    RC_ASSERT(std::fabs(metres / labelMetres(b.text) - 1) <= 0.02);
    ++measured;
  }
  RC_CLASSIFY(bars.empty(), "no bar");
  RC_CLASSIFY(measured > 0, "measured on the ellipsoid");
}

// A page of the size, font size and template a shrunk case gives.
PageCase pageOf(double widthMM, double heightMM, double fontSize, Layout::Template templ) {
  PageCase c;
  c.widthMM = widthMM;
  c.heightMM = heightMM;
  c.fontSize = fontSize;
  c.templ = templ;
  return c;
}

// The pages the properties above found, as they shrank them: a fine step's
// last meridian labelled left of its line ("179.985°W" at 8 pt, "179.5°W"
// at 10 pt, ran 4.7 pt into it), and 30 × 30 mm pages of 5 pt whose bars
// drew "20 km" over 1.6 points.
TEST(LayoutInkTest, ShrunkPagesOfLabelsOverTheirLinesAndBarsShorterThanTheirLabels) {
  struct Case {
    double widthMM, heightMM, fontSize, aspect, span;
    Layout::Template templ;
    std::optional<std::pair<double, double>> southWest;
  };
  const std::vector<Case> cases{
      {90, 66, 8, 1, 0.012589, Layout::Template::single, std::pair{-179.998, -35.644}},
      {60, 62, 10, 2, 0.251189, Layout::Template::single, std::pair{-180.0, -21.406}},
      {30, 30, 5, 1, 0, Layout::Template::twoByTwo, std::nullopt},
      {30, 30, 5, 0.25, 0, Layout::Template::oneByTwo, std::nullopt},
  };
  for (const Case& k : cases) {
    PageCase c = pageOf(k.widthMM, k.heightMM, k.fontSize, k.templ);
    c.aspect = k.aspect;
    c.legend = false;
    c.classes = 1;
    c.geographic = k.southWest.has_value();
    c.graticule = c.geographic;
    if (c.geographic) c.spanDegrees = k.span;
    c.southWest = k.southWest;
    SCOPED_TRACE(::testing::PrintToString(c));
    const InkReader reader(LayoutRenderer().svg(layoutOf(c), documentOf(c)));
    ASSERT_TRUE(reader.ok()) << reader.message();
    EXPECT_EQ(problemText(meridianLabelsOnALine(reader)), "");
    if (c.geographic) {
      EXPECT_FALSE(gridLines(reader, false).empty()) << "no meridian to label";
    }
    for (const DrawnBar& b : drawnBars(reader)) {
      EXPECT_TRUE(labelReads(b)) << b.text << ": bar " << charts::testing::describe(b.bar) << ", label "
                                 << charts::testing::describe(b.label);
    }
  }
}

// Pages the properties found at ten times their count, as they shrank them:
// a 56 × 114 mm page of 5 pt whose bar, true at 55° S, drew "200 km at
// 55° S" over a bar of 36 points, as a bar of the length's words alone
// would be; and a 90 × 297 mm page of four panels at 14 pt whose title left
// "台" alone on a line, in both languages of the page's own texts. Every
// bar is as long as its whole label, and nothing the page draws leaves it
// or stands alone.
TEST(LayoutInkTest, ShrunkPagesOfBarsTrueAtALatitudeAndTitlesOfOneCharacter) {
  PageCase bar = pageOf(56, 114, 5, Layout::Template::single);
  bar.classes = 1;
  bar.geographic = true;
  bar.spanDegrees = 10;
  bar.southWest = std::pair{-170.0, -60.0};
  bar.legend = false;
  bar.northArrow = false;
  PageCase title = pageOf(90, 297, 14, Layout::Template::twoByTwo);
  title.classes = 1;
  title.aspect = 0.25;
  title.geographic = true;
  title.legend = false;
  title.scaleBar = false;
  title.names = PageCase::Names::stemmed;
  title.unvalued = 7;
  title.title = "中国东部地区多尺度空间分层异质性与地理探测器分析结果图（二零二六年版，含港澳台地区）";
  PageCase a4 = pageOf(297, 210, 8, Layout::Template::single);
  a4.classes = 1;
  a4.geographic = true;
  a4.spanDegrees = 10;
  a4.aspect = 2;
  a4.southWest = std::pair{170.0, 52.0};
  for (PageCase c : {bar, title, a4}) {
    for (const bool chinese : {false, true}) {
      c.chineseTexts = chinese;
      SCOPED_TRACE(::testing::PrintToString(c));
      EXPECT_EQ(problemText(problemsOf(c)), "");
      const LanguageScope language(chinese ? toolkit::Language::zhHans() : toolkit::Language::en());
      const InkReader reader(LayoutRenderer().svg(layoutOf(c), documentOf(c)));
      ASSERT_TRUE(reader.ok()) << reader.message();
      for (const DrawnBar& b : drawnBars(reader)) {
        EXPECT_TRUE(labelReads(b)) << b.text << ": bar " << charts::testing::describe(b.bar) << ", label "
                                   << charts::testing::describe(b.label);
      }
    }
  }
}

// The pages the property shrank the legend's claims to, in both languages:
// a page of one class of intervals whose map was filled grey, the layer's
// own fill, beside a legend whose one swatch was the class's colour; and a
// 90 × 60 mm page of a map and a chart at 5 pt whose legend of five
// Chinese streets under a long title took the strip wide enough to leave
// the map 40 of the 71 points it had beside the legend's one column.
TEST(LayoutInkTest, ShrunkPagesOfTheLegendsClaims) {
  PageCase oneClass = pageOf(297, 210, 8, Layout::Template::single);
  oneClass.classes = 1;
  oneClass.intervals = true;
  PageCase squeezed = pageOf(90, 60, 5, Layout::Template::oneByTwo);
  squeezed.aspect = 2;
  squeezed.geographic = true;
  squeezed.spanDegrees = 180;
  squeezed.charts = {false, true};
  squeezed.intervals = true;
  squeezed.names = PageCase::Names::towns;
  squeezed.title = "中国东部地区多尺度空间分层异质性与地理探测器分析结果图（二零二六年版，含港澳台地区）";
  for (PageCase c : {oneClass, squeezed}) {
    for (const bool chinese : {false, true}) {
      c.chineseTexts = chinese;
      SCOPED_TRACE(::testing::PrintToString(c));
      EXPECT_EQ(problemText(problemsOf(c)), "");
    }
  }
}

// The pages the property shrank cut titles to, in both languages: a wide
// 190 × 60 mm page of four panels at 12 pt whose title is cut inside its
// last brackets ("…（二零二六年版，含…）"), its cut line the title's start
// closed with "…）", not a broken word; and a 140 × 140 mm page of a map
// and a chart at 15 pt whose long Latin title was cut to three tenths of
// the strip beside a legend of one class with some 130 points left empty
// below it, where the title takes the room the whole legend leaves.
TEST(LayoutInkTest, ShrunkPagesOfCutTitles) {
  PageCase brackets = pageOf(190, 60, 12, Layout::Template::twoByTwo);
  brackets.aspect = 0.25;
  brackets.title = "中国东部地区多尺度空间分层异质性与地理探测器分析结果图（二零二六年版，含港澳台地区）";
  PageCase besideLegend = pageOf(140, 140, 15, Layout::Template::oneByTwo);
  besideLegend.aspect = 0.25;
  besideLegend.charts = {false, true};
  besideLegend.scaleBar = false;
  besideLegend.title = "Sudden infant deaths in North Carolina counties by natural breaks of the life expectancy and the";
  for (PageCase c : {brackets, besideLegend}) {
    c.classes = 1;
    c.intervals = true;
    c.names = PageCase::Names::stemmed;
    for (const bool chinese : {false, true}) {
      c.chineseTexts = chinese;
      SCOPED_TRACE(::testing::PrintToString(c));
      EXPECT_EQ(problemText(problemsOf(c)), "");
    }
  }
}

// Maps whose west edge is 180° W, as the shrunk cases drew them: a wide
// page of one panel at 12 pt and a tall one of four at 8 pt, in both
// languages. Each label has its own line and no two read alike.
TEST(LayoutInkTest, AMapFromTheAntimeridianLabelsEachOfItsLinesOnce) {
  struct Case {
    double widthMM, heightMM, fontSize, aspect, span, south;
    Layout::Template templ;
  };
  for (const Case& k : {Case{297, 60, 12, 1, 19.952623, 17.355, Layout::Template::single},
                        Case{190, 210, 8, 2, 5.011872, -78.369, Layout::Template::twoByTwo}}) {
    for (const bool chinese : {false, true}) {
      PageCase c = pageOf(k.widthMM, k.heightMM, k.fontSize, k.templ);
      c.geographic = true;
      c.graticule = true;
      c.legend = false;
      c.aspect = k.aspect;
      c.spanDegrees = k.span;
      c.southWest = std::pair{-180.0, k.south};
      c.chineseTexts = chinese;
      SCOPED_TRACE(::testing::PrintToString(c));
      const LanguageScope language(chinese ? toolkit::Language::zhHans() : toolkit::Language::en());
      const InkReader reader(LayoutRenderer().svg(layoutOf(c), documentOf(c)));
      ASSERT_TRUE(reader.ok()) << reader.message();
      EXPECT_EQ(problemText(graticuleLabelsAlike(reader)), "");
      EXPECT_EQ(problemText(graticuleProblems(reader)), "");
      std::string labels;
      std::size_t labelled = 0;
      for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
        if (!isGraticuleLabel(t.text)) continue;
        ++labelled;
        labels += " " + t.text + " " + charts::testing::describe(t.ink);
      }
      std::string lines;
      for (const bool across : {true, false}) {
        for (const GridLine& l : gridLines(reader, across)) lines += " " + std::to_string(l.at);
      }
      EXPECT_EQ(labelled, gridLines(reader, true).size() + gridLines(reader, false).size())
          << "labels" << labels << "; lines at" << lines;
    }
  }
}

// A bar true at a stated latitude, as a shrunk case drew it ("200 km at
// 55° S" in 5 pt on a 122 × 251 mm page): the property had read its label as
// 200 m. It measures what it says on the parallel it names.
TEST(LayoutInkTest, ABarTrueAtALatitudeMeasuresWhatItSaysThere) {
  struct Case {
    double widthMM, heightMM, fontSize, span;
    std::pair<double, double> southWest;
    bool chinese;
  };
  for (const Case& k : {Case{122, 251, 5, 10, {-170, -60}, false}, Case{122, 251, 5, 10, {-170, -60}, true}}) {
    PageCase c = pageOf(k.widthMM, k.heightMM, k.fontSize, Layout::Template::single);
    c.legend = false;
    c.northArrow = false;
    c.classes = 1;
    c.geographic = true;
    c.spanDegrees = k.span;
    c.southWest = k.southWest;
    SCOPED_TRACE(::testing::PrintToString(c) + (k.chinese ? " zh" : " en"));
    const LanguageScope language(k.chinese ? toolkit::Language::zhHans() : toolkit::Language::en());
    const InkReader reader(LayoutRenderer().svg(layoutOf(c), documentOf(c)));
    ASSERT_TRUE(reader.ok()) << reader.message();
    const std::vector<DrawnBar> bars = drawnBars(reader);
    ASSERT_FALSE(bars.empty());
    const InkBox land = reader.ink(reader.document().select_node("//path[@fill-rule or @fill][not(@stroke='#BDBDBD')]").node());
    for (const DrawnBar& b : bars) {
      const double length = b.bar.x1 - b.bar.x0 - 0.5;
      // On the parallel it names, within 2 % of what it says (PROJ's geodesics).
      const std::optional<double> lat = labelLatitude(b.text);
      if (!lat || land.x1 - land.x0 < 100) continue;
      const double units = length * k.span / (land.x1 - land.x0);
      const double middle = k.southWest.first + k.span / 2;
      EXPECT_NEAR(geodesicMetres("EPSG:4326", {middle - units / 2, *lat}, {middle + units / 2, *lat}) / labelMetres(b.text), 1, 0.02)
          << b.text;
    }
  }
}

// Place names as a reader's legends held them, each written in its units:
// Chinese cities, districts, streets and numbered communities of shared
// stems ("北京市|海淀区|中关村街道|第12社区", 望京 beside 望京西), or English
// committees numbered "No. N" inside a long stem.
struct PlaceNames {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> units;
  bool english = false;
};

void addPlace(PlaceNames& out, std::vector<std::string> units) {
  std::string name;
  for (std::size_t k = 0; k < units.size(); ++k) name += (out.english && k > 0 ? " " : "") + units[k];
  if (std::find(out.names.begin(), out.names.end(), name) != out.names.end()) return;
  out.names.push_back(std::move(name));
  out.units.push_back(std::move(units));
}

template <class Names>
std::string pickOf(const Names& from, std::size_t upTo) {
  return std::string(from[*rc::gen::inRange<std::size_t>(0, std::min(upTo, from.size()))]);
}

rc::Gen<PlaceNames> placeNames() {
  return rc::gen::exec([] {
    PlaceNames out;
    out.english = *rc::gen::inRange(0, 4) == 0;
    const std::size_t count = *rc::gen::inRange<std::size_t>(2, 41);
    if (out.english) {
      static const std::array<std::string_view, 3> kStems{"Haidian District Zhongguancun Subdistrict Community",
                                                          "Chaoyang Wangjing Street", "Pudong New Area Zhangjiang Town"};
      static const std::array<std::string_view, 3> kAfter{"Residents Committee", "Village Committee", ""};
      const std::string stem = pickOf(kStems, kStems.size()), after = pickOf(kAfter, kAfter.size());
      for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::string> units{stem, "No. " + std::to_string(i + 1)};
        if (!after.empty()) units.push_back(after);
        addPlace(out, std::move(units));
      }
      return out;
    }
    static const std::array<std::string_view, 4> kCities{"北京市", "上海市", "广州市", "深圳市"};
    static const std::array<std::string_view, 6> kDistricts{"海淀区", "朝阳区", "浦东新区", "天河区", "南山区", "西城区"};
    static const std::array<std::string_view, 12> kStreets{"北太平庄街道", "望京街道",   "望京西街道", "望京东街道",
                                                           "中关村街道",   "花木街道",   "张江镇",     "石牌街道",
                                                           "蛇口街道",     "酒仙桥街道", "金融街街道", "花家地街道"};
    static const std::array<std::string_view, 5> kWards{"第{n}社区", "第{n}居民区", "{n}号院", "东区", "{n}村"};
    // One stem numbered through, as a district's communities are, or names of mixed stems.
    const bool numbered = *rc::gen::arbitrary<bool>();
    const auto stemOf = [] {
      return std::vector<std::string>{pickOf(kCities, 2), pickOf(kDistricts, 3), pickOf(kStreets, kStreets.size())};
    };
    const std::vector<std::string> stem = stemOf();
    const std::string ward = pickOf(kWards, 2);
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::string> units = numbered ? stem : stemOf();
      if (numbered || *rc::gen::arbitrary<bool>()) {
        std::string w = numbered ? ward : pickOf(kWards, kWards.size());
        const int n = numbered ? static_cast<int>(i) + 1 : *rc::gen::inRange(1, 30);
        if (const auto at = w.find("{n}"); at != std::string::npos) w.replace(at, 3, std::to_string(n));
        units.push_back(std::move(w));
      }
      addPlace(out, std::move(units));
    }
    return out;
  });
}

// The byte offsets where the units of a name written in `units` meet, and its two ends.
std::set<std::size_t> unitEdges(const std::vector<std::string>& units, bool english) {
  std::set<std::size_t> edges{0};
  std::size_t at = 0;
  for (std::size_t k = 0; k < units.size(); ++k) {
    if (english && k > 0) edges.insert(++at);
    edges.insert(at += units[k].size());
  }
  return edges;
}

// What is wrong with the rows of a page listing place names, each a class:
// a cut row of a Chinese name keeps a piece that starts or ends inside one
// of its units (a place name is never split, nor one character left after
// a "…"); a row of an English one keeps a piece opening with the mark of the
// word before it ("…. 1 Residents"), or a number alone between its "…"; rows
// of different names read alike where the page does not say so.
std::vector<std::string> placeRowProblems(const PageCase& c, const PlaceNames& places,
                                          std::vector<std::string>* shown = nullptr) {
  const LanguageScope language(c.chineseTexts ? toolkit::Language::zhHans() : toolkit::Language::en());
  LayoutRenderer renderer;
  const InkReader reader(renderer.svg(layoutOf(c), documentOf(c)));
  if (!reader.ok()) return {reader.message()};
  const std::string ellipsis(charts::kEllipsis);
  std::vector<std::string> problems, rows;
  // Rows follow the classes' order: each the next name, whole or cut.
  std::size_t next = 0;
  // A row wrapped whole over lines: the lines read so far.
  std::string wrapped;
  for (const pugi::xpath_node& x : reader.document().select_nodes("//g//text")) {
    std::string t = textOf(x.node());
    if (next >= c.given.size() || t.starts_with(ellipsis + " ")) continue;
    const std::string& owner = c.given[next];
    if (t != owner && owner.starts_with(wrapped + t) && t.find(ellipsis) == std::string::npos) {
      wrapped += t;
      if (wrapped != owner) continue;
      t = std::exchange(wrapped, std::string());
    }
    if (t != owner && !(t.find(ellipsis) != std::string::npos && charts::readsAs(t, owner))) continue;
    const std::set<std::size_t> edges = unitEdges(places.units[next], places.english);
    ++next;
    rows.push_back(t);
    if (t == owner) continue;
    const std::vector<std::string> pieces = cutPieces(t);
    std::size_t from = 0;
    bool numberAlone = true;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const std::string& piece = pieces[p];
      const bool digits = std::all_of(piece.begin(), piece.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; });
      numberAlone = numberAlone && (p == 0 ? piece.empty() : digits);
      if (piece.empty()) continue;
      const std::size_t begin = p + 1 == pieces.size() ? owner.size() - piece.size() : owner.find(piece, from);
      from = begin + piece.size();
      if (places.english) {
        if (p > 0 && std::ispunct(static_cast<unsigned char>(piece.front())) != 0)
          problems.push_back("a piece opens with a mark of the word before: " + t);
      } else if (!edges.contains(begin) || !edges.contains(begin + piece.size())) {
        problems.push_back("a piece splits a place's unit: " + t + " of " + owner);
      }
    }
    if (numberAlone) problems.push_back("a row of a number alone: " + t);
  }
  // Each name given once, each row once: two rows alike stand for one class.
  const bool alike = std::set<std::string>(rows.begin(), rows.end()).size() != rows.size();
  if (alike && !renderer.legendRowsReadAlike()) problems.push_back("rows read alike and the page does not say so");
  if (shown) *shown = std::move(rows);
  return problems;
}

// Pages 30 to 120 mm wide listing place names of shared stems and numbers,
// at every font size the legend takes: no row splits a place's unit or keeps
// a stray mark or a bare number, and rows read apart or the page says they do not.
KESTROW_PROPERTY(LayoutInkProperty, ChinesePlaceNamesAreCutAtWholeWords, 30, ()) {
  const PlaceNames places = *placeNames();
  PageCase c;
  c.given = places.names;
  c.classes = static_cast<int>(c.given.size());
  c.widthMM = *rc::gen::inRange(30, 121);
  c.heightMM = *rc::gen::inRange(45, 298);
  c.fontSize = *rc::gen::element(6.0, 8.0, 10.0, 12.0, 16.0, 24.0);
  c.templ = *rc::gen::element(Layout::Template::single, Layout::Template::oneByTwo, Layout::Template::twoByTwo);
  c.chineseTexts = !places.english;
  RC_LOG() << c << "\n";
  for (const std::string& n : c.given) RC_LOG() << "  " << n << "\n";
  std::vector<std::string> rows;
  const std::vector<std::string> problems = placeRowProblems(c, places, &rows);
  RC_LOG() << "rows:";
  for (const std::string& r : rows) RC_LOG() << " " << r;
  RC_LOG() << "\n";
  RC_ASSERT(problemText(problems) == std::string());
}

// The pages a reader's trial and that property found: 北京市海淀区中关村街道第N社区
// drawn "北京市海…街道第1社区" and "…街道第1社区" (140 × 100 mm at 12 pt; 60 × 45
// and 90 × 60 mm at 8 pt), 上海市浦东新区张江镇 as "…区张江镇", the English
// committees as "…. 1 Residents…", and the shrunk "…京街道" of 望京街道,
// "北京市海…" of 海淀区 and "北京市海…1…" of a 第1社区.
TEST(LayoutInkTest, PlaceNamesShrunkCasesKeepWholeUnits) {
  const auto chinese = [](std::vector<std::vector<std::string>> units) {
    PlaceNames p;
    for (auto& u : units) addPlace(p, std::move(u));
    return p;
  };
  const auto haidian = [](bool english) {
    PlaceNames p;
    p.english = english;
    for (int n = 1; n <= 40; ++n) {
      const std::string number = std::to_string(n);
      addPlace(p, english ? std::vector<std::string>{"Haidian District Zhongguancun Subdistrict Community", "No. " + number,
                                                     "Residents Committee"}
                          : std::vector<std::string>{"北京市", "海淀区", "中关村街道", "第" + number + "社区"});
    }
    return p;
  };
  const PlaceNames pudong = chinese({{"上海市"}, {"上海市", "浦东新区"}, {"上海市", "浦东新区", "张江镇"}});
  const PlaceNames wangjing = chinese({{"北京市", "海淀区", "北太平庄街道", "第1社区"}, {"北京市", "海淀区", "望京街道"},
                                       {"北京市", "海淀区", "中关村街道"}, {"北京市", "海淀区", "北太平庄街道", "第2社区"},
                                       {"北京市", "海淀区", "北太平庄街道"}, {"北京市", "海淀区", "北太平庄街道", "第3社区"}});
  const PlaceNames streets = chinese({{"北京市", "海淀区", "北太平庄街道"}, {"上海市", "浦东新区", "北太平庄街道"},
                                      {"北京市", "海淀区", "北太平庄街道", "东区"}, {"北京市", "海淀区", "北太平庄街道", "第1社区"},
                                      {"北京市", "海淀区", "北太平庄街道居民委员会"}, {"北京市", "浦东新区", "北太平庄街道"},
                                      {"北京市", "海淀区", "望京街道"}});
  struct Case {
    double widthMM, heightMM, fontSize;
    Layout::Template templ;
    PlaceNames places;
    // The rows there is room for beside maps that keep three quarters of their width.
    std::size_t rows = 2;
  };
  const std::vector<Case> cases{
      {140, 100, 12, Layout::Template::single, haidian(false)},
      {60, 45, 8, Layout::Template::single, haidian(false)},
      {90, 60, 8, Layout::Template::single, haidian(false)},
      {60, 45, 8, Layout::Template::single, haidian(true)},
      {90, 60, 8, Layout::Template::single, haidian(true)},
      {140, 100, 12, Layout::Template::single, haidian(true)},
      {60, 45, 8, Layout::Template::single, pudong},
      {90, 60, 12, Layout::Template::single, pudong},
      {90, 60, 16, Layout::Template::single, pudong, 1},
      {140, 100, 24, Layout::Template::single, pudong},
      {210, 297, 24, Layout::Template::single, pudong},
      {30, 60, 10, Layout::Template::oneByTwo, wangjing},
      {47, 81, 10, Layout::Template::oneByTwo, streets},
  };
  for (const Case& k : cases) {
    PageCase c = pageOf(k.widthMM, k.heightMM, k.fontSize, k.templ);
    c.given = k.places.names;
    c.classes = static_cast<int>(c.given.size());
    c.chineseTexts = !k.places.english;
    SCOPED_TRACE(::testing::PrintToString(c));
    std::vector<std::string> rows;
    EXPECT_EQ(problemText(placeRowProblems(c, k.places, &rows)), "") << ::testing::PrintToString(rows);
    EXPECT_GE(rows.size(), k.rows) << "no rows to read";
  }
}

// Pages of maps of any shape (a fifth to five times as wide as tall), any
// template and page: every panel's frame, read from the page librsvg
// draws, takes the map's shape, a wide map's and a tall map's alike, and
// every panel is the same size.
KESTROW_PROPERTY(LayoutInkProperty, MapFramesTakeTheShapeOfTheirMap, 30, ()) {
  PageCase c = *pageGen();
  c.charts.assign(4, false);
  c.geographic = false;
  c.outside = PageCase::Outside::none;
  c.aspect = *rc::gen::inRange(20, 501) / 100.0;
  RC_LOG() << c << "\n";
  const LanguageScope language(c.chineseTexts ? toolkit::Language::zhHans() : toolkit::Language::en());
  const data::MapDocument document = documentOf(c);
  const Layout layout = layoutOf(c);
  LayoutRenderer renderer;
  const InkReader reader(renderer.svg(layout, document));
  RC_ASSERT(reader.ok());
  std::vector<InkBox> frames;
  for (const auto& x : reader.document().select_nodes("//clipPath/rect")) {
    if (frames.size() == static_cast<std::size_t>(layout.panelCount())) break;
    const pugi::xml_node r = x.node();
    const double fx = r.attribute("x").as_double(), fy = r.attribute("y").as_double();
    frames.push_back({fx, fy, fx + r.attribute("width").as_double(), fy + r.attribute("height").as_double()});
  }
  RC_ASSERT(frames.size() == static_cast<std::size_t>(layout.panelCount()));
  // Frames are written to two decimals.
  const double w = frames[0].x1 - frames[0].x0, h = frames[0].y1 - frames[0].y0;
  RC_PRE(w > 1 && h > 1);
  const double tallness = 1 / c.aspect, slack = 0.011 / std::min(w, h) * 2;
  for (const InkBox& f : frames) {
    RC_ASSERT(std::fabs(f.x1 - f.x0 - w) < 0.02);
    RC_ASSERT(std::fabs(f.y1 - f.y0 - h) < 0.02);
  }
  RC_ASSERT(std::fabs(h / w - tallness) <= slack * (1 + tallness));
}

// Every scale bar a page draws, with its label, as librsvg inks them: the
// strip's bar meets no panel; a panel's own bar (a zoomed panel a, whose
// scale differs from the others') stays inside its panel, in its lower or
// its upper half, and meets no other text (the panel's letter, a
// graticule's label) and no point symbol of its panel.
std::vector<std::string> barProblems(const InkReader& reader, std::size_t panels) {
  std::vector<std::string> problems;
  std::vector<InkBox> frames;
  for (const auto& x : reader.document().select_nodes("//clipPath/rect")) {
    if (frames.size() == panels) break;
    const pugi::xml_node r = x.node();
    const double fx = r.attribute("x").as_double(), fy = r.attribute("y").as_double();
    frames.push_back({fx, fy, fx + r.attribute("width").as_double(), fy + r.attribute("height").as_double()});
  }
  const std::vector<charts::testing::DrawnText> texts = charts::testing::drawnTexts(reader);
  for (const auto& x : reader.document().select_nodes("//rect[@height='2.5'][@fill='none']")) {
    const pugi::xml_node outline = x.node();
    const pugi::xml_node label = outline.next_sibling("text");
    InkBox bar = reader.ink(outline);
    const std::string text = label ? label.child_value() : "";
    InkBox block = bar;
    const auto own = std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.text == text && t.ink.overlaps(bar, -30); });
    if (own != texts.end()) block.add(own->ink);
    const auto in = std::find_if(frames.begin(), frames.end(), [&](const InkBox& f) { return bar.overlaps(f, 0); });
    if (in == frames.end()) {
      for (std::size_t i = 0; i < frames.size(); ++i) {
        if (block.overlaps(frames[i], 0.5))
          problems.push_back("the strip's bar \"" + text + "\" " + describe(block) + " meets panel " + static_cast<char>('a' + i));
      }
    } else {
      const char letter = static_cast<char>('a' + (in - frames.begin()));
      if (!block.within(*in, 0.5)) problems.push_back("panel " + std::string(1, letter) + "'s bar \"" + text + "\" runs out of it");
      const double middle = (in->y0 + in->y1) / 2;
      if (block.y0 < middle - 0.5 && block.y1 > middle + 0.5)
        problems.push_back("panel " + std::string(1, letter) + "'s bar \"" + text + "\" " + describe(block) + " reaches across the middle of " +
                           describe(*in));
      // Nor does it stand over a point symbol the panel draws.
      for (const auto& c : reader.document().select_nodes("//circle")) {
        const std::optional<InkBox> clip = reader.clip(c.node());
        if (!clip || !clip->within(*in, 0.01)) continue;
        const double r = c.node().attribute("r").as_double(), cx = c.node().attribute("cx").as_double(),
                     cy = c.node().attribute("cy").as_double();
        if (InkBox{cx - r, cy - r, cx + r, cy + r}.intersected(*clip).overlaps(block, 0))
          problems.push_back("panel " + std::string(1, letter) + "'s bar \"" + text + "\" stands over a symbol at (" +
                             std::to_string(cx) + ", " + std::to_string(cy) + ")");
      }
    }
    for (const auto& t : texts) {
      if (own != texts.end() && &t == &*own) continue;
      if (t.ink.overlaps(block, 0.5)) problems.push_back("the bar \"" + text + "\" meets \"" + t.text + "\"");
    }
  }
  return problems;
}

KESTROW_PROPERTY(LayoutInkProperty, AScaleBarMeetsNoPanelsMapAndNoOtherMark, 30, ()) {
  PageCase c = *pageGen();
  c.charts.assign(4, false);
  c.scaleBar = true;
  c.outside = PageCase::Outside::none;
  // A lone panel, or panels of one zoom, share the strip's bar.
  c.templ = *rc::gen::element(Layout::Template::single, Layout::Template::oneByTwo, Layout::Template::twoByTwo,
                              Layout::Template::twoByTwo);
  c.zoom = *rc::gen::element(1.0, 0.5, 0.2, 0.05, 0.05);
  RC_LOG() << c << ", zoom " << c.zoom << "\n";
  const LanguageScope language(c.chineseTexts ? toolkit::Language::zhHans() : toolkit::Language::en());
  const Layout layout = layoutOf(c);
  const InkReader reader(LayoutRenderer().svg(layout, documentOf(c)));
  RC_ASSERT(reader.ok());
  RC_ASSERT(problemText(barProblems(reader, static_cast<std::size_t>(layout.panelCount()))) == std::string());
}

// A lattice of cells of classes drawn alone on a page.
struct GridCase {
  int cols = 0, rows = 0, classes = 0;
  std::string palette;
  double widthMM = 0, heightMM = 0, fontSize = 0;
  std::vector<int> classOf;  // row by row from the southernmost
};

// The box of the cells as the markup places them, on the page. librsvg's
// ink box of a shape drawn with crisp edges is snapped to whole units, up to
// half a point off the lattice's own edges, which would put the samples of
// the cells along its border on their outline.
InkBox drawnCells(const pugi::xml_document& page) {
  namespace svg = charts::testing::svgcheck;
  const pugi::xml_node root = page.child("svg");
  InkBox cells;
  for (const auto& x : page.select_nodes("//image | //path[@shape-rendering='crispEdges']")) {
    const pugi::xml_node n = x.node();
    std::vector<std::array<double, 2>> corners;
    if (std::string_view(n.name()) == "image") {
      const double x0 = svg::attribute(n, "x"), y0 = svg::attribute(n, "y");
      const double x1 = x0 + svg::attribute(n, "width"), y1 = y0 + svg::attribute(n, "height");
      corners = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    } else {
      corners = svg::pathPoints(n);
    }
    const svg::Affine toPage = svg::pageTransform(n, root);
    for (const auto& [cx, cy] : corners) {
      const auto [px, py] = toPage(cx, cy);
      cells.x0 = std::min(cells.x0, px), cells.y0 = std::min(cells.y0, py);
      cells.x1 = std::max(cells.x1, px), cells.y1 = std::max(cells.y1, py);
    }
  }
  return cells;
}

// The first cell whose pixels well inside it are not its legend colour, said
// as "cell C, R of kNN is #… at pixel X, Y where its legend shows #…"; empty
// when every one is; nothing when the page is too large to draw at a zoom
// that shows each cell.
std::optional<std::string> gridCellOffItsLegendColour(const GridCase& g) {
  const data::testing::TempDir dir;
  {
    std::ofstream csv(dir / "grid.csv", std::ios::binary);
    csv << "x,y,cls\n";
    for (int r = 0; r < g.rows; ++r) {
      for (int c = 0; c < g.cols; ++c) {
        const int k = g.classOf[static_cast<std::size_t>(r * g.cols + c)];
        csv << 180000 + 100 * c << "," << 330000 + 100 * r << ",k" << (k < 10 ? "0" : "") << k << "\n";
      }
    }
  }
  const auto crs = data::CRS::fromUserInput("EPSG:28992");
  data::MapDocument document;
  const auto layer = data::CSVImport::load(dir / "grid.csv", "x", "y", crs, std::nullopt);
  document.add(layer, false);
  layer->updateStyle([&](data::LayerStyle& style) {
    style.renderer = data::LayerStyle::Renderer::categories;
    style.field = "cls";
    style.palette = g.palette;
    style.paletteChosen = true;
  });
  data::Symbology::apply(*layer);
  std::map<std::string, std::uint32_t> legend;
  for (const data::LegendEntry& e : layer->rendering().legend) {
    const auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    legend[e.label] = byte(e.color.r) << 16 | byte(e.color.g) << 8 | byte(e.color.b);
  }
  if (legend.empty()) return "the legend has no classes";
  Layout layout;
  layout.widthMM = g.widthMM;
  layout.heightMM = g.heightMM;
  layout.fontSize = g.fontSize;
  const std::string drawnPage = LayoutRenderer().svg(layout, document);
  if (const char* keep = std::getenv("KESTROW_KEEP_PAGES")) std::ofstream(std::string(keep) + "/gridprop.svg") << drawnPage;
  const InkReader reader(drawnPage);
  if (!reader.ok()) return "librsvg cannot read the page: " + reader.message();
  const InkBox cells = drawnCells(reader.document());
  if (cells.empty()) return "the page draws no cells";
  const double cellW = (cells.x1 - cells.x0) / g.cols, cellH = (cells.y1 - cells.y0) / g.rows;
  const double zoom = std::max(1.0, 4 / std::min(cellW, cellH));
  if (!(zoom * std::max(cells.x1, cells.y1) < 12000)) return std::nullopt;
  const InkReader::Pixels px = reader.pixels(zoom);
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.cols; ++c) {
      const int k = g.classOf[static_cast<std::size_t>(r * g.cols + c)];
      const std::string label = std::string("k") + (k < 10 ? "0" : "") + std::to_string(k);
      const auto colour = legend.find(label);
      if (colour == legend.end()) return "the legend has no class " + label;
      // The lattice's first row is its southernmost, drawn lowest. Every
      // pixel half a point or more inside the cell's edges, where an outline
      // round it or a smoothed neighbour would show.
      const double left = cells.x0 + c * cellW, top = cells.y0 + (g.rows - 1 - r) * cellH;
      for (int iy = static_cast<int>(std::ceil((top + 0.5) * zoom)); (iy + 1) / zoom <= top + cellH - 0.5; ++iy) {
        for (int ix = static_cast<int>(std::ceil((left + 0.5) * zoom)); (ix + 1) / zoom <= left + cellW - 0.5; ++ix) {
          if (ix < 0 || iy < 0 || ix >= px.width || iy >= px.height) return "cells lie off the page";
          const std::uint32_t v =
              px.argb[static_cast<std::size_t>(iy) * static_cast<std::size_t>(px.width) + static_cast<std::size_t>(ix)];
          if ((v & 0xFFFFFF) == colour->second && (v >> 24) == 0xFF) continue;
          std::ostringstream out;
          out << "cell " << c << ", " << r << " of " << label << " is #" << std::hex << (v & 0xFFFFFF) << " at pixel " << std::dec
              << ix << ", " << iy << " where its legend shows #" << std::hex << colour->second;
          return out.str();
        }
      }
    }
  }
  return std::string();
}

// Categorical grids of 3 to 60 points a side in a regular lattice, in 1 to
// 12 classes of any palette the style offers them, drawn by the layout's
// own renderers on any page and font size: every pixel well inside each
// cell, as librsvg paints the page, is the colour its class takes in the
// legend.
KESTROW_PROPERTY(LayoutInkProperty, EveryGridCellIsTheColourItsClassTakesInTheLegend, 20, ()) {
  GridCase g;
  g.cols = *rc::gen::inRange(3, 61), g.rows = *rc::gen::inRange(3, 46), g.classes = *rc::gen::inRange(1, 13);
  g.palette = *rc::gen::element<std::string>("Paired", "Set2", "Set3", "Dark2", "Accent", "Pastel1", "Set1", "YlGnBu", "Blues",
                                             "Spectral", "RdBu");
  std::tie(g.widthMM, g.heightMM) = *rc::gen::element(std::pair{297.0, 210.0}, std::pair{90.0, 60.0}, std::pair{140.0, 100.0},
                                                      std::pair{210.0, 297.0}, std::pair{420.0, 297.0});
  g.fontSize = *rc::gen::inRange(5, 25);
  for (int i = 0; i < g.cols * g.rows; ++i) g.classOf.push_back(*rc::gen::inRange(0, g.classes));
  RC_LOG() << g.cols << " x " << g.rows << " cells in " << g.classes << " classes of " << g.palette << " on " << g.widthMM << " x "
           << g.heightMM << " mm at " << g.fontSize << " pt\n";
  const std::optional<std::string> wrong = gridCellOffItsLegendColour(g);
  RC_PRE(wrong.has_value());
  RC_ASSERT(*wrong == std::string());
}

// The lattices the property shrank to: a pale class on the lattice's edge
// takes an outline there, centred on the edge, that the samples half a
// point inside the cell never meet.
TEST(LayoutInkTest, ShrunkGridsOfCellsInTheirLegendColours) {
  struct Case {
    int cols, rows, classes;
    const char* palette;
    double widthMM, heightMM, fontSize;
    std::vector<std::pair<int, int>> classAt;  // cells not of k00
  };
  const std::vector<Case> cases{
      {37, 12, 8, "Set1", 90, 60, 6, {{258, 5}, {436, 1}, {437, 4}, {442, 2}, {443, 3}}},
  };
  for (const Case& c : cases) {
    GridCase g{c.cols, c.rows, c.classes, c.palette, c.widthMM, c.heightMM, c.fontSize,
               std::vector<int>(static_cast<std::size_t>(c.cols * c.rows), 0)};
    for (const auto& [at, k] : c.classAt) g.classOf[static_cast<std::size_t>(at)] = k;
    SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows << " cells of " << c.palette << " on " << c.widthMM << " x "
                                    << c.heightMM << " mm at " << c.fontSize << " pt");
    EXPECT_EQ(gridCellOffItsLegendColour(g), std::optional<std::string>(""));
  }
}

KESTROW_PROPERTY(LayoutInkProperty, EverythingAPageDrawsLiesInsideThePage, 30, ()) {
  const PageCase c = *pageGen();
  RC_LOG() << c << "\n";
  const auto problems = problemsOf(c);
  RC_ASSERT(problemText(problems) == std::string());
}

}  // namespace
}  // namespace kestrow::map

namespace kestrow::map {
namespace {

// The legends the property below shrank to, each of rows that no column
// count tells apart less well than the page does: a lone class cut to a
// short start in a narrow strip ("North 1" drawn as "No…") still reads as
// itself alone.
TEST(LegendColumnsTest, ShrunkLegendsOfRowsThatReadApart) {
  struct Case {
    std::vector<std::string> names;
    double width, height, size;
  };
  const std::vector<Case> cases{{{"North 1"}, 66, 53, 12}};
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.names.size() << " names such as " << t.names.front() << " in " << t.width << " x "
                                    << t.height << " pt at " << t.size << " pt");
    PageCase c;
    c.given = t.names;
    c.classes = static_cast<int>(t.names.size());
    const data::MapDocument document = documentOf(c);
    MapRenderer renderer;
    renderer.forPrint = true;
    renderer.legendFont = "Helvetica";
    renderer.legendFontSize = t.size;
    SVGSurface surface({t.width + 20, t.height + 20}, "Helvetica");
    renderer.drawLegend(document, surface, CGPoint{10, t.height + 10}, t.width, t.height);
    EXPECT_FALSE(renderer.legendRowsReadAlike());
  }
}

// Legends of 1 to 500 classes whose names, Latin or Chinese, share a long
// start, a long end or both and part only in their middles, in page strips
// from a small page's to A3's at every font size a legend takes: rows read
// alike only where even one column as wide as the strip, at a room short of
// what it gives its labels, could not tell the names apart.
KESTROW_PROPERTY(LegendColumnsProperty, RowsReadApartWhereAnyColumnCountCouldTellThem, 20, ()) {
  static const std::array<std::string_view, 4> kLatinStarts{"", "Administrative district number ",
                                                            "Greater Manchester Combined Authority ward ",
                                                            "Lower Riverside Township Mill "};
  static const std::array<std::string_view, 4> kLatinEnds{"", " of the eastern province with a very long official name",
                                                          " polling district", " hamlet"};
  static const std::array<std::string_view, 6> kLatinMiddles{"North", "South", "Upper", "Lower", "Market", "Mill"};
  static const std::array<std::string_view, 4> kChineseStarts{"", "内蒙古自治区呼伦贝尔市", "河北省保定市清苑区大王庄乡",
                                                              "广东省深圳市南山区"};
  static const std::array<std::string_view, 4> kChineseEnds{"", "街道办事处第一居民委员会", "村", "社区服务中心"};
  static const std::array<std::string_view, 6> kChineseMiddles{"东", "西", "南", "北", "上", "下"};
  const bool chinese = *rc::gen::arbitrary<bool>();
  const auto pick = [](const auto& list) {
    return std::string(list[static_cast<std::size_t>(*rc::gen::inRange(0, static_cast<int>(list.size())))]);
  };
  const std::string start = chinese ? pick(kChineseStarts) : pick(kLatinStarts);
  const std::string end = chinese ? pick(kChineseEnds) : pick(kLatinEnds);
  PageCase c;
  c.classes = *rc::gen::inRange(1, 501);
  for (int i = 0; i < c.classes; ++i) {
    const auto m = static_cast<std::size_t>(i % 6);
    c.given.push_back(start + std::string(chinese ? kChineseMiddles[m] : kLatinMiddles[m]) + (chinese ? "" : " ") +
                      std::to_string(i / 6 + 1) + end);
  }
  const double width = *rc::gen::inRange(60, 1100), height = *rc::gen::inRange(40, 800);
  const double size = *rc::gen::element(6.0, 8.0, 10.0, 12.0, 16.0, 24.0);
  RC_LOG() << c.classes << " names such as " << c.given.front() << " in " << width << " x " << height << " pt at " << size
           << " pt\n";
  const data::MapDocument document = documentOf(c);
  MapRenderer renderer;
  renderer.forPrint = true;
  renderer.legendFont = "Helvetica";
  renderer.legendFontSize = size;
  SVGSurface surface({width + 20, height + 20}, "Helvetica");
  renderer.drawLegend(document, surface, CGPoint{10, height + 10}, width, height);
  if (!renderer.legendRowsReadAlike()) return;
  const NSFontRef font = NSFont::named("Helvetica", size);
  RC_ASSERT(font != nullptr);
  const double k = size / 11, room = (width - 36 * k) / 1.2 - size;
  if (room <= 0) return;
  std::vector<MapRenderer::RowRoom> rows;
  for (const std::string& n : c.given) rows.push_back({n, room, room});
  RC_ASSERT(MapRenderer::cutRows(rows, {}, *font).alike);
}

}  // namespace
}  // namespace kestrow::map

namespace kestrow::map {
namespace {

// `length` characters of `base` repeated, from its `from`th character on.
std::string runOf(std::string_view base, std::size_t from, std::size_t length) {
  const std::vector<std::string_view> units = toolkit::graphemeClusters(base);
  std::string out;
  for (std::size_t k = 0; k < length; ++k) out += units[(from + k) % units.size()];
  return out;
}

// The names of one pattern: runs every name shares, of 0 to thousands of
// characters in Latin, Chinese or both, between one to three places where
// they part, each a number or a word of its own ("河北省第1监测站…" of four
// provinces and 25 numbers); where only the middle parts, runs at both ends.
struct PartingNames {
  std::vector<std::string> names;
  // Each name as a legend shows it: a blank it closes with by its sign.
  std::vector<std::string> shown;
  // Where each name's runs and places meet, as byte offsets.
  std::vector<std::vector<std::size_t>> joins;
  bool chinese = false;
};

// With `small`, a few names of short runs, few enough for every cut of
// their words to be tried.
rc::Gen<PartingNames> partingNames(bool small) {
  return rc::gen::exec([small] {
    // The last two: stations of four provinces whose numbers sit between
    // long runs of words, and river reaches between a start and an end that
    // each repeat one long name.
    static const std::array<std::string_view, 5> kRuns{"Lower Riverside Township Mill of the regional network ",
                                                       "河北省保定市清苑区大王庄乡生态环境厅运营的长期观测网络",
                                                       "长江流域 monitoring 监测站 network ",
                                                       " Province air quality monitoring station number operated by the environment bureau ",
                                                       "长江流域上游干流及其主要支流水文水质综合监测网络"};
    static const std::array<std::array<std::string_view, 6>, 5> kWords{
        std::array<std::string_view, 6>{"Alpha", "Bravo", "Delta", "North", "South", "Upper"},
        std::array<std::string_view, 6>{"河北省", "河南省", "湖北省", "山西省", "东", "西"},
        std::array<std::string_view, 6>{"Alpha", "河北", "Bravo", "河南", "北", "Delta"},
        std::array<std::string_view, 6>{"Northern", "Southern", "Eastern", "Western", "Central", "Coastal"},
        std::array<std::string_view, 6>{"金沙江段", "岷江段", "嘉陵江段", "乌江段", "沱江段", "赤水河段"}};
    const auto script = static_cast<std::size_t>(*rc::gen::inRange(0, 5));
    const int places = *rc::gen::inRange(1, 4);
    const bool middleOnly = *rc::gen::arbitrary<bool>();
    std::vector<std::size_t> runs;
    for (int k = 0; k <= places; ++k) {
      std::size_t length = small ? *rc::gen::element<std::size_t>(0, 1, 4, 12, 24, 72, 87)
                                 : *rc::gen::element<std::size_t>(0, 1, 4, 12, 24, 48, 60, 72, 87, 300, 700, 2000, 3500);
      if (middleOnly && (k == 0 || k == places) && length == 0) length = 12;
      runs.push_back(length);
    }
    std::size_t perName = 8;
    for (const std::size_t r : runs) perName += r;
    // Some 100,000 characters in all, so that a page draws in a second.
    const std::size_t most = std::clamp<std::size_t>(100000 / perName, 2, small ? 8 : 120);
    // Each place: a number of 2 to 30 values, or 2 to 6 words.
    std::vector<std::pair<bool, std::size_t>> kinds;
    std::size_t count = 1;
    for (int k = 0; k < places; ++k) {
      const bool number = *rc::gen::arbitrary<bool>();
      const std::size_t room = std::max<std::size_t>(2, most / count);
      const std::size_t values = static_cast<std::size_t>(*rc::gen::inRange<int>(2, static_cast<int>(std::min<std::size_t>(number ? 30 : 6, room)) + 1));
      kinds.emplace_back(number, values);
      count *= values;
    }
    // The names of a few close with blanks, which the legend shows by their
    // sign: names parting only before them ("…a   " beside "…b   ") read
    // apart by the letter, not by the signs after it.
    const std::size_t closing = *rc::gen::element<std::size_t>(0, 0, 0, 1, 3);
    PartingNames out;
    out.chinese = script == 1 || script == 4;
    for (std::size_t i = 0; i < count && out.names.size() < most; ++i) {
      std::string name = runOf(kRuns[script], 0, runs[0]);
      std::vector<std::size_t> joins;
      std::size_t rest = i;
      for (std::size_t k = 0; k < kinds.size(); ++k) {
        const auto [number, values] = kinds[k];
        const std::size_t v = rest % values;
        rest /= values;
        const std::string place = number ? std::to_string(v + 1) : std::string(kWords[script][v]);
        const std::string after = runOf(kRuns[script], 7 * (k + 1), runs[k + 1]);
        // A few names' Latin places stand as words of their own, so that a
        // cut of whole words may keep them.
        const auto glued = [](char a, char b) {
          return std::isalnum(static_cast<unsigned char>(a)) != 0 && std::isalnum(static_cast<unsigned char>(b)) != 0;
        };
        if (small && !name.empty() && glued(name.back(), place.front())) name += ' ';
        joins.push_back(name.size());
        name += place;
        joins.push_back(name.size());
        if (small && !after.empty() && glued(place.back(), after.front())) name += ' ';
        name += after;
      }
      // Names are read as a legend shows them: with no blank at either
      // end, which it would show by its sign.
      {
        const std::size_t lead = name.find_first_not_of(' ');
        if (lead == std::string::npos) continue;
        name = name.substr(lead, name.find_last_not_of(' ') + 1 - lead);
        for (std::size_t& j : joins) j = std::min(j - std::min(j, lead), name.size());
      }
      std::string shown = name;
      for (std::size_t k = 0; k < closing; ++k) shown += "\u2423";
      out.names.push_back(name + std::string(closing, ' '));
      out.shown.push_back(std::move(shown));
      out.joins.push_back(std::move(joins));
    }
    return out;
  });
}

// Whether byte `b` of `name` stands beside a blank shown by its sign
// ("␣") with no blank on its other side: the sign belongs to the word it
// closes or opens, and no cut parts them.
bool besideShownBlank(const std::string& name, std::size_t b) {
  const std::string_view before = std::string_view(name).substr(0, b), after = std::string_view(name).substr(b);
  return (after.starts_with("\u2423") && !before.ends_with(' ')) || (before.ends_with("\u2423") && !after.starts_with(' '));
}

// A cut of `name` no wider than `reach` that reads as that name alone among
// `names`, found by trying every cut of its start, pieces between "…" and
// its end that begin and end beside a blank or where a run meets a place
// (`joins`), outside a Latin word and, in a name of places, at a unit's end;
// a piece after a "…" is never one character of a name in ideographs, nor
// a number parted from the word before it. Each piece between two "…"
// holds a place, and there are at most three. None where no such cut is
// found once `budget` of them are measured.
std::optional<std::string> wholeCutApart(const std::string& name, const std::vector<std::size_t>& joins, double reach,
                                         const charts::TextWidth& width, const std::vector<std::string>& names,
                                         std::size_t budget = 400000) {
  const std::size_t n = name.size();
  const std::vector<std::size_t> units = charts::placeUnitEnds(name);
  const bool ideographic = std::any_of(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
  const auto alnum = [&](std::size_t i) { return std::isalnum(static_cast<unsigned char>(name[i])) != 0; };
  const auto unitCharacter = [&](std::size_t i) {
    return (static_cast<unsigned char>(name[i]) & 0x80) != 0 || std::isdigit(static_cast<unsigned char>(name[i])) != 0;
  };
  const auto joined = [&](std::size_t b) { return std::find(joins.begin(), joins.end(), b) != joins.end(); };
  std::vector<std::size_t> edges{0};
  for (std::size_t b = 1; b < n; ++b) {
    if (!joined(b) && name[b - 1] != ' ' && name[b] != ' ') continue;
    if (alnum(b - 1) && alnum(b)) continue;
    if (besideShownBlank(name, b)) continue;
    if (!units.empty() && unitCharacter(b - 1) && unitCharacter(b) && !std::binary_search(units.begin(), units.end(), b))
      continue;
    edges.push_back(b);
  }
  edges.push_back(n);
  const auto piece = [&](std::size_t from, std::size_t to) {
    if (name[from] == ' ' || name[to - 1] == ' ') return false;
    const std::string_view kept = std::string_view(name).substr(from, to - from);
    // One character of a name in ideographs ("…1…", "…区") names nothing.
    if (toolkit::graphemeClusters(kept).size() == 1 && ((static_cast<unsigned char>(kept[0]) & 0x80) != 0 || ideographic))
      return false;
    const bool number = std::isdigit(static_cast<unsigned char>(kept[0])) != 0;
    return !number || (name[from - 1] != ' ' && !std::string_view(name).substr(0, from).ends_with("\u7b2c"));
  };
  // Whether [from, to) holds a place, which the joins bound in pairs.
  const auto holdsPlace = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = 0; k + 1 < joins.size(); k += 2)
      if (from < joins[k + 1] && joins[k] < to) return true;
    return false;
  };
  const std::string ellipsis(charts::kEllipsis);
  std::optional<std::string> found;
  std::size_t measured = 0;
  const auto fits = [&](const std::string& cut) {
    ++measured;
    return width(cut) <= reach + 0.01;
  };
  const auto apart = [&](const std::string& cut) {
    return std::none_of(names.begin(), names.end(),
                        [&](const std::string& o) { return o != name && charts::readsAs(cut, o); });
  };
  // The cuts after `shown`, which ends in "…" left after byte `last`.
  const std::function<bool(const std::string&, std::size_t, int)> after = [&](const std::string& shown, std::size_t last,
                                                                              int middles) {
    for (const std::size_t q : edges) {
      if (q <= last || (q < n && !piece(q, n))) continue;
      const std::string cut = shown + name.substr(q);
      if (fits(cut) && apart(cut)) {
        found = cut;
        return true;
      }
    }
    if (middles == 3) return false;
    for (const std::size_t a : edges) {
      if (a <= last || a == n) continue;
      for (const std::size_t b : edges) {
        if (b <= a || b == n || measured > budget) continue;
        if (!piece(a, b) || !holdsPlace(a, b)) continue;
        const std::string next = shown + name.substr(a, b - a) + ellipsis;
        if (!fits(next)) break;
        if (after(next, b, middles + 1)) return true;
      }
    }
    return false;
  };
  for (const std::size_t p : edges) {
    if (p == n || (p > 0 && name[p - 1] == ' ')) continue;
    const std::string start = name.substr(0, p) + ellipsis;
    if (!fits(start)) break;
    if (after(start, p, 0)) return found;
  }
  return std::nullopt;
}

// A cut of `name` no wider than `reach` that reads as that name alone among
// `names`, of those centred on the places where the names part (`joins`, in
// pairs): its longest start that fits, then one to three places in order,
// each kept between "…" with up to two edges more on either side, the last
// perhaps running on to the name's end. Edges are blanks, joins outside a
// Latin word, and in a run of ideographs every character, but inside a
// place's unit of up to 16 characters, which stays whole; a piece after a
// "…" is never one ideograph, nor a number parted from the word before it.
// It looks at a few cuts for each set of places, however long the name.
std::optional<std::string> placeCutApart(const std::string& name, const std::vector<std::size_t>& joins, double reach,
                                         const charts::TextWidth& width, const std::vector<std::string>& names) {
  const std::size_t n = name.size();
  const auto alnum = [&](std::size_t i) { return std::isalnum(static_cast<unsigned char>(name[i])) != 0; };
  const auto high = [&](std::size_t i) { return (static_cast<unsigned char>(name[i]) & 0x80) != 0; };
  const auto leads = [&](std::size_t i) { return (static_cast<unsigned char>(name[i]) & 0xC0) != 0x80; };
  const auto joined = [&](std::size_t b) { return std::find(joins.begin(), joins.end(), b) != joins.end(); };
  // A place's unit stays whole: between two characters only where the unit
  // around them is longer than any (16 characters).
  std::vector<std::size_t> units{0};
  for (const std::size_t u : charts::placeUnitEnds(name)) units.push_back(u);
  units.push_back(n);
  const auto inShortUnit = [&](std::size_t b) {
    const auto next = std::upper_bound(units.begin(), units.end(), b);
    if (next == units.end() || *(next - 1) == b) return false;
    const std::string_view unit = std::string_view(name).substr(*(next - 1), *next - *(next - 1));
    // The signs of a name's closing blanks are no characters of its last unit.
    const std::vector<std::string_view> characters = toolkit::graphemeClusters(unit.substr(0, std::min<std::size_t>(unit.size(), 80)));
    return std::count_if(characters.begin(), characters.end(), [](std::string_view c) { return c != "\u2423"; }) <= 16;
  };
  const bool ideographic = std::any_of(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
  std::vector<std::size_t> edges{0};
  for (std::size_t b = 1; b < n; ++b) {
    if (!leads(b)) continue;
    const bool blank = name[b - 1] == ' ' || name[b] == ' ';
    const bool ideographs = high(b) && (high(b - 1) || std::isdigit(static_cast<unsigned char>(name[b - 1])) != 0);
    const bool join = joined(b) && !(alnum(b - 1) && alnum(b));
    const auto unitCharacter = [&](std::size_t i) { return high(i) || std::isdigit(static_cast<unsigned char>(name[i])) != 0; };
    const bool inUnit = unitCharacter(b - 1) && unitCharacter(b) && inShortUnit(b);
    if ((!blank && (!(join || ideographs) || inUnit)) || besideShownBlank(name, b)) continue;
    edges.push_back(b);
  }
  edges.push_back(n);
  const auto piece = [&](std::size_t from, std::size_t to) {
    if (from >= to || name[from] == ' ' || name[to - 1] == ' ') return false;
    const std::string_view kept = std::string_view(name).substr(from, to - from);
    // One character of a name in ideographs ("…1…", "…区") names nothing.
    if (toolkit::graphemeClusters(kept).size() == 1 && (high(from) || ideographic)) return false;
    const bool number = std::isdigit(static_cast<unsigned char>(kept[0])) != 0;
    return !number || (name[from - 1] != ' ' && !std::string_view(name).substr(0, from).ends_with("\u7b2c"));
  };
  const std::string ellipsis(charts::kEllipsis);
  const auto apart = [&](const std::string& cut) {
    return std::none_of(names.begin(), names.end(),
                        [&](const std::string& o) { return o != name && charts::readsAs(cut, o); });
  };
  // The pieces around each place: from the edge at or before its start,
  // or up to two before that, to the edge at or after its end, or up to
  // two after that, or the name's end.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> around;
  for (std::size_t k = 0; k + 1 < joins.size(); k += 2) {
    const auto left = std::upper_bound(edges.begin(), edges.end(), joins[k]) - edges.begin() - 1;
    const auto right = std::lower_bound(edges.begin(), edges.end(), joins[k + 1]) - edges.begin();
    around.emplace_back();
    for (std::ptrdiff_t a = left; a >= std::max<std::ptrdiff_t>(0, left - 2); --a) {
      for (std::ptrdiff_t b = right; b < std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(edges.size()), right + 3); ++b)
        if (edges[static_cast<std::size_t>(a)] > 0 && piece(edges[static_cast<std::size_t>(a)], edges[static_cast<std::size_t>(b)]))
          around.back().emplace_back(edges[static_cast<std::size_t>(a)], edges[static_cast<std::size_t>(b)]);
      if (edges[static_cast<std::size_t>(a)] > 0 && piece(edges[static_cast<std::size_t>(a)], n))
        around.back().emplace_back(edges[static_cast<std::size_t>(a)], n);
    }
  }
  std::optional<std::string> found;
  // The cut of the pieces chosen so far, with the longest start that fits before them.
  std::vector<std::pair<std::size_t, std::size_t>> chosen;
  const auto tryChosen = [&] {
    std::string rest;
    for (const auto& [from, to] : chosen) rest += ellipsis + name.substr(from, to - from);
    if (chosen.empty() || chosen.back().second != n) rest += ellipsis;
    if (width(rest) > reach + 0.01) return false;
    const std::size_t first = chosen.empty() ? n : chosen.front().first;
    std::optional<std::string> cut;
    for (auto e = std::upper_bound(edges.begin(), edges.end(), first); e != edges.begin();) {
      const std::size_t p = *--e;
      if (p > 0 && name[p - 1] == ' ') continue;
      std::string c = name.substr(0, p) + rest;
      if (width(c) > reach + 0.01) continue;
      cut = std::move(c);
      break;
    }
    if (!cut || !apart(*cut)) return false;
    found = std::move(cut);
    return true;
  };
  const std::function<bool(std::size_t)> choose = [&](std::size_t place) {
    if (!chosen.empty() && tryChosen()) return true;
    if (chosen.size() == 3 || (!chosen.empty() && chosen.back().second == n)) return false;
    for (std::size_t k = place; k < around.size(); ++k) {
      for (const auto& p : around[k]) {
        if (!chosen.empty() && p.first < chosen.back().second) continue;
        chosen.push_back(p);
        if (choose(k + 1)) return true;
        chosen.pop_back();
      }
    }
    return false;
  };
  if (choose(0)) return found;
  return std::nullopt;
}

// Where every row drawn has a cut that fits its reach and reads as its name
// alone, found as the property below looks for one, those cuts; none where
// some row has no such cut, as a page that says rows read alike claims.
std::optional<std::string> cutsTellingEveryRowApart(const PartingNames& parting, bool small,
                                                    const MapRenderer::RowsDrawn& drawn) {
  RC_ASSERT(drawn.font != nullptr);
  const charts::TextWidth width = [&](std::string_view t) { return drawn.font->drawnWidth(t); };
  std::ostringstream cuts;
  for (const std::string& name : parting.shown) cuts << "\"" << name.substr(0, 400) << "\"\n";
  for (const auto& [name, reach] : drawn.reaches) {
    const auto at = std::find(parting.shown.begin(), parting.shown.end(), name);
    RC_ASSERT(at != parting.shown.end());
    const std::vector<std::size_t>& joins = parting.joins[static_cast<std::size_t>(at - parting.shown.begin())];
    std::optional<std::string> apart = placeCutApart(name, joins, reach, width, parting.shown);
    if (!apart && small) apart = wholeCutApart(name, joins, reach, width, parting.shown);
    if (!apart) return std::nullopt;
    cuts << "\"" << name << "\" in " << reach << " pt: \"" << *apart << "\"\n";
  }
  return cuts.str();
}

// Legends of names that part in several places or only deep in their
// middle, of a few to thousands of characters, on pages from 60 × 40 mm to
// A3 at every font size a legend takes: no text of the page as librsvg
// reads it reads as two names unless the page says that rows read alike;
// and where it says so, no cut centred on the places where the names part
// that fits each row's reach tells every row apart, nor, of a few short
// names, any cut of whole words and place units.
KESTROW_PROPERTY(LegendColumnsProperty, NoTwoRowsReadAlikeUnlessThePageSaysSo, 20, ()) {
  const bool small = *rc::gen::arbitrary<bool>();
  const PartingNames parting = *partingNames(small);
  PageCase c;
  c.given = parting.names;
  c.classes = static_cast<int>(c.given.size());
  c.widthMM = *rc::gen::inRange(60, 421);
  c.heightMM = *rc::gen::inRange(40, 298);
  c.fontSize = *rc::gen::element(6.0, 8.0, 10.0, 12.0, 16.0, 24.0);
  c.templ = *rc::gen::element(Layout::Template::single, Layout::Template::oneByTwo, Layout::Template::twoByTwo);
  c.chineseTexts = parting.chinese;
  RC_LOG() << c << "\n" << c.given.size() << " names such as " << c.given.front().substr(0, 400) << "\n";
  LayoutRenderer renderer;
  const InkReader reader(renderer.svg(layoutOf(c), documentOf(c)));
  RC_ASSERT(reader.ok());
  const std::string ellipsis(charts::kEllipsis);
  for (const pugi::xpath_node& x : reader.document().select_nodes("//text")) {
    const std::string t = textOf(x.node());
    if (t.find(ellipsis) == std::string::npos || t == ellipsis) continue;
    const auto owners =
        std::count_if(parting.shown.begin(), parting.shown.end(), [&](const std::string& n) { return charts::readsAs(t, n); });
    if (owners < 2) continue;
    RC_LOG() << "\"" << t.substr(0, 400) << "\" reads as " << owners << " names\n";
    RC_ASSERT(renderer.legendRowsReadAlike());
    break;
  }
  if (!renderer.legendRowsReadAlike()) return;
  if (const auto cuts = cutsTellingEveryRowApart(parting, small, renderer.legendRowsDrawn())) {
    RC_LOG() << *cuts;
    RC_FAIL("every row has a cut of whole words that fits it and reads apart, yet the page says rows read alike");
  }
}

// The legends the property above shrank to, whose page says that rows read
// alike, rightly: "河北省…河北省␣␣␣" keeps the start and the end of a name
// whose last unit ("生态环境厅运营的长期观河北省", 14 characters) stays whole.
TEST(LegendColumnsTest, ShrunkLegendsWhoseRowsReadAlikeAsThePageSays) {
  struct Case {
    PartingNames parting;
    double widthMM, heightMM, fontSize;
  };
  // Three names of one run of 24 characters and a province, closing with three blanks.
  const std::string run = "河北省保定市清苑区大王庄乡生态环境厅运营的长期观";
  PartingNames provinces;
  provinces.chinese = true;
  for (const std::string province : {"河北省", "河南省", "湖北省"}) {
    provinces.names.push_back(run + province + "   ");
    provinces.shown.push_back(run + province + "\u2423\u2423\u2423");
    provinces.joins.push_back({run.size(), run.size() + province.size()});
  }
  const std::vector<Case> cases{{provinces, 78, 80, 24}};
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.parting.names.size() << " names such as " << t.parting.shown.front() << " on "
                                    << t.widthMM << " x " << t.heightMM << " mm at " << t.fontSize << " pt");
    PageCase c;
    c.given = t.parting.names;
    c.classes = static_cast<int>(c.given.size());
    c.widthMM = t.widthMM;
    c.heightMM = t.heightMM;
    c.fontSize = t.fontSize;
    c.chineseTexts = t.parting.chinese;
    LayoutRenderer renderer;
    renderer.svg(layoutOf(c), documentOf(c));
    ASSERT_TRUE(renderer.legendRowsReadAlike());
    const auto cuts = cutsTellingEveryRowApart(t.parting, false, renderer.legendRowsDrawn());
    EXPECT_FALSE(cuts.has_value()) << *cuts;
  }
}

}  // namespace
}  // namespace kestrow::map

namespace kestrow::map {
namespace {

// A class name of `length` characters, its own from the others by one
// ideograph of its own at its start or at its end, the rest Latin words,
// Chinese or both.
std::string longName(int i, std::size_t length, int script, bool ownAtEnd) {
  static const std::vector<std::string_view> latin = toolkit::graphemeClusters(kLatin);
  static const std::vector<std::string_view> chinese = toolkit::graphemeClusters(kChinese);
  const auto cp = static_cast<unsigned>(0x4E00 + i);
  const std::string own{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                        static_cast<char>(0x80 | (cp & 0x3F))};
  std::string filler;
  for (std::size_t k = 0; k + 1 < length; ++k) {
    const bool han = script == 1 || (script == 2 && (k / 24) % 2 == 1);
    const auto& from = han ? chinese : latin;
    filler += from[k % from.size()];
  }
  return ownAtEnd ? filler + own : own + filler;
}

// Pages of legends of 1 to 300 classes whose names run from one character
// to 3,000, Latin, Chinese or both, on every page size and orientation and
// in every template, in either language: where the page shows a legend its
// map panels keep three quarters of the width they have on the same page
// without one, and every class the legend leaves out is counted in its
// last line.
KESTROW_PROPERTY(LayoutInkProperty, ALegendLeavesTheMapsThreeQuartersOfTheirWidth, 20, ()) {
  PageCase c = *pageGen();
  c.legend = true;
  c.outside = PageCase::Outside::none;
  c.unvalued = 0;
  c.colourNote = false;
  c.classes = *rc::gen::oneOf(rc::gen::inRange(1, 13), rc::gen::inRange(1, 301));
  const auto length = *rc::gen::oneOf(rc::gen::inRange<std::size_t>(1, 41), rc::gen::inRange<std::size_t>(1, 3001));
  const int script = *rc::gen::inRange(0, 3);
  const bool ownAtEnd = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
  for (int i = 0; i < c.classes; ++i) c.given.push_back(longName(i, length, script, ownAtEnd));
  RC_LOG() << c << ", names of " << length << " characters in script " << script << (ownAtEnd ? ", own at the end" : "")
           << "\n";
  bool showsMap = false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(Layout(layoutOf(c)).panelCount()); ++i)
    showsMap = showsMap || i >= c.charts.size() || !c.charts[i];
  RC_PRE(showsMap);
  const LanguageScope language(c.chineseTexts ? toolkit::Language::zhHans() : toolkit::Language::en());
  const data::MapDocument document = documentOf(c);
  const auto panelsOf = [&](bool legend) {
    PageCase shown = c;
    shown.legend = legend;
    const Layout layout = layoutOf(shown);
    LayoutRenderer renderer;
    const InkReader reader(renderer.svg(layout, document));
    RC_ASSERT(reader.ok());
    return partsOf(reader, static_cast<std::size_t>(layout.panelCount()), layout.labels && layout.templ != Layout::Template::single);
  };
  const PageParts with = panelsOf(true), without = panelsOf(false);
  RC_ASSERT(!with.panels.empty());
  RC_ASSERT(with.panels.size() == without.panels.size());
  const double w = with.panels.front().x1 - with.panels.front().x0;
  const double bare = without.panels.front().x1 - without.panels.front().x0;
  RC_LOG() << "panels " << w << " wide beside the legend, " << bare << " without it\n";
  // Frames are written to two decimals.
  RC_ASSERT(w >= 0.75 * bare - 0.02);

  RC_ASSERT(!with.legendTexts.empty());
  const auto listed = static_cast<std::int64_t>(with.legendRows);
  const std::int64_t listable = c.classes;
  std::string flat;
  for (const std::string& t : with.legendTexts)
    for (char ch : t)
      if (ch != ' ') flat += ch;
  const std::string counted = c.chineseTexts ? "\xE2\x80\xA6\xE2\x80\xA6\xE5\x8F\xA6\xE6\x9C\x89" : "\xE2\x80\xA6" "and";
  RC_LOG() << listed << " of " << listable << " rows listed, the legend ending " << flat.substr(flat.size() - std::min<std::size_t>(flat.size(), 60)) << "\n";
  RC_ASSERT(listed <= listable);
  if (listed == listable) {
    // No count closes it (a name may hold "… and" where it is cut).
    const std::regex count(c.chineseTexts ? "……另有[0-9]+项$" : "…and[0-9]+more$");
    RC_ASSERT(!std::regex_search(flat, count));
  } else {
    const std::string count = c.chineseTexts ? counted + std::to_string(listable - listed) + "\xE9\xA1\xB9"
                                             : counted + std::to_string(listable - listed) + "more";
    RC_ASSERT(flat.ends_with(count));
  }
}

// The print page of the names as a legend, in the page's language.
std::string legendPageOf(const std::vector<std::string>& names, double fontSize, bool chinese) {
  PageCase c;
  c.given = names;
  c.classes = static_cast<int>(names.size());
  c.fontSize = fontSize;
  c.chineseTexts = chinese;
  const LanguageScope language(chinese ? toolkit::Language::zhHans() : toolkit::Language::en());
  LayoutRenderer renderer;
  return renderer.svg(layoutOf(c), documentOf(c));
}

// Categories holding blanks, tabs, control characters and Chinese, within
// them and at their ends, in a print legend at any size: every character
// the legend draws is a glyph its fonts have, as librsvg draws it.
KESTROW_PROPERTY(LegendSignsProperty, EveryLabelDrawsItsSignsAsGlyphs, 10, ()) {
  const std::vector<std::string> names = *charts::testing::unseenLabels();
  const double fontSize = *rc::gen::element(6.0, 8.0, 12.0, 24.0);
  const bool chinese = *rc::gen::arbitrary<bool>();
  const InkReader reader(legendPageOf(names, fontSize, chinese));
  RC_ASSERT(reader.ok());
  const std::vector<std::string> boxes = charts::testing::boxesDrawn(reader);
  for (const std::string& b : boxes) RC_LOG() << b << "\n";
  RC_ASSERT(boxes.empty());
}

// A reader's categories holding a control character ("x\u0001", a line
// break, an escape, DEL) drew it by its Control Picture, which no font the
// page names has: librsvg drew the box of its code after the name.
TEST(LegendSignsTest, ControlCharactersInALabelDrawNoBox) {
  const std::vector<std::vector<std::string>> cases = {
      {"Forest\x01", "Forest\n"}, {"林地\x1B", "林地\x7F"}, {"a\rb", "a\x07 "}, {"k\x1F\t", "k\u0085"}};
  for (const auto& names : cases) {
    SCOPED_TRACE(names.front());
    const InkReader reader(legendPageOf(names, 12, false));
    ASSERT_TRUE(reader.ok()) << reader.message();
    EXPECT_EQ(charts::testing::boxesDrawn(reader), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kestrow::map
