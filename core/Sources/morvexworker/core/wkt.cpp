/*
 * Turns WKT text into rings of coordinate pairs and writes such rings back as path text. read_wkt
 * chooses a nesting level from the keyword, walks the parentheses and hands each ring to
 * read_coordinates, which takes its numbers from read_number; the three share one position in the
 * text that moves forward as input is accepted. In the other direction write_polygons goes through
 * write_ring to append_coordinate, with a decimal count the caller passes in, for instance from
 * coordinate_decimals. The functions keep no state between calls, and the writers append to the
 * caller's string without clearing it.
 */
#include "core/wkt.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "core/number_text.h"

namespace morvex::charts {
namespace {

bool is_c_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// One decimal number in the classic C form (white space, sign, digits with an
// optional point, optional exponent); false when no number stands at pos.
bool read_number(std::string_view s, size_t& pos, double& out) {
  const char* const end = s.data() + s.size();
  const char* p = s.data() + pos;
  while (p < end && is_c_space(*p)) ++p;
  const char* const start = p;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  const char* const mantissa = p;
  while (p < end && is_digit(*p)) ++p;
  bool digits = p > mantissa;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    while (p < end && is_digit(*p)) ++p;
    // Digits on either side of the point are enough: ".5" and "3." are numbers, while "." or a
    // lone sign is not.
    digits = digits || p > fraction;
  }
  if (!digits) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    // The exponent is looked at through q, and p follows only once a digit is found. In "3e+" the
    // number is therefore 3 and the position stays on the "e".
    const char* q = p + 1;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    if (q < end && is_digit(*q)) {
      while (q < end && is_digit(*q)) ++q;
      p = q;
    }
  }
  // from_chars takes no '+'; out of range, parse_double gives the C library's answer.
  double value = 0.0;
  const auto r = std::from_chars(*start == '+' ? start + 1 : start, p, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    if (!parse_double(std::string_view(start, static_cast<size_t>(p - start)), value)) return false;
  } else if (r.ec != std::errc() || r.ptr != p) {
    // The scan above and from_chars must agree on where the number ends, or the text is refused.
    return false;
  }
  // The caller's value and position change on success alone; every failure returns before this.
  out = value;
  pos = static_cast<size_t>(p - s.data());
  return true;
}

std::vector<Polygon> drop_empty_polygons(std::vector<Polygon> polygons) {
  std::erase_if(polygons, [](const Polygon& p) { return p.empty(); });
  return polygons;
}

}  // namespace

bool read_coordinates(std::string_view text, size_t& pos, Ring& ring) {
  for (;;) {
    double x = 0.0, y = 0.0;
    if (!read_number(text, pos, x)) return false;
    if (!read_number(text, pos, y)) return false;
    // Written as negated comparisons so that NaN, which fails any comparison, is refused too.
    // Exactly 1e15 still passes.
    if (!(std::fabs(x) <= 1e15) || !(std::fabs(y) <= 1e15)) return false;
    ring.emplace_back(x, y);
    // Skips what follows the pair, such as Z and M values or blanks. For "1 2 3, 4 5)" it passes
    // over " 3", steps beyond the comma and lets the outer loop read 4 and 5; a ")" is left unread
    // for the caller.
    for (;;) {
      if (pos >= text.size()) return false;
      const char c = text[pos];
      if (c == ')') return true;
      ++pos;
      if (c == ',') break;
    }
  }
}

WktShape read_wkt(std::string_view text) {
  WktShape shape;
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  const std::string_view body = text.substr(start);

  // The depth at which a "(" opens a polygon; one level deeper it opens a ring. It stays -1 for
  // other types.
  int level = -1;
  if (body.starts_with("MULTIPOLYGON")) {
    level = 1;
  } else if (body.starts_with("POLYGON")) {
    level = 0;
  }
  if (level >= 0) {
    // Searching for the parenthesis passes over a "Z" or "ZM" tag, and "EMPTY" has none, so the
    // shape stays empty.
    const size_t open = text.find('(', start);
    if (open == std::string_view::npos) return shape;
    std::vector<Polygon> polygons;
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '(') {
        // In "MULTIPOLYGON (((0 0, ..." the first "(" raises depth from 0 to 1, the second starts
        // a polygon at depth 1 and the third reads a ring at depth 2. The ring's ")" then brings
        // depth from 3 back to 2, ready for another ring of the same polygon.
        if (depth == level) {
          polygons.emplace_back();
          depth = level + 1;
        } else if (depth == level + 1) {
          size_t pos = i + 1;
          Ring ring;
          // One unreadable ring discards the polygons read before it as well, so a shape is not
          // returned in part.
          if (polygons.empty() || !read_coordinates(text, pos, ring)) return WktShape{};
          polygons.back().push_back(std::move(ring));
          depth = level + 2;
          i = pos - 1;  // the loop steps onto the ")" that ended the ring
        } else {
          ++depth;
        }
      } else if (c == ')') {
        --depth;
      }
    }
    // A polygon without a ring has nothing to draw and would break the path grammar.
    shape.polygons = drop_empty_polygons(std::move(polygons));
    return shape;
  }
  if (body.starts_with("POINT")) {
    const size_t open = text.find('(', start);
    if (open == std::string_view::npos) return shape;
    size_t pos = open + 1;
    Ring ring;
    if (!read_coordinates(text, pos, ring)) return shape;
    // A successful read has stored at least one pair, so front() is valid; further pairs are
    // ignored.
    shape.point = ring.front();
    shape.has_point = true;
  }
  return shape;
}

void append_coordinate(double value, int32_t decimals, std::string& out) {
  // Fixed notation of any double fits here (309 integer digits, sign, point, 12 decimals).
  char buf[352];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return;
  size_t len = static_cast<size_t>(r.ptr - buf);
  // Zeros are trimmed only behind a point, otherwise "100" would shrink to "1".
  if (std::memchr(buf, '.', len) != nullptr) {
    while (len > 0 && buf[len - 1] == '0') --len;
    if (len > 0 && buf[len - 1] == '.') --len;
  }
  // Tested after the trimming: -0.0000001 with 6 decimals is first "-0.000000", then "-0".
  if (len == 2 && buf[0] == '-' && buf[1] == '0') {
    out += '0';
    return;
  }
  out.append(buf, len);
}

std::string format_coordinate(double value, int32_t decimals) {
  std::string out;
  append_coordinate(value, decimals, out);
  return out;
}

int32_t coordinate_decimals(double extent) {
  if (!(extent > 0)) return 6;
  // An extent of 360 gives 0.0036, whose negated logarithm is about 2.44, so 3 decimals; 0.001
  // gives 8.
  const double d = std::ceil(-std::log10(extent * 1e-5));
  if (!(d > 0)) return 0;
  if (d > 12) return 12;
  return static_cast<int32_t>(d);
}

void write_ring(const Ring& ring, int32_t decimals, std::string& path) {
  size_t n = ring.size();
  // The closing vertex is recognised by exact equality of the doubles, before any rounding. A ring
  // of one vertex keeps it.
  if (n >= 2 && ring[n - 1].first == ring[0].first && ring[n - 1].second == ring[0].second) --n;
  std::string last;
  std::string vertex;
  bool first = true;
  for (size_t i = 0; i < n; ++i) {
    vertex.clear();
    append_coordinate(ring[i].first, decimals, vertex);
    vertex += ' ';
    append_coordinate(ring[i].second, decimals, vertex);
    // Compares the formatted text, so vertices that differ by less than the decimals can show also
    // collapse.
    if (!first && vertex == last) continue;
    if (!first) path += ',';
    path += vertex;
    first = false;
    std::swap(last, vertex);
  }
}

void write_polygons(const std::vector<Polygon>& polygons, int32_t decimals, std::string& path) {
  for (size_t p = 0; p < polygons.size(); ++p) {
    if (p > 0) path += '|';
    for (size_t r = 0; r < polygons[p].size(); ++r) {
      if (r > 0) path += ';';
      write_ring(polygons[p][r], decimals, path);
    }
  }
}

}  // namespace morvex::charts
