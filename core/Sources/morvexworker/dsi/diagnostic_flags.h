#pragma once
// Short bilingual notes on situations that change how a DSI result reads: a
// response without significant autocorrelation, models with a negative η, and
// models whose θ range is wide.
#include <cstdint>
#include <string>
#include <vector>

#include "dsi/model_row.h"

namespace morvex::methods::dsi {

struct DiagnosticFlag {
  std::string code;    // "no_autocorrelation", "negative_eta", "wide_theta" or "none"
  std::string models;  // names joined with ", "
  std::string en;
  std::string zh;
};

// rows in θ order; always at least one flag ("none" when nothing else holds).
// wrong_kind names the models whose columns look like the other kind than the
// one chosen: their η may come from that choice, so no flag then calls a
// negative η a finding.
// `points` and `strata` are the rows and zones the I and q were measured on:
// a negative η is said only where the residual I exceeds the response's
// beyond both standard errors, and the heterogeneity component is offered in
// place of autocorrelation only where the response's q passes its F test.
std::vector<DiagnosticFlag> diagnostic_flags(const std::vector<ModelRow>& rows,
                                             const std::vector<std::string>& wrong_kind = {},
                                             int64_t points = 0, int64_t strata = 0);

}  // namespace morvex::methods::dsi
