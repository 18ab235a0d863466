#pragma once
// The maps of the local SIE, one panel per model, as the chart "localmaps".
#include <optional>
#include <string>
#include <vector>

#include "sie/local_sie.h"

namespace morvex {
class Context;
class Inputs;
class Params;
class Result;
}  // namespace morvex

namespace morvex::methods::sie {

// Maps are drawn up to this many rows.
inline constexpr size_t kMaxMapRows = 100000;

// The chart's JSON text; empty above kMaxMapRows rows. With `units`, the
// layer's polygons (one per row, null where a row has none), each window is
// drawn as its row's polygon, whatever the layer's system.
std::string local_maps_chart(const Data& all, const std::vector<LocalSie>& local,
                             const Params& params, std::string outline,
                             std::vector<std::optional<std::string>> units = {});

// Adds the chart, reading the boundary outline only when maps are drawn.
void add_local_maps(Result& result, const Data& all, const std::vector<LocalSie>& local,
                    const Params& params, const Inputs& inputs, Context& ctx);

}  // namespace morvex::methods::sie
