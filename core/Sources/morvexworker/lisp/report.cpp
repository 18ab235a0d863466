/*
 * Turns a finished LispResult into chart documents, which build_report adds to the Result as JSON
 * text. The map builders share one path: make a value map and a p map per statistic with
 * class_maps, size and frame them, and wrap the panels with make_chart. The class breaks come from
 * the caller, while the captions test the values again with quintiles_hold, so breaks and captions
 * agree only if both rest on the same values. One MapFrames, set up in build_report, carries
 * outline, units, aspect and unit polygons to the map builders. Pairs appear in listed_pairs
 * order, yet each keeps the number of its place in lisp.pairs.
 */
#include "lisp/report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/charts.h"
#include "core/charts_layout.h"
#include "lisp/chart_parts.h"
#include "lisp/class_maps.h"
#include "lisp/classes.h"
#include "lisp/local_power_chart.h"
#include "lisp/map_frames.h"
#include "lisp/number_text.h"
#include "lisp/variogram_chart.h"

namespace morvex::methods::lisp {

namespace {

// The guides end at a full stop without a trailing space, because the English texts appended to
// them (few_quintiles, then the key) bring their own leading space and the Chinese ones need none.
const char* const kVariablesGuideEn =
    "Quintile classes shared by all variables, so one may fill few classes. p changes if a constant "
    "is added to y, q does not (see the guide).";
const char* const kVariablesGuideZh =
    "五分位分级由所有变量共用，单个变量可能只占少数几级。y 加一个常数时 p 会变化，q 不变（见指南）。";
const char* const kPairsGuideEn =
    "Quintile classes shared by the variable pairs; the map of ω0 has its own classes. p changes if "
    "a constant is added to y, q does not (see the guide).";
const char* const kPairsGuideZh =
    "五分位分级由所有变量对共用；ω0 的地图使用自己的分级。y 加一个常数时 p 会变化，q 不变（见指南）。";
// Stands in for kVariablesGuideEn when quintiles_hold is false for the pooled q, so that the
// caption does not promise quintiles where the maps have equal steps.
const char* const kVariablesStepsGuideEn =
    "Equal-step classes shared by all variables (their values are too few for quintiles), so one may fill few "
    "classes. p changes if a constant is added to y, q does not (see the guide).";
const char* const kVariablesStepsGuideZh =
    "等距分级由所有变量共用（不同的数值太少，无法分五分位），单个变量可能只占少数几级。y 加一个常数时 p 会变化，q "
    "不变（见指南）。";
const char* const kPairsStepsGuideEn =
    "Equal-step classes shared by the variable pairs (their values are too few for quintiles); the map of ω0 has "
    "its own classes. p changes if a constant is added to y, q does not (see the guide).";
const char* const kPairsStepsGuideZh =
    "等距分级由所有变量对共用（不同的数值太少，无法分五分位）；ω0 的地图使用自己的分级。y 加一个常数时 p 会变化，q "
    "不变（见指南）。";
const char* const kOmega0StepsGuideEn =
    "ω0 has its own equal-step classes, from its own values (too few for quintiles). ω0’s zones are grown from y "
    "itself, so its p values are far too small: the p map is no test of significance. p also changes if a constant "
    "is added to y, q does not (see the guide).";
const char* const kOmega0StepsGuideZh =
    "ω0 使用由自身数值计算的等距分级（不同的数值太少，无法分五分位）。ω0 的分区由 y 本身生成，因此其 p 值远远偏小：p "
    "值图并不是显著性检验。y 加一个常数时 p 也会变化，q 不变（见指南）。";

// ω0 of one value everywhere has one class, not equal steps of a range.
Json omega0_one_value_caption(std::span<const double> omega0) {
  // The first finite value stands for the whole set, since build_report comes here only after
  // one_value has accepted it; NA and infinite entries are passed over.
  double v = 0;
  for (const double w : omega0)
    if (std::isfinite(w)) {
      v = w;
      break;
    }
  const std::string text = plain_text(v);
  return bilingual_text(
      "ω0 takes one value everywhere (" + text + "), so its map has one class. ω0’s zones are grown from y itself, "
      "so its p values are far too small: the p map is no test of significance. p also changes if a constant is "
      "added to y, q does not (see the guide).",
      "ω0 处处取同一个值（" + text + "），其地图只有一级。ω0 的分区由 y 本身生成，因此其 p 值远远偏小：p 值图并不是"
      "显著性检验。y 加一个常数时 p 也会变化，q 不变（见指南）。");
}

// Every value of the sets, one after another: the values a figure's shared
// classes are taken from.
std::vector<double> pooled(const std::vector<std::vector<double>>& sets, std::span<const double> first = {}) {
  // Copies first ahead of the sets. pair_maps passes ω0 here, so ω0's values count when the pairs'
  // classes are judged.
  std::vector<double> all(first.begin(), first.end());
  for (const std::vector<double>& s : sets) all.insert(all.end(), s.begin(), s.end());
  return all;
}

// Quintiles of values that repeat give fewer than five classes: the caption
// says how many its maps were given, or a key of two classes under "Quintile
// classes" reads as a fault.
std::pair<std::string, std::string> few_quintiles(std::span<const double> values) {
  // Equal-step classes get no sentence, as their guide already says the values are too few for
  // quintiles.
  if (!quintiles_hold(values)) return {};
  // n classes have n + 1 breaks. Six values of 0.1, three of 0.2 and three of 0.7 give the
  // distinct breaks 0.1, 0.2, 0.6 and 0.7, so three classes are reported.
  const size_t classes = quintile_breaks(values).size() - 1;
  if (classes >= 5) return {};
  const std::string n = std::to_string(classes);
  return {" Their values give " + n + " distinct quintile classes, not five.",
          "其数值只分出 " + n + " 个不同的五分位级，而不是五个。"};
}

const char* const kOmega0GuideEn =
    "ω0 has its own quintile classes, from its own values. ω0’s zones are grown from y itself, so its p "
    "values are far too small: the p map is no test of significance. p also changes if a constant is added "
    "to y, q does not (see the guide).";
const char* const kOmega0GuideZh =
    "ω0 使用由自身数值计算的五分位分级。ω0 的分区由 y 本身生成，因此其 p 值远远偏小：p 值图并不是显著性检验。"
    "y 加一个常数时 p 也会变化，q 不变（见指南）。";

// Shared by the variable and the pair maps, whose panels come as value map and p map in turn,
// hence groups of two. The nullopt names no particular panels for the key of north arrow and scale
// bar; omega0_maps passes an empty list instead.
void finish_map_document(Json& chart) {
  chart.set("panelGroupRows", 2);
  charts::set_panel_key(chart, std::nullopt, Json());
}

Json variable_maps(const LispResult& lisp, const std::vector<std::string>& names,
                   const std::vector<double>& x, const std::vector<double>& y,
                   const std::vector<double>& breaks, const MapFrames& frames, bool polygons) {
  // names, lisp.q and lisp.sig run in parallel: entry i of each belongs to the same variable, and
  // the indexing below is unchecked.
  const auto n = static_cast<int32_t>(names.size());
  // Many statistics in the Part's columns would stand taller than A3: then more, smaller maps a row.
  const auto a = static_cast<int32_t>(frames.columns_on_a3(static_cast<uint32_t>(columns(n)), static_cast<uint32_t>(n)));
  // Taken from a, the columns really used, not from columns(n): 27 variables may stand in 5
  // columns instead of 3, which leaves 157 / 5 - 16 = 15.4 mm for a title.
  const double limit = title_limit_in(a);
  // One name that is too long drops the names from that kind of title on every panel, so the
  // titles of a figure stay uniform. Only the English titles are measured; the Chinese ones follow
  // the same decision.
  bool q_wide = false;
  bool p_wide = false;
  std::string key_en, key_zh;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!q_wide) q_wide = charts::text_width("Local q: " + names[i]) > limit;
    if (!p_wide) p_wide = charts::text_width("p value of local q: " + names[i]) > limit;
    // The key is built for each name even if it ends up unused, because whether a q title is too
    // wide is known only after the last name.
    key_en += (i == 0 ? " " : "; ") + key_letter(i) + ": " + names[i];
    key_zh += (i == 0 ? "" : ";") + key_letter(i) + ":" + names[i];
  }
  std::vector<Json> panels;
  for (size_t i = 0; i < names.size(); ++i) {
    // The p title has the longer prefix and so loses its name first: in two columns (62.5 mm) a
    // name of 21 letters "n" still fits after "Local q: " but not here. The caption needs no key
    // then, as the q map beside it still carries the name.
    Json p_title = p_wide ? bilingual_text("p value of local q", "局部 q 的 p 值")
                          : bilingual_text("p value of local q: " + names[i], "局部 q 的 p 值：" + names[i]);
    Json q_title = q_wide ? bilingual_text("Local q", "局部 q")
                          : bilingual_text("Local q: " + names[i], "局部 q:" + names[i]);
    MapPair maps = class_maps("qmap", std::move(q_title), std::move(p_title), lisp.q[i], lisp.sig[i],
                              x, y, breaks, "q", polygons, frames.planar());
    frames.frame_map_pair(maps, static_cast<uint32_t>(a), static_cast<uint32_t>(n));
    // The value map goes in first and its p map right after it, so variable i holds panels 2i and
    // 2i + 1. The groups of two set in finish_map_document rest on this order.
    panels.push_back(std::move(maps.value_map));
    panels.push_back(std::move(maps.significance_map));
  }
  // The guide names the classes the maps were given: quintiles, or equal
  // steps where the values are too few for quintiles.
  const bool quintiles = quintiles_hold(pooled(lisp.q));
  // Must pool the same values as the test above, since the sentence it returns is appended to the
  // guide chosen there.
  const auto [few_en, few_zh] = few_quintiles(pooled(lisp.q));
  const std::string guide_en = (quintiles ? kVariablesGuideEn : kVariablesStepsGuideEn) + few_en;
  const std::string guide_zh = (quintiles ? kVariablesGuideZh : kVariablesStepsGuideZh) + few_zh;
  Json caption = q_wide ? bilingual_text(guide_en + key_en + ".", guide_zh + key_zh + "。")
                        : bilingual_text(guide_en, guide_zh);
  // The layer columns (unit rings and boundary) are stored once on the document, and the polygon
  // and outline series of the panels refer to them by name.
  Json chart = charts::make_chart("lisp-qmaps",
                                  bilingual_text("Maps of the local q and its p value", "局部 q 及其 p 值的地图"),
                                  std::move(panels), a, false, std::move(caption),
                                  frames.map_layer_columns());
  finish_map_document(chart);
  return chart;
}

Json omega0_maps(const LispResult& lisp, const std::vector<double>& x, const std::vector<double>& y,
                 const std::vector<double>& breaks, const MapFrames& frames, bool polygons,
                 Json caption) {
  MapPair maps = class_maps("omega0map",
                            bilingual_text("ω0: interaction of all variables", "ω0：全部变量的交互"),
                            bilingual_text("p value of ω0", "ω0 的 p 值"), lisp.omega0,
                            lisp.sig_omega0, x, y, breaks, "ω", polygons, frames.planar());
  // With a width of 95 mm, 62 mm are left for the map itself, so an aspect of 0.5 gives 62 × 0.5 +
  // 11 = 42 mm of height. The floor of 34 mm keeps very flat regions readable.
  const double w = charts::panel_width(2, 95);
  // The series refers to the column "boundary", which map_layer_columns supplies when there is an
  // outline; without one neither may be added.
  if (!frames.outline.empty()) {
    charts::add_outline_series(maps.value_map, "boundary");
    charts::add_outline_series(maps.significance_map, "boundary");
  }
  // The north arrow and bar stand in the figure's key, as on gc's and the
  // other maps of the run: on the p map they took room from it alone, so the
  // two maps were drawn at two scales.
  charts::set_map_frame(maps.value_map, frames.units, false);
  charts::set_map_frame(maps.significance_map, frames.units, false);
  const double height = std::max(charts::bare_map_height(w - 33, frames.aspect), 34.0);
  for (Json* map : {&maps.value_map, &maps.significance_map}) {
    map->set("size", Json::object({{"width", w}, {"height", height}}));
  }
  std::vector<Json> panels;
  panels.push_back(std::move(maps.value_map));
  panels.push_back(std::move(maps.significance_map));
  Json chart = charts::make_chart("lisp-omega0maps", bilingual_text("Maps of ω0 (all variables)", "ω0（全部变量）的地图"),
                                  std::move(panels), 2, false, std::move(caption), frames.map_layer_columns());
  // The empty list, unlike nullopt, is written into the key as "panels": [], which ties the arrow
  // and bar to neither map. Without a map unit no key is set.
  if (!frames.units.empty()) charts::set_panel_key(chart, std::vector<int32_t>{}, Json());
  return chart;
}

Json pair_maps(const LispResult& lisp, const std::vector<double>& x, const std::vector<double>& y,
               const std::vector<double>& breaks, const MapFrames& frames, bool polygons) {
  const auto m = static_cast<int32_t>(lisp.pairs.size());
  const auto a = static_cast<int32_t>(frames.columns_on_a3(static_cast<uint32_t>(columns(m)), static_cast<uint32_t>(m)));
  const double limit = title_limit_in(a);
  bool wide = false;
  std::string key_en, key_zh;
  // Listed in the pairs' one order, each under its own number.
  const std::vector<size_t> listed = listed_pairs(lisp);
  for (const size_t t : listed) {
    const std::string k = std::to_string(t + 1);
    const std::string& label = lisp.pairs[t].label;
    if (!wide) wide = charts::text_width("ω" + k + ": " + label) > limit;
    // Tests for an empty key rather than t == 0, because the first pair listed may have any index.
    key_en += (key_en.empty() ? " " : "; ") + ("ω" + k + ": " + label);
    key_zh += (key_zh.empty() ? "" : ";") + ("ω" + k + ":" + label);
  }
  std::vector<Json> panels;
  for (const size_t t : listed) {
    const std::string k = std::to_string(t + 1);
    const std::string& label = lisp.pairs[t].label;
    // The p title never carries the label, so only the value title is measured against the limit.
    Json p_title = bilingual_text("p value of ω" + k, "ω" + k + " 的 p 值");
    Json q_title = wide ? bilingual_text("ω" + k, "ω" + k)
                        : bilingual_text("ω" + k + ": " + label, "ω" + k + ":" + label);
    MapPair maps = class_maps("pairmap", std::move(q_title), std::move(p_title), lisp.omega[t],
                              lisp.sig_omega[t], x, y, breaks, "ω", polygons, frames.planar());
    frames.frame_map_pair(maps, static_cast<uint32_t>(a), static_cast<uint32_t>(m));
    panels.push_back(std::move(maps.value_map));
    panels.push_back(std::move(maps.significance_map));
  }
  // ω0 is pooled with the pairs although its own map has other classes. Hence omega_breaks must
  // come from this same pool for the caption to name the classes truly drawn.
  const bool quintiles = quintiles_hold(pooled(lisp.omega, lisp.omega0));
  const auto [few_en, few_zh] = few_quintiles(pooled(lisp.omega, lisp.omega0));
  const std::string guide_en = (quintiles ? kPairsGuideEn : kPairsStepsGuideEn) + few_en;
  const std::string guide_zh = (quintiles ? kPairsGuideZh : kPairsStepsGuideZh) + few_zh;
  Json caption = wide ? bilingual_text(guide_en + key_en + ".", guide_zh + key_zh + "。")
                      : bilingual_text(guide_en, guide_zh);
  Json chart = charts::make_chart("lisp-pairmaps", bilingual_text("Maps of the variable pairs", "变量对的地图"),
                                  std::move(panels), a, false, std::move(caption),
                                  frames.map_layer_columns());
  finish_map_document(chart);
  return chart;
}

Json local_power(const LispResult& lisp, const std::vector<std::string>& names) {
  // Pointers into lisp, not copies: lisp must stay alive and unchanged until local_power_chart has
  // returned.
  std::vector<const std::vector<double>*> q;
  for (const std::vector<double>& v : lisp.q) q.push_back(&v);
  std::vector<Json> panels;
  panels.push_back(local_power_chart("lisp-localq",
                                     bilingual_text("Local power of each variable", "各变量的局部解释力"),
                                     bilingual_text("Variable", "变量"), names, q, Json()));
  std::vector<std::string> items;
  std::vector<const std::vector<double>*> series;
  // The pairs in the order of their table and maps, the whole set last as
  // in the table.
  const std::vector<size_t> listed = listed_pairs(lisp);
  for (const size_t t : listed) {
    items.push_back("ω" + std::to_string(t + 1));
    series.push_back(&lisp.omega[t]);
  }
  // Items and series are matched by position, so each push to one needs its push to the other.
  items.push_back("ω0");
  series.push_back(&lisp.omega0);
  std::string en = "ω0: all variables (regression-tree zones)";
  std::string zh = "ω0：全部变量（回归树分区）";
  // The axis shows just "ω3" and the like, so the caption spells out each label, whatever its
  // length. ω0 opens the caption though it stands last on the axis.
  for (const size_t t : listed) {
    const std::string k = std::to_string(t + 1);
    en += "; ω" + k + ": " + lisp.pairs[t].label;
    zh += "；ω" + k + "：" + lisp.pairs[t].label;
  }
  panels.push_back(local_power_chart("lisp-interaction",
                                     bilingual_text("Local power of interactions", "交互作用的局部解释力"),
                                     bilingual_text("Interaction", "交互"), items, series, Json()));
  return charts::make_chart("lisp-localpower", bilingual_text("Local power", "局部解释力"), std::move(panels), 2,
                            false, bilingual_text(en + ".", zh + "。"), Json());
}

}  // namespace

int32_t columns(int32_t k) { return k < 2 ? k : k <= 4 ? 2 : 3; }

// Assumes the plain columns(k). A figure that columns_on_a3 has given more columns must use
// title_limit_in with its real count.
double title_limit(int32_t k) { return title_limit_in(columns(k)); }

// One column gives 92 - 16 = 76 mm, two give 78.5 - 16 = 62.5 mm and three about 36.3 mm; the cap
// of 92 takes effect only for a single column.
double title_limit_in(int32_t columns) { return std::min(157.0 / columns, 92.0) - 16.0; }

std::string key_letter(size_t i) {
  // Index 25 gives "z" and index 26 gives "27", so the numbers carry on the count from one and
  // cannot clash with a letter.
  if (i <= 25) return std::string(1, static_cast<char>('a' + i));
  return std::to_string(i + 1);
}

void build_report(Result& result, const LispResult& lisp, const std::vector<std::string>& names,
                  const std::vector<double>& curve_dist, const std::vector<double>& curve_gamma,
                  const std::vector<double>& x, const std::vector<double>& y,
                  const std::vector<double>& q_breaks, const std::vector<double>& omega_breaks,
                  const std::vector<double>& omega0_breaks, const std::string& outline,
                  const std::string& map_unit,
                  const std::vector<std::optional<std::string>>& unit_polygons,
                  const std::string& response) {
  // One value is tested first, because both later branches would describe quintile or equal-step
  // classes for a map that has a single class.
  Json omega0_caption = one_value(lisp.omega0)        ? omega0_one_value_caption(lisp.omega0)
                        : quintiles_hold(lisp.omega0) ? bilingual_text(kOmega0GuideEn, kOmega0GuideZh)
                                                      : bilingual_text(kOmega0StepsGuideEn, kOmega0StepsGuideZh);
  MapFrames frames{outline, map_unit, charts::aspect_ratio(x, y), unit_polygons};
  if (map_unit == "degrees") {
    // If no y is finite, lo and hi stay infinite, the test against 90 fails and degree_stretch
    // keeps its default. Values beyond 90 cannot be latitudes and are left unstretched too.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : y) {
      if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    }
    if (std::fabs(lo) <= 90 && std::fabs(hi) <= 90) {
      // A degree of longitude shrinks with the cosine of the latitude. For y from 50 to 70 the
      // middle is 60, its cosine 0.5 and the stretch 2. The floor of 0.1 limits the stretch to 10
      // near the poles, where the cosine goes to 0.
      frames.degree_stretch = 1 / std::max(std::cos((lo + hi) * 0.5 * 3.14159265358979323846 / 180), 0.1);
    }
  }
  // A non-empty list switches the maps to polygons even if single units have no ring; those
  // entries are null.
  const bool polygons = !unit_polygons.empty();
  result.add_chart("qmaps", variable_maps(lisp, names, x, y, q_breaks, frames, polygons).dump());
  result.add_chart("omega0maps",
                   omega0_maps(lisp, x, y, omega0_breaks, frames, polygons, std::move(omega0_caption)).dump());
  // Without pairs, columns(0) would ask for a figure of no columns and no panels, so the entry is
  // left out and the later charts move up one place.
  if (!lisp.pairs.empty()) {
    result.add_chart("pairmaps", pair_maps(lisp, x, y, omega_breaks, frames, polygons).dump());
  }
  result.add_chart("variogram_plot", variogram_chart(lisp, response, curve_dist, curve_gamma).dump());
  result.add_chart("localpower", local_power(lisp, names).dump());
}

}  // namespace morvex::methods::lisp
