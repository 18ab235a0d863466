#include "toolkit/validation_issue.h"

namespace kestrow::toolkit {

std::vector<ValidationIssue> errors(const std::vector<ValidationIssue>& issues) {
  std::vector<ValidationIssue> out;
  for (const auto& i : issues) {
    if (i.severity == ValidationIssue::Severity::error) out.push_back(i);
  }
  return out;
}

std::string ExpressionError::text(const Language& language) const {
  return L("toolkitcore.expression.column.bcc7bd", {{"position", std::to_string(position_ + 1)}, {"message", message()}})(language);
}

}  // namespace kestrow::toolkit
