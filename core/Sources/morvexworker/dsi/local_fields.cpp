#include "dsi/local_fields.h"

#include <algorithm>

#include <cmath>
#include <limits>
#include <string>

#include "core/column.h"
#include "core/comparisons.h"
#include "core/context.h"
#include "core/params.h"
#include "core/result.h"
#include "stats/na.h"

namespace morvex::methods::dsi {
namespace {

std::vector<double> spread(const DsiData& data, const std::vector<double>& values) {
  std::vector<double> cells(static_cast<size_t>(data.n_total), r::na_real());
  for (size_t i = 0; i < data.rows.size(); ++i) cells[static_cast<size_t>(data.rows[i])] = values[i];
  return cells;
}

}  // namespace

void add_local_fields(Result& result, const DsiData& data, const Windows& windows,
                      const std::vector<LocalDsi>& local) {
  Output& out = result.add_fields("local", data.table_name);
  std::vector<int32_t> sizes(static_cast<size_t>(data.n_total), std::numeric_limits<int32_t>::min());
  for (size_t i = 0; i < data.rows.size(); ++i) {
    sizes[static_cast<size_t>(data.rows[i])] = static_cast<int32_t>(windows[i].size());
  }
  out.columns.push_back(make_integer_column("dsi_window_n", std::move(sizes)));
  for (size_t m = 0; m < local.size(); ++m) {
    const std::string& label = data.labels[m];
    out.columns.push_back(make_numeric_column("dsi_local_" + label, spread(data, local[m].dsi)));
    out.columns.push_back(make_numeric_column("eta_a_local_" + label, spread(data, local[m].eta_a)));
    out.columns.push_back(make_numeric_column("eta_h_local_" + label, spread(data, local[m].eta_h)));
  }
}

void add_above_one_note(Context& ctx, const std::vector<std::string>& labels, const Windows& windows,
                        const std::vector<LocalDsi>& local) {
  // Windows of w points among n overlap: about n / w of them are apart.
  double points = 0;
  for (const std::vector<int32_t>& w : windows) points += static_cast<double>(w.size());
  const double mean_size = windows.empty() ? 0 : points / static_cast<double>(windows.size());
  // Models with the same counts (copies of one model, alike but for their
  // last bits) are said once together: one sentence each would say the
  // same finding twice, and set apart models the numbers do not tell apart.
  struct Counts {
    int64_t above = 0, beyond = 0;
    size_t windows = 0;
    std::vector<std::string> names;
  };
  std::vector<Counts> said;
  for (size_t m = 0; m < local.size() && m < labels.size(); ++m) {
    int64_t above = 0, beyond = 0, tested = 0;
    for (size_t d = 0; d < local[m].dsi.size(); ++d) {
      above += local[m].dsi[d] > 1 ? 1 : 0;
      tested += std::isnan(local[m].eta_a[d]) ? 0 : 1;
      beyond += d < local[m].overshoots.size() && local[m].overshoots[d] ? 1 : 0;
    }
    // Each window's test finds random errors significantly negative at half
    // the level by itself: only more such windows than that is a finding.
    const double independent = mean_size > 0 ? static_cast<double>(tested) / mean_size : 0;
    if (!cmp::count_beyond_chance(beyond, tested, cmp::kAlpha / 2, independent)) continue;
    const auto same = std::find_if(said.begin(), said.end(), [&](const Counts& c) {
      return c.above == above && c.beyond == beyond && c.windows == local[m].dsi.size();
    });
    if (same != said.end()) {
      same->names.push_back(labels[m]);
    } else {
      said.push_back({above, beyond, local[m].dsi.size(), {labels[m]}});
    }
  }
  for (const Counts& c : said) {
    const bool several = c.names.size() > 1;
    std::string names_en, names_zh;
    for (size_t k = 0; k < c.names.size(); ++k) {
      names_en += (k == 0 ? "" : k + 1 == c.names.size() ? " and " : ", ") + ("'" + c.names[k] + "'");
      names_zh += (k == 0 ? "" : "、") + quoted_zh(c.names[k]);
    }
    const std::string k = std::to_string(c.above), n = std::to_string(c.windows), s = std::to_string(c.beyond);
    ctx.info("Local DSI of " + names_en + ": above 1 in " + k + " of " + n + " windows" + (several ? " each" : "") +
                 "; in " + s + " of them " + (several ? "their" : "its") +
                 " errors are negatively autocorrelated beyond what random errors give (their Moran's I "
                 "lies significantly below its expectation by the window's own test), more windows than chance "
                 "alone gives: " +
                 (several ? "the models overshoot the response's pattern there, they do not explain more than all "
                            "of it."
                          : "the model overshoots the response's pattern there, it does not explain more than all "
                            "of it."),
             names_zh + "的局部 DSI：" + (several ? "各自" : "") + "在 " + n + " 个窗口中有 " + k + " 个大于 1，其中 " + s +
                 " 个窗口内其误差的负自相关超出随机误差所能给出的程度（按窗口自身的检验，Moran’s I 显著低于其期望），"
                 "多于偶然所能给出的窗口数：" +
                 (several ? "这些模型" : "模型") +
                 "在那里矫枉过正地消除了响应变量的格局，而不是解释了比全部还多的格局。");
  }
}

void add_local_note(Context& ctx, int32_t local_n, const Windows& windows, const std::vector<LocalDsi>& local) {
  int64_t missing = 0, total = 0;
  for (const LocalDsi& l : local) {
    total += static_cast<int64_t>(l.dsi.size());
    for (double v : l.dsi) missing += std::isnan(v) ? 1 : 0;
  }
  size_t smallest = windows.empty() ? 0 : windows.front().size();
  for (const auto& w : windows) smallest = std::min(smallest, w.size());
  const std::string n = std::to_string(local_n), miss = std::to_string(missing), all = std::to_string(total);
  // Fewer points than a window asks for: every window is all of them.
  const bool fewer = !windows.empty() && smallest < static_cast<size_t>(local_n);
  const std::string s = std::to_string(smallest);
  const std::string en = fewer ? "Local DSI: every window holds all " + s + " points, fewer than the " + n + " asked; "
                               : "Local DSI: windows of " + n + " points or more; ";
  const std::string zh = fewer ? "局部 DSI：每个窗口都包含全部 " + s + " 个点，少于所要求的 " + n + " 个；"
                               : "局部 DSI：窗口不少于 " + n + " 个点；";
  ctx.info(en + miss + " of " + all + (missing == 1 ? " local values is missing" : " local values are missing") +
               " (nothing to explain in the window).",
           zh + all + " 个局部值中有 " + miss + " 个缺失（窗口内没有可解释的格局）。");
}

}  // namespace morvex::methods::dsi
