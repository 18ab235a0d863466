#pragma once
// The application's own import error: a message already rendered in the
// interface language when it was raised, shown to the user as it is.

#include <string>

#include "toolkit/localized_text.h"

namespace kestrow::app {

class DataError : public toolkit::BilingualError {
 public:
  explicit DataError(std::string text) : BilingualError(toolkit::LocalizedText::same(text)), text(std::move(text)) {}
  std::string text;
};

}  // namespace kestrow::app
