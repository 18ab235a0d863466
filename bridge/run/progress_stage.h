#pragma once
// The words of a worker's progress stage. The worker names its stages in
// English for its own log; the host shows them in the session's language.

#include <string_view>

#include "toolkit/localized_text.h"

namespace kestrow::run {

struct ProgressStage {
  // The stage's wording; a stage this bridge does not know is said as work
  // in progress, never in the worker's own words.
  static toolkit::LocalizedText words(std::string_view stage);
};

}  // namespace kestrow::run
