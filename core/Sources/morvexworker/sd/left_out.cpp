#include "sd/left_out.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/error.h"
#include "core/first_step_naming.h"
#include "core/name_positions.h"
#include "core/number_text.h"
#include "gcf/cross_validation.h"
#include "gcf/forest_fit.h"
#include "gcf/tables.h"
#include "sd/method.h"
#include "sd/off_grid.h"

namespace morvex::sd {
namespace {

// The most sentences the field step gives to the samples a radius leaves
// without a covariate's cells, one per set of samples that lack alike.
constexpr size_t kMostGapSentences = 4;

}  // namespace

std::vector<std::vector<std::vector<int64_t>>> radius_gaps(const FieldReach& reach, const std::vector<uint8_t>& used,
                                                           const std::vector<double>& buffers,
                                                           const std::string& unit) {
  std::vector<std::vector<std::vector<int64_t>>> gaps(reach.to_covariate.size());
  for (size_t c = 0; c < reach.to_covariate.size(); ++c) {
    for (double b : buffers) {
      const spatial::GridReach radius = largest_buffer_reach({b}, unit);
      gaps[c].push_back(spatial::on_grid(reach.to_covariate[c], used, radius).off);
    }
  }
  return gaps;
}

void record_left_out(std::vector<CatalogEntry>& entries, const Output& variables, const FieldReach& reach,
                     const std::vector<uint8_t>& used, const FieldInput& input, const std::string& unit,
                     const Method& method, Context& ctx) {
  const std::string& label = method.name;
  const auto gaps = radius_gaps(reach, used, input.buffers, unit);
  const NamePositions covariate_at(input.covariates);
  const auto covariate_of = [&](const CatalogEntry& e) { return covariate_at.of(e.group); };
  const auto radius_of = [&](const CatalogEntry& e) {
    return static_cast<size_t>(std::find(input.buffers.begin(), input.buffers.end(), e.buffer) - input.buffers.begin());
  };
  int64_t generated = 0;
  for (CatalogEntry& e : entries) {
    if (e.category == "X") continue;
    ++generated;
    const size_t c = covariate_of(e), j = radius_of(e);
    if (c >= gaps.size() || j >= input.buffers.size() || gaps[c][j].empty()) continue;
    e.left_out = kEmptyRadius;
    e.left_out_records = gaps[c][j];
  }
  // Per sample, once: the covariates it has no valued cell of, radius by
  // radius. Samples that lack the same covariates at the same radii share
  // one sentence, so no record is named twice however the covariates a
  // sample lacks differ from one radius to the next; within a sentence the
  // covariates a sample lacks at the same radii are named together.
  using Lacking = std::vector<std::vector<uint8_t>>;  // covariate, radius
  std::map<int64_t, Lacking> lacks;
  for (size_t c = 0; c < gaps.size(); ++c) {
    for (size_t j = 0; j < gaps[c].size(); ++j) {
      for (int64_t sample : gaps[c][j]) {
        Lacking& lacking = lacks[sample];
        if (lacking.empty()) lacking.assign(gaps.size(), std::vector<uint8_t>(input.buffers.size(), 0));
        lacking[c][j] = 1;
      }
    }
  }
  // Samples by what they lack, in the order of each set's first record;
  // records ascend within each, as `lacks` does.
  std::map<Lacking, size_t> slot;
  std::vector<std::pair<Lacking, std::vector<int64_t>>> told;
  for (const auto& [sample, lacking] : lacks) {
    const auto [at, fresh] = slot.try_emplace(lacking, told.size());
    if (fresh) told.emplace_back(lacking, std::vector<int64_t>{});
    told[at->second].second.push_back(sample);
  }
  // The radii listed: in Chinese, one as "within" it, several followed by
  // `several_zh`.
  const auto within = [&](const std::vector<size_t>& radii, const char* several_zh = "内都") {
    std::string en, zh;
    for (size_t r = 0; r < radii.size(); ++r) {
      const spatial::GridReach reach = largest_buffer_reach({input.buffers[radii[r]]}, unit);
      if (r > 0) en += r + 1 == radii.size() ? " and " : ", ";
      en += reach.text;
      zh += radii.size() == 1 ? reach.within_zh() : (r ? "、" : "") + reach.chinese();
    }
    // A space after a Latin unit or figure, as `within_zh` leaves one.
    if (radii.size() > 1) {
      const bool spaced = static_cast<unsigned char>(zh.back()) >= 0x80 || several_zh[0] == ' ';
      zh += (spaced ? "" : " ") + std::string(several_zh);
    }
    return std::pair{en, zh};
  };
  // The variables of the entries left out for an empty radius that a sample
  // lacking `lacking` is without, by radius, in the catalogue's order.
  const auto variables_of = [&](const Lacking& lacking) {
    std::vector<std::string> names;
    for (size_t j = 0; j < input.buffers.size(); ++j) {
      for (const CatalogEntry& e : entries) {
        const size_t c = covariate_of(e);
        if (e.category != "X" && e.left_out == kEmptyRadius && radius_of(e) == j && c < lacking.size() && lacking[c][j])
          names.push_back(e.feature);
      }
    }
    return names;
  };
  // Many covariates and radii can give a sentence for nearly every sample:
  // past a few, the samples are named together once, with every variable
  // their radii leave out; the catalogue's records give each variable's.
  if (told.size() > kMostGapSentences) {
    Lacking any(gaps.size(), std::vector<uint8_t>(input.buffers.size(), 0));
    std::vector<int64_t> off;
    std::vector<uint8_t> lacked(gaps.size(), 0), at_radius(input.buffers.size(), 0);
    for (const auto& [sample, lacking] : lacks) {
      off.push_back(sample);
      for (size_t c = 0; c < lacking.size(); ++c)
        for (size_t j = 0; j < lacking[c].size(); ++j)
          if (lacking[c][j]) {
            any[c][j] = 1;
            lacked[c] = 1;
            at_radius[j] = 1;
          }
    }
    std::vector<std::string> covariates;
    for (size_t c = 0; c < lacked.size(); ++c)
      if (lacked[c]) covariates.push_back(input.covariates[c]);
    std::vector<size_t> radii;
    for (size_t j = 0; j < at_radius.size(); ++j)
      if (at_radius[j]) radii.push_back(j);
    const std::vector<std::string> variables = variables_of(any);
    auto [en, zh] = within(radii, " 中的一个或多个半径内");
    en = (radii.size() == 1 ? "within " : "within one or more of ") + en;
    const std::string n = std::to_string(off.size()), m = std::to_string(variables.size());
    ctx.warn(n + " samples on the grid (records " + spatial::record_numbers(off) +
                 ") each have no grid cell with a value of one or more of " +
                 spatial::name_list(covariates, spatial::Language::en) + " " + en + ": the later steps leave out the " +
                 m + " " + label + (variables.size() == 1 ? " variable" : " variables") +
                 " of the radii a sample lacks them at (" + spatial::name_list(variables, spatial::Language::en) + ").",
             "格网上有 " + n + " 个样本（记录 " + spatial::record_numbers(off, spatial::Language::zh) + "）各自在 " + zh +
                 "没有 " + spatial::name_list(covariates, spatial::Language::zh) +
                 " 中一个或多个协变量的有值格元：后续步骤会去掉样本所缺半径的 " + m + " 个 " + label + " 变量（" +
                 spatial::name_list(variables, spatial::Language::zh) + "）。");
    told.clear();
  }
  // What the sentences before this one named: a sample lacking a covariate
  // at a radius that an earlier sentence named others for is counted as a
  // further one, so no count reads as every sample lacking it there.
  Lacking said(gaps.size(), std::vector<uint8_t>(input.buffers.size(), 0));
  for (const auto& [lacking, off] : told) {
    bool further = false;
    for (size_t c = 0; c < lacking.size(); ++c)
      for (size_t j = 0; j < lacking[c].size(); ++j)
        if (lacking[c][j]) {
          further = further || said[c][j];
          said[c][j] = 1;
        }
    // The covariates lacking at the same radii, in the covariates' order.
    std::vector<std::pair<std::vector<size_t>, std::vector<std::string>>> clauses;
    std::vector<uint8_t> at_radius(input.buffers.size(), 0);
    for (size_t c = 0; c < lacking.size(); ++c) {
      std::vector<size_t> radii;
      for (size_t j = 0; j < lacking[c].size(); ++j)
        if (lacking[c][j]) {
          radii.push_back(j);
          at_radius[j] = 1;
        }
      if (radii.empty()) continue;
      const auto same = std::find_if(clauses.begin(), clauses.end(), [&](const auto& k) { return k.first == radii; });
      if (same == clauses.end()) {
        clauses.emplace_back(radii, std::vector<std::string>{input.covariates[c]});
      } else {
        same->second.push_back(input.covariates[c]);
      }
    }
    const std::vector<std::string> variables = variables_of(lacking);
    const bool one_radius = std::count(at_radius.begin(), at_radius.end(), 1) == 1;
    const size_t k = off.size();
    const std::string n = std::to_string(k), m = std::to_string(variables.size()),
                      records = spatial::record_numbers(off),
                      records_zh = spatial::record_numbers(off, spatial::Language::zh);
    const std::string leave_en = ": the later steps leave out the " + m + " " + label +
                                 (variables.size() == 1 ? " variable" : " variables") +
                                 (one_radius ? " of that radius (" : " of those radii (") +
                                 spatial::name_list(variables, spatial::Language::en) + ").";
    const std::string leave_zh = "：后续步骤会去掉" + std::string(one_radius ? "该半径" : "这些半径") + "的 " + m + " 个 " +
                                 label + " 变量（" + spatial::name_list(variables, spatial::Language::zh) + "）。";
    if (clauses.size() == 1) {
      const auto [en, zh] = within(clauses.front().first);
      const std::vector<std::string>& covariates = clauses.front().second;
      ctx.warn("Within " + en + ", " + n + (further ? " further" : "") +
                   (k == 1 ? " sample on the grid has" : " samples on the grid have") +
                   " no grid cell with a value of " + spatial::name_list(covariates, spatial::Language::en) +
                   (k == 1 ? " (record " : " (records ") + records + ")" + leave_en,
               std::string(further ? "格网上另有 " : "格网上有 ") + n + " 个样本在 " + zh + "没有 " + spatial::name_list(covariates, spatial::Language::zh) +
                   " 的有值格元（记录 " + records_zh + "）" + leave_zh);
      continue;
    }
    std::string lacking_en, lacking_zh;
    for (size_t q = 0; q < clauses.size(); ++q) {
      const auto [en, zh] = within(clauses[q].first);
      lacking_en += (q ? ", nor of " : " no grid cell with a value of ") +
                    spatial::name_list(clauses[q].second, spatial::Language::en) + " within " + en;
      lacking_zh += (q ? "，在 " : "在 ") + zh + "没有 " + spatial::name_list(clauses[q].second, spatial::Language::zh) +
                    " 的有值格元";
    }
    ctx.warn(n + (further ? " further" : "") + (k == 1 ? " sample on the grid (record " : " samples on the grid (records ") +
                 records + (k == 1 ? ") has" : ") have") + lacking_en + leave_en,
             std::string(further ? "格网上另有 " : "格网上有 ") + n + " 个样本（记录 " + records_zh + "）" + lacking_zh + leave_zh);
  }

  // The rest at the grid cells, a covariate at a time so no more than one
  // covariate's columns are held: the cells are the generator's targets.
  FieldInput cells = input;
  cells.sample_x = input.grid_x;
  cells.sample_y = input.grid_y;
  std::vector<std::string> flat;
  for (const std::string& group : input.covariates) {
    std::vector<VariableSpec> specs;
    std::vector<size_t> at;
    for (size_t i = 0; i < entries.size(); ++i) {
      const CatalogEntry& e = entries[i];
      if (e.category == "X" || e.group != group || !e.left_out.empty()) continue;
      // Constant at the samples too, it keeps one meaning and is never kept
      // by the selection.
      const auto column = std::find_if(variables.columns.begin(), variables.columns.end(),
                                       [&](const Column& col) { return col.name == e.feature; });
      if (column == variables.columns.end()) continue;
      const std::vector<double>& sampled = column->values;
      if (all_equal(sampled.size(), [&](size_t s) { return used[s] ? sampled[s] : NAN; })) continue;
      specs.push_back(VariableSpec{e.feature, e.group, e.buffer, e.tau, e.sign, e.op, e.s,
                                   static_cast<int64_t>(std::trunc(e.min_cells)), "", {}});
      at.push_back(i);
    }
    if (specs.empty()) continue;
    const double done = 1;
    const std::vector<std::vector<double>> values = method.generate(specs, cells, ctx, done, done);
    for (size_t k = 0; k < specs.size() && k < values.size(); ++k) {
      if (values[k].size() != input.grid_x.size()) continue;
      if (!all_equal(values[k].size(), [&](size_t i) { return values[k][i]; })) continue;
      entries[at[k]].left_out = kConstantOverGrid;
      flat.push_back(specs[k].name);
    }
  }
  if (!flat.empty()) {
    const std::string k = std::to_string(flat.size()), total = std::to_string(generated);
    const bool one = flat.size() == 1;
    ctx.warn(k + " of " + total + " " + label + " variables " + (one ? "is" : "are") +
                 " constant over the grid cells while " + (one ? "it varies" : "they vary") +
                 " at the samples (" + spatial::name_list(flat, spatial::Language::en) + "): the model would predict the grid with "
                 "another meaning of " + (one ? "it" : "them") + ", so the later steps leave " + (one ? "it" : "them") +
                 " out.",
             "共 " + total + " 个 " + label + " 变量中，有 " + k + " 个在所有格元上为常数而在样本上有变化（" +
                 spatial::name_list(flat, spatial::Language::zh) + "）：模型会以另一种含义预测格网，后续步骤会去掉" + (one ? "它。" : "它们。"));
  }
  const auto left = std::count_if(entries.begin(), entries.end(),
                                  [](const CatalogEntry& e) { return e.category != "X" && !e.left_out.empty(); });
  if (generated > 0 && left == generated) {
    const std::string total = std::to_string(generated);
    const std::string empty = std::to_string(generated - static_cast<int64_t>(flat.size()));
    const std::string g = std::to_string(flat.size());
    throw_error(MORVEX_E_INVALID_INPUT,
                "All " + total + " " + label + " variables would be left out (" + empty +
                    " because a sample on the grid has no grid cell with a value within their radius, " + g +
                    " because they are constant over the grid cells), so the later steps would have nothing to "
                    "select: use larger buffer radii.",
                "全部 " + total + " 个 " + label + " 变量都会被去掉（" + empty + " 个因格网上有样本在其半径内没有有值的格元，" +
                    g + " 个因在所有格元上为常数），后续步骤将无可选择：请增大缓冲半径。");
  }
}

std::vector<uint8_t> samples_the_models_use(const FieldInput& input, const Inputs& inputs, const Output& variables,
                                            const spatial::OnGrid& on, const std::string& unit, std::optional<int32_t> folds,
                                            const std::string& y, Context& ctx) {
  const morvex_table& samples = inputs.table(input.samples);
  // A record without the response trains no model, so it is left out of the
  // samples here as the later steps leave it out, and decides no variable.
  std::vector<uint8_t> with_y(on.on.size(), 1);
  if (!y.empty()) {
    const std::vector<double> response = numeric_field(samples, y);
    std::vector<int64_t> without_y;
    std::vector<double> on_grid_y;
    for (size_t s = 0; s < with_y.size() && s < response.size(); ++s) {
      if (on.on[s]) on_grid_y.push_back(response[s]);
      if (std::isfinite(response[s])) continue;
      with_y[s] = 0;
      // A record off the grid is counted there, its first cause, as every
      // step and toolset counts it.
      if (on.on[s]) without_y.push_back(static_cast<int64_t>(s));
    }
    gcf::check_response_present(on_grid_y, y);
    spatial::report_without_y(without_y, samples.nrow, y, ctx);
  }
  std::vector<uint8_t> complete = on.on;
  std::vector<std::string> lacking;
  std::vector<int64_t> records;
  bool without_y_there = false;
  // A covariate's values are the first variable made under its name, else the
  // samples' field.
  std::unordered_map<std::string_view, const std::vector<double>*> made;
  made.reserve(variables.columns.size());
  for (const Column& c : variables.columns) made.try_emplace(c.name, &c.values);
  const FieldIndex& sample_fields = inputs.fields(input.samples);
  for (const std::string& covariate : input.covariates) {
    std::vector<double> read;
    const std::vector<double>* values = &read;
    if (const auto m = made.find(covariate); m != made.end()) {
      values = m->second;
    } else if (sample_fields.find(covariate) != nullptr) {
      read = numeric_field(sample_fields, covariate);
    }
    if (values->size() != complete.size()) continue;
    bool named = false;
    for (size_t s = 0; s < complete.size(); ++s) {
      if (!on.on[s] || std::isfinite((*values)[s])) continue;
      if (complete[s]) records.push_back(static_cast<int64_t>(s));
      without_y_there = without_y_there || !with_y[s];
      complete[s] = 0;
      if (!named) lacking.push_back(covariate);
      named = true;
    }
  }
  // The refusal below names every record on the grid that lacks a value;
  // the gap's sentence names those with y, as a record without y was told
  // under that cause, the earlier one.
  const auto with_covariates = static_cast<int64_t>(std::count(complete.begin(), complete.end(), 1));
  std::vector<uint8_t> used(complete.size(), 0);
  for (size_t s = 0; s < used.size(); ++s) used[s] = complete[s] && with_y[s];
  const auto kept = static_cast<int64_t>(std::count(used.begin(), used.end(), 1));
  // Too few left for any fold count is refused here, with the reason the
  // selection would give.
  const auto finish = [&] {
    gcf::refuse_too_few_to_validate(kept, folds);
    gcf::tell_folds_needed(kept, folds, ctx);
    return used;
  };
  const int64_t located = on.located - static_cast<int64_t>(on.off.size());
  std::sort(records.begin(), records.end());
  const spatial::GridReach reach = largest_buffer_reach(input.buffers, unit);
  if (lacking.empty()) return finish();
  if (with_covariates >= 10) {
    std::vector<int64_t> told;
    for (int64_t r : records)
      if (with_y[static_cast<size_t>(r)]) told.push_back(r);
    tell_covariate_gaps(told, lacking, reach, without_y_there, ctx);
    return finish();
  }
  const std::string k = std::to_string(with_covariates), n = std::to_string(located),
                    list = spatial::name_list(lacking, spatial::Language::en),
                    named = spatial::record_numbers(records),
                    named_zh = spatial::record_numbers(records, spatial::Language::zh);
  throw_error(MORVEX_E_INVALID_INPUT,
              "Only " + k + " of the " + n + " samples on the grid " + (with_covariates == 1 ? "has" : "have") +
                  " a value of every covariate: " + list + " " + (lacking.size() == 1 ? "has" : "have") +
                  " none within " + reach.text + (records.size() == 1 ? " at record " : " at records ") + named +
                  ". The selection and the prediction need at least 10 samples with the values of their covariates. "
                  "Leave out " + list + ", or use a larger buffer radius.",
              "格网上的 " + n + " 个样本中只有 " + k + " 个具有全部协变量的值：" + spatial::name_list(lacking, spatial::Language::zh) +
                  " 在 " + reach.within_zh() + "没有值（记录 " + named_zh +
                  "）。变量选择和预测至少需要 10 个具有协变量值的样本。请去掉 " + spatial::name_list(lacking, spatial::Language::zh) +
                  "，或增大缓冲半径。");
}

std::vector<std::string> tell_left_out(const std::vector<VariableSpec>& specs, int64_t generated, const Method& method,
                                       Context& ctx) {
  // The first step named these variables, and the samples that left some
  // out, once: a later step counts them and refers to that naming, in one
  // sentence whose count is that of every variable left out.
  std::vector<std::string> out;
  std::array<size_t, first_step_naming::kReasonCount> counts{};
  for (const VariableSpec& s : specs) {
    if (s.left_out.empty()) continue;
    out.push_back(s.name);
    ++counts[static_cast<size_t>(first_step_naming::reasonOf(s.left_out))];
  }
  if (out.empty()) return out;
  const first_step_naming::Sentence said = first_step_naming::left_out_sentence(method.name, generated, counts);
  // One fact at one level in every step that says it: the selection's form
  // counting the same variables on its line is no reason to say it lower.
  ctx.warn(said.en, said.zh);
  return out;
}

void leave_out_one_valued(std::vector<CatalogEntry>& entries, const std::set<std::string>& zero,
                          const std::set<std::string>& constant) {
  const auto one_valued = [&](const CatalogEntry& e) { return zero.contains(e.feature) || constant.contains(e.feature); };
  for (CatalogEntry& e : entries)
    if (e.category != "X" && e.left_out.empty() && one_valued(e))
      e.left_out = zero.contains(e.feature) ? kZeroAtSamples : kConstantAtSamples;
}

SampleCount samples_counted(const std::vector<uint8_t>& used) {
  const auto kept = std::count(used.begin(), used.end(), 1);
  const std::string n = std::to_string(used.size()), k = std::to_string(kept);
  if (static_cast<size_t>(kept) == used.size()) return {n + " samples", n + " 个样本"};
  return {n + " records (" + k + (kept == 1 ? " sample" : " samples") + " the models use)",
          n + " 条记录（模型使用其中 " + k + " 个样本）"};
}

void tell_covariate_gaps(const std::vector<int64_t>& records, const std::vector<std::string>& lacking,
                         const spatial::GridReach& reach, bool without_y_there, Context& ctx, bool as_named) {
  if (records.empty()) return;
  const std::string k = std::to_string(records.size()), named = spatial::record_numbers(records),
                    named_zh = spatial::record_numbers(records, spatial::Language::zh);
  const bool one = records.size() == 1;
  // The same words as gcf's gap sentence where the order of causes decided.
  const std::string precedence = without_y_there ? "; a record without y there is counted as without y alone" : "",
                    precedence_zh = without_y_there ? "；其中缺 y 的记录只计为缺 y" : "";
  if (as_named) {
    const std::string precedence_as = without_y_there ? " (a record without y there is counted as without y alone)" : "",
                      precedence_as_zh = without_y_there ? "（其中缺 y 的记录只计为缺 y）" : "";
    ctx.warn(k + (one ? " sample on the grid has" : " samples on the grid have") + " no value of " +
                 spatial::name_list(lacking, spatial::Language::en) + " within " + reach.text + precedence_as +
                 std::string(first_step_naming::kSamples.en(one)) + ": " + (one ? "it is" : "they are") +
                 " left out of the models, and " + (one ? "leaves" : "leave") + " no variable out.",
             "格网上有 " + k + " 个样本在 " + reach.within_zh() + "没有 " +
                 spatial::name_list(lacking, spatial::Language::zh) + " 的值" + precedence_as_zh +
                 std::string(first_step_naming::kSamples.zh(one)) + "：" +
                 (one ? "模型不用该样本，也不因它去掉任何变量。" : "模型不用这些样本，也不因它们去掉任何变量。"));
    return;
  }
  ctx.warn(k + (one ? " sample on the grid has" : " samples on the grid have") + " no value of " +
               spatial::name_list(lacking, spatial::Language::en) + " within " + reach.text +
               (one ? " (record " : " (records ") + named + precedence + "): " + (one ? "it is" : "they are") +
               " left out of the models, and " + (one ? "leaves" : "leave") + " no variable out.",
           "格网上有 " + k + " 个样本在 " + reach.within_zh() + "没有 " +
               spatial::name_list(lacking, spatial::Language::zh) + " 的值（记录 " + named_zh + precedence_zh +
               "）：" + (one ? "模型不用该样本，也不因它去掉任何变量。" : "模型不用这些样本，也不因它们去掉任何变量。"));
}

}  // namespace morvex::sd
