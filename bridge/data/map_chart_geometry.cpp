/*
 * Reads polygon rings from text, writes them back after a coordinate conversion, and grows the
 * extent of map data. Reading is one forward pass that gives up at the first break in the grammar,
 * so a caller gets all polygons or nothing. Conversion goes through flat x and y lists in text
 * order, and the writer walks the same nested rings with a running index to pair each point with
 * its converted values. That pairing holds only while the index counts dropped points too.
 */
#include "data/map_chart_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "data/map_chart_job.h"

namespace kestrow::data::mapchart {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One decimal number after optional white space. from_chars alone would also
// take "inf", "nan" and their spellings, and refuses a leading "+": the sign
// and the first character are checked here.
bool readNumber(const char*& p, const char* end, double& out) {
  while (p < end && isSpace(*p)) ++p;
  const char* start = p;
  if (start < end && *start == '+') ++start;
  const char* first = start;
  // A "-" only where no "+" was taken: "+-1" is no number.
  if (start == p && first < end && *first == '-') ++first;
  if (first >= end || !(isDigit(*first) || *first == '.')) return false;
  // Starts at the sign, so a "-" is parsed as part of the number. An overflowing text such as
  // "1e999" comes back with an error code and is refused below.
  const auto r = std::from_chars(start, end, out, std::chars_format::general);
  if (r.ec != std::errc()) return false;
  p = r.ptr;
  return std::isfinite(out);
}

}  // namespace

std::optional<Rings> Rings::read(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return read(std::string_view(*text));
}

std::optional<Rings> Rings::read(std::string_view text) {
  Rings out;
  Polygon polygon;
  Ring ring;
  const char* p = text.data();
  const char* end = p + text.size();
  for (;;) {
    Point point{};
    if (!readNumber(p, end, point.x) || !readNumber(p, end, point.y)) return std::nullopt;
    ring.push_back(point);
    // The text may end only right after a y value. After a separator the loop needs another point,
    // so "0 0," fails in readNumber, and trailing white space falls to the default case.
    if (p == end) {
      polygon.push_back(std::move(ring));
      out.polygons.push_back(std::move(polygon));
      return out;
    }
    switch (*p) {
      case ',':
        break;
      case ';':
        polygon.push_back(std::move(ring));
        ring = {};
        break;
      case '|':
        polygon.push_back(std::move(ring));
        out.polygons.push_back(std::move(polygon));
        ring = {};
        polygon = {};
        break;
      default:
        return std::nullopt;
    }
    ++p;
  }
}

std::vector<Point> Rings::flat() const {
  std::vector<Point> points;
  for (const auto& polygon : polygons) {
    for (const auto& ring : polygon) points.insert(points.end(), ring.begin(), ring.end());
  }
  return points;
}

std::string ringNumber(double v) {
  // Shortest digits; plain from 1e-4 up to below 1e16, else exponent form.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* e = std::find(buf, r.ptr, 'e');
  int exponent = 0;
  // from_chars refuses a leading "+", so it is stepped over: "5e+05" gives 5, "1e-05" gives -5.
  // This relies on an 'e' being there, so v must be finite; written() checks that before it calls.
  std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exponent);
  if (v == 0 || (exponent >= -4 && exponent < 16)) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  return std::string(buf, r.ptr);
}

std::string Rings::transformed(double scale, const Reprojector& by) const {
  std::vector<double> xs, ys;
  for (const auto& polygon : polygons) {
    for (const auto& ring : polygon) {
      for (const Point& pt : ring) {
        xs.push_back(pt.x);
        ys.push_back(pt.y);
      }
    }
  }
  Job::transform(xs, ys, scale, by);
  std::size_t index = 0;
  return written(xs, ys, index);
}

// Both spans must reach from `index` over every point of these rings, in the order of flat(); the
// lengths are not checked here.
std::string Rings::written(std::span<const double> xs, std::span<const double> ys, std::size_t& index) const {
  std::string out;
  bool anyPolygon = false;
  for (const auto& polygon : polygons) {
    std::string written;
    bool anyRing = false;
    for (std::size_t r = 0; r < polygon.size(); ++r) {
      const auto& ring = polygon[r];
      std::string text;
      std::size_t kept = 0;
      for (std::size_t k = 0; k < ring.size(); ++k, ++index) {
        const double x = xs[index], y = ys[index];
        // The loop header still advances `index` here, which keeps later points aligned.
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        if (kept++ > 0) text += ',';
        text += ringNumber(x);
        text += ' ';
        text += ringNumber(y);
      }
      if (kept < 3) {
        if (r == 0) {
          // Holes without their outer ring are no polygon: skip their points.
          for (std::size_t h = 1; h < polygon.size(); ++h) index += polygon[h].size();
          break;
        }
        continue;
      }
      // Separators go in front of a kept ring or polygon, so dropped ones leave no stray ";" or
      // "|".
      if (anyRing) written += ';';
      written += text;
      anyRing = true;
    }
    if (!anyRing) continue;
    if (anyPolygon) out += '|';
    out += written;
    anyPolygon = true;
  }
  return out;
}

void Bounds::widen(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  x0 = std::min(x0, x);
  y0 = std::min(y0, y);
  x1 = std::max(x1, x);
  y1 = std::max(y1, y);
}

void Bounds::add(const Bounds& other) {
  // Finite but reversed corners, such as x0 = 5 and x1 = 1, would pass widen(), so they are
  // stopped here.
  if (other.empty()) return;
  widen(other.x0, other.y0);
  widen(other.x1, other.y1);
}

}  // namespace kestrow::data::mapchart
