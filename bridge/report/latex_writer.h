#pragma once
// Reports as a zip of LaTeX source and figures: the source compiles with
// xelatex, and with pdflatex while its text is Latin letters and the symbols
// the preamble defines.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.h"
#include "report/zip_writer.h"

namespace kestrow::report {

struct LatexWriter {
  // The clock that stamps each entry when it is added; tests pin it.
  using Clock = std::function<ReportDate()>;

  static std::string zip(const Report& report, const Clock& clock = {});
  static std::string tex(const Report& report);
  // Text safe for LaTeX running text (after ill-formed UTF-8 is repaired).
  static std::string escape(std::string_view text);

  // Parts of the source, for inspection.
  static std::string table(const std::vector<std::string>* header, const std::vector<std::vector<std::string>>& rows,
                           const std::vector<double>& widths, bool keyColumn);
  struct Symbol {
    char32_t character;
    std::string pdflatex;
    std::string xelatex;  // empty when xelatex needs no definition
  };
  static std::vector<Symbol> symbols(std::string_view body);
  static bool holdsCJK(std::string_view body);
};

}  // namespace kestrow::report
