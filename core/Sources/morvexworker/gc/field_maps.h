#pragma once
// The closing pieces of a "gc" run: the page of maps of its GC fields, the
// palettes of those maps, and the summary note.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/morvex.h"

namespace morvex {
class Context;
class Inputs;
class Params;
class Result;
}  // namespace morvex

namespace morvex::gc {

inline constexpr int64_t kMaxMappedPoints = 100000;

inline constexpr std::array<std::string_view, 17> sequential_palettes = {
    "YlGn", "Purples", "BuPu",    "YlOrBr", "PuBuGn", "YlGnBu", "OrRd",  "GnBu", "PuRd",
    "RdPu", "BuGn",    "Oranges", "Greens", "YlOrRd", "PuBu",   "Reds",  "Blues"};

// The palettes shuffled by a hash of the names, so a selection keeps its colours.
std::vector<std::string> map_palette_order(const std::vector<std::string>& names);

struct FieldMapInput {
  const morvex_table* table = nullptr;  // the analysed layer
  std::span<const double> x, y;         // degrees, on the complete rows
  std::span<const int64_t> rows;        // table rows of the complete rows
  const std::vector<std::string>* names = nullptr;
  const std::vector<std::vector<double>>* gc = nullptr;  // per variable, on the complete rows
};

// Adds the chart "gcmaps", or the note that there are too many points to map.
void field_maps(const FieldMapInput& in, const Params& params, const Inputs& inputs, Context& ctx,
                Result& result);

void run_summary(Context& ctx, int64_t n, int64_t n_dropped, int k, bool older);

}  // namespace morvex::gc
