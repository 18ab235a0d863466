#pragma once
// The curve step of one variable: its curves and bins, their notes, and the
// rows it adds to the run's tables "curve", "bins" and "bin_curve".
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gc/curves.h"

namespace morvex {
class Context;
class Result;
}  // namespace morvex

namespace morvex::gc {

struct VariableCurves {
  QuantileBins bins;
  BinCurve curve;
};

// Grows in variable order over the run, each table's rows grouped by variable.
struct CurveTables {
  std::vector<std::string> curve_variable, curve_method;
  std::vector<double> curve_x, curve_gc;
  std::vector<std::string> bins_variable;
  std::vector<int32_t> bins_bin, bins_n;
  std::vector<double> bins_x, bins_gc, bins_lower, bins_upper;
  std::vector<std::string> bc_variable, bc_method;
  std::vector<double> bc_x, bc_gc, bc_lower, bc_upper;
};

VariableCurves run_curves(const std::string& name, std::span<const double> values,
                          std::span<const double> gc, bool reference_mode, CurveTables& tables,
                          Context& ctx);

void add_curve_tables(CurveTables&& tables, Result& result);

}  // namespace morvex::gc
