#include "toolkit/validation_report.h"

#include <functional>

#include "toolkit/hashing.h"

namespace kestrow::toolkit {

std::string_view ValidationSeverities::rawValue(ValidationIssue::Severity s) {
  return s == ValidationIssue::Severity::error ? "error" : "warning";
}

std::optional<ValidationIssue::Severity> ValidationSeverities::fromRawValue(std::string_view text) {
  if (text == "error") return ValidationIssue::Severity::error;
  if (text == "warning") return ValidationIssue::Severity::warning;
  return std::nullopt;
}

std::string description(const ValidationIssue& issue) {
  std::string out(ValidationSeverities::rawValue(issue.severity));
  out += ' ';
  out += issue.code;
  out += " at ";
  out += issue.path;
  out += ": ";
  out += issue.message(Language::en());
  return out;
}

std::size_t hashValue(const ValidationIssue& issue) {
  const std::hash<std::string_view> h;
  std::size_t seed = 0;
  hashMix(seed, h(ValidationSeverities::rawValue(issue.severity)));
  hashMix(seed, h(issue.code));
  hashMix(seed, h(issue.path));
  hashMix(seed, h(issue.message(Language::en())));
  hashMix(seed, h(issue.message(Language::zhHans())));
  return seed;
}

bool hasErrors(const std::vector<ValidationIssue>& issues) {
  for (const auto& i : issues) {
    if (i.severity == ValidationIssue::Severity::error) return true;
  }
  return false;
}

}  // namespace kestrow::toolkit
