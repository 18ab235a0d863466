#pragma once
// What the local stage leaves in the result and the log: the fields output
// "local" and the note on missing local values.
#include <cstdint>
#include <string>
#include <vector>

#include "dsi/input.h"
#include "dsi/local.h"

namespace morvex {
class Context;
class Result;
}  // namespace morvex

namespace morvex::methods::dsi {

// "dsi_window_n", then per model "dsi_local_", "eta_a_local_", "eta_h_local_"
// + label, one cell per table row, NA at the rows not analysed.
void add_local_fields(Result& result, const DsiData& data, const Windows& windows,
                      const std::vector<LocalDsi>& local);

// Logged on every run, also when nothing is missing.
// Per model, the windows whose local DSI exceeds 1 (errors negatively
// autocorrelated there), which no table marks, said only where more of them
// than chance gives hold errors significantly negatively autocorrelated.
void add_above_one_note(Context& ctx, const std::vector<std::string>& labels, const Windows& windows,
                        const std::vector<LocalDsi>& local);
// Windows said to hold local_n points or more, or all points when there are fewer.
void add_local_note(Context& ctx, int32_t local_n, const Windows& windows, const std::vector<LocalDsi>& local);

}  // namespace morvex::methods::dsi
