#include "sie/sie_runner.h"

#include "core/context.h"
#include "core/result.h"

namespace morvex::methods {

Result run_sie_analysis(const Params& params, const Inputs& inputs, Context& ctx) {
  const RunInput in = read_run_input(params, inputs, ctx);
  std::vector<ModelGroup> groups = build_groups(in.data);
  check_groups(groups, in.data, ctx);
  const std::vector<ModelResult> results = evaluate(in.data, groups, in.settings, ctx);
  groups.clear();
  Result result;
  add_tables(result, in.data, results, summarise(results));
  return result;
}

}  // namespace morvex::methods
