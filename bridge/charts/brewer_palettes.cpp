/*
 * Joins a fixed list of scheme names, kinds and flags with a separate list of colour rows into one
 * table of palettes. Rows are matched to schemes by name, and the finished table keeps the order
 * of the scheme list and owns copies of its texts. The join runs on the first request; later
 * requests get the same table.
 */
#include "charts/brewer_palettes.h"

#include <array>
#include <initializer_list>
#include <string_view>

namespace kestrow::charts {
namespace {

struct ClassColours {
  // Matched against Scheme::name; count becomes the key in BrewerPalette::classes.
  std::string_view palette;
  std::int64_t count;
  std::initializer_list<std::string_view> colours;
};

struct Scheme {
  std::string_view name;
  BrewerPalette::Category category;
  bool colorblind;
};

using C = BrewerPalette::Category;

// Order, kinds and colour-blind flags as ColorBrewer publishes them.
constexpr std::array<Scheme, 35> kSchemes = {{
    {"BrBG", C::diverging, true},      {"PiYG", C::diverging, true},       {"PRGn", C::diverging, true},
    {"PuOr", C::diverging, true},      {"RdBu", C::diverging, true},       {"RdGy", C::diverging, false},
    {"RdYlBu", C::diverging, true},    {"RdYlGn", C::diverging, false},    {"Spectral", C::diverging, false},
    {"Accent", C::qualitative, false}, {"Dark2", C::qualitative, true},    {"Paired", C::qualitative, true},
    {"Pastel1", C::qualitative, false}, {"Pastel2", C::qualitative, false}, {"Set1", C::qualitative, false},
    {"Set2", C::qualitative, true},    {"Set3", C::qualitative, false},    {"Blues", C::sequential, true},
    {"BuGn", C::sequential, true},     {"BuPu", C::sequential, true},      {"GnBu", C::sequential, true},
    {"Greens", C::sequential, true},   {"Greys", C::sequential, true},     {"Oranges", C::sequential, true},
    {"OrRd", C::sequential, true},     {"PuBu", C::sequential, true},      {"PuBuGn", C::sequential, true},
    {"PuRd", C::sequential, true},     {"Purples", C::sequential, true},   {"RdPu", C::sequential, true},
    {"Reds", C::sequential, true},     {"YlGn", C::sequential, true},      {"YlGnBu", C::sequential, true},
    {"YlOrBr", C::sequential, true},   {"YlOrRd", C::sequential, true},
}};

const ClassColours kColours[] = {
#include "charts/brewer_palette_colours.inc"
};

std::vector<BrewerPalette> build() {
  std::vector<BrewerPalette> out;
  out.reserve(kSchemes.size());
  for (const Scheme& s : kSchemes) {
    BrewerPalette p{std::string(s.name), s.category, s.colorblind, {}};
    // The full scan lets rows stand in any order. A row whose name matches no scheme is passed
    // over without an error.
    for (const ClassColours& c : kColours) {
      if (c.palette != s.name) continue;
      // If a palette repeats a count, emplace keeps the first row and ignores the later one.
      p.classes.emplace(c.count, std::vector<std::string>(c.colours.begin(), c.colours.end()));
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

const std::vector<BrewerPalette>& brewerPalettes() {
  // A local static is initialised once even if several threads make the first call, and callers
  // may keep references into it.
  static const std::vector<BrewerPalette> table = build();
  return table;
}

}  // namespace kestrow::charts
