/*
 * Checks the reading of chart ids and the splitting of panel titles against tables of inputs and
 * expected results. Results are flattened to short strings before they are compared, so a failure
 * shows the whole value at once. The id tables cover missing, signed, zero and oversized numbers,
 * and the title table covers each way a split can be called off. No chart file is needed, since
 * the code under test works on ids and titles alone.
 */
#include "app/chart_families.h"

#include <gtest/gtest.h>

namespace kestrow::app {
namespace {

using toolkit::Language;
using toolkit::LocalizedText;
using toolkit::ToolManifest;

// The parts are id, type, number and English title. The title shows which path was taken: "map_2"
// ends in "Map" from the manifest, but in "map" without one.
std::string described(const std::optional<ChartFamilies::Instance>& f) {
  if (!f) return "none";
  return f->output.id + "/" + std::string(toolkit::OutputTypes::rawValue(f->output.type)) + "/" +
         std::to_string(f->instance) + "/" + f->output.title.en();
}

TEST(ChartFamiliesTest, FamiliesWithAndWithoutAManifest) {
  // The outputs differ in what should refuse them: "map" is a plain repeated chart, "page" repeats
  // but has pages, and "tab" is a table that does not repeat.
  const ToolManifest tool = ToolManifest::decode(R"({"id":"t","name":"t","title":{"en":"T"},"outputs":[
      {"id":"map","type":"chart","title":{"en":"Map"},"repeat":true},
      {"id":"page","type":"chart","title":{"en":"Page"},"repeat":true,"pages":true},
      {"id":"tab","type":"table","title":{"en":"Tab"}}]})");
  struct Case {
    const char* id;
    bool manifest;
    const char* family;
  };
  // "map_02" is refused with the manifest, while the reading without one takes "02" as 2. "map_-3"
  // parses as a number there and falls to the check for less than 1.
  const Case cases[] = {
      {"map_2", false, "map/chart/2/map"},
      {"a_b_7", false, "a_b/chart/7/a_b"},
      {"map_0", false, "none"},
      {"map_x", false, "none"},
      {"map_", false, "none"},
      {"map", false, "none"},
      {"map_-3", false, "none"},
      {"map_2", true, "map/chart/2/Map"},
      {"map_02", true, "none"},
      {"map", true, "none"},
      {"page_2", true, "none"},
      {"tab_1", true, "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(described(ChartFamilies::family(c.id, c.manifest ? &tool : nullptr)), c.family)
        << c.id << (c.manifest ? " with the manifest" : "");
  }
}

TEST(ChartFamiliesTest, InstanceNumbers) {
  // The last id has twenty digits, too many for a 64-bit integer, so it gives 0 like an id without
  // a number.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"a_b_7", 7},
      {"plot", 0},
      {"plot_-3", -3},
      {"plot_+4", 4},
      {"plot_", 0},
      {"plot_x", 0},
      {"p_99999999999999999999", 0},
  };
  for (const auto& [id, n] : cases) EXPECT_EQ(ChartFamilies::instance(id), n) << id;
}

TEST(ChartFamiliesTest, PanelTitlesSplitOnlyWhenBothLanguagesShareAPrefix) {
  // The paths are never opened: panelTitles reads only the family's title and the members' output
  // ids.
  ChartFamilies::Family family{
      "run", "res", LocalizedText("Residuals", "残差"), {{"res_1", "/r/res_1.json"}, {"res_2", "/r/res_2.json"}}};
  struct Case {
    std::vector<std::optional<LocalizedText>> titles;
    std::string title;
    std::vector<std::string> panels;  // English | Chinese
  };
  // The first case mixes both colons, with and without a space after them, and still finds one
  // prefix. In the case with a missing title, "res_2" stands in and has no colon, so "A: x" stays
  // whole too.
  const Case cases[] = {
      {{LocalizedText("Residuals: model A", "残差：模型甲"), LocalizedText("Residuals:model B", "残差: 模型乙")},
       "Residuals|残差",
       {"model A|模型甲", "model B|模型乙"}},
      {{LocalizedText("A: x", "甲：x"), LocalizedText("A：y", "甲：y")}, "A|甲", {"x|x", "y|y"}},
      {{LocalizedText("A: x", "甲：x"), LocalizedText("B: y", "甲：y")},
       "Residuals|残差",
       {"A: x|甲：x", "B: y|甲：y"}},
      // Chinese prefixes differ: nothing is split.
      {{LocalizedText("A: x", "甲：x"), LocalizedText("A: y", "乙：y")},
       "Residuals|残差",
       {"A: x|甲：x", "A: y|乙：y"}},
      {{LocalizedText("A: x", "甲：x"), std::nullopt}, "Residuals|残差", {"A: x|甲：x", "res_2|res_2"}},
      {{LocalizedText::same("Single")}, "Residuals|残差", {"Single|Single"}},
      {{}, "Residuals|残差", {}},
  };
  for (const auto& c : cases) {
    const auto t = ChartFamilies::panelTitles(family, c.titles);
    EXPECT_EQ(t.title.en() + "|" + t.title.zh(), c.title);
    std::vector<std::string> panels;
    for (const auto& p : t.panels) panels.push_back(p.en() + "|" + p.zh());
    // Comparing whole vectors also checks the count: one panel per title given, and none for the
    // empty list.
    EXPECT_EQ(panels, c.panels);
  }
}

}  // namespace
}  // namespace kestrow::app
