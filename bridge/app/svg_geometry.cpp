#include "app/svg_geometry.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include <pugixml.hpp>

#include "charts/display_name.h"

namespace kestrow::app {
namespace {

// An attribute's number: blanks and tabs trimmed, then the one
// locale-independent reader over the whole rest.
std::optional<double> number(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return charts::DisplayName::number(text.substr(b, e - b));
}

std::optional<double> attribute(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) return std::nullopt;
  return number(a.value());
}

// Line feeds dropped, runs of blanks made one, blanks at both ends gone.
std::string cleaned(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool blank = false;
  for (char c : text) {
    if (c == '\n') continue;
    if (c == ' ') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

class Reader {
 public:
  SVGGeometry geometry;

  void start(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    if (name == "svg") {
      if (geometry.viewBox == SVGGeometry::Rect{}) viewBox(node.attribute("viewBox").value());
    } else if (name == "text") {
      pending_ = SVGGeometry::Label{"", {attribute(node, "x").value_or(0), attribute(node, "y").value_or(0)}};
    } else if (name == "rect") {
      if (!node.first_attribute()) return;
      const pugi::xml_attribute fill = node.attribute("fill");
      if (!fill || std::string_view(fill.value()) == "none") return;
      const auto width = attribute(node, "width");
      const auto height = attribute(node, "height");
      if (!width || !height) return;
      geometry.rects.push_back({attribute(node, "x").value_or(0), attribute(node, "y").value_or(0), *width, *height});
    }
  }
  void characters(std::string_view text) {
    if (pending_) pending_->text.append(text);
  }
  void end(const pugi::xml_node& node) {
    if (std::string_view(node.name()) != "text" || !pending_) return;
    pending_->text = cleaned(pending_->text);
    geometry.labels.push_back(std::move(*pending_));
    pending_.reset();
  }

 private:
  void viewBox(std::string_view text) {
    std::vector<double> numbers;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find_first_of(" \t\r\n,", at);
      const std::string_view piece = text.substr(at, end == std::string_view::npos ? text.size() - at : end - at);
      if (!piece.empty()) {
        if (auto v = charts::DisplayName::number(piece)) numbers.push_back(*v);
      }
      if (end == std::string_view::npos) break;
      at = end + 1;
    }
    if (numbers.size() == 4) geometry.viewBox = {numbers[0], numbers[1], numbers[2], numbers[3]};
  }

  std::optional<SVGGeometry::Label> pending_;
};

// Stands where the parser gave up; nothing is read from it or after it.
constexpr std::string_view kCut = "<kestrow-svg-geometry-cut/>";

}  // namespace

SVGGeometry SVGGeometry::read(std::string_view svg) {
  // No parse_doctype: a DTD is skipped unread, so entities it declares are
  // never expanded. Character data and CDATA come as their own nodes; PCDATA
  // made only of blanks is kept, as an event parser would report it.
  const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;
  pugi::xml_document document;
  const pugi::xml_parse_result result = document.load_buffer(svg.data(), svg.size(), options, pugi::encoding_utf8);
  bool cut = false;
  if (!result) {
    // An event reader stops at the first error: elements it had not seen
    // whole are never started and those still open never end. So the text
    // is parsed again up to the start of the faulty construct, with a marker
    // there whose ancestors are the elements left open.
    std::size_t at = std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0)), svg.size());
    if (result.status != pugi::status_end_element_mismatch || at < svg.size()) {
      const std::size_t open = svg.rfind('<', at);
      at = open == std::string_view::npos ? 0 : open;
    }
    std::string prefix(svg.substr(0, at));
    prefix += kCut;
    document.reset();
    static_cast<void>(document.load_buffer(prefix.data(), prefix.size(), options, pugi::encoding_utf8));
    cut = true;
  }

  Reader reader;
  // Document order as start, characters and end events, with a stack of
  // our own: nesting depth is the document's to choose.
  std::vector<pugi::xml_node> open;
  const std::string_view marker = kCut.substr(1, kCut.size() - 3);
  for (pugi::xml_node child = document.first_child(); child;) {
    const pugi::xml_node_type type = child.type();
    if (type == pugi::node_element) {
      if (cut && marker == child.name()) break;
      reader.start(child);
      if (pugi::xml_node first = child.first_child()) {
        open.push_back(child);
        child = first;
        continue;
      }
      reader.end(child);
    } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
      reader.characters(child.value());
    }
    // Next sibling, or climb to the first ancestor that has one.
    pugi::xml_node next = child.next_sibling();
    while (!next && !open.empty()) {
      reader.end(open.back());
      next = open.back().next_sibling();
      open.pop_back();
    }
    child = next;
  }
  return std::move(reader.geometry);
}

}  // namespace kestrow::app
