#pragma once
// Whether a run's table reproduces a tutorial's expected table: the same rows,
// paired by optional key columns, texts equal and numbers within a relative
// tolerance of the expected column's scale. Holds no state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/csv_table.h"
#include "toolkit/localized_text.h"

namespace kestrow::run::TutorialCompare {

struct Result {
  bool passed = false;
  double worst = 0;  // the worst relative difference; infinity for a failure before the verdict
  // Where and how the tables first part, as a sentence for the user.
  std::optional<toolkit::LocalizedText> message;
};

Result compare(const CSVTable& actual, const CSVTable& expected, const std::vector<std::string>& columns,
               const std::optional<std::vector<std::string>>& key, double tol);

// A relative difference or a tolerance as the messages write it: three
// significant digits, whatever the host's locale.
std::string shareText(double x);

// The requested tolerance, raised to the floor of the tool's output.
double tolerance(double tol, std::string_view tool, std::string_view output);

}  // namespace kestrow::run::TutorialCompare
