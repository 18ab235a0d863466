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
    const std::string k = std::to_string(above), n = std::to_string(local[m].dsi.size()), s = std::to_string(beyond);
    ctx.info("Local DSI of '" + labels[m] + "': above 1 in " + k + " of " + n + " windows; in " + s +
                 " of them its errors are negatively autocorrelated beyond what random errors give (their Moran's I "
                 "lies significantly below its expectation by the window's own test), more windows than chance "
                 "alone gives: the model overshoots the response's pattern there, it does not explain more than all "
                 "of it.",
             quoted_zh(labels[m]) + "的局部 DSI：在 " + n + " 个窗口中有 " + k + " 个大于 1，其中 " + s +
                 " 个窗口内其误差的负自相关超出随机误差所能给出的程度（按窗口自身的检验，Moran’s I 显著低于其期望），"
                 "多于偶然所能给出的窗口数：模型在那里矫枉过正地消除了响应变量的格局，而不是解释了比全部还多的格局。");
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
