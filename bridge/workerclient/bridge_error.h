#pragma once
// The error value of the worker client: one localised message.
#include <string>

#include "toolkit/localized_text.h"

namespace kestrow::workerclient {

class BridgeError : public toolkit::BilingualError {
 public:
  explicit BridgeError(toolkit::LocalizedText message) : BilingualError(std::move(message)) {}
  // The two-language form, for texts that arrive from the worker in both languages.
  BridgeError(std::string en, std::string zh)
      : BilingualError(toolkit::LocalizedText::pair(std::move(en), std::move(zh))) {}

  friend bool operator==(const BridgeError& a, const BridgeError& b) { return a.message() == b.message(); }
};

}  // namespace kestrow::workerclient
