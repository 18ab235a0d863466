#pragma once
// The LISP report: maps of the local q and p of every variable, of omega0 and
// of the variable pairs, the semivariogram chart and the local power charts,
// appended to the run's Result as five (without pairs four) chart entries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "lisp/pipeline.h"

namespace morvex::methods::lisp {

// Panel columns of a figure of k statistics: k below 2, 2 up to 4, else 3.
int32_t columns(int32_t k);
// The width in mm a panel title may take in a figure of k statistics.
double title_limit(int32_t k);
// The same in a figure of `columns` panel columns.
double title_limit_in(int32_t columns);
// "a" .. "z" for the first 26 variables, then the decimal number i + 1.
std::string key_letter(size_t i);

void build_report(Result& result, const LispResult& lisp, const std::vector<std::string>& names,
                  const std::vector<double>& curve_dist, const std::vector<double>& curve_gamma,
                  const std::vector<double>& x, const std::vector<double>& y,
                  const std::vector<double>& q_breaks, const std::vector<double>& omega_breaks,
                  const std::vector<double>& omega0_breaks, const std::string& outline,
                  const std::string& map_unit,
                  const std::vector<std::optional<std::string>>& unit_polygons,
                  const std::string& response);

}  // namespace morvex::methods::lisp
