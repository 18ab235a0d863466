#pragma once
// Every chart a tool's runs made, drawn through "chart_svg" in one language
// and read back as a reader sees it, in its markup and as librsvg draws it:
// every text inside the page and its clip, tiles and points large enough to
// see, no legend or axis label twice, no texts over one another.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "app/host/testing_run_host.h"
#include "charts/svg_ink_testing.h"

namespace kestrow::host_testing {

// A tip joins a label to its value as its language writes it: ": " in
// English, "：" in Chinese.
inline std::string joinIn(const std::string& language) { return language == "zh-Hans" ? "\uFF1A" : ": "; }

// Where a tip's line joins its label to its value, in either language, and
// how many bytes the join takes.
inline std::pair<std::size_t, std::size_t> joinAt(const std::string& line) {
  const std::size_t english = line.find(": ");
  const std::size_t chinese = line.find("\uFF1A");
  if (chinese != std::string::npos && (english == std::string::npos || chinese < english)) return {chinese, 3};
  return {english, 2};
}

// How a run's charts are read: in their markup and as librsvg draws them, or
// in their markup alone (for runs of hundreds of strata, whose pictures take
// the engine minutes to measure mark by mark).
enum class ChartReader { asDrawn, markupOnly };

// The charts of one run of `tool`; `lang` is a chart language, "en" or "zh".
// Answers how many it drew.
inline std::size_t expectRunChartsReadable(const std::string& tool, const fs::path& run, const std::string& language,
                                           ChartReader reader = ChartReader::asDrawn) {
  std::size_t charts = 0;
  const nlohmann::json record = readJSON(run / "run.json");
  for (const auto& o : record["outputs"]) {
    if (o["type"] != "chart" || !o.contains("path")) continue;
    const std::string id = o["id"];
    const Reply drawn =
        send({{"op", "chart_svg"}, {"path", (run / o["path"].get<std::string>()).string()}, {"lang", language}});
    EXPECT_EQ(drawn.value("ok", false), true) << tool << " " << id << ": " << drawn.dump().substr(0, 400);
    ++charts;
    if (const char* keep = std::getenv("KESTROW_KEEP_CHARTS")) {
      std::ofstream(fs::path(keep) / (tool + "." + run.filename().string() + "." + id + "." + language + ".svg")) << drawn.value("svg", "");
    }
    const std::string svg = drawn.value("svg", "");
    for (const std::string& problem : reader == ChartReader::asDrawn ? charts::testing::readingProblems(svg)
                                                                     : charts::testing::readerProblems(svg, 1)) {
      ADD_FAILURE() << tool << " " << id << " (" << language << "): " << problem;
    }
  }
  return charts;
}

// A CSV file of points on the map through the import commands; answers the
// new layer's name.
inline std::string csvOnMap(const fs::path& csv, const std::string& x, const std::string& y, const std::string& crs) {
  const Reply planned = send({{"op", "add_data"}, {"paths", {csv.string()}}});
  EXPECT_EQ(planned.value("ok", false), true) << planned.dump().substr(0, 400);
  send({{"op", "add_csv"}, {"path", csv.string()}, {"x", x}, {"y", y}, {"crs", crs}});
  const Reply s = send({{"op", "add_done"}});
  for (const Reply& layer : s["layers"]) {
    if (layer.value("selected", false)) return layer.value("name", "");
  }
  ADD_FAILURE() << "no layer came in: " << s["layers"].dump();
  return "";
}

// A file's layer on the map through the import commands, as the user adds
// it; answers its name.
inline std::string fileOnMap(const fs::path& file) {
  send({{"op", "add_data"}, {"paths", {file.string()}}});
  const Reply s = send({{"op", "add_done"}});
  for (const Reply& layer : s["layers"]) {
    if (layer.value("selected", false)) return layer.value("name", "");
  }
  ADD_FAILURE() << "no layer came in: " << s["layers"].dump();
  return "";
}

// The widest gap along x between the marks the first map paints (polygons,
// circles and cells, as librsvg measures their ink) and the marks' whole
// span, in page units: a set torn at a seam leaves a gap as wide as the map
// less its two pieces.
inline std::pair<double, double> firstMapInkGapAndSpan(const std::string& svg) {
  const charts::testing::InkReader reader(svg);
  EXPECT_TRUE(reader.ok()) << reader.message();
  const pugi::xml_node marks = reader.document().find_node(
      [](const pugi::xml_node& n) { return std::string_view(n.attribute("id").value()) == "marks-1"; });
  std::vector<std::pair<double, double>> spans;
  for (const pugi::xpath_node& n : marks.select_nodes(".//path | .//circle | .//rect | .//polygon")) {
    // librsvg 2.54's rectangle of a path reaches back to the page's origin:
    // its pixels, read within it, give the ink.
    const charts::testing::InkBox rough = reader.ink(n.node());
    if (rough.empty()) continue;
    const charts::testing::InkBox box =
        reader.painted(std::string("#") + n.node().attribute("id").value(), rough, 4);
    if (!box.empty()) spans.emplace_back(box.x0, box.x1);
  }
  if (spans.empty()) return {0, 0};
  std::sort(spans.begin(), spans.end());
  double gap = 0, reach = spans.front().second, west = spans.front().first;
  for (const auto& [x0, x1] : spans) {
    gap = std::max(gap, x0 - reach);
    reach = std::max(reach, x1);
  }
  return {gap, reach - west};
}

// Each scale bar of a figure as librsvg draws it: the ground its label
// states per page unit of the bar's inked length, and the latitude it says
// it is true at.
inline std::vector<FigureBar> inkedFigureBars(const std::string& svg) {
  const charts::testing::InkReader reader(svg);
  EXPECT_TRUE(reader.ok()) << reader.message();
  static const std::regex label(R"re(([0-9]+(?:\.[0-9]+)?) (km|m)(?: at ([0-9]+)° ([NS])|（(北|南)纬 ([0-9]+)°处）)?)re");
  std::vector<FigureBar> out;
  for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
    std::smatch m;
    if (!std::regex_match(t.text, m, label)) continue;
    // The label, the bar's filled half, then its outline.
    const pugi::xml_node outline = t.node.next_sibling("rect").next_sibling("rect");
    if (!outline) continue;
    const charts::testing::InkBox ink = reader.ink(outline);
    // Its stroke of 0.5 inks a quarter past either end.
    const double width = ink.x1 - ink.x0 - outline.attribute("stroke-width").as_double();
    if (!(width > 0)) continue;
    FigureBar bar{std::stod(m[1]) / (m[2] == "m" ? 1000 : 1) / width, std::nullopt};
    if (m[3].matched) bar.trueAt = std::stod(m[3]) * (m[4] == "S" ? -1 : 1);
    if (m[6].matched) bar.trueAt = std::stod(m[6]) * (m[5] == "南" ? -1 : 1);
    out.push_back(bar);
  }
  return out;
}

// antimeridianPolygons' strips stored in Web Mercator and in degrees.
struct PolygonStrip {
  AntimeridianStrip strip;
  int epsg;
};
inline std::string polygonStripName(const PolygonStrip& c) { return c.strip.stem + "_" + std::to_string(c.epsg); }
inline void PrintTo(const PolygonStrip& c, std::ostream* out) { *out << polygonStripName(c); }
inline std::vector<PolygonStrip> polygonStrips() {
  std::vector<PolygonStrip> out;
  for (const AntimeridianStrip& strip : antimeridianStrips()) {
    for (const int epsg : {3857, 4326}) out.push_back({strip, epsg});
  }
  return out;
}
// The strip's cells on the map in a new project, shown in their own system;
// answers the layer's name.
inline std::string polygonStripOnMap(const PolygonStrip& c) {
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", ""}});
  return fileOnMap(antimeridianPolygons("cells_" + polygonStripName(c), c.epsg, c.strip.south, c.strip.height));
}

// A map of antimeridianPolygons' cells drawn as one piece whose every bar is
// true (within 5 %) to the `groundKm` the cells span at their middle latitude.
inline void expectPolygonsInOnePieceWithATrueBar(const std::string& svg, double groundKm) {
  expectOnePieceWithATrueBar(svg, groundKm, firstMapInkGapAndSpan(svg));
}

// The map charts of a run on a polygon strip, through "chart_svg" in the
// layer's own system, in degrees and in Web Mercator, in both languages, and
// the chart page's map figures: each one piece with a true bar.
inline void expectChartsInOnePieceWithATrueBar(const std::vector<fs::path>& charts, double groundKm) {
  for (const char* display : {"", "EPSG:4326", "EPSG:3857"}) {
    SCOPED_TRACE(display);
    send({{"op", "display_crs"}, {"crs", display}});
    for (const fs::path& chart : charts) {
      for (const std::string language : {"en", "zh"}) {
        SCOPED_TRACE(chart.filename().string() + " " + language);
        const Reply drawn = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}});
        expectPolygonsInOnePieceWithATrueBar(drawn.value("svg", ""), groundKm);
      }
    }
  }
  send({{"op", "display_crs"}, {"crs", ""}});
  for (const std::string& svg : mapFigures()) expectPolygonsInOnePieceWithATrueBar(svg, groundKm);
}

// The box of a data mark as drawn: a rectangle with a size, a point's circle,
// or the triangle that stands at the frame for a point beyond the axes.
struct MarkBox {
  double x0, y0, x1, y1;
};
inline std::optional<MarkBox> markBox(const pugi::xml_node& n) {
  const std::string_view name = n.name();
  if (name == "rect") {
    const double x = n.attribute("x").as_double(), y = n.attribute("y").as_double();
    const double w = n.attribute("width").as_double(), h = n.attribute("height").as_double();
    if (!(w > 0 && h > 0)) return std::nullopt;
    return MarkBox{x, y, x + w, y + h};
  }
  if (name == "circle") {
    const double x = n.attribute("cx").as_double(), y = n.attribute("cy").as_double(), r = n.attribute("r").as_double();
    return MarkBox{x - r, y - r, x + r, y + r};
  }
  if (name == "path") {
    // Only a triangle is a point's mark; rings of polygons are outlines of map features.
    std::string d = n.attribute("d").as_string();
    std::vector<double> v;
    for (char& c : d) {
      if (c == 'M' || c == 'L' || c == 'Z') c = ' ';
    }
    std::istringstream in(d);
    for (double x; in >> x;) v.push_back(x);
    if (v.size() != 6) return std::nullopt;
    return MarkBox{std::min({v[0], v[2], v[4]}), std::min({v[1], v[3], v[5]}), std::max({v[0], v[2], v[4]}),
                   std::max({v[1], v[3], v[5]})};
  }
  return std::nullopt;
}

// A point inside each ring of a filled polygon path (a map's features): on
// the line across the middle of the ring's box, halfway between the first two
// edges it crosses. None for other paths.
inline std::vector<std::pair<double, double>> ringInteriors(const pugi::xml_node& n) {
  std::vector<std::pair<double, double>> out;
  const std::string fill = n.attribute("fill").as_string();
  if (std::string_view(n.name()) != "path" || fill.empty() || fill == "none" || markBox(n)) return out;
  std::stringstream d(n.attribute("d").as_string());
  std::string ring;
  while (std::getline(d, ring, 'Z')) {
    for (char& c : ring) {
      if (c == 'M' || c == 'L') c = ' ';
    }
    std::istringstream in(ring);
    std::vector<std::pair<double, double>> v;
    for (double x, y; in >> x >> y;) v.emplace_back(x, y);
    if (v.size() < 3) continue;
    double y0 = v[0].second, y1 = y0;
    for (const auto& p : v) y0 = std::min(y0, p.second), y1 = std::max(y1, p.second);
    const double y = (y0 + y1) / 2;
    std::vector<double> xs;
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
      const auto [xi, yi] = v[i];
      const auto [xj, yj] = v[j];
      if ((yi > y) != (yj > y)) xs.push_back(xi + (y - yi) * (xj - xi) / (yj - yi));
    }
    std::sort(xs.begin(), xs.end());
    if (xs.size() >= 2) out.emplace_back((xs[0] + xs[1]) / 2, y);
  }
  return out;
}

// The middle of a line that is a mark of its own: a closed line (a shape,
// as a triangle) or a capped one (an interval, its caps the lines drawn
// right after it). None for an open curve, read by its axes.
inline std::optional<std::pair<double, double>> lineMark(const pugi::xml_node& n) {
  if (std::string_view(n.name()) != "polyline") return std::nullopt;
  std::string points = n.attribute("points").as_string();
  for (char& c : points) {
    if (c == ',') c = ' ';
  }
  std::istringstream in(points);
  std::vector<std::pair<double, double>> v;
  for (double x, y; in >> x >> y;) v.emplace_back(x, y);
  if (v.size() < 2) return std::nullopt;
  const bool closed = v.size() >= 3 && v.front() == v.back();
  const bool capped = std::string_view(n.next_sibling().name()) == "line";
  if (!closed && !capped) return std::nullopt;
  double x0 = v[0].first, y0 = v[0].second, x1 = x0, y1 = y0;
  for (const auto& [x, y] : v) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  return std::pair{(x0 + x1) / 2, (y0 + y1) / 2};
}

// The plot frames of a drawing by clip id.
inline std::map<std::string, MarkBox> clipFrames(const pugi::xml_document& x) {
  std::map<std::string, MarkBox> out;
  for (const pugi::xpath_node& c : x.select_nodes("//clipPath")) {
    const pugi::xml_node r = c.node().child("rect");
    const double fx = r.attribute("x").as_double(), fy = r.attribute("y").as_double();
    out[c.node().attribute("id").as_string()] =
        MarkBox{fx, fy, fx + r.attribute("width").as_double(), fy + r.attribute("height").as_double()};
  }
  return out;
}

// Every data mark of a drawing (a bar, box, bin, cell, tile, point or a
// point's edge triangle in a marks group) stands inside its group's plot
// frame, half a point of outline allowed. Answers the marks with their
// centres, a point inside each ring of the filled polygons and the middle
// of each line that is a mark of its own.
inline std::vector<std::pair<double, double>> expectMarksInFrame(const std::string& svg, const std::string& what) {
  std::vector<std::pair<double, double>> centres;
  pugi::xml_document x;
  if (!x.load_string(svg.c_str())) {
    ADD_FAILURE() << what << ": not XML";
    return centres;
  }
  const auto frames = clipFrames(x);
  for (const pugi::xpath_node& g : x.select_nodes("//g[starts-with(@id, 'marks')]")) {
    std::string clip = g.node().attribute("clip-path").as_string();
    const auto frame = clip.size() > 6 ? frames.find(clip.substr(5, clip.size() - 6)) : frames.end();
    for (const pugi::xml_node& n : g.node().children()) {
      const auto rings = ringInteriors(n);
      centres.insert(centres.end(), rings.begin(), rings.end());
      if (const auto middle = lineMark(n)) centres.push_back(*middle);
      const auto box = markBox(n);
      if (!box) continue;
      centres.emplace_back((box->x0 + box->x1) / 2, (box->y0 + box->y1) / 2);
      if (frame == frames.end()) continue;
      const MarkBox& f = frame->second;
      const bool inside =
          box->x0 >= f.x0 - 0.5 && box->x1 <= f.x1 + 0.5 && box->y0 >= f.y0 - 0.5 && box->y1 <= f.y1 + 0.5;
      EXPECT_TRUE(inside) << what << ": a " << n.name() << " at " << box->x0 << ", " << box->y0 << " – " << box->x1
                          << ", " << box->y1 << " lies outside its frame " << f.x0 << ", " << f.y0 << " – " << f.x1
                          << ", " << f.y1;
    }
  }
  return centres;
}

// Every data mark of the charts on the chart page whose drawn title starts
// with one of `titles` (every chart when none is given), each member of a
// family of charts included, lies in its frame and answers a tip on
// "chart_hover" at its middle. Answers how many charts it hovered.
// `read`, when given, is handed each chart's title and each tip it answers.
inline std::size_t expectMarksHover(
    const std::vector<std::string>& titles,
    const std::function<void(const std::string&, const std::string&)>& read = nullptr) {
  std::size_t hovered = 0;
  Reply s = send({{"op", "page"}, {"page", 3}});
  const Reply* list = withID(s["chart"]["bar"], "chart-list");
  if (list == nullptr) {
    ADD_FAILURE() << "no chart list";
    return 0;
  }
  // The list's action as the last reply names it: a reply may hand out a new one.
  std::string listAction = action(list);
  const std::size_t items = (*list)["items"].size();
  const auto hoverAll = [&](const Reply& state) {
    const std::string svg = state["chart"].value("svg", "");
    pugi::xml_document x;
    if (!x.load_string(svg.c_str())) return;
    const std::string title = x.child("svg").child_value("title");
    if (!titles.empty() &&
        std::none_of(titles.begin(), titles.end(), [&](const std::string& t) { return title.starts_with(t); })) {
      return;
    }
    ++hovered;
    const auto marks = expectMarksInFrame(svg, "\"" + title + "\"");
    for (const auto& [cx, cy] : marks) {
      const std::string tip = send({{"op", "chart_hover"}, {"at", {cx, cy}}}).value("tip", "");
      if (tip.empty()) ADD_FAILURE() << "\"" << title << "\": the mark at " << cx << ", " << cy << " answers no tip";
      if (read) read(title, tip);
    }
    if (!titles.empty()) {
      EXPECT_GT(marks.size(), 0u) << title;
    }
  };
  for (std::size_t i = 0; i < items; ++i) {
    s = act(listAction, static_cast<std::int64_t>(i));
    if (const Reply* now = withID(s["chart"]["bar"], "chart-list")) listAction = action(now);
    hoverAll(s);
    // The other members of a family, by the variable pop-up beside the list.
    const Reply& bar = s["chart"]["bar"];
    for (const Reply& node : bar) {
      if (&node == list || !node.contains("items") || node.value("id", "") == "chart-list") continue;
      const std::string variable = action(&node);
      for (std::size_t k = 1; k < node["items"].size(); ++k) hoverAll(act(variable, static_cast<std::int64_t>(k)));
      break;
    }
  }
  return hovered;
}

// The significant digits of each number written in a text: a run of
// digits with a decimal point or an exponent, leading zeros not counted.
inline std::vector<std::pair<std::string, std::size_t>> writtenNumbers(const std::string& text) {
  std::vector<std::pair<std::string, std::size_t>> out;
  for (std::size_t i = 0; i < text.size();) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    bool fraction = false;
    std::string mantissa;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) ||
                                 (text[end] == '.' && !fraction && end + 1 < text.size() &&
                                  std::isdigit(static_cast<unsigned char>(text[end + 1]))))) {
      if (text[end] == '.') {
        fraction = true;
      } else {
        mantissa += text[end];
      }
      ++end;
    }
    const bool exponent = end + 1 < text.size() && text[end] == 'e' &&
                          (text[end + 1] == '-' || text[end + 1] == '+' ||
                           std::isdigit(static_cast<unsigned char>(text[end + 1])));
    if (fraction || exponent) {
      const std::size_t lead = mantissa.find_first_not_of('0');
      out.emplace_back(text.substr(i, end - i), lead == std::string::npos ? 1 : mantissa.size() - lead);
    }
    i = end;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                               text[i] == '-')) {
      ++i;
    }
  }
  return out;
}

// The charts of the runs of every tool named; `lang` is a chart language,
// "en" or "zh" (the interface language "zh-Hans" is taken as "zh").
inline void expectChartsReadable(const std::vector<std::string>& tools, const std::string& lang) {
  const std::string language = lang == "en" ? "en" : "zh";
  std::size_t charts = 0;
  for (const std::string& tool : tools) {
    for (const fs::path& run : runFolders(tool)) charts += expectRunChartsReadable(tool, run, language);
  }
  EXPECT_GT(charts, 0u);
}

}  // namespace kestrow::host_testing
