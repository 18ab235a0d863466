#include "report/report_format.h"

#include "report/docx_writer.h"
#include "report/latex_writer.h"

namespace kestrow::report {

std::optional<ReportFormat> ReportFormat::fromRawValue(std::string_view raw) {
  for (Value v : allCases()) {
    if (ReportFormat(v).rawValue() == raw) return ReportFormat(v);
  }
  return std::nullopt;
}

std::string ReportFormat::rawValue() const {
  switch (value_) {
    case docx: return "docx";
    case pdf: return "pdf";
    case latex: return "latex";
  }
  return {};
}

std::string ReportFormat::label() const {
  switch (value_) {
    case docx: return "DOCX";
    case pdf: return "PDF";
    case latex: return "LaTeX";
  }
  return {};
}

std::string ReportFormat::fileExtension() const { return value_ == latex ? "zip" : rawValue(); }

std::string ReportFormat::fileName(std::string_view stem) const {
  if (value_ == latex) return std::string(stem) + "-LaTeX.zip";
  return std::string(stem) + "." + fileExtension();
}

std::string ReportFormat::data(const Report& report) const {
  switch (value_) {
    case docx: return DocxWriter::data(report, std::chrono::system_clock::now());
    case latex: return LatexWriter::zip(report);
    case pdf: break;
  }
  throw ReportError(toolkit::L("report.report.the_pdf_is_drawn_by.76fb8e"));
}

}  // namespace kestrow::report
