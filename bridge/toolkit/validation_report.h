#pragma once
// The text form, hashing and list queries of validation issues.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/validation_issue.h"

namespace kestrow::toolkit {

struct ValidationSeverities {
  // "error" / "warning".
  static std::string_view rawValue(ValidationIssue::Severity s);
  // Exactly "error" or "warning"; any other text (also "Error") is none.
  static std::optional<ValidationIssue::Severity> fromRawValue(std::string_view text);
};

// "<severity> <code> at <path>: <English message>".
std::string description(const ValidationIssue& issue);

// Agrees with issue equality: the severity's text, code, path and the English
// and Simplified Chinese renderings of the message, in this order.
std::size_t hashValue(const ValidationIssue& issue);

// Whether at least one issue is an error.
bool hasErrors(const std::vector<ValidationIssue>& issues);

}  // namespace kestrow::toolkit

template <>
struct std::hash<kestrow::toolkit::ValidationIssue> {
  std::size_t operator()(const kestrow::toolkit::ValidationIssue& i) const { return kestrow::toolkit::hashValue(i); }
};
