#include "dsi/diagnostic_flags.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "core/comparisons.h"
#include "dsi/model_order.h"
#include "gd/opgd_report_pieces.h"
#include "stats/rmath.h"

namespace morvex::methods::dsi {
namespace {

constexpr double kSignificance = 0.05;
constexpr double kWideRange = 0.5;

// English lists names with ", " alone; Chinese as every report lists them.
std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : ", ") + names[i];
  return out;
}

// The upper-tail p of q's F test on `strata` zones of `points` rows; NaN
// where the counts give it no degrees of freedom.
double q_f_p(double q, int64_t points, int64_t strata) {
  if (strata < 2 || points <= strata || std::isnan(q)) return NAN;
  const auto df1 = static_cast<double>(strata - 1), df2 = static_cast<double>(points - strata);
  return r::pf((q / df1) / ((1 - q) / df2), df1, df2, false);
}

}  // namespace

// Comparisons with NaN are false, so a missing p, η or θ never raises a flag.
std::vector<DiagnosticFlag> diagnostic_flags(const std::vector<ModelRow>& rows,
                                             const std::vector<std::string>& wrong_kind, int64_t points,
                                             int64_t strata) {
  std::vector<DiagnosticFlag> flags;
  // Without significant autocorrelation of the response, η for
  // autocorrelation is a ratio of values that may both be noise: no flag
  // reads it, nor the θ range built on it.
  const bool autocorrelation_read =
      std::none_of(rows.begin(), rows.end(), [](const ModelRow& row) { return row.moran_p_data > kSignificance; });
  for (const ModelRow& row : rows) {
    if (row.moran_p_data > kSignificance) {
      // On noise the response's q is at chance too: nothing is left to rely on.
      const double q_p = q_f_p(row.delta0_q, points, strata);
      if (!(q_p < kSignificance))
        flags.push_back({"no_autocorrelation", "",
                         "The response shows no significant spatial autocorrelation (p > 0.05), and its q is no larger than its zones give by chance (F test p > 0.05): neither eta is interpretable.",
                         "因变量没有显著的空间自相关（p > 0.05），其 q 也不大于分区在随机情况下给出的值（F 检验 p > 0.05）：两个 η 都无法解释。"});
      else
        flags.push_back({"no_autocorrelation", "",
                         "The response shows no significant spatial autocorrelation (p > 0.05). eta for autocorrelation is not interpretable; rely on the heterogeneity component alone.",
                         "因变量没有显著的空间自相关（p > 0.05）。自相关的 η 无法解释；请只依据异质性部分。"});
      break;
    }
  }
  std::vector<std::string> negative, suspect, wide, wide_suspect;
  for (const ModelRow& row : rows) {
    // A negative η is a finding only where its digits show it and the
    // residuals' I exceeds the response's beyond both standard errors.
    if (autocorrelation_read && leaves_more_structure(row, points)) {
      negative.push_back(row.name);
      if (std::find(wrong_kind.begin(), wrong_kind.end(), row.name) != wrong_kind.end()) suspect.push_back(row.name);
    }
    if (autocorrelation_read && row.theta_max - row.theta_min > kWideRange) {
      wide.push_back(row.name);
      if (std::find(wrong_kind.begin(), wrong_kind.end(), row.name) != wrong_kind.end()) wide_suspect.push_back(row.name);
    }
  }
  if (!negative.empty() && suspect.empty()) {
    const std::string names = join_names(negative);
    flags.push_back({"negative_eta", names, "Negative eta for: " + names + ". These models leave residuals with more spatial structure than the response itself — a substantive finding, not an error.",
                     "η 为负的模型：" + ::morvex::opgd::report::listed_zh(negative) + "。这些模型的残差比因变量本身保留了更多空间结构——这是实质性的结论，不是错误。"});
  } else if (!negative.empty()) {
    const std::string names = join_names(negative), doubtful = join_names(suspect);
    flags.push_back({"negative_eta", names,
                     "Negative eta for: " + names + ". These models leave residuals with more spatial structure than the response itself. The columns of " +
                         doubtful + " do not look like what \"The model columns hold\" says they hold (see the warning on them), so their negative eta may come from that choice rather than from the models.",
                     "η 为负的模型：" + ::morvex::opgd::report::listed_zh(negative) + "。这些模型的残差比因变量本身保留了更多空间结构。" +
                         ::morvex::opgd::report::listed_zh(suspect) +
                         " 的字段看起来与“模型字段的内容”所选的不符（见相应警告），其负 η 可能源于这一选择，而非模型本身。"});
  }
  if (!wide.empty() && wide_suspect.empty()) {
    const std::string names = join_names(wide);
    flags.push_back({"wide_theta", names, "Wide theta range for: " + names + ". Each of these models handles one spatial characteristic well and the other poorly.",
                     "θ 范围很宽的模型：" + ::morvex::opgd::report::listed_zh(wide) + "。这些模型对一种空间特征处理得好，对另一种处理得差。"});
  } else if (!wide.empty()) {
    const std::string names = join_names(wide), doubtful = join_names(wide_suspect);
    flags.push_back({"wide_theta", names,
                     "Wide theta range for: " + names + ". The columns of " + doubtful +
                         " do not look like what \"The model columns hold\" says they hold (see the warning on them), so their range may come from that choice rather than from how the models handle the two spatial characteristics.",
                     "θ 范围很宽的模型：" + ::morvex::opgd::report::listed_zh(wide) + "。" + ::morvex::opgd::report::listed_zh(wide_suspect) +
                         " 的字段看起来与“模型字段的内容”所选的不符（见相应警告），其 θ 范围可能源于这一选择，而非模型对两种空间特征的处理。"});
  }
  if (flags.empty()) {
    flags.push_back({"none", "", "No diagnostic flags raised.", "没有诊断提示。"});
  }
  return flags;
}

}  // namespace morvex::methods::dsi
