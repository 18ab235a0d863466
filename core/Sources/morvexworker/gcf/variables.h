#pragma once
// The names, catalogue entries and recipes of every GCF variable, and the names
// of the full per-radius sweep. Built before any value is computed; independent
// of the arithmetic flavour.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gcf/field_params.h"

namespace morvex::gcf {

struct VariableEntry {
  std::string feature;
  std::string group;
  // "X" raw covariate, "D" neighbourhood distribution, "P" local operator.
  std::string category;
  std::string op;
  // "fine", "broad", "single" or empty.
  std::string scale;
  std::string description;
  std::string description_zh;
};

enum class VariableKind : int32_t { raw = 0, single = 1, band = 2, distribution = 3 };

struct VariableRecipe {
  VariableKind kind = VariableKind::raw;
  int32_t covariate = 0;
  // Kind single: the local-field column.
  int32_t column = 0;
  // Kind band: local-field columns in radius order; kind distribution:
  // positions in buffers, ascending.
  std::vector<int32_t> columns;
  // Kind distribution: the statistic's position in kDistributionStats.
  int32_t stat = 0;
  // Kind distribution: positions in probs nearest to 0.1, 0.25, 0.5, 0.75, 0.9.
  std::array<int32_t, 5> quantile_index{};
};

struct DistributionStat {
  std::string_view name;
  int32_t index;
  std::string_view en;
  std::string_view zh;
};

struct OperatorDescription {
  std::string_view name;
  std::string_view en;
  std::string_view zh;
};

inline constexpr std::array<std::string_view, 11> kOperatorOrder = {
    "lisa", "geary", "lvar", "qentropy", "gc", "scalevar", "vario_exp",
    "poutlier_z", "noutlier_z", "poutlier_mad", "noutlier_mad"};

inline constexpr std::array<DistributionStat, 5> kDistributionStats = {{
    {"med", 0, "Median", "中位数"},
    {"iqr", 1, "Interquartile range", "四分位距"},
    {"lotail", 2, "Low tail (10th percentile)", "低尾（第 10 百分位）"},
    {"hitail", 3, "High tail (90th percentile)", "高尾（第 90 百分位）"},
    {"skew", 4, "Quantile skew (q90 + q10 \u2212 2\u00b7median)", "分位偏度（q90 + q10 \u2212 2\u00b7中位数）"},
}};

inline constexpr std::array<OperatorDescription, 9> kOperatorDescriptions = {{
    {"lisa", "Local indicator of spatial association (LISA)", "局部空间关联指标（LISA）"},
    {"geary", "Local Geary's c", "局部 Geary's c"},
    {"lvar", "Log local variance", "对数局部方差"},
    {"qentropy", "Rank-quantile entropy", "秩分位熵"},
    {"vario_exp", "Local variogram exponent", "局部变异函数指数"},
    {"poutlier_z", "Positive z-score outlier strength", "正向 z 分数离群强度"},
    {"noutlier_z", "Negative z-score outlier strength", "负向 z 分数离群强度"},
    {"poutlier_mad", "Positive MAD outlier strength", "正向 MAD 离群强度"},
    {"noutlier_mad", "Negative MAD outlier strength", "负向 MAD 离群强度"},
}};

inline constexpr std::array<std::string_view, 4> kOutlierOperators = {"poutlier_z", "noutlier_z", "poutlier_mad",
                                                                      "noutlier_mad"};

// Appends one element per GCF variable to each list, in the same order.
void build_variables(const std::vector<std::string>& covariates, const FieldParams& params,
                     std::vector<std::string>& variables, std::vector<VariableEntry>& catalog,
                     std::vector<VariableRecipe>& recipes);

// The local-field columns of every covariate, then the quantile columns.
std::vector<std::string> sweep_variable_names(const std::vector<std::string>& covariates,
                                              const FieldParams& params);

// The positions in probs nearest to 0.1, 0.25, 0.5, 0.75 and 0.9 (the lower
// level on a tie).
std::array<int32_t, 5> nearest_quantile_positions(const std::vector<double>& probs);

std::string number_label(double x);
// One text per value, all with the same number of decimals.
std::vector<std::string> fixed_labels(const std::vector<double>& values);
// The first radius, or first–last.
std::string range_label(const std::vector<double>& radii);

}  // namespace morvex::gcf
