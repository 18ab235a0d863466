// The band axes of the figures the real worker writes for opgd, as librsvg
// draws them: every band of every band axis carries its own label, inside
// its band's span and the page, whatever the number of factors and the
// length of their names, in both languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "charts/chart_spec.h"
#include "charts/plot_frames.h"
#include "charts/svg_ink_testing.h"
#include "charts/svg_renderer.h"
#include "property.h"

#include <rapidcheck.h>
#include "workerclient/bridge_table.h"
#include "workerclient/worker_client.h"

namespace kestrow::charts {
namespace {

using workerclient::BridgeColumn;
using workerclient::BridgeTable;

// `names.size()` categorical factors of three levels over `rows` points of
// the Dutch grid, the response set by the first alone; or, `interacting`,
// by the first, by the third and fourth together and by the fifth, the
// second mostly a copy of the first and the seventh half one of the fifth,
// so that the interaction panel keys several types beside its sizes.
BridgeTable factorsTable(const std::vector<std::string>& names, int rows, std::uint64_t seed, bool interacting = false) {
  std::mt19937_64 draw(seed);
  std::vector<std::optional<double>> resp;
  std::vector<std::optional<std::string>> geom;
  std::vector<std::vector<std::optional<std::string>>> levels(names.size());
  for (int i = 0; i < rows; ++i) {
    const int x = 181000 + 13 * (i * 37 % rows), y = 333000 + 11 * (i * 53 % rows);
    geom.emplace_back("POINT (" + std::to_string(x) + " " + std::to_string(y) + ")");
    std::vector<int> l;
    for (std::size_t f = 0; f < names.size(); ++f) {
      l.push_back(static_cast<int>(draw() % 3));
      if (interacting && f == 1 && draw() % 10 < 8) l.back() = l[0];
      if (interacting && f == 6 && draw() % 10 < 5) l.back() = l[4];
      levels[f].emplace_back("c" + std::to_string(l.back()));
    }
    const double noise = static_cast<double>(draw() % 1000) / 500.0;
    resp.emplace_back(interacting ? 2.0 * l[0] + ((l[2] + l[3]) % 2 ? 2.5 : 0) + 1.2 * l[4] + noise : 3.0 * l[0] + noise);
  }
  std::vector<BridgeColumn> columns{BridgeColumn::numeric("resp", resp)};
  for (std::size_t f = 0; f < names.size(); ++f) columns.push_back(BridgeColumn::categorical(names[f], levels[f]));
  columns.push_back(BridgeColumn::strings(".geom", geom));
  return BridgeTable("data", std::move(columns));
}

ChartSpec featureFigure(const std::vector<std::string>& names, std::uint64_t seed, bool interacting = false) {
  nlohmann::json cat = nlohmann::json::array();
  for (const auto& n : names) cat.push_back(n);
  const nlohmann::json params = {{"y", "resp"}, {"cont", nlohmann::json::array()}, {"cat", cat},
                                 {"map_units", "metres"}};
  const workerclient::BridgeResult r =
      workerclient::WorkerClient(MORVEXWORKER_PATH)
          .run("opgd", params.dump(), {factorsTable(names, interacting ? 400 : 80, seed, interacting)},
               workerclient::BridgeOptions(2, workerclient::BridgeOptions::Mode::fast));
  if (!r.isOK()) throw std::runtime_error("opgd failed: " + (r.error ? r.error->en() : std::string()));
  for (const auto& chart : r.charts)
    if (chart.id == "feature") return chart.spec<ChartSpec>().withMapCRS("EPSG:28992");
  throw std::runtime_error("opgd wrote no feature figure");
}

// The names a band axis of `panel` shows, as the chart is drawn (cut as the
// renderer cuts them), its axis across (`x`) or down.
std::vector<std::string> bandNames(const ChartSpec& panel, bool x) {
  const std::optional<Axis>& axis = x ? panel.x : panel.y;
  if (!axis || !axis->order) return {};
  return *axis->order;
}

// What a reader finds wrong with the band labels of a drawn figure: a band
// without a label of its own inside its span, a label leaving the page, two
// labels over one another, or one too small to read.
std::vector<std::string> bandLabelProblems(const std::string& svg, const ChartSpec& figure) {
  std::vector<std::string> out;
  const testing::InkReader reader(svg);
  if (!reader.ok()) return {"librsvg reads no picture: " + reader.message()};
  const std::vector<PlotFrames::Rect> frames = PlotFrames::parse(svg);
  const std::vector<ChartSpec>& panels = *figure.panels;
  if (frames.size() != panels.size()) return {"the figure draws " + std::to_string(frames.size()) + " of its panels"};
  std::size_t axes = 0;
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const PlotFrames::Rect& f = frames[p];
    std::vector<testing::DrawnText> texts;
    for (testing::DrawnText& t : testing::drawnTexts(reader))
      if (testing::inGroup(t.node, "axes-" + std::to_string(p + 1)) && !t.ink.empty()) texts.push_back(std::move(t));
    for (const bool across : {true, false}) {
      const std::vector<std::string> names = bandNames(panels[p], across);
      if (names.empty()) continue;
      ++axes;
      const double n = static_cast<double>(names.size());
      const double pitch = (across ? f.width : f.height) / n;
      for (std::size_t b = 0; b < names.size(); ++b) {
        const double lo = (across ? f.x : f.y) + pitch * static_cast<double>(b), hi = lo + pitch;
        const auto inBand = [&](const testing::DrawnText& t) {
          // A level or upright label's middle across its line stands in its
          // band; a descender ("_", "g") may reach past the band's edge, as on
          // any axis of names, but never past the next band's middle.
          const auto across_line = [&](double a, double b) {
            const double middle = (a + b) / 2;
            return middle >= lo && middle <= hi && a >= lo - pitch / 2 && b <= hi + pitch / 2;
          };
          if (across) {
            // A label turned by 45° ends at its band's tick.
            const bool turned = testing::InkReader::turnedText(t.node);
            return t.ink.y0 >= f.y + f.height - 0.5 &&
                   (turned ? t.ink.x1 >= lo - 0.5 && t.ink.x1 <= hi + 0.5 : across_line(t.ink.x0, t.ink.x1));
          }
          return t.ink.x1 <= f.x + 0.5 && across_line(t.ink.y0, t.ink.y1);
        };
        if (std::none_of(texts.begin(), texts.end(), inBand))
          out.push_back("panel " + std::to_string(p + 1) + ": the band of \"" + names[b] + "\" (" +
                        std::to_string(b + 1) + " of " + std::to_string(names.size()) + ") has no label of its own");
      }
    }
  }
  if (axes == 0) out.push_back("the figure draws no band axis");
  for (std::string& m : testing::textsOutside(reader, 0.5)) out.push_back(std::move(m));
  for (std::string& m : testing::textsOverlapping(reader, 0.5)) out.push_back(std::move(m));
  for (std::string& m : testing::turnedTextsOverlapping(reader, 0.5)) out.push_back(std::move(m));
  for (std::string& m : testing::textsTooSmall(reader, 2)) out.push_back(std::move(m));
  return out;
}

std::vector<std::string> numbered(const std::string& stem, std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(stem + (i < 9 ? "0" : "") + std::to_string(i + 1));
  return out;
}

// Factor detectors of 2 to 40 factors, short and long names: the factor
// panel of four bars labelled two, and the interaction and ecological
// panels every other factor, where the labels would have had to be set
// smaller than 0.64 of the font size.
TEST(BandLabels, EveryBandOfTheOpgdFigureHasItsOwnLabel) {
  struct Case {
    std::string stem;
    std::size_t factors;
  };
  const Case cases[] = {
      {"f", 2},
      {"factor", 4},
      {"Land_use_class_of_the_eastern_province_", 4},
      {"noise", 7},
      {"soil", 9},
      {"Distance_to_the_nearest_main_river_channel_", 16},
      {"k", 40},
  };
  // The property's shrunk case: a name with a descender beside one of capitals.
  std::vector<std::string> marks = numbered("v", 15);
  marks.push_back("v_15");
  marks.push_back("vWaWaW16");
  std::vector<std::pair<std::vector<std::string>, std::uint64_t>> sets;
  for (const Case& c : cases) sets.emplace_back(numbered(c.stem, c.factors), 16401 + c.factors);
  sets.emplace_back(marks, 1);
  // And its shrunk case of upright labels: names of one length, one with a
  // descender at the last band.
  std::vector<std::string> upright;
  for (int i = 0; i < 19; ++i) upright.push_back(i == 13 ? "vaaaWWW13" : i == 17 ? "vaaaaa_17" : "vaaaaaa" + std::to_string(i));
  sets.emplace_back(upright, 1);
  // And its shrunk cases of many names of eight characters or more: the
  // interaction panel's plot, narrowed by its names, leaves bands too narrow
  // for labels at the least size unless the margins hold the labels drawn.
  std::vector<std::string> many;
  for (int i = 0; i < 32; ++i) many.push_back(i == 20 ? "vaaaaWW20" : "vaaaaaa" + std::to_string(i));
  sets.emplace_back(many, 1);
  std::vector<std::string> oneLong = numbered("v", 33);
  oneLong[7] = "vLand_use_class_of_the_eastern_province_07";
  sets.emplace_back(oneLong, 1);
  for (const auto& [names, seed] : sets) {
    SCOPED_TRACE(names.front() + " × " + std::to_string(names.size()));
    const ChartSpec figure = featureFigure(names, seed);
    for (const auto& lang : {toolkit::Language::en(), toolkit::Language::zhHans()}) {
      SCOPED_TRACE(lang.code());
      const std::string svg = SVGRenderer::render(figure, lang);
      EXPECT_EQ(bandLabelProblems(svg, ChartSpec::withNamesCut(std::vector<ChartSpec>{figure}).front()),
                std::vector<std::string>{});
    }
  }
}

// The room under turned or upright band labels is sized by the labels as
// drawn: set smaller, upright or in tiers, they leave no gap above the
// axis title wider than full-size turned labels leave.
TEST(BandLabels, TheAxisTitleStandsJustUnderTheLabelsAsDrawn) {
  std::vector<std::string> upright;
  for (int i = 0; i < 19; ++i) upright.push_back("vaaaaaa" + std::to_string(i));
  std::vector<std::string> tiered;
  for (int i = 0; i < 32; ++i) tiered.push_back("vaaaaaa" + std::to_string(i));
  const std::vector<std::vector<std::string>> sets = {numbered("noise", 7), numbered("soil", 9), upright, tiered,
                                                      numbered("Distance_to_the_nearest_main_river_channel_", 16)};
  constexpr double kFont = 8;
  for (const auto& names : sets) {
    SCOPED_TRACE(names.front() + " × " + std::to_string(names.size()));
    const ChartSpec figure = featureFigure(names, 1);
    for (const auto& lang : {toolkit::Language::en(), toolkit::Language::zhHans()}) {
      SCOPED_TRACE(lang.code());
      const std::string svg = SVGRenderer::render(figure, lang);
      const testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message();
      const std::vector<PlotFrames::Rect> frames = PlotFrames::parse(svg);
      std::size_t measured = 0;
      for (std::size_t p = 0; p < frames.size(); ++p) {
        const double bottom = frames[p].y + frames[p].height;
        double labelsEnd = -1, titleTop = -1;
        for (const testing::DrawnText& t : testing::drawnTexts(reader)) {
          if (!testing::inGroup(t.node, "axes-" + std::to_string(p + 1)) || t.ink.empty() || t.ink.y0 < bottom - 0.5)
            continue;
          // Band labels are turned or upright; the title below them level.
          if (!std::string(t.node.attribute("transform").value()).empty())
            labelsEnd = std::max(labelsEnd, t.ink.y1);
          else
            titleTop = std::max(titleTop, t.ink.y0);
        }
        if (labelsEnd < 0 || titleTop < 0) continue;
        ++measured;
        SCOPED_TRACE("panel " + std::to_string(p + 1));
        EXPECT_GE(titleTop - labelsEnd, 0.2 * kFont);
        EXPECT_LE(titleTop - labelsEnd, 1.0 * kFont);
      }
      EXPECT_GT(measured, 0u);
    }
  }
}

// Factor names as users give them: letters of either case, digits, marks
// and Chinese, short or long, every one distinct; all of one length, or
// each of its own up to the longest (one long name among short ones narrows
// the interaction panel's plot as much as many long ones).
rc::Gen<std::vector<std::string>> factorNames() {
  static const std::vector<std::string> pieces = {"a", "e", "n", "o", "s", "x", "K", "W", "1", "7", "_", "-",
                                                  "土", "地", "利", "用", "河"};
  const auto shape = rc::gen::tuple(rc::gen::inRange<std::size_t>(2, 41), rc::gen::inRange<std::size_t>(0, 46),
                                    rc::gen::arbitrary<bool>());
  return rc::gen::mapcat(shape, [](const std::tuple<std::size_t, std::size_t, bool>& drawn) {
    const auto [count, longest, sameLength] = drawn;
    const auto name = [longest, sameLength] {
      const auto length = sameLength ? rc::gen::just(longest) : rc::gen::inRange<std::size_t>(0, longest + 1);
      return rc::gen::mapcat(length, [](std::size_t n) {
        return rc::gen::container<std::vector<std::size_t>>(n, rc::gen::inRange<std::size_t>(0, pieces.size()));
      });
    };
    return rc::gen::map(rc::gen::container<std::vector<std::vector<std::size_t>>>(count, name()),
                        [](const std::vector<std::vector<std::size_t>>& parts) {
                          std::vector<std::string> names;
                          for (std::size_t i = 0; i < parts.size(); ++i) {
                            std::string name = "v";
                            for (const std::size_t k : parts[i]) name += pieces[k];
                            // Distinct, as a layer's field names are.
                            names.push_back(name + std::to_string(i));
                          }
                          return names;
                        });
  });
}

// Whatever the number of factors and their names, every band of the
// figure's band axes has its own label inside its span and the page, none
// over another nor too small to read, in both languages.
KESTROW_PROPERTY(BandLabelsProperty, EveryBandOfAnyOpgdFigureHasItsOwnLabel, 3, ()) {
  const auto names = *factorNames();
  const auto seed = *rc::gen::inRange<std::uint64_t>(1, 1000000);
  const ChartSpec figure = featureFigure(names, seed);
  const ChartSpec cut = ChartSpec::withNamesCut(std::vector<ChartSpec>{figure}).front();
  for (const auto& lang : {toolkit::Language::en(), toolkit::Language::zhHans()}) {
    const std::vector<std::string> problems = bandLabelProblems(SVGRenderer::render(figure, lang), cut);
    if (!problems.empty()) RC_FAIL(lang.code() + ": " + problems.front());
  }
}


// The interaction panel's key of its circles' sizes, as librsvg draws it: in
// English the seven-factor figure's key of three types ran out of room and
// dropped the size key ("… and 3 more not shown"), leaving circles no reader
// could measure. The size key is drawn whole, with its title and every
// break, after every type the panel draws, nothing over another text or off
// the page, in both languages.
TEST(BandLabels, TheInteractionPanelsSizeKeyIsDrawnWhole) {
  struct Case {
    std::vector<std::string> names;
    std::uint64_t seed;
    bool interacting;
  };
  const Case cases[] = {{numbered("noise", 7), 1, true},   {numbered("noise", 7), 2, true},
                        {numbered("soil", 9), 3, true},    {numbered("noise", 7), 16408, false},
                        {numbered("factor", 4), 16405, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front() + " × " + std::to_string(c.names.size()) + " seed " + std::to_string(c.seed));
    const ChartSpec figure = featureFigure(c.names, c.seed, c.interacting);
    for (const auto& lang : {toolkit::Language::en(), toolkit::Language::zhHans()}) {
      SCOPED_TRACE(lang.code());
      const std::string svg = SVGRenderer::render(figure, lang);
      const testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message();
      const pugi::xml_node key = reader.document().select_node("//*[@id='legend-5']").node();
      ASSERT_TRUE(key) << "the interaction panel draws no key";
      std::vector<std::string> texts;
      std::size_t sizes = 0;
      for (const pugi::xml_node& n : key.children()) {
        if (std::string_view(n.name()) == "text") texts.emplace_back(n.child_value());
        sizes += std::string_view(n.name()) == "circle" && std::string_view(n.attribute("fill").value()) == "#737373";
      }
      const auto title = std::find(texts.begin(), texts.end(), "q(X1∩X2)");
      ASSERT_NE(title, texts.end()) << ::testing::PrintToString(texts);
      // Every break after the title is drawn with its circle.
      const std::size_t breaks = static_cast<std::size_t>(texts.end() - title) - 1;
      EXPECT_GE(breaks, 2u) << ::testing::PrintToString(texts);
      EXPECT_EQ(sizes, breaks) << ::testing::PrintToString(texts);
      for (const std::string& t : texts) {
        EXPECT_EQ(t.find("not shown"), std::string::npos) << ::testing::PrintToString(texts);
        EXPECT_EQ(t.find("未列出"), std::string::npos) << ::testing::PrintToString(texts);
      }
      EXPECT_EQ(testing::textsOutside(reader, 0.5), std::vector<std::string>{});
      EXPECT_EQ(testing::textsOverlapping(reader, 0.5), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace kestrow::charts
