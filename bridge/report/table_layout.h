#pragma once
// Estimated text widths and the division of a table's width among its
// columns, shared by the DOCX and LaTeX writers and the PDF block description.

#include <string_view>
#include <vector>

#include "report/report.h"

namespace kestrow::report {

struct TableLayout {
  // Key and value columns of the information table, in cm.
  static const std::vector<double>& infoWidths();
  // Width in points of `text` at `size` points, from fixed character widths.
  static double text(std::string_view text, double size, bool bold);
  // One width in cm per header column, adding up to `total`.
  static std::vector<double> widths(const std::vector<std::string>& header,
                                    const std::vector<std::vector<std::string>>& rows, double total);
};

struct ReportLayout {
  static std::vector<double> widths(const Report::Table& table);
  static const std::vector<double>& infoWidths() { return TableLayout::infoWidths(); }
  static constexpr double paddingCm = 0.15;
};

}  // namespace kestrow::report
