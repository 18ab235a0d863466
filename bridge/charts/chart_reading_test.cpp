// Charts whose names, categories or limits push their texts to the page's
// edges, read back as a reader sees them: every text inside the page with its
// margin, no label shown twice, labels that a cut shortened marked as cut.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "charts/display_name.h"
#include "charts/drawing.h"
#include "charts/renderer_testing.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_renderer.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using toolkit::Language;
using Texts = std::vector<std::optional<std::string>>;

// n category names of `length` characters that differ only at their ends.
std::vector<std::string> names(std::size_t n, std::size_t length) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::string s = "Category " + std::to_string(i) + " ";
    while (s.size() + 8 < length) s += "goes on ";
    s.resize(length - std::to_string(i).size() - 1, 'x');
    out.push_back(s + " " + std::to_string(i));
  }
  return out;
}

ChartSpec bars(const std::vector<std::string>& categories, bool grouped) {
  Texts c, g;
  std::vector<double> v;
  for (std::size_t i = 0; i < categories.size(); ++i) {
    for (int k = 0; k < (grouped ? 2 : 1); ++k) {
      c.emplace_back(categories[i]);
      g.emplace_back(k == 0 ? "first group" : "second group");
      v.push_back(static_cast<double>(i % 7 + k + 1));
    }
  }
  ChartSpec s("bar", ChartSize(160, 100), ChartData({Column("c", c), Column("g", g), Column("v", v)}), {});
  s.series.push_back(Series(Series::Mark::bar, "c", std::string("v"), grouped ? std::optional<std::string>("g") : std::nullopt));
  return s;
}

// A grouped bar chart whose groups are the long names: the names stand in the legend.
ChartSpec groupedByNames(const std::vector<std::string>& groups) {
  Texts c, g;
  std::vector<double> v;
  for (const std::string& name : groups) {
    for (const char* cat : {"a", "b", "c"}) {
      c.emplace_back(cat);
      g.emplace_back(name);
      v.push_back(static_cast<double>(name.size() % 5 + 1));
    }
  }
  ChartSpec s("bar", ChartSize(160, 100), ChartData({Column("c", g), Column("g", c), Column("v", v)}), {});
  s.series.push_back(Series(Series::Mark::bar, "c", std::string("v"), std::string("g")));
  return s;
}

struct Case {
  std::string name;
  ChartSpec spec;
  std::vector<std::string> names;
};

TEST(ChartReadingTest, TextsStayOnThePageAndLabelsStayDistinct) {
  std::vector<Case> cases = {
      {"eight 62-character categories, grouped", bars(names(8, 62), true), names(8, 62)},
      {"eight 62-character groups in the legend", groupedByNames(names(8, 62)), names(8, 62)},
      {"60 categories", bars(names(60, 12), false), names(60, 12)},
      {"300 categories", bars(names(300, 12), false), names(300, 12)},
      {"7 categories of 55 characters", bars(names(7, 55), false), names(7, 55)},
  };
  {
    // The chart page's bar chart of a layer's field: 90 by 70 mm.
    ChartSpec s = bars(names(7, 55), false);
    s.size = ChartSize::single;
    cases.push_back({"the chart page with 7 values of 55 characters", s, names(7, 55)});
    std::vector<std::string> joined = names(7, 55);
    for (std::string& n : joined) std::replace(n.begin(), n.end(), ' ', '_');
    ChartSpec t = bars(joined, false);
    t.size = ChartSize::single;
    cases.push_back({"the chart page with 7 names of 55 characters", t, joined});
  }
  {
    ChartSpec s = bars(names(60, 30), false);
    s.series.front() = Series(Series::Mark::bar, "v", std::string("c"));
    cases.push_back({"60 categories of 30 characters, horizontal", s, names(60, 30)});
  }
  // Names that differ only in the middle or near their end, on the chart
  // page's 90 by 70 mm: drawn, never refused, each label keeping its number.
  const auto numbered = [](const std::string& before, const std::string& after, int n) {
    std::vector<std::string> out;
    for (int k = 1; k <= n; ++k) out.push_back(before + std::to_string(k) + after);
    return out;
  };
  const std::vector<std::string> districts =
      numbered("Province of the northern region, district ", " of the national land survey, first edition", 12);
  const std::vector<std::string> classes = numbered("中华人民共和国自然资源部第三次全国国土调查土地利用分类第", "类用地", 30);
  for (const auto& [what, labels] : {std::pair{"12 names of 86 characters that differ in the middle", districts},
                                     std::pair{"30 Chinese names that differ near their end", classes}}) {
    ChartSpec s = bars(labels, false);
    s.size = ChartSize::single;
    for (const Language& lang : {Language::en(), Language::zhHans()}) {
      SCOPED_TRACE(std::string(what) + " " + lang.code());
      std::string svg;
      ASSERT_NO_THROW(svg = SVGRenderer::render(s, lang));
      for (const std::string& p : testing::readerProblems(svg, 1)) ADD_FAILURE() << p;
      pugi::xml_document x;
      x.load_string(svg.c_str());
      std::vector<std::string> shown;
      for (const pugi::xpath_node& t : x.select_nodes("//g[starts-with(@id, 'axes')]/text[starts-with(@transform, 'rotate(-45') or "
                                                     "(starts-with(@transform, 'rotate(-90') and @text-anchor='end')]")) {
        shown.push_back(t.node().child_value());
      }
      // Thinning may skip labels; every one written carries its own number.
      ASSERT_FALSE(shown.empty());
      for (const std::string& label : shown) {
        const auto it = std::find_if(labels.begin(), labels.end(), [&](const std::string& full) {
          const std::string k = std::to_string(&full - labels.data() + 1);
          const std::size_t at = label.find(k);
          return at != std::string::npos && (at + k.size() == label.size() || !std::isdigit(static_cast<unsigned char>(label[at + k.size()]))) &&
                 (at == 0 || !std::isdigit(static_cast<unsigned char>(label[at - 1]))) && label.starts_with(full.substr(0, 6));
        });
        EXPECT_NE(it, labels.end()) << label;
      }
      EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size());
    }
  }
  for (const Case& c : cases) {
    for (const Language& lang : {Language::en(), Language::zhHans()}) {
      SCOPED_TRACE(c.name + " " + lang.code());
      std::string svg;
      ASSERT_NO_THROW(svg = SVGRenderer::render(c.spec, lang));
      pugi::xml_document x;
      expectSoundSVG(svg, x);
      for (const std::string& p : testing::readerProblems(svg, 1)) ADD_FAILURE() << p;
      // A label the renderer cut to its room says so. Names of more than 20
      // characters without blanks are first given their display names, which
      // carry no mark: the figure's list of shortened names gives them in full.
      std::set<std::string> full(c.names.begin(), c.names.end());
      for (const auto& [name, shown] : DisplayName::shown(c.names)) full.insert(shown);
      for (const pugi::xpath_node& t : x.select_nodes("//g[starts-with(@id, 'axes') or starts-with(@id, 'legend')]/text")) {
        const std::string text = t.node().child_value();
        if (text.starts_with("Category") && !full.contains(text) && text.find("\u2026") == std::string::npos) {
          ADD_FAILURE() << "cut without a mark: " << text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrow::charts
