#pragma once
// The written account of one finished analysis, as the report builder hands
// it to the DOCX and LaTeX writers and to the PDF block description.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "toolkit/localized_text.h"

namespace kestrow::report {

// PNG bytes as the host rendered them: held once, shared by every copy of a
// figure, and copied only into the archive.
using PngBytes = std::shared_ptr<const std::string>;

inline PngBytes makePng(std::string bytes) { return std::make_shared<const std::string>(std::move(bytes)); }

struct Report {
  struct Figure {
    std::string caption;
    PngBytes png;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;

    struct Size {
      double width;
      double height;
    };
    // Fills the 16 cm text width unless that would be taller than 19 cm.
    Size sizeCm() const;
    const std::string& pngBytes() const;
  };

  struct Table {
    std::string caption;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
  };

  // One result block; the order of the alternatives is the case index.
  struct NoFigure {
    std::string text;
  };
  struct Heading {
    std::string text;
  };
  struct Bullet {
    std::string text;
  };
  struct Note {
    std::string text;
  };
  using Block = std::variant<Figure, NoFigure, Table, Heading, Bullet, Note>;

  std::string fileStem;
  std::string title;
  std::string subtitle;
  std::vector<std::pair<std::string, std::string>> info;
  std::vector<std::string> method;
  std::vector<std::string> steps;
  std::vector<Block> results;
  std::vector<std::string> references;

  std::vector<Figure> figures() const;
  std::size_t unavailableFigures() const;

  // The section headings in the report language, rendered once per process.
  static const std::string& headingInfo();
  static const std::string& headingMethod();
  static const std::string& headingSteps();
  static const std::string& headingResults();
  static const std::string& headingReferences();
};

struct ReportImage {
  struct Shortened {
    std::string shown;
    std::string full;
  };

  PngBytes png;
  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
  std::vector<std::string> panelTitles;
  std::vector<Shortened> shortened;
  std::optional<std::string> unavailable;
  // The plane the maps were drawn in for the user, who chose none: the
  // report's caption names it as the figure's own does.
  std::optional<std::string> plane;

  ReportImage(PngBytes png, std::int64_t pixelWidth, std::int64_t pixelHeight, std::vector<std::string> panelTitles,
              std::vector<Shortened> shortened = {});
  // A figure that could not be rendered, with the reason.
  static ReportImage missing(std::string reason);
};

// Every failure of the report builder and writers. The message is already
// rendered in the report language, so this is not a bilingual error.
class ReportError : public std::exception {
 public:
  explicit ReportError(std::string message) : message_(std::move(message)) {}
  // A reason of the catalogue: the message in the report's language, and the
  // reason itself for the interface to show in its own.
  explicit ReportError(toolkit::LocalizedText reason);
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  std::string errorDescription() const { return message_; }
  toolkit::LocalizedText reason() const { return reason_ ? *reason_ : toolkit::LocalizedText::same(message_); }

 private:
  std::string message_;
  std::optional<toolkit::LocalizedText> reason_;
};

struct ReportText {
  // Reports are written in English whatever the interface language.
  static const toolkit::Language& language();
};

}  // namespace kestrow::report
