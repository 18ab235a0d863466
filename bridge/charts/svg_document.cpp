#include "charts/svg_document.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "toolkit/num.h"
#include "workerclient/utf8.h"

namespace kestrow::charts {
namespace {

// Calls `f` with every scalar of valid UTF-8 text and the bytes it spans.
template <class F>
void forEachScalar(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    f(c, s.substr(i, len));
    i += len;
  }
}

constexpr double kInfinityPoints = 1e6;

}  // namespace

SVGDocument::SVGDocument(double widthMM, double heightMM)
    : widthMM_(std::isfinite(widthMM * ptPerMM) ? widthMM : 0),
      heightMM_(std::isfinite(heightMM * ptPerMM) ? heightMM : 0) {}

std::string SVGDocument::n(double x) { return toolkit::Num::fixed(x, 2, true); }

std::optional<std::string> SVGDocument::coordinate(double x) {
  if (std::isnan(x)) return std::nullopt;
  if (std::isinf(x)) return n(x > 0 ? kInfinityPoints : -kInfinityPoints);
  return n(x);
}

std::string SVGDocument::escape(std::string_view text) {
  const std::string valid = workerclient::utf8Repaired(text);
  std::string out;
  out.reserve(valid.size());
  forEachScalar(valid, [&](char32_t c, std::string_view bytes) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // XML cannot carry the other C0 controls, U+FFFE or U+FFFF.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) break;
        out.append(bytes);
    }
  });
  return out;
}

std::string SVGDocument::textElement(Attributes attributes, std::string_view text) {
  // A blank at an end, a run of blanks, or a blank other than a space:
  // each is what SVG's default folding changes.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  bool folded = !text.empty() && (blank(text.front()) || blank(text.back()));
  for (std::size_t i = 0; !folded && i < text.size(); ++i)
    folded = blank(text[i]) && (text[i] != ' ' || (i + 1 < text.size() && blank(text[i + 1])));
  if (folded) attributes.emplace_back("xml:space", "preserve");
  return "<text" + attrs(attributes) + ">" + escape(text) + "</text>";
}

std::string SVGDocument::attrs(const Attributes& attributes) {
  std::string out;
  for (const auto& [name, value] : attributes) {
    out.push_back(' ');
    out += name;
    out += "=\"";
    out += escape(value);
    out.push_back('"');
  }
  return out;
}

std::string SVGDocument::fontFamily(std::string_view base, const toolkit::Language& language) {
  const std::string& code = language.code();
  const char* fallback = R"("PingFang SC", "Hiragino Sans GB", "Noto Sans CJK SC")";
  if (code == "zh-Hant") {
    fallback = R"("PingFang TC", "Heiti TC", "Noto Sans CJK TC")";
  } else if (code == "ja") {
    fallback = R"("Hiragino Kaku Gothic ProN", "Hiragino Sans", "Noto Sans CJK JP")";
  } else if (code == "ko") {
    fallback = R"("Apple SD Gothic Neo", "Noto Sans CJK KR")";
  }
  return std::string(base) + ", Arial, " + fallback + ", sans-serif";
}

void SVGDocument::indent(std::string& out) const {
  // `close` at depth 0 keeps 0: unbalanced callers get no indentation, not a crash.
  out.append(static_cast<std::size_t>(std::max(depth_, 0)) * 2, ' ');
}

void SVGDocument::line(std::string_view text) {
  std::string l;
  indent(l);
  l += text;
  body_.push_back(std::move(l));
}

void SVGDocument::open(std::string_view name, const Attributes& attributes) {
  std::string l;
  indent(l);
  l += '<';
  l += name;
  l += attrs(attributes);
  l += '>';
  body_.push_back(std::move(l));
  ++depth_;
}

void SVGDocument::close(std::string_view name) {
  if (depth_ > 0) --depth_;
  std::string l;
  indent(l);
  l += "</";
  l += name;
  l += '>';
  body_.push_back(std::move(l));
}

void SVGDocument::element(std::string_view name, const Attributes& attributes) {
  std::string l;
  indent(l);
  l += '<';
  l += name;
  l += attrs(attributes);
  l += "/>";
  body_.push_back(std::move(l));
}

void SVGDocument::def(std::string text) { defs_.push_back(std::move(text)); }

SVGDocument SVGDocument::blank() const {
  SVGDocument page(widthMM_, heightMM_);
  page.depth_ = depth_;
  return page;
}

void SVGDocument::append(SVGDocument&& part) {
  const auto moved = [](auto& to, auto& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  };
  moved(body_, part.body_);
  moved(defs_, part.defs_);
  moved(textBoxes_, part.textBoxes_);
  moved(hits_, part.hits_);
  depth_ = part.depth_;
}

void SVGDocument::polyline(const std::vector<Point>& points, std::string_view stroke, double width, bool dash) {
  if (points.size() < 2) return;
  const auto w = coordinate(width);
  if (!w) return;
  std::string joined;
  for (const auto& [x, y] : points) {
    const auto px = coordinate(x), py = coordinate(y);
    if (!px || !py) return;  // a line through an unknown point is not drawn
    if (!joined.empty()) joined.push_back(' ');
    joined += *px;
    joined.push_back(',');
    joined += *py;
  }
  Attributes a{{"points", std::move(joined)}, {"fill", "none"}, {"stroke", std::string(stroke)},
               {"stroke-width", *w}, {"stroke-linejoin", "round"}};
  if (dash) a.emplace_back("stroke-dasharray", "3 2");
  element("polyline", a);
}

void SVGDocument::text(std::string_view text, double x, double y, double size, Anchor anchor, std::string_view fill,
                       double rotate, bool bold) {
  const auto tx = coordinate(x), ty = coordinate(y), ts = coordinate(size);
  if (!tx || !ty || !ts) return;
  // Boxes are measured where the text is actually written.
  x = std::clamp(x, -kInfinityPoints, kInfinityPoints);
  y = std::clamp(y, -kInfinityPoints, kInfinityPoints);
  size = std::clamp(size, -kInfinityPoints, kInfinityPoints);
  Attributes a{{"x", *tx}, {"y", *ty}, {"font-size", *ts}};
  if (anchor != Anchor::start) a.emplace_back("text-anchor", std::string(charts::text(anchor)));
  if (fill != "#000000") a.emplace_back("fill", std::string(fill));
  if (bold) a.emplace_back("font-weight", "bold");
  if (rotate != 0 && !std::isnan(rotate)) {
    a.emplace_back("transform", "rotate(" + *coordinate(rotate) + " " + *tx + " " + *ty + ")");
  }
  std::string l;
  indent(l);
  l += textElement(std::move(a), text);
  body_.push_back(std::move(l));

  const double w = TextMetrics::reach(text, size);
  const double left = anchor == Anchor::start ? x : anchor == Anchor::middle ? x - w / 2 : x - w;
  if (rotate == 0) {
    textBoxes_.push_back({left, y - 0.72 * size, left + w, y + 0.2 * size});
  } else if (std::fabs(rotate + 90) < 1) {
    textBoxes_.push_back({x - 0.72 * size, y - (left + w - x), x + 0.2 * size, y + (x - left)});
  }
}

bool SVGDocument::textCollides() const {
  for (std::size_t i = 0; i < textBoxes_.size(); ++i) {
    for (std::size_t j = i + 1; j < textBoxes_.size(); ++j) {
      const TextBox& a = textBoxes_[i];
      const TextBox& b = textBoxes_[j];
      if (std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > 0.5 && std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > 1) {
        return true;
      }
    }
  }
  return false;
}

std::string SVGDocument::render(const std::optional<std::string>& title, std::string_view fontFamily) const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + n(widthMM_) + "mm\" height=\"" +
         n(heightMM_) + "mm\" viewBox=\"0 0 " + n(widthPt()) + " " + n(heightPt()) + "\" font-family=\"" +
         escape(fontFamily) + "\">\n";
  if (title && !title->empty()) out += "  <title>" + escape(*title) + "</title>\n";
  if (!defs_.empty()) {
    out += "  <defs>\n";
    for (const auto& d : defs_) out += "    " + d + "\n";
    out += "  </defs>\n";
  }
  for (const auto& l : body_) {
    out += l;
    out.push_back('\n');
  }
  out += "</svg>\n";
  return out;
}

namespace {

// Advance widths of U+0020 to U+007E in thousandths of an em, as Helvetica
// and Arial (whose widths are the same) draw them.
constexpr std::array<short, 95> kDrawnWidths = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // blank to /
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0 to ?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // @ to O
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // P to _
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // ` to o
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};  // p to ~

// The advance widths of the printable ASCII characters, in thousandths of
// an em, in DejaVu Sans: the face a reader's engine draws the charts in
// where neither Helvetica nor Arial is installed, up to a seventh wider than
// they are.
constexpr std::array<short, 95> kFallbackWidths = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,  // blank to /
    636, 636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,  // 0 to ?
    1000, 711, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,  // @ to O
    603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,  // P to _
    500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,  // ` to o
    635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};  // p to ~

}  // namespace

double TextMetrics::reach(std::string_view text, double size) {
  double ascii = 0, estimated = 0, fallback = 0;
  forEachScalar(workerclient::utf8Repaired(text), [&](char32_t c, std::string_view bytes) {
    const double e = width(bytes, 1);
    estimated += e;
    const bool printable = c >= 0x20 && c <= 0x7E;
    // The ellipsis that ends a cut name is a full em in these fonts and in the Chinese ones.
    const double other = c == 0x2026 ? 1.0 : e;
    ascii += printable ? kDrawnWidths[c - 0x20] / 1000.0 : other;
    // Signs and Greek letters of the stand-in face run to the width of its "<".
    // A run of Chinese carries its own face on into the letters after it,
    // whose Latin is up to a fiftieth wider.
    fallback += printable ? 1.02 * kFallbackWidths[c - 0x20] / 1000.0 : std::max(other, 0.838);
  });
  return std::max({ascii, estimated, fallback}) * size;
}

double TextMetrics::width(std::string_view text, double size) {
  double em = 0;
  forEachScalar(workerclient::utf8Repaired(text), [&](char32_t c, std::string_view) {
    if (c >= '0' && c <= '9') {
      em += 0.556;
    } else if (c >= 'A' && c <= 'Z') {
      em += 0.667;
    } else if (c >= 'a' && c <= 'z') {
      em += 0.5;
    } else if (c == ' ' || c == '\'' || c == ',' || c == '.' || c == ':' || c == ';' || c == '|') {
      em += 0.278;
    } else if (c >= 0x21 && c <= 0x7E) {
      em += 0.45;
    } else if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
               (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF)) {
      em += 1.0;
    } else {
      em += 0.6;
    }
  });
  return em * size;
}

}  // namespace kestrow::charts
