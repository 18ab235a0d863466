// A panel titled by a variable's name, as the toolsets' map pages title
// theirs: the name is read whole where its panel has room, and otherwise as
// its start, "…" and its telling end, with the full name in the list the
// report prints under the figure; no strip runs into another or into a tag.
// Read back as librsvg draws the page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "charts/chart_spec.h"
#include "charts/distinct_cut.h"
#include "charts/svg_ink_testing.h"
#include "charts/svg_renderer.h"
#include "property.h"
#include "toolkit/localized_text.h"
#include "toolkit/unicode.h"


namespace kestrow::charts {
namespace {

using toolkit::Language;

// The gcf page of six selected maps on meuse, as the worker writes it.
std::string selectedMapsPage() {
  std::ifstream in(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gcf/testdata/report_goldens/meuse_selected_maps_1.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The page with its panels titled by `names`, in both languages alike.
ChartSpec titled(const std::vector<std::string>& names) {
  nlohmann::json page = nlohmann::json::parse(selectedMapsPage());
  auto& panels = page["panels"];
  for (std::size_t i = 0; i < panels.size() && i < names.size(); ++i)
    panels[i]["title"] = nlohmann::json{{"en", names[i]}, {"zh", names[i]}};
  return ChartSpec::decode(page.dump());
}

struct Strip {
  std::string shown;
  testing::InkBox ink;
};

// Each name's strip, as drawn: the text that is the name, or its start, "…"
// and its end (each text the strip of one panel only).
std::vector<Strip> strips(const testing::InkReader& page, const std::vector<std::string>& names) {
  std::vector<Strip> out(names.size());
  std::vector<pugi::xml_node> taken;
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (const pugi::xpath_node& n : page.document().select_nodes("//text")) {
      if (std::find(taken.begin(), taken.end(), n.node()) != taken.end()) continue;
      const std::string t = n.node().child_value();
      const std::size_t cut = t.find("\u2026");
      const bool whole = t == names[i];
      const bool shortened = cut != std::string::npos && cut > 0 && t.size() > cut + 3 &&
                             names[i].starts_with(t.substr(0, cut)) && names[i].ends_with(t.substr(cut + 3));
      if (!whole && !shortened) continue;
      out[i] = {t, page.ink(n.node())};
      taken.push_back(n.node());
      break;
    }
  }
  return out;
}

std::vector<testing::InkBox> tags(const testing::InkReader& page) {
  std::vector<testing::InkBox> out;
  for (const pugi::xpath_node& n : page.document().select_nodes("//text[@font-weight='bold']")) {
    const std::string t = n.node().child_value();
    if (t.size() == 1 && t[0] >= 'a' && t[0] <= 'z') out.push_back(page.ink(n.node()));
  }
  return out;
}

void checkPage(const std::vector<std::string>& names, const Language& language) {
  const ChartSpec spec = titled(names);
  const std::string svg = SVGRenderer::render(spec, language);
  const testing::InkReader page(svg);
  RC_ASSERT(page.ok());
  const std::vector<Strip> drawn = strips(page, names);
  const std::vector<testing::InkBox> marks = tags(page);
  const auto listed = ChartSpec::namesShortened({spec}, svg, {});
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (drawn[i].shown.empty()) RC_LOG() << names[i] << " has no strip\n";
    RC_ASSERT(!drawn[i].shown.empty());
    RC_ASSERT(drawn[i].ink.within(page.page(), 0.5));
    // A name the panel has room for is read whole; the maps are 260 points
    // wide, room for some forty characters even at the smallest size.
    if (toolkit::characterCount(names[i]) <= 40) RC_ASSERT(drawn[i].shown == names[i]);
    // A shortened one is listed with its full name under the figure.
    if (drawn[i].shown != names[i]) {
      bool named = false;
      for (const auto& pair : listed) named = named || (pair.shown == drawn[i].shown && pair.full == names[i]);
      if (!named) RC_LOG() << drawn[i].shown << " is not listed as " << names[i] << "\n";
      RC_ASSERT(named);
    }
    for (std::size_t j = 0; j < i; ++j) RC_ASSERT(!drawn[i].ink.overlaps(drawn[j].ink, 0.2));
    for (const testing::InkBox& tag : marks) {
      if (drawn[i].ink.overlaps(tag, 0.2)) {
        RC_LOG() << drawn[i].shown << " " << testing::describe(drawn[i].ink) << " meets a tag at "
                 << testing::describe(tag) << "\n";
        if (const char* keep = std::getenv("PANEL_STRIPS_SVG")) std::ofstream(keep) << svg;
      }
      RC_ASSERT(!drawn[i].ink.overlaps(tag, 0.2));
    }
  }
}

// A name as the toolsets make them: a covariate, a kind, a statistic and a
// band, joined by "_"; the ones of a page share their start.
std::string generatedName(const std::string& stem) {
  const std::string kind = *rc::gen::element<std::string>("P", "D", "N");
  const std::string statistic = *rc::gen::element<std::string>("vario_exp", "poutlier_z", "lisa", "geary", "med",
                                                                "poutlier_mad_quantile_upper", "gc");
  const std::string band = *rc::gen::element<std::string>("fine", "broad", "b230.5", "lotail", "broad_and_fine_band");
  return stem + "_" + kind + "_" + statistic + "_" + band;
}

KESTROW_PROPERTY(PanelStripsProperty, AVariablesNameIsReadWholeOrByItsStartAndEnd, 12, ()) {
  const std::string stem = *rc::gen::element<std::string>("noise", "s2", "smooth", "precipitation_annual_mean",
                                                           "distance_to_the_nearest_river_channel",
                                                           "précipitation_annuelle_moyenne", "降水量年平均值毫米");
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) names.push_back(generatedName(stem));
  checkPage(names, *rc::gen::element(Language::en(), Language("zh-Hans")));
}

// A gcf page of long covariate names: names past 20 characters were shown as their first 20
// ("noise_P_vario_exp_br"), which tells "…_broad" from nothing.
TEST(PanelStrips, TheTrialsNamesAreReadWhole) {
  const std::vector<std::string> names = {"smooth_D_fine_lotail",    "copy_D_broad_med",
                                          "noise_P_vario_exp_broad", "smooth_P_poutlier_z_broad",
                                          "two_P_poutlier_mad_broad", "s2_P_poutlier_z_broad"};
  const std::string svg = SVGRenderer::render(titled(names), Language::en());
  const testing::InkReader page(svg);
  ASSERT_TRUE(page.ok()) << page.message();
  const std::vector<Strip> drawn = strips(page, names);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(drawn[i].shown, names[i]);
  EXPECT_TRUE(ChartSpec::namesShortened({titled(names)}, svg, {}).empty());
}

// Names that part only in their middle: each panel's cut was its own, so two
// read alike ("distance_to_the_nearest_river_…r_mad_quantile_upper_broad_and_fine_band"
// for both the P and the N variable) and the key named one of them only.
TEST(PanelStrips, NamesThatPartInTheirMiddleAreCutApart) {
  const std::string stem = "distance_to_the_nearest_river_channel";
  const std::vector<std::vector<std::string>> pages = {
      {stem + "_P_poutlier_mad_quantile_upper_broad_and_fine_band",
       stem + "_N_poutlier_mad_quantile_upper_broad_and_fine_band", stem + "_P_med_b230.5",
       stem + "_P_poutlier_mad_quantile_upper_b230.5", stem + "_N_vario_exp_fine", stem + "_P_lisa_broad"},
      {stem + "_D_poutlier_mad_quantile_upper_broad_and_fine_band", stem + "_D_poutlier_z_lotail",
       stem + "_N_poutlier_mad_quantile_upper_broad_and_fine_band", stem + "_P_geary_fine",
       stem + "_N_poutlier_mad_quantile_upper_lotail", stem + "_D_gc_broad"}};
  for (const auto& names : pages) {
    for (const Language& language : {Language::en(), Language("zh-Hans")}) {
      const ChartSpec spec = titled(names);
      const std::string svg = SVGRenderer::render(spec, language);
      const testing::InkReader page(svg);
      ASSERT_TRUE(page.ok()) << page.message();
      const std::vector<Strip> drawn = strips(page, names);
      const auto listed = ChartSpec::namesShortened({spec}, svg, {});
      for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_FALSE(drawn[i].shown.empty()) << names[i];
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(drawn[i].shown, drawn[j].shown) << names[i];
        if (drawn[i].shown == names[i]) continue;
        const bool named = std::any_of(listed.begin(), listed.end(), [&](const ChartSpec::NamePair& pair) {
          return pair.shown == drawn[i].shown && pair.full == names[i];
        });
        EXPECT_TRUE(named) << drawn[i].shown << " is not listed as " << names[i];
      }
    }
  }
}

TEST(PanelStrips, ACutKeepsTheStartAndTheEnd) {
  const TextWidth at8 = [](std::string_view t) { return TextMetrics::width(t, 8); };
  const std::string name = "distance_to_the_nearest_river_channel_P_vario_exp_broad_and_fine_band";
  const std::string cut = tailCut(name, 120, at8);
  EXPECT_LE(at8(cut), 120);
  EXPECT_TRUE(cut.starts_with("dist")) << cut;
  EXPECT_TRUE(cut.ends_with("fine_band")) << cut;
  EXPECT_NE(cut.find("\u2026"), std::string::npos);
  EXPECT_EQ(tailCut("noise_P_gc", 120, at8), "noise_P_gc");
  // Beside a rival that shares both the start and the end the plain cut
  // keeps, the end reaches back past where the two part.
  const std::vector<std::string> rivals = {name, "distance_to_the_nearest_river_channel_N_vario_exp_broad_and_fine_band"};
  const std::string apart = tailCut(name, 200, at8, rivals);
  EXPECT_LE(at8(apart), 200);
  const std::size_t at = apart.find("\u2026");
  ASSERT_NE(at, std::string::npos) << apart;
  EXPECT_TRUE(name.starts_with(apart.substr(0, at))) << apart;
  EXPECT_TRUE(apart.ends_with("P_vario_exp_broad_and_fine_band")) << apart;
  EXPECT_EQ(tailCut(name, 120, at8, {}), cut);
}

}  // namespace
}  // namespace kestrow::charts
