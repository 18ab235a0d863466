#pragma once
// Short bilingual notes on situations that change how a DSI result reads: a
// response without significant autocorrelation, models with a negative η, and
// models whose θ range is wide.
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
std::vector<DiagnosticFlag> diagnostic_flags(const std::vector<ModelRow>& rows);

}  // namespace morvex::methods::dsi
