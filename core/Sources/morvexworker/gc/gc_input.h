#pragma once
// The parameters and layer of a "gc" run, checked and reduced to the complete
// rows before any neighbour is searched.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/inputs.h"
#include "core/morvex.h"

namespace morvex {
class Context;
class Inputs;
class Params;
}  // namespace morvex

namespace morvex::gc {

struct RunInput {
  const morvex_table* table = nullptr;
  std::vector<std::string> vars;
  int k = 6;
  bool older = false;          // variant "calculator"
  std::vector<int64_t> rows;   // table rows of the complete rows
  int64_t n_dropped = 0;
  std::vector<double> x, y;    // degrees, on the complete rows
  std::vector<std::vector<double>> values;  // per variable, on the complete rows
};

// Every parameter and data check up to the neighbour search, with its warnings.
RunInput read_run_input(const Params& params, const Inputs& inputs, Context& ctx);

}  // namespace morvex::gc
