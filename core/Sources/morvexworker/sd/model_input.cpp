#include "sd/model_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_set>

#include "core/error.h"
#include "gcf/blocks.h"
#include "gcf/catalog.h"
#include "gcf/cross_validation.h"
#include "gcf/forest_fit.h"
#include "gcf/sample_matching.h"
#include "gcf/step_names.h"
#include "gcf/tables.h"
#include "sd/catalog.h"
#include "sd/left_out.h"
#include "sd/number_label.h"
#include "sd/off_grid.h"
#include "spatial/grid_reach.h"
#include "spatial/albers.h"

namespace morvex::sd {
namespace {

// A sample in a gap of a raw covariate (a hole of one band that its own
// field or the nearest cell within reach does not fill) cannot train the
// forests: it is left out here, before the samples are counted, so that the
// count every step and the report read is the count the models use. Only the
// samples with y are named: a record without y is counted under that cause,
// the earlier one, as every toolset counts it, and `without_y_there` lets
// the sentence say so.
struct RawGaps {
  std::vector<int64_t> records;  // the samples with y on the grid in a gap
  std::vector<std::string> fields;
  int64_t used = 0;  // of them, samples that would have been used
  bool without_y_there = false;
};

RawGaps leave_out_raw_gaps(const gcf::CatalogVariables& chosen, const std::vector<std::vector<double>>& columns,
                           const std::vector<uint8_t>& on_grid, const std::vector<double>& response, ModelInput& in,
                           std::vector<double>& sx, std::vector<double>& sy) {
  RawGaps gaps;
  std::vector<uint8_t> gap(on_grid.size(), 0);
  for (size_t v = 0; v < chosen.features.size(); ++v) {
    if (chosen.categories[v] != "X") continue;
    bool named = false;
    for (size_t r = 0; r < on_grid.size(); ++r) {
      if (!on_grid[r] || std::isfinite(columns[v][r])) continue;
      if (!std::isfinite(response[r])) {
        gaps.without_y_there = true;
        continue;
      }
      gap[r] = 1;
      if (!named) gaps.fields.push_back(chosen.features[v]);
      named = true;
    }
  }
  for (size_t r = 0; r < gap.size(); ++r)
    if (gap[r]) gaps.records.push_back(static_cast<int64_t>(r));
  if (gaps.records.empty()) return gaps;
  std::vector<int64_t> rows;
  std::vector<double> y, kx, ky;
  for (size_t k = 0; k < in.rows.size(); ++k) {
    if (gap[static_cast<size_t>(in.rows[k])]) continue;
    rows.push_back(in.rows[k]);
    y.push_back(in.y[k]);
    kx.push_back(sx[k]);
    ky.push_back(sy[k]);
  }
  gaps.used = static_cast<int64_t>(in.rows.size() - rows.size());
  in.rows = std::move(rows);
  in.y = std::move(y);
  sx = std::move(kx);
  sy = std::move(ky);
  return gaps;
}

// Samples at one location (copies of a record, say) can fall on both sides
// of a random fold, where each predicts the other: told, with the records
// that repeat an earlier one's location.
void tell_repeated_locations(const ModelInput& in, const std::vector<double>& sx, const std::vector<double>& sy,
                             Context& ctx) {
  std::vector<size_t> order(sx.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return sx[a] != sx[b] ? sx[a] < sx[b] : sy[a] != sy[b] ? sy[a] < sy[b] : a < b;
  });
  std::vector<int64_t> repeats;
  for (size_t k = 1; k < order.size(); ++k) {
    if (sx[order[k]] == sx[order[k - 1]] && sy[order[k]] == sy[order[k - 1]]) repeats.push_back(in.rows[order[k]]);
  }
  if (repeats.empty()) return;
  std::sort(repeats.begin(), repeats.end());
  const std::string k = std::to_string(repeats.size()), named = spatial::record_numbers(repeats),
                    named_zh = spatial::record_numbers(repeats, spatial::Language::zh);
  ctx.warn((repeats.size() == 1 ? "1 sample lies at the location of an earlier sample (record "
                                 : k + " samples lie at the location of an earlier sample (records ") +
               named + "): a random fold can put such samples on both sides, where each predicts the other.",
           k + " 个样本与之前的样本位置相同（记录 " + named_zh + "）：随机折可能把它们分在两侧，彼此相互预测。");
}

}  // namespace

ModelInput read_model_input(const Params& params, const Inputs& inputs, Context& ctx, const Method& method) {
  const std::string& label = method.name;
  const morvex_table& samples = inputs.table(params.get_string("samples"));
  const FieldIndex& sample_fields = inputs.fields(params.get_string("samples"));
  if (!method.geographic) {
    refuse_degrees(params, params.get_string("samples"), label);
    if (params.has("grid")) refuse_degrees(params, params.get_string("grid"), label);
  }
  const gcf::StepName field_step = gcf::step_name(label, gcf::Step::field);
  const Json* catalog = params.find("catalog");
  if (!catalog || catalog->is_null())
    throw_error(1,
                "Give the variable catalogue of the " + field_step.en + " step (which covariate each " + label +
                    " variable belongs to).",
                "请提供“" + field_step.zh + "”一步的变量目录（每个 " + label + " 变量属于哪个协变量）。");
  const std::vector<std::string> covariates = params.get_string_list("covariates");
  const std::vector<std::string> candidates = params.get_string_list_or("candidates", {});

  ModelInput in;
  double block_size = 0;
  in.select = gcf::read_select_params(params, block_size);
  in.select.label = label;
  // Read once for the variables chosen, every question this step asks of
  // what the field step did, and the specs of those it selects.
  in.catalog = std::make_shared<const gcf::CatalogRows>(gcf::read_catalog_rows(params));
  gcf::CatalogVariables chosen = gcf::check_catalog(params, in.catalog.get(), covariates, candidates, label);
  const FieldRecord record = read_field_record(*in.catalog);
  // The generated variables the field step made of these covariates, left
  // out or not: where none is left to select, their values still tell which
  // samples have a grid cell within a radius.
  std::vector<std::string> reaching;
  {
    // What the field step left out is left out here, as it said, before
    // anything is selected or fitted.
    std::vector<std::string> generated_names;
    for (size_t v = 0; v < chosen.features.size(); ++v) {
      if (chosen.categories[v] != "X") generated_names.push_back(chosen.features[v]);
    }
    // What the field step left out is no candidate the form offers, for
    // whichever reason: counted here all the same, every reason with its
    // own count, so that this step's count of the variables left out is the
    // one the form and the field step give.
    std::set<std::string> given(generated_names.begin(), generated_names.end());
    for (std::string& name : left_out_of(record, covariates))
      if (given.insert(name).second) generated_names.push_back(std::move(name));
    reaching = generated_names;
    // None chosen is a choice only where the field step left every one out:
    // the selection is then made among the raw covariates.
    in.select.all_left_out = every_generated_left_out(record, covariates);
    if (candidates.empty() && !in.select.all_left_out)
      throw_error(1, "Choose the " + label + " variables.", "请选择 " + label + " 变量。");
    // Said of every variable the field step made, as it and the form count
    // them: a count over the covariates and variables ticked here would
    // read as another finding of the same step.
    std::vector<VariableSpec> made;
    for (const VariableSpec& spec : record.generated)
      if (!spec.name.empty()) made.push_back(spec);
    const std::vector<std::string> told =
        tell_left_out(made, static_cast<int64_t>(made.size()), method, ctx);
    if (!told.empty()) {
      const std::unordered_set<std::string_view> gone(told.begin(), told.end());
      gcf::CatalogVariables kept;
      for (size_t v = 0; v < chosen.features.size(); ++v) {
        if (gone.contains(chosen.features[v])) continue;
        kept.features.push_back(chosen.features[v]);
        kept.groups.push_back(chosen.groups[v]);
        kept.categories.push_back(chosen.categories[v]);
      }
      chosen = std::move(kept);
    }
  }

  // The field step judged the radii, the constant checks and the samples
  // left out on the records with its response: another response here would
  // silently overturn that judgement.
  const std::string y_name = params.get_string("y");
  const std::string& judged = record.response;
  if (!judged.empty() && judged != y_name)
    throw_error(MORVEX_E_INVALID_PARAMS,
                "The " + field_step.en + " step judged the samples by the response " + judged +
                    " (which samples are left out, the radii and the constant checks), but here the response is " +
                    y_name + ". Choose " + judged + " as Y, or run the " + field_step.en + " step again with " +
                    y_name + ".",
                "“" + field_step.zh + "”一步按因变量 " + judged + " 判定样本（去掉哪些样本、各半径与常数检查），此处的因变量却是 " +
                    y_name + "。请选 " + judged + " 作为 Y，或以 " + y_name + " 重新运行“" + field_step.zh + "”一步。");
  const std::vector<double> response = numeric_field(samples, y_name);
  const auto xy_names = gcf::table_coordinates(samples);
  const std::vector<double> xs = numeric_field(samples, xy_names.first);
  const std::vector<double> ys = numeric_field(samples, xy_names.second);

  // The chosen variables' columns first: a sample at which every generated
  // variable is missing has no grid cell within any radius, which no larger
  // radius of this step would mend.
  std::vector<std::vector<double>> columns;
  std::vector<size_t> generated_at;
  for (size_t v = 0; v < chosen.features.size(); ++v) {
    columns.push_back(numeric_field(sample_fields, chosen.features[v]));
    if (chosen.categories[v] != "X") generated_at.push_back(v);
  }
  std::vector<std::vector<double>> reach_columns;
  if (generated_at.empty())
    for (const std::string& name : reaching)
      if (sample_fields.find(name)) reach_columns.push_back(numeric_field(sample_fields, name));
  const auto off_grid = [&](size_t i) {
    if (generated_at.empty())
      return !reach_columns.empty() && std::none_of(reach_columns.begin(), reach_columns.end(),
                                                    [&](const std::vector<double>& c) { return std::isfinite(c[i]); });
    return std::none_of(generated_at.begin(), generated_at.end(), [&](size_t v) { return std::isfinite(columns[v][i]); });
  };

  // The field step measured the reach; what it leaves here is whether a
  // sample got any value at all.
  const auto n_records = static_cast<size_t>(samples.nrow);
  std::vector<double> on_grid_y;
  for (size_t i = 0; i < n_records; ++i) {
    if (std::isfinite(xs[i]) && std::isfinite(ys[i]) && !off_grid(i)) on_grid_y.push_back(response[i]);
  }
  gcf::check_response_present(on_grid_y, y_name);
  std::vector<double> to_grid(n_records, 0);
  std::vector<uint8_t> located(n_records, 0);
  for (size_t i = 0; i < n_records; ++i) {
    // Located as the field step located them, so that both say the same
    // records of the same total; records without y are told apart.
    located[i] = std::isfinite(xs[i]) && std::isfinite(ys[i]);
    if (off_grid(i)) to_grid[i] = std::numeric_limits<double>::infinity();
  }
  // The same reach as the field step told: its largest radius, in the
  // catalogue's unit, though the variables chosen here (those a selection
  // kept, say) may all be of a smaller one.
  const auto field_reach = [&] {
    return largest_buffer_reach(record.radii, method.geographic ? " km" : gcf::unit_suffix(params));
  };
  spatial::GridReach reach{1, "", false, ""};
  const spatial::OnGrid on = spatial::on_grid(to_grid, located, reach);
  if (!on.off.empty()) {
    const spatial::GridReach told = field_reach();
    reach.text = told.text;
    reach.text_zh = told.text_zh;
  }
  std::vector<double> sx, sy;
  std::vector<int64_t> without_y;
  int64_t n_off_grid = 0;
  // Each record is counted once, under the first cause in the order the
  // field step tells them (no location, no grid cell, no y, a covariate's
  // gap), as every toolset counts it, so that the parts add up to the records
  // and every sentence after the count names the records it counted.
  for (int64_t r = 0; r < samples.nrow; ++r) {
    const auto i = static_cast<size_t>(r);
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
      ++in.n_without_location;
    } else if (!on.on[i]) {
      ++n_off_grid;
    } else if (!std::isfinite(response[i])) {
      ++in.n_without_y;
      without_y.push_back(r);
    } else {
      in.rows.push_back(r);
      in.y.push_back(response[i]);
      sx.push_back(xs[i]);
      sy.push_back(ys[i]);
    }
  }
  const RawGaps gaps = leave_out_raw_gaps(chosen, columns, on.on, response, in, sx, sy);
  const std::string used = std::to_string(in.rows.size());
  const std::string records = std::to_string(samples.nrow);
  const std::string no_y = std::to_string(in.n_without_y);
  const std::string no_loc = std::to_string(in.n_without_location);
  const std::string off = std::to_string(n_off_grid);
  const std::string no_value = std::to_string(gaps.used);
  ctx.info(used + " samples from " + records + " records (" + no_loc + " without a location, " + off +
               " not on the grid, " + no_y + " without y, " + no_value +
               " without a covariate's value within the radius; each record under the first of these that "
               "applies).",
           "共 " + records + " 条记录，使用 " + used + " 个样本（" + no_loc + " 条缺位置，" + off + " 条不在格网上，" +
               no_y + " 条缺 y，" + no_value + " 条在半径内缺协变量的值；每条记录只计入其中第一个适用的原因）。");
  spatial::report_off_grid(on, reach, label, ctx, true);
  // The records without y are named by the first step that met them: the
  // field step given this response, else the selection; a step after it
  // counts them and refers to that naming.
  const bool cv_step = params.has("step") && params.get_string("step") == "cv";
  spatial::report_without_y(without_y, samples.nrow, y_name, ctx, !judged.empty() || cv_step,
                            judged.empty() ? first_step_naming::kSelectionRecords : first_step_naming::kSamples);
  refuse_few_on_grid(on, reach);
  if (!gaps.records.empty()) {
    tell_covariate_gaps(gaps.records, gaps.fields, field_reach(), gaps.without_y_there, ctx, true);
  }
  // The selection cannot know the last step's folds: it refuses only what no
  // fold count can validate and says how many folds the samples need; the
  // last step refuses, before any forest, fewer than its own folds validate.
  // The field step given y refuses too few with this same reason.
  gcf::refuse_too_few_to_validate(static_cast<int64_t>(in.rows.size()), gcf::folds_of(params));
  tell_repeated_locations(in, sx, sy, ctx);
  gcf::tell_folds_needed(static_cast<int64_t>(in.rows.size()), gcf::folds_of(params), ctx);
  gcf::check_forest_response(in.y, y_name);

  std::vector<std::string> raw_names;
  std::vector<std::vector<double>> raw_values;
  std::vector<std::string> left_out;
  std::set<int64_t> lacking;  // the used samples that leave them out
  int64_t generated = 0;
  for (size_t v = 0; v < chosen.features.size(); ++v) {
    std::vector<double>& column = columns[v];
    const bool complete = std::all_of(in.rows.begin(), in.rows.end(),
                                      [&](int64_t r) { return std::isfinite(column[static_cast<size_t>(r)]); });
    const bool raw = chosen.categories[v] == "X";
    if (raw) {
      raw_names.push_back(chosen.features[v]);
      raw_values.push_back(column);
    } else {
      ++generated;
      if (!complete) {
        for (int64_t r : in.rows)
          if (!std::isfinite(column[static_cast<size_t>(r)])) lacking.insert(r);
        left_out.push_back(chosen.features[v]);
        continue;
      }
    }
    in.names.push_back(chosen.features[v]);
    in.groups.push_back(chosen.groups[v]);
    in.categories.push_back(chosen.categories[v]);
    in.values.push_back(std::move(column));
  }
  gcf::check_missing_predictors(raw_names, raw_values, in.rows, false, "samples", "样本");
  if (!left_out.empty()) {
    const std::string k = std::to_string(left_out.size());
    const std::string total = std::to_string(generated);
    // Named as the field step names the samples it leaves out.
    const std::vector<int64_t> records(lacking.begin(), lacking.end());
    const bool one = records.size() == 1;
    const std::string at = std::to_string(records.size()) + (one ? " sample (record " : " samples (records ") +
                           spatial::record_numbers(records) + ")",
                      at_zh = std::to_string(records.size()) + " 个样本（记录 " +
                              spatial::record_numbers(records, spatial::Language::zh) + "）";
    if (static_cast<int64_t>(left_out.size()) == generated)
      throw_error(2,
                  "All " + k + " " + label + " variables have missing values, their neighbourhoods being empty at " +
                      at + ": use larger buffer radii.",
                  "全部 " + k + " 个 " + label + " 变量在 " + at_zh + "处邻域为空，都有缺失值：请增大缓冲半径。");
    ctx.warn(k + " of " + total + " " + label +
                 " variables were left out because they have missing values, their neighbourhoods being empty at " +
                 at + ": " + spatial::name_list(left_out, spatial::Language::en) + ".",
             "共 " + total + " 个 " + label + " 变量中，有 " + k + " 个在 " + at_zh + "处邻域为空、有缺失值，已去掉：" +
                 spatial::name_list(left_out, spatial::Language::zh) + "。");
  }

  if (method.geographic) {
    const spatial::AlbersParams albers = spatial::albers_for_points(sx, sy);
    std::vector<double> px(sx.size()), py(sy.size());
    spatial::albers_project(sx, sy, albers, px, py);
    for (size_t i = 0; i < px.size(); ++i) {
      px[i] /= 1000;
      py[i] /= 1000;
    }
    const std::string size = number_label(block_size);
    const spatial::ProjectionName on = spatial::albers_name(albers);
    ctx.info("Spatial blocks of " + size + " km on " + on.en + ".", "空间块边长 " + size + " km，投影为 " + on.zh + "。");
    in.blocks = gcf::spatial_block_ids(px, py, block_size);
  } else {
    in.blocks = gcf::spatial_block_ids(sx, sy, block_size);
  }
  return in;
}

}  // namespace morvex::sd
