#pragma once
// Records of tool validation that other modules carry: a validation issue,
// the error of the field expression language, and the CSV point columns.

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/csv_points.h"
#include "toolkit/json_coding.h"
#include "toolkit/localized_text.h"

namespace kestrow::toolkit {

struct ValidationIssue {
  enum class Severity { error, warning };
  Severity severity = Severity::error;
  std::string code;
  std::string path;
  LocalizedText message;

  static ValidationIssue error(std::string code, std::string path, LocalizedText message) {
    return {Severity::error, std::move(code), std::move(path), std::move(message)};
  }
  static ValidationIssue warning(std::string code, std::string path, LocalizedText message) {
    return {Severity::warning, std::move(code), std::move(path), std::move(message)};
  }
  friend bool operator==(const ValidationIssue&, const ValidationIssue&) = default;
};

// The issues of severity error, in order.
std::vector<ValidationIssue> errors(const std::vector<ValidationIssue>& issues);

class ExpressionError : public BilingualError {
 public:
  ExpressionError(std::int64_t position, LocalizedText message)
      : BilingualError(std::move(message)), position_(position) {}
  std::int64_t position() const { return position_; }

  // The message with its one-based column, for display in `language`.
  std::string text(const Language& language) const;

  // Equal when the positions agree and the messages render alike in English
  // and in Chinese.
  friend bool operator==(const ExpressionError& a, const ExpressionError& b) {
    return a.position_ == b.position_ && a.message() == b.message();
  }

 private:
  std::int64_t position_;
};

}  // namespace kestrow::toolkit
