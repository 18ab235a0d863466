#pragma once
// The renderer's one error: a keyed bilingual message whose arguments are texts.

#include <string>

#include "toolkit/localized_text.h"

namespace kestrow::charts {

class ChartError : public toolkit::BilingualError {
 public:
  explicit ChartError(toolkit::LocalizedText message) : BilingualError(std::move(message)) {}
  ChartError(std::string en, std::string zh) : BilingualError(toolkit::LocalizedText(std::move(en), std::move(zh))) {}
  // A key of the renderer ("chartspeccore.svgrenderer." ...) with text arguments.
  static ChartError key(std::string key, const toolkit::TextArguments& arguments = {}) {
    return ChartError(toolkit::LocalizedText::key(std::move(key), arguments));
  }

  friend bool operator==(const ChartError& a, const ChartError& b) { return a.message() == b.message(); }
};

}  // namespace kestrow::charts
