#pragma once
// The one writer of SVG text: charts, map pages and print layouts append their
// element lines here and ask for the finished document. The page is sized in
// millimetres; everything inside is in points through the view box.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "charts/chart_json.h"
#include "toolkit/localized_text.h"

namespace kestrow::charts {

class SVGDocument {
 public:
  static constexpr double ptPerMM = 72.0 / 25.4;

  struct TextBox {
    double x0, y0, x1, y1;
    friend bool operator==(const TextBox&, const TextBox&) = default;
  };
  enum class Anchor { start, middle, end };
  using Attributes = std::vector<std::pair<std::string, std::string>>;
  using Point = std::pair<double, double>;

  // Where a data mark was drawn and what it stands for: rows of its chart's
  // data, or a histogram bin (its lower and upper break and its count). The
  // page finds under a pointer the mark a reader sees and names its values;
  // `panel` is the mark's panel in a figure of several charts.
  struct Hit {
    double x = 0, y = 0, w = 0, h = 0;
    std::optional<std::size_t> panel;
    std::vector<std::size_t> rows;
    std::optional<std::array<double, 3>> bin;
    // A polygon's rings, where the mark is one: the point must lie inside them.
    std::vector<std::vector<Point>> rings;
    // The columns that place the mark (its series' x, y, upper y and rings);
    // empty where one series draws the chart. A tip speaks of the columns of
    // the series standing at the same places, not of another series' row that
    // only shares the row's number.
    std::vector<std::string> along;
  };

  // A page size that is not finite, or not finite in points, is taken as 0.
  SVGDocument(double widthMM, double heightMM);

  double widthMM() const { return widthMM_; }
  double heightMM() const { return heightMM_; }
  double widthPt() const { return widthMM_ * ptPerMM; }
  double heightPt() const { return heightMM_ * ptPerMM; }
  const std::vector<std::string>& body() const { return body_; }
  const std::vector<std::string>& defs() const { return defs_; }
  int depth() const { return depth_; }
  const std::vector<TextBox>& textBoxes() const { return textBoxes_; }
  const std::vector<Hit>& hits() const { return hits_; }
  std::vector<Hit>& hits() { return hits_; }
  Hit& hit(Hit mark) { return hits_.emplace_back(std::move(mark)); }

  // Two decimals, half to even, trimmed, never "-0"; NaN and the infinities
  // give the number texts of the shared base.
  static std::string n(double x);
  // A number the writer puts in markup: ±infinity as ±1e6 points, NaN as
  // nothing (the element is then left out). Renderer and map canvas format
  // their own attributes with it, so no markup ever holds NA, Inf or nan.
  static std::optional<std::string> coordinate(double x);
  static std::string escape(std::string_view text);
  static std::string attrs(const Attributes& attributes);
  // A <text> element of `text`, which is drawn with its blanks as they are:
  // SVG would fold a run of blanks into one and drop those at the ends, so
  // "Forest  x" and "Forest x" would read alike.
  static std::string textElement(Attributes attributes, std::string_view text);
  static std::string fontFamily(std::string_view base, const toolkit::Language& language);

  void line(std::string_view text);
  void open(std::string_view name, const Attributes& attributes = {});
  void close(std::string_view name);
  void element(std::string_view name, const Attributes& attributes = {});
  void def(std::string text);
  void polyline(const std::vector<Point>& points, std::string_view stroke, double width, bool dash);
  void text(std::string_view text, double x, double y, double size, Anchor anchor, std::string_view fill,
            double rotate, bool bold);
  // For texts written by hand as lines: their box joins the overlap test.
  void addTextBox(const TextBox& box) { textBoxes_.push_back(box); }
  bool textCollides() const;
  std::string render(const std::optional<std::string>& title, std::string_view fontFamily) const;
  // An empty page of this size whose lines indent as this page's next ones:
  // what is drawn on it and appended (`append`) reads as if drawn here.
  SVGDocument blank() const;
  // The lines, definitions, text boxes and marks of `part` after this page's
  // own; `part` was made by `blank` and ends at the depth it reached.
  void append(SVGDocument&& part);

 private:
  void indent(std::string& out) const;
  double widthMM_;
  double heightMM_;
  std::vector<std::string> body_;
  std::vector<std::string> defs_;
  int depth_ = 1;
  std::vector<TextBox> textBoxes_;
  std::vector<Hit> hits_;
};

template <>
struct EnumTexts<SVGDocument::Anchor> {
  static constexpr std::string_view name = "Anchor";
  static constexpr std::array<std::string_view, 3> texts = {"start", "middle", "end"};
};

// Estimated text widths by character class; no font engine is consulted.
struct TextMetrics {
  // Width in the unit of `size`; ill-formed bytes count as U+FFFD.
  static double width(std::string_view text, double size);
  // The room a text may take on the page, in the unit of `size`: never less
  // than `width`, and as wide as the printable ASCII characters are drawn in
  // Helvetica and Arial, the fonts the charts name first (their capitals and
  // "m" and "w" are wider than the estimate; a label such as "TOWN" reaches
  // 15 % further), and the ellipsis of a cut name a full em; and as wide as
  // DejaVu Sans draws them, the face a reader's engine puts in their place
  // where neither is installed, up to a seventh wider. Layouts reserve this
  // room where a text meets the frame or another text.
  static double reach(std::string_view text, double size);
};

}  // namespace kestrow::charts
