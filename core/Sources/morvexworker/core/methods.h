#pragma once
// The runners of the method table. Each has the shape of morvex::Runner.
namespace morvex {
class Params;
class Inputs;
class Result;
class Context;
}  // namespace morvex

namespace morvex::methods {

#define MORVEX_RUNNER(name) Result name(const Params& params, const Inputs& inputs, Context& ctx)
MORVEX_RUNNER(run_gcf);
MORVEX_RUNNER(run_opgd);
MORVEX_RUNNER(run_gc);
MORVEX_RUNNER(run_lisp);
MORVEX_RUNNER(run_dsi);
MORVEX_RUNNER(run_gos);
MORVEX_RUNNER(run_sie);
MORVEX_RUNNER(run_sda);
MORVEX_RUNNER(run_sdo);
MORVEX_RUNNER(run_example_mean);
MORVEX_RUNNER(run_test_sleep);
MORVEX_RUNNER(run_test_crash);
MORVEX_RUNNER(run_test_busy);
MORVEX_RUNNER(run_test_fds);
#undef MORVEX_RUNNER

}  // namespace morvex::methods
