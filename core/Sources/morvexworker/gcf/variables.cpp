/*
 * Decides which GCF variables exist for the chosen covariates and parameters, and what they are
 * called, before any value is computed. build_variables walks the covariates and emits the raw
 * value, the distribution statistics by band and the local operators, with a recipe that points at
 * buffer positions or local-field columns. Those columns are numbered by operator_starts, which
 * must agree with the order in which sweep_variable_names writes its names. The label functions at
 * the end turn radii and quantile levels into the text both of them use.
 */
#include "gcf/variables.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace morvex::gcf {
namespace {

// `radii` points into the FieldParams given to bands_of, so a Band must not outlive those
// parameters.
struct Band {
  std::string_view name;
  std::string_view name_zh;
  const std::vector<double>* radii;
};

std::array<Band, 2> bands_of(const FieldParams& params) {
  return {{{"fine", "细尺度带", &params.fine_band}, {"broad", "粗尺度带", &params.broad_band}}};
}

// Positions of list, ascending, whose radius is one of the band's (exact equality).
std::vector<int32_t> band_members(const std::vector<double>& list, const std::vector<double>& band) {
  // The list is the outer loop, so positions come out ascending whatever the band's order, and a
  // radius repeated in the band is taken once. Buffers 250, 500, 1000 with band {1000, 7} give
  // {2}: the 7 matches nothing and is dropped.
  std::vector<int32_t> members;
  for (size_t k = 0; k < list.size(); ++k) {
    for (double b : band) {
      if (b == list[k]) {
        members.push_back(static_cast<int32_t>(k));
        break;
      }
    }
  }
  return members;
}

std::vector<double> radii_at(const std::vector<double>& list, const std::vector<int32_t>& positions) {
  std::vector<double> out;
  out.reserve(positions.size());
  for (int32_t k : positions) out.push_back(list[static_cast<size_t>(k)]);
  return out;
}

std::string fixed_text(double x, int precision) {
  // Large enough for the longest double in fixed form, 309 digits before the point, with a sign
  // and the few decimals asked for here, so the result of to_chars is used without an error check.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, precision);
  return std::string(buf, r.ptr);
}

// Copies the parts before returning, so views of temporaries such as number_label(r) are fine
// within the calling expression.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// First local-field column of each operator in kOperatorOrder.
std::array<int32_t, 11> operator_starts(int32_t b, int32_t v) {
  // Four operators take b columns each, gc and scalevar take one each and vario_exp takes v; the
  // four outlier operators follow from c. With b = 3 and v = 3 the starts are 0, 3, 6, 9, 12, 13,
  // 14, 17, 20, 23, 26. Adding or moving an operator means changing this, kOperatorOrder and
  // sweep_variable_names together.
  const int32_t c = 4 * b + 2 + v;
  return {0, b, 2 * b, 3 * b, 4 * b, 4 * b + 1, 4 * b + 2, c, c + b, c + 2 * b, c + 3 * b};
}

const OperatorDescription& description_of(std::string_view op) {
  for (const OperatorDescription& d : kOperatorDescriptions) {
    if (d.name == op) return d;
  }
  std::abort();  // every operator with bands has a description
}

}  // namespace

std::array<int32_t, 5> nearest_quantile_positions(const std::vector<double>& probs) {
  static constexpr double kTargets[5] = {0.1, 0.25, 0.5, 0.75, 0.9};
  std::array<int32_t, 5> out{};
  // Without levels every position stays 0, which then points at nothing.
  if (probs.empty()) return out;
  for (size_t t = 0; t < 5; ++t) {
    size_t best = 0;
    for (size_t k = 1; k < probs.size(); ++k) {
      // The strict comparison keeps the earlier position on a tie. For probs 0, 0.5, 1 the target
      // 0.25 is equally far from 0 and 0.5 and takes position 0; the five results are 0, 0, 1, 1,
      // 2.
      if (std::fabs(probs[k] - kTargets[t]) < std::fabs(probs[best] - kTargets[t])) best = k;
    }
    out[t] = static_cast<int32_t>(best);
  }
  return out;
}

void build_variables(const std::vector<std::string>& covariates, const FieldParams& params,
                     std::vector<std::string>& variables, std::vector<VariableEntry>& catalog,
                     std::vector<VariableRecipe>& recipes) {
  const std::vector<double>& buffers = params.buffers;
  const std::vector<double> vario = vario_radii(params);
  const auto b = static_cast<int32_t>(buffers.size());
  const auto v = static_cast<int32_t>(vario.size());
  // The starts do not depend on the covariate: recipe columns count from the covariate's own first
  // local field, and `covariate` says whose they are.
  const std::array<int32_t, 11> starts = operator_starts(b, v);
  const std::array<int32_t, 5> quantiles = nearest_quantile_positions(params.probs);
  const std::array<Band, 2> bands = bands_of(params);
  const std::string k_text = std::to_string(params.gc_neighbours);
  auto add = [&](VariableEntry entry, VariableRecipe recipe) {
    // The name is copied before the entry is moved from; the three lists grow together, so one
    // index serves them all.
    variables.push_back(entry.feature);
    catalog.push_back(std::move(entry));
    recipes.push_back(std::move(recipe));
  };
  for (size_t ci = 0; ci < covariates.size(); ++ci) {
    const std::string& c = covariates[ci];
    const auto covariate = static_cast<int32_t>(ci);
    {
      VariableRecipe recipe;
      recipe.covariate = covariate;
      add({c, c, "X", "", "", join({"Raw covariate ", c}), join({"原始协变量 ", c})}, std::move(recipe));
    }
    for (const Band& band : bands) {
      const std::vector<int32_t> members = band_members(buffers, *band.radii);
      const std::string range = range_label(radii_at(buffers, members)) + params.unit;
      for (const DistributionStat& s : kDistributionStats) {
        VariableRecipe recipe;
        recipe.kind = VariableKind::distribution;
        recipe.covariate = covariate;
        // These are positions in the buffers, not local-field columns, unlike the `columns` of a
        // band recipe.
        recipe.columns = members;
        recipe.stat = s.index;
        recipe.quantile_index = quantiles;
        add({join({c, "_D_", band.name, "_", s.name}), c, "D", "", std::string(band.name),
             join({s.en, " of ", c, " among locations within ", range, " (neighbourhood distribution, ", band.name,
                   " band)"}),
             join({c, " 在 ", range, " 范围内各位置的", s.zh, "（邻域分布，", band.name_zh, "）"})},
            std::move(recipe));
      }
    }
    // `o` indexes both kOperatorOrder and `starts`, so the two must list the operators in the same
    // order.
    for (size_t o = 0; o < kOperatorOrder.size(); ++o) {
      const std::string_view op = kOperatorOrder[o];
      if (op == "gc" || op == "scalevar") {
        VariableRecipe recipe;
        recipe.kind = VariableKind::single;
        recipe.covariate = covariate;
        recipe.column = starts[o];
        if (op == "gc") {
          add({join({c, "_P_gc"}), c, "P", "gc", "single",
               join({"Geocomplexity of ", c, " (", k_text, " nearest neighbours)"}),
               join({c, " 的地理复杂性（", k_text, " 个最近邻）"})},
              std::move(recipe));
        } else {
          const std::string range = range_label(buffers) + params.unit;
          add({join({c, "_P_scalevar"}), c, "P", "scalevar", "single",
               join({"Log scale variance of ", c, " across block sizes ", range}),
               join({c, " 在块大小 ", range, " 上的对数尺度方差"})},
              std::move(recipe));
        }
        continue;
      }
      const std::vector<double>& list = op == "vario_exp" ? vario : buffers;
      // An empty list means the operator has no columns, as for vario_exp when it is switched off.
      if (list.empty()) continue;
      const OperatorDescription& text = description_of(op);
      for (const Band& band : bands) {
        const std::vector<int32_t> members = band_members(list, *band.radii);
        // A band sharing no radius with the list gives no variable, but the operator's columns
        // still exist and still shift the later starts.
        if (members.empty()) continue;
        VariableRecipe recipe;
        recipe.kind = VariableKind::band;
        recipe.covariate = covariate;
        for (int32_t k : members) recipe.columns.push_back(starts[o] + k);
        const std::string range = range_label(radii_at(list, members)) + params.unit;
        add({join({c, "_P_", op, "_", band.name}), c, "P", std::string(op), std::string(band.name),
             join({text.en, " of ", c, ", buffer ", range}), join({c, " 的", text.zh, "，缓冲 ", range})},
            std::move(recipe));
      }
    }
  }
}

std::vector<std::string> sweep_variable_names(const std::vector<std::string>& covariates,
                                              const FieldParams& params) {
  const std::vector<double>& buffers = params.buffers;
  const std::vector<double> vario = vario_radii(params);
  std::vector<std::string> names;
  // The 8 stands for the operators with one column per buffer: the first four and the four outlier
  // ones. The 2 stands for gc and scalevar.
  names.reserve(covariates.size() * (buffers.size() * (8 + params.probs.size()) + 2 + vario.size()));
  const std::string norm = number_label(params.d_norm);
  const std::string k_text = std::to_string(params.gc_neighbours);
  for (const std::string& c : covariates) {
    for (double r : buffers) names.push_back(join({c, "_lisa_b", number_label(r), "_n", norm}));
    for (double r : buffers) names.push_back(join({c, "_geary_b", number_label(r)}));
    for (double r : buffers) names.push_back(join({c, "_lvar_b", number_label(r)}));
    for (double r : buffers) names.push_back(join({c, "_qentropy_b", number_label(r)}));
    names.push_back(join({c, "_gc_k", k_text}));
    // Reads both ends of the buffers, so at least one buffer is needed; a single buffer of 500
    // gives "500_500".
    names.push_back(join({c, "_scalevar_buffers", number_label(buffers.front()), "_", number_label(buffers.back())}));
    for (double r : vario) names.push_back(join({c, "_vario_exp_b", number_label(r)}));
    for (std::string_view op : kOutlierOperators) {
      for (double r : buffers) names.push_back(join({c, "_", op, "_b", number_label(r)}));
    }
  }
  const std::vector<std::string> levels = fixed_labels(params.probs);
  // A second pass over the covariates, because the quantile columns come after the local fields of
  // all of them.
  for (const std::string& c : covariates) {
    for (double r : buffers) {
      const std::string radius = number_label(r);
      for (const std::string& q : levels) names.push_back(join({c, "_b", radius, "_q", q}));
    }
  }
  return names;
}

std::string number_label(double x) {
  // Below this bound the cast to int64_t cannot overflow. It also turns -0.0 into "0" rather than
  // "-0".
  if (x == std::trunc(x) && std::fabs(x) < 1e15) {
    const auto whole = static_cast<int64_t>(x);
    return std::to_string(whole);
  }
  char buf[400];
  // printf "%.7g", and "%.10f" where that is scientific; to_chars writes both
  // forms as printf does in the C locale.
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 7);
  std::string text(buf, r.ptr);
  // 1e-7 comes out as "1e-07" above and becomes "0.0000001000" here, then "0.0000001" once
  // trimmed. Anything that rounds to zero at ten decimals, such as 1e-11, ends as "0".
  if (text.find('e') != std::string::npos) text = fixed_text(x, 10);
  // Zeros may be trimmed only after a point: 1234569.6 has rounded to "1234570", whose last zero
  // is a digit of the number.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::vector<std::string> fixed_labels(const std::vector<double>& values) {
  // The longest label sets the precision for all: {0.125, 0.5} needs three decimals and gives
  // "0.125" and "0.500".
  size_t decimals = 0;
  for (double x : values) {
    const std::string text = number_label(x);
    const size_t dot = text.find('.');
    if (dot != std::string::npos) decimals = std::max(decimals, text.size() - dot - 1);
  }
  std::vector<std::string> out;
  out.reserve(values.size());
  for (double x : values) out.push_back(fixed_text(x, static_cast<int>(decimals)));
  return out;
}

// Takes the first and last elements as they stand, so the radii must be in ascending order and
// there must be at least one. Radii in between are not shown.
std::string range_label(const std::vector<double>& radii) {
  if (radii.size() == 1) return number_label(radii.front());
  return number_label(radii.front()) + "\u2013" + number_label(radii.back());
}

}  // namespace morvex::gcf
