#pragma once
// The forms in which a report leaves the system.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "report/report.h"

namespace kestrow::report {

class ReportFormat {
 public:
  enum Value { docx, pdf, latex };

  constexpr ReportFormat(Value v) : value_(v) {}
  static std::optional<ReportFormat> fromRawValue(std::string_view raw);
  static constexpr std::array<Value, 3> allCases() { return {docx, pdf, latex}; }

  std::string rawValue() const;
  std::string label() const;
  std::string fileExtension() const;
  std::string fileName(std::string_view stem) const;

  // The file content: DOCX and the LaTeX zip now; PDF is laid out by the
  // host and throws a ReportError that says so.
  std::string data(const Report& report) const;

  Value value() const { return value_; }
  friend bool operator==(ReportFormat a, ReportFormat b) { return a.value_ == b.value_; }

 private:
  Value value_;
};

}  // namespace kestrow::report
