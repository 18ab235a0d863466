/*
 * Supplies the report's data types with page sizes for figures, views over the result blocks, and
 * fixed headings. Headings and catalogue errors are both rendered through ReportText::language(),
 * so they share one language.
 */
#include "report/report.h"

namespace kestrow::report {
namespace {

// Gives pngBytes() something that outlives the call to refer to when a figure has no image.
const std::string kNoBytes;

std::string heading(const char* key) { return toolkit::L(key)(ReportText::language()); }

}  // namespace

// message_ is declared before reason_, so the text is rendered before reason is moved from;
// swapping the members would break this.
ReportError::ReportError(toolkit::LocalizedText reason)
    : message_(reason(ReportText::language())), reason_(std::move(reason)) {}

Report::Figure::Size Report::Figure::sizeCm() const {
  // A width below 1 counts as 1, which keeps the division below from dividing by zero.
  const double w = pixelWidth < 1 ? 1.0 : static_cast<double>(pixelWidth);
  // A negative height from the host counts as none: a negative extent would
  // make the documents invalid.
  const double px = pixelHeight < 0 ? 0.0 : static_cast<double>(pixelHeight);
  const double h = px * 16.0 / w;
  // 304 is 16 * 19, so the width shrinks in proportion: 1000 by 2000 pixels gives h = 32, hence
  // 9.5 by 19 cm.
  if (h > 19.0) return {304.0 / h, 19.0};
  return {16.0, h};
}

const std::string& Report::Figure::pngBytes() const { return png ? *png : kNoBytes; }

std::vector<Report::Figure> Report::figures() const {
  std::vector<Figure> out;
  for (const Block& b : results) {
    if (const auto* f = std::get_if<Figure>(&b)) out.push_back(*f);
  }
  return out;
}

std::size_t Report::unavailableFigures() const {
  std::size_t n = 0;
  for (const Block& b : results) n += std::holds_alternative<NoFigure>(b) ? 1 : 0;
  return n;
}

// Rendered on the first call and kept, so the reference stays valid; the other headings work
// alike.
const std::string& Report::headingInfo() {
  static const std::string text = heading("report.report.run_information.e9c331");
  return text;
}
const std::string& Report::headingMethod() {
  static const std::string text = heading("report.report.1_method.f5c0ff");
  return text;
}
const std::string& Report::headingSteps() {
  static const std::string text = heading("report.report.2_analysis_steps.370f7d");
  return text;
}
const std::string& Report::headingResults() {
  static const std::string text = heading("report.report.3_results.330be0");
  return text;
}
const std::string& Report::headingReferences() {
  static const std::string text = heading("report.report.references.8bdfe8");
  return text;
}

ReportImage::ReportImage(PngBytes png, std::int64_t pixelWidth, std::int64_t pixelHeight,
                         std::vector<std::string> panelTitles, std::vector<Shortened> shortened)
    : png(std::move(png)),
      pixelWidth(pixelWidth),
      pixelHeight(pixelHeight),
      panelTitles(std::move(panelTitles)),
      shortened(std::move(shortened)) {}

// The image is an empty string, not a null pointer; Draft::figure tests unavailable first and uses
// up no figure number.
ReportImage ReportImage::missing(std::string reason) {
  ReportImage image(makePng({}), 0, 0, {});
  image.unavailable = std::move(reason);
  return image;
}

const toolkit::Language& ReportText::language() {
  static const toolkit::Language english = toolkit::Language::en();
  return english;
}

}  // namespace kestrow::report
