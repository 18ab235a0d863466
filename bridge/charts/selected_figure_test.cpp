// The figure of the variables a selection kept, as the sd toolsets write it
// (points at their search range on their covariate's row, named by their
// variable, and a key of two sections whose outlier entries are shapes
// alone), drawn and read back as librsvg sets it: every text inside the
// figure, no point's name over the key or past the plot, the key's entries
// whole and never said to be empty while their marks are drawn.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <pugixml.hpp>

#include <algorithm>
#include <sstream>
#include <string_view>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "charts/chart_spec.h"
#include "charts/svg_ink_testing.h"
#include "charts/svg_renderer.h"
#include "property.h"
#include "toolkit/localized_text.h"

namespace kestrow::charts {
namespace {

using toolkit::Language;

// One point of the figure. A sign of "p" puts it among the positive outliers and anything else
// among the negative ones. The buffer is its x, and r gives its colour by sign and its size by
// magnitude.
struct Kept {
  std::string variable, covariate, sign;
  double buffer, r;
};

// Names here hold no quote or backslash.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Seventeen significant digits let a double be read back unchanged: 7000 prints as 7000, while
// 0.61 prints as 0.60999999999999999. NaN and infinity have no JSON spelling, so numbersOf keeps
// them away from here.
std::string number(double v) {
  std::ostringstream out;
  out.precision(17);
  out << v;
  return out.str();
}

// Puts each problem on its own line of the failure message.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}


// A JSON array in which {1, NAN, 2.5} becomes [1,null,2.5]. The null holds its place, so the
// values after it stay aligned with the other columns.
std::string numbersOf(const std::vector<double>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    out += i ? "," : "";
    out += std::isfinite(v[i]) ? number(v[i]) : "null";
  }
  return out + "]";
}

std::string stringsOf(const std::vector<std::string>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + quoted(v[i]);
  return out + "]";
}

// The figure's specification in the form the selection step writes it for
// search ranges in coordinate units, one row per covariate in `rows`.
std::string selectedFigure(const std::vector<Kept>& kept, const std::vector<std::string>& rows,
                           const std::vector<double>& buffers) {
  // Height grows by 9 for each row above a floor of 105: three rows would need 62 and get 105,
  // while eight rows get 107.
  const std::size_t n = rows.size();
  const double height = std::max(9.0 * static_cast<double>(n) + 35.0, 105.0);
  // One y column for each pairing of outlier sign and sign of r, all as long as `kept`. A variable
  // gets a finite y in just one of them and stays NaN in the others, so all series can share the
  // x, size and name columns.
  std::vector<std::vector<double>> at(4, std::vector<double>(kept.size(), NAN));
  std::vector<std::string> names, covariates;
  std::vector<double> r, absR, range;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Kept& v = kept[i];
    names.push_back(v.variable);
    covariates.push_back(v.covariate);
    r.push_back(v.r);
    absR.push_back(std::fabs(v.r));
    range.push_back(v.buffer);
    // The covariate must be listed in `rows`. One that is not gives k = n and a y near 0, below
    // the axis minimum of 0.5.
    const auto k = static_cast<std::size_t>(std::find(rows.begin(), rows.end(), v.covariate) - rows.begin());
    // The first row gets the largest y, and the sign shifts a point by 0.17 so that positive and
    // negative forms at one range do not coincide. In the third of three rows a negative form
    // stands at 1 - 0.17 = 0.83.
    const double y = static_cast<double>(n - k) + (v.sign == "p" ? 0.17 : -0.17);
    // The index adds 2 for a negative outlier and 1 for a negative r, so sign "n" with r = -0.42
    // goes to column 3. An r of exactly 0 counts with r > 0.
    at[(v.sign == "p" ? 0 : 2) + (v.r >= 0 ? 0 : 1)][i] = y;
  }
  // Names and labels follow the index computed above; reordering one table alone would mislabel
  // the groups.
  const char* column[4] = {"row_po_rpos", "row_po_rneg", "row_no_rpos", "row_no_rneg"};
  const char* label[4][2] = {{"Positive outlier, r > 0", "正异常，r > 0"},
                             {"Positive outlier, r < 0", "正异常，r < 0"},
                             {"Negative outlier, r > 0", "负异常，r > 0"},
                             {"Negative outlier, r < 0", "负异常，r < 0"}};
  const std::string c = R"({"en":"Covariate","zh":"协变量"})";
  // Each later piece opens with the brace that closes the column before it. The buffer label holds
  // a parenthesis followed by a quote, which would end a plain raw string, hence the j delimiter
  // there.
  std::string columns = R"({"name":"variable","label":{"en":"Variable","zh":"变量"},"strings":)" + stringsOf(names) +
                        R"(},{"name":"r","label":{"en":"r with y","zh":"与 y 的 r"},"numbers":)" + numbersOf(r) +
                        R"(},{"name":"abs_r","label":{"en":"|r|","zh":"|r|"},"numbers":)" + numbersOf(absR) +
                        R"(},{"name":"covariate","label":)" + c + R"(,"strings":)" + stringsOf(covariates) +
                        R"j(},{"name":"buffer","label":{"en":"Searching range b (coordinate units)","zh":"搜索范围 b（坐标单位）"},"numbers":)j" +
                        numbersOf(range) + "}";
  std::string series;
  bool present[4] = {};
  for (std::size_t g = 0; g < 4; ++g) {
    present[g] = std::any_of(at[g].begin(), at[g].end(), [](double y) { return std::isfinite(y); });
    // A group without points gets neither a column nor a series, and the key below leaves out
    // entries by the same flags.
    if (!present[g]) continue;
    columns += R"(,{"name":")" + std::string(column[g]) + R"(","label":)" + c + R"(,"numbers":)" + numbersOf(at[g]) + "}";
    // Odd groups are those with r < 0 and take colour 6, even ones take 0: the two ends of the
    // seven palette classes. Groups 2 and 3 are drawn as rings.
    series += std::string(series.empty() ? "" : ",") + R"({"mark":"point","x":"buffer","y":")" + column[g] +
              R"(","size":"abs_r","label":{"en":")" + label[g][0] + R"(","zh":")" + label[g][1] + R"("},"color":)" +
              (g % 2 ? "6" : "0") + R"(,"text":"variable")" + (g >= 2 ? R"(,"shape":"ring")" : "") + "}";
  }
  // The key splits the four groups two ways: by the sign of r (0 and 2 against 1 and 3) and by the
  // outlier sign (0 and 1 against 2 and 3). With only groups 0 and 3 present, both sections still
  // list both entries.
  std::string correlation, outlier;
  if (present[0] || present[2]) correlation = R"({"label":{"en":"r > 0","zh":"r > 0"},"shape":"circle","color":0})";
  if (present[1] || present[3])
    correlation += std::string(correlation.empty() ? "" : ",") + R"({"label":{"en":"r < 0","zh":"r < 0"},"shape":"circle","color":6})";
  // Outlier entries carry no colour, since either colour can occur with either shape.
  if (present[0] || present[1]) outlier = R"({"label":{"en":"Positive outlier","zh":"正异常"},"shape":"circle"})";
  if (present[2] || present[3])
    outlier += std::string(outlier.empty() ? "" : ",") + R"({"label":{"en":"Negative outlier","zh":"负异常"},"shape":"ring"})";
  // Counts down from n to 1 so that break j meets label j of `rows` at the y its points were
  // given.
  std::vector<double> breaks;
  for (std::size_t j = 0; j < n; ++j) breaks.push_back(static_cast<double>(n - j));
  // The buffers must be non-empty and ascending, as the ends are taken for the axis limits. 7000
  // to 25000 is padded by 1800 to run from 5200 to 26800; a single range of 80 gets the minimum
  // padding and runs from 79 to 81.
  const double low = buffers.front(), high = buffers.back(), pad = std::max(1.0, 0.1 * (high - low));
  return R"({"schema":"kestrow.chart/1","kind":"scatter","id":"sdo-selected","title":{"en":"Selected variables","zh":"入选变量"},)"
         R"("size":{"width":125,"height":)" + number(height) +
         R"(},"palette":{"name":"RdBu","classes":7},"sizeScale":{"title":{"en":"|r|","zh":"|r|"},"maxRadius":9},)"
         R"("legend":{"position":"right","sections":[{"title":{"en":"Correlation with y","zh":"与 y 的相关"},"items":[)" +
         correlation + R"(]},{"title":{"en":"Outlier","zh":"异常"},"items":[)" + outlier + R"(]}]},)"
         R"j("x":{"title":{"en":"Searching range b (coordinate units)","zh":"搜索范围 b（坐标单位）"},"breaks":)j" +
         numbersOf(buffers) + R"(,"min":)" + number(low - pad) + R"(,"max":)" +
         number(high + pad) + R"(},"y":{"title":)" + c + R"(,"breaks":)" + numbersOf(breaks) +
         R"(,"labels":)" + stringsOf(rows) + R"(,"min":0.5,"max":)" + number(static_cast<double>(n) + 0.5) +
         R"(},"data":{"columns":[)" + columns + R"(]},"series":[)" + series + "]}";
}

// What a reader finds wrong in the figure as librsvg sets it.
std::vector<std::string> figureProblems(const std::string& svg, const Language& language) {
  const testing::InkReader reader(svg);
  // Without a picture there is no ink to measure, so this is the only problem reported.
  if (!reader.ok()) return {"librsvg reads no picture: " + reader.message()};
  std::vector<std::string> out = testing::textsOutside(reader, 1);
  for (std::string& p : testing::inkOutsidePage(reader, 1)) out.push_back(std::move(p));
  // The phrase is rendered in `language`, which must therefore be the language the SVG was drawn
  // in.
  const std::string empty =
      toolkit::LocalizedText::key("chartspeccore.svgrenderer.listed_class_holds_no_mark.7c2e19", {{"label", ""}})
          .render(language);
  for (std::string& p : testing::keyAndNameProblems(reader, empty)) out.push_back(std::move(p));
  return out;
}

// The trial's figure: long sdo names, one of them Chinese, two signs, and a
// covariate whose forms were all left out (it has no row).
TEST(SelectedFigure, LongAndChineseNamesStayInsideAndClearOfTheKey) {
  // These fall in groups 0, 3, 0 and 2. No point is a positive outlier with r < 0, so that series
  // is missing although the key lists both signs of r and both shapes.
  const std::vector<Kept> kept = {
      {"distance_to_river_P_zsum_b7000_s2", "distance_to_river", "p", 7000, 0.61},
      {"distance_to_river_N_zsum_b25000_s2", "distance_to_river", "n", 25000, -0.42},
      {"降水量年平均值毫米_P_zsum_b25000_s2", "降水量年平均值毫米", "p", 25000, 0.33},
      {"elevation_N_count_b7000_s2", "elevation", "n", 7000, 0.12}};
  const std::string spec = selectedFigure(kept, {"distance_to_river", "降水量年平均值毫米", "elevation"}, {7000, 25000});
  for (const char* lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    const std::string svg = SVGRenderer::render(ChartSpec::decode(spec), Language(lang));
    // Written before the checks, so a failing figure can be looked at too. The directory must
    // already exist.
    if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
      std::ofstream(std::string(keep) + "/selected-" + lang + ".svg", std::ios::binary) << svg;
    const std::vector<std::string> problems = figureProblems(svg, Language(lang));
    // An expectation rather than an assertion, so the Chinese figure is still checked when the
    // English one fails.
    EXPECT_TRUE(problems.empty()) << joined(problems);
  }
}

// Over counts of covariates and of their kept forms, lengths and scripts of
// names, signs and correlations, and both languages.
KESTROW_PROPERTY(SelectedFigureProperty, EveryTextStandsInsideTheFigureAndNoPointsNameCoversTheKey, 40, ()) {
  static const std::vector<std::vector<std::string>> pieces = {
      {"dist", "_", "river", "elev", "om", "x"}, {"précip", "é", "_", "Åland", "ç"}, {"降水", "量", "年", "平均", "_"}};
  // The upper bound of inRange is excluded: one to eight covariates, and names of at most eleven
  // pieces.
  const auto covariates = *rc::gen::inRange<std::size_t>(1, 9);
  const auto length = *rc::gen::inRange<std::size_t>(1, 12);
  const auto script = *rc::gen::inRange<std::size_t>(0, pieces.size());
  const std::vector<double> buffers = {80, 200, 7000, 25000};
  const auto ranges = *rc::gen::inRange<std::size_t>(1, buffers.size() + 1);
  // A prefix of the ascending list stays ascending, as selectedFigure needs.
  const std::vector<double> shown(buffers.begin(), buffers.begin() + static_cast<std::ptrdiff_t>(ranges));
  std::vector<std::string> rows;
  std::vector<Kept> kept;
  for (std::size_t c = 0; c < covariates; ++c) {
    std::string name;
    const auto parts = *rc::gen::inRange<std::size_t>(1, length + 1);
    for (std::size_t k = 0; k < parts; ++k) name += pieces[script][*rc::gen::inRange<std::size_t>(0, pieces[script].size())];
    // The pieces hold no digits, so the index makes each name unique. With two equal names the row
    // search would put both covariates' points on the first row.
    name += std::to_string(c);
    rows.push_back(name);
    const auto forms = *rc::gen::inRange<std::size_t>(1, 5);
    for (std::size_t f = 0; f < forms; ++f) {
      const double b = shown[*rc::gen::inRange<std::size_t>(0, shown.size())];
      const bool positive = *rc::gen::arbitrary<bool>();
      // Hundredths from -1 to 1 inclusive, so a correlation of 0, with a size value of 0, can
      // occur.
      const double r = *rc::gen::inRange(-100, 101) / 100.0;
      kept.push_back({name + (positive ? "_P_" : "_N_") + "zsum_b" + std::to_string(static_cast<int>(b)) + "_s2", name,
                      positive ? "p" : "n", b, r});
    }
  }
  // Drawn apart from the script, so Chinese names also meet English titles and the reverse.
  const bool chinese = *rc::gen::arbitrary<bool>();
  const std::string spec = selectedFigure(kept, rows, shown);
  // Logged before decoding, so the specification is on record even if decoding or rendering
  // throws.
  RC_LOG() << spec << "\n";
  const Language language(chinese ? "zh" : "en");
  const std::vector<std::string> problems = figureProblems(SVGRenderer::render(ChartSpec::decode(spec), language), language);
  for (const std::string& p : problems) RC_LOG() << p << "\n";
  RC_ASSERT(problems.empty());
}

}  // namespace
}  // namespace kestrow::charts
