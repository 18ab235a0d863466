#include "spatial/grid_reach.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/first_step_naming.h"

namespace morvex::spatial {

std::string GridReach::within_zh(const char* word) const {
  const std::string& reach = chinese();
  const bool latin_end = !reach.empty() && static_cast<unsigned char>(reach.back()) < 0x80;
  return reach + (latin_end ? " " : "") + word;
}

OnGrid on_grid(std::span<const double> nearest, std::span<const uint8_t> located, const GridReach& reach) {
  OnGrid out;
  out.on.assign(nearest.size(), 0);
  for (size_t i = 0; i < nearest.size(); ++i) {
    if (!located[i]) continue;
    ++out.located;
    if (reach.contains(nearest[i])) {
      out.on[i] = 1;
    } else {
      out.off.push_back(static_cast<int64_t>(i));
    }
  }
  return out;
}

namespace {

size_t listed_count(size_t total) { return total > kListedWhole ? kListedFirst : total; }

// The items shown of a list of `total`, then how many more it holds.
std::string joined(const std::vector<std::string>& shown, size_t total, Language language, const char* separator) {
  const bool zh = language == Language::zh;
  std::string out;
  for (size_t i = 0; i < shown.size(); ++i) out += (i ? separator : "") + shown[i];
  if (shown.size() < total) {
    const std::string more = std::to_string(total - shown.size());
    out += zh ? " 及另外 " + more + " 个" : " and " + more + " more";
  }
  return out;
}

const char* item_separator(Language language) { return language == Language::zh ? "、" : ", "; }

std::vector<std::string> first_listed(const std::vector<std::string>& items) {
  return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(listed_count(items.size()))};
}

}  // namespace

std::string name_list(const std::vector<std::string>& names, Language language) {
  return joined(names, names.size(), language, item_separator(language));
}

std::string group_list(const std::vector<std::string>& groups, Language language) {
  return joined(first_listed(groups), groups.size(), language, language == Language::zh ? "；" : "; ");
}

std::string record_numbers(const std::vector<int64_t>& rows, Language language) {
  std::vector<std::string> shown;
  for (size_t i = 0; i < listed_count(rows.size()); ++i) shown.push_back(std::to_string(rows[i] + 1));
  return joined(shown, rows.size(), language, item_separator(language));
}

void report_off_grid(const OnGrid& grid, const GridReach& reach, const std::string& label, Context& ctx,
                     bool as_named, const first_step_naming::Words& named_by) {
  if (grid.off.empty()) return;
  const auto outside = static_cast<int64_t>(grid.off.size());
  const std::string total = std::to_string(grid.located), off = std::to_string(outside),
                    found = std::to_string(grid.located - outside);
  if (outside == grid.located) {
    throw_error(MORVEX_E_INVALID_INPUT,
                "None of the " + total + " samples lies on the grid: no grid cell with a value lies within " +
                    reach.text + " of any of them. Check that the samples and the grid cover the same area, in "
                    "the same coordinate system.",
                total + " 个样本都不在格网上：任何样本的 " + reach.within_zh("范围内") +
                    "都没有有值的格元。请检查样本与格网是否覆盖同一区域、坐标系是否一致。");
  }
  const bool one = outside == 1;
  const std::string records_en = as_named ? std::string(named_by.en(one))
                                          : (one ? " (record " : " (records ") + record_numbers(grid.off) + ")";
  const std::string records_zh = as_named ? std::string(named_by.zh(one))
                                          : "（记录 " + record_numbers(grid.off, Language::zh) + "）";
  // One sentence in every step that tells it, so that a report of the
  // steps reads the same fate twice as one.
  const std::string fate_en = one ? "It is left out of the models" : "They are left out of the models";
  const std::string fate_zh = one ? "模型不用该样本" : "模型不用这些样本";
  const std::string lie = grid.located - outside == 1 ? " sample lies on the grid." : " samples lie on the grid.";
  const bool latin_start = !reach.chinese().empty() && static_cast<unsigned char>(reach.chinese().front()) < 0x80;
  // What was measured, not where the sample lies: a sample inside the grid's
  // extent is off it too when the reach is shorter than the way to the
  // nearest cell centre with a value.
  ctx.warn(off + " of " + total + (one ? " samples has" : " samples have") + " no grid cell with a value within " +
               reach.text + records_en + ": " + (one ? "it has" : "they have") +
               " no " + label + " values. " + fate_en + "; " + found + lie,
           total + " 个样本中有 " + off + " 个在" + (latin_start ? " " : "") + reach.within_zh() +
               "没有有值的格元" + records_zh + "：" + (one ? "它" : "它们") + "没有 " + label + " 值。" + fate_zh +
               "；位于格网上的样本有 " + found + " 个。");
}

void report_without_y(const std::vector<int64_t>& rows, int64_t records, const std::string& y, Context& ctx,
                      bool as_named, const first_step_naming::Words& named_by) {
  if (rows.empty()) return;
  const bool one = rows.size() == 1;
  const std::string n = std::to_string(rows.size()), total = std::to_string(records);
  const std::string named_en = as_named ? n + (one ? " record" : " records") + std::string(named_by.en(one))
                                        : (one ? "record " : "records ") + record_numbers(rows),
                    named_zh = as_named ? n + " 条记录" + std::string(named_by.zh(one))
                                        : "记录 " + record_numbers(rows, Language::zh);
  ctx.warn(n + " of " + total + (one ? " samples has no value of " : " samples have no value of ") + y +
               (one ? " and was left out (" : " and were left out (") + named_en + ").",
           "共 " + total + " 个样本中，有 " + n + " 个没有 " + y + " 的值，已去掉（" + named_zh + "）。");
}

void refuse_degrees(const Params& params, const std::string& table, const std::string& label,
                    const std::string& measures_en, const std::string& measures_zh) {
  if (!params.is_geographic(table)) return;
  throw_error(MORVEX_E_INVALID_INPUT,
              "Layer “" + table + "” is in longitude and latitude: " + label + " measures " + measures_en +
                  " in the coordinates' own unit, which would be degrees, and a degree of longitude is shorter than "
                  "one of latitude away from the equator. Reproject the layers to a projected coordinate system "
                  "first, then run.",
              "图层“" + table + "”使用经纬度：" + label + " 以坐标自身的单位度量" + measures_zh +
                  "，这里会是度，而离开赤道后经度一度比纬度一度短。请先将图层重投影到投影坐标系，然后运行。");
}

}  // namespace morvex::spatial
