// Evaluation of every model: the fast path shares the observation side of each
// row subset between the models of a group and runs on the pool; the reference
// path evaluates one model at a time from scratch and labels its errors.
#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "sie/check_inputs.h"
#include "sie/quantile_bins.h"
#include "sie/sie_runner.h"
#include "stats/na.h"
#include "stats/summary.h"

namespace morvex::methods {
namespace {

template <class T>
std::vector<T> at_rows(const std::vector<T>& values, const std::vector<int64_t>& rows) {
  std::vector<T> out;
  out.reserve(rows.size());
  for (int64_t r : rows) out.push_back(values[static_cast<size_t>(r)]);
  return out;
}

// Runs f, giving any error but a cancellation the label in front of its texts.
template <class F>
auto labelled(const std::string& en, const std::string& zh, F&& f) {
  try {
    return f();
  } catch (const Cancelled&) {
    throw;
  } catch (const Error& e) {
    throw_error(e.code(), en + ": " + e.en(), zh + "：" + e.zh());
  }
}

std::string model_label_en(const std::string& name) { return "Model '" + name + "'"; }
std::string fold_label_en(const std::string& fold) { return "Fold " + fold; }
std::string fold_label_zh(const std::string& fold) { return "第 " + fold + " 折"; }
std::string model_label_zh(const std::string& name) { return "模型“" + name + "”"; }

// The most bins below `bins` that cut values into unique breaks; below 2 where none does.
int32_t bins_that_cut(const std::vector<double>& values, int32_t bins) {
  for (int32_t nb = bins - 1; nb >= 2; --nb) {
    try {
      (void)sie::quantile_bins(values, nb);
      return nb;
    } catch (const Cancelled&) {
      throw;
    } catch (const Error&) {
    }
  }
  return 0;
}

// A fold of no more rows than bins leaves a bin empty, and two tied values
// then make two breaks the same: the fold's size is the cause, and reducing
// Bins helps only down to what the fold's rows can fill.
void check_fold_rows(const Fold& f, const std::vector<double>& y, const sie::SieSettings& settings) {
  if (f.rows.size() > static_cast<size_t>(settings.nbins)) return;
  try {
    (void)sie::quantile_bins(y, settings.nbins);
    return;
  } catch (const Cancelled&) {
    throw;
  } catch (const Error&) {
  }
  const std::string rows = std::to_string(f.rows.size()), nb = std::to_string(settings.nbins);
  const int32_t fit = bins_that_cut(y, settings.nbins);
  const std::string advice_en = fit >= 2 ? "Its observations can be cut into at most " + std::to_string(fit) +
                                                     " bins: choose that many or fewer, or a fold field whose folds hold more rows."
                                         : "No number of bins cuts this fold's observations: choose a fold field whose folds hold more rows.";
  const std::string advice_zh = fit >= 2 ? "该折的观测最多可分成 " + std::to_string(fit) + " 个分箱：请选择这么多或更少的分箱，或选择各折行数更多的折号字段。"
                                         : "任何分箱数都无法切分该折的观测：请选择各折行数更多的折号字段。";
  throw_error(MORVEX_E_INVALID_INPUT,
              fold_label_en(f.label) + " holds only " + rows + " rows, not more than the " + nb +
                  " bins: equal-frequency bins need more rows than bins, so in this fold tied observations already make "
                  "two bin breaks the same. " + advice_en,
              fold_label_zh(f.label) + "只有 " + rows + " 行，不多于 " + nb +
                  " 个分箱：等频分箱所需的行数要多于分箱数，因此该折中相同的观测值已使两个分箱断点相同。" + advice_zh);
}

double fold_se(const std::vector<double>& values) {
  const double sd = r::sd(values, false);
  if (r::is_na(sd)) return r::na_real();
  return sd / std::sqrt(static_cast<double>(values.size()));
}

}  // namespace

std::vector<ModelResult> run_fast(const Data& data, const sie::SieSettings& settings, Context& ctx,
                                  double p0, double p1) {
  const size_t M = data.names.size();
  const size_t K = data.folds.size();
  // A failure of y or the coordinates is no model's: it is raised unlabelled.
  sie::check_observations(data.y, data.coord_x, data.coord_y, settings);
  for (size_t m = 0; m < M; ++m) {
    labelled(model_label_en(data.names[m]), model_label_zh(data.names[m]), [&] {
      sie::check_inputs(data.y, data.preds[m], data.coord_x, data.coord_y, settings);
      return 0;
    });
  }
  std::vector<SubsetSample> samples(K + 1);
  ctx.progress(p0, "SIE observations");
  parallel_for(ctx, static_cast<int64_t>(K + 1), 1, [&](int64_t begin, int64_t end) {
    for (int64_t k = begin; k < end; ++k) {
      SubsetSample& s = samples[static_cast<size_t>(k)];
      if (k == 0) {
        s.obs_profile =
            sie::prepare_observations(data.y, data.coord_x, data.coord_y, settings, &ctx);
        continue;
      }
      const std::vector<int64_t>& rows = data.folds[static_cast<size_t>(k - 1)].rows;
      s.y = at_rows(data.y, rows);
      s.coord_x = at_rows(data.coord_x, rows);
      s.coord_y = at_rows(data.coord_y, rows);
      s.obs_profile = sie::prepare_observations(s.y, s.coord_x, s.coord_y, settings, &ctx);
    }
  });
  std::vector<ModelResult> results(M);
  // The models, computed side by side, tell their share as a count under
  // one lock: told as each chunk ended, a later chunk's share came first.
  std::mutex reporting;
  size_t finished = 0;
  parallel_for(ctx, static_cast<int64_t>(M), 1, [&](int64_t begin, int64_t end) {
    for (int64_t m = begin; m < end; ++m) {
      ModelResult& r = results[static_cast<size_t>(m)];
      const std::vector<double>& pred = data.preds[static_cast<size_t>(m)];
      sie::SieEstimate all =
          sie::model_sie_prepared(samples[0].obs_profile, data.y, pred, settings, &ctx);
      r.E = all.E;
      r.profile = std::move(all.profile);
      r.R2_pooled = sie::r_squared(data.y, pred);
      r.fold_E.reserve(K);
      r.fold_R2.reserve(K);
      for (size_t k = 0; k < K; ++k) {
        const SubsetSample& s = samples[k + 1];
        const std::vector<double> fold_pred = at_rows(pred, data.folds[k].rows);
        r.fold_E.push_back(
            sie::model_sie_prepared(s.obs_profile, s.y, fold_pred, settings, &ctx).E);
        r.fold_R2.push_back(sie::r_squared(s.y, fold_pred));
      }
    }
    const std::lock_guard<std::mutex> told(reporting);
    finished += static_cast<size_t>(end - begin);
    ctx.progress(p0 + (p1 - p0) * static_cast<double>(finished) / static_cast<double>(M), "SIE models");
  });
  return results;
}

void scatter_results(std::vector<ModelResult>& results, const ModelGroup& group,
                     std::vector<ModelResult>&& group_results) {
  std::vector<ModelResult> taken = std::move(group_results);
  for (size_t i = 0; i < group.models.size(); ++i) {
    ModelResult& r = taken[i];
    for (const Fold& f : group.data.folds) {
      r.fold_labels.push_back(f.label);
      r.fold_sizes.push_back(static_cast<int32_t>(f.rows.size()));
    }
    results[static_cast<size_t>(group.models[i])] = std::move(r);
  }
}

// The observations of a group and of each of its folds, before any model: what
// fails here fails for every model, so the error names no model (a fold's
// names its fold).
void check_observation_side(const Data& g, const sie::SieSettings& settings, Context& ctx) {
  sie::check_observations(g.y, g.coord_x, g.coord_y, settings);
  (void)sie::prepare_observations(g.y, g.coord_x, g.coord_y, settings, &ctx);
  for (const Fold& f : g.folds) {
    // One value gives one break whatever the bins: the fold is at fault, not the bins.
    if (f.rows.size() < 2) {
      throw_error(MORVEX_E_INVALID_INPUT,
                  fold_label_en(f.label) + " holds a single row, and no bins can be made of one value. Choose a "
                                           "fold field whose every fold holds two rows or more.",
                  fold_label_zh(f.label) + "只有一行，一个值无法分箱。请选择每一折都至少有两行的折号字段。");
    }
    check_fold_rows(f, at_rows(g.y, f.rows), settings);
    labelled(fold_label_en(f.label), fold_label_zh(f.label), [&] {
      return sie::prepare_observations(at_rows(g.y, f.rows), at_rows(g.coord_x, f.rows),
                                       at_rows(g.coord_y, f.rows), settings, &ctx);
    });
  }
}

void run_reference(const Data& all, const std::vector<ModelGroup>& groups,
                   const sie::SieSettings& settings, Context& ctx,
                   std::vector<ModelResult>& results, double from) {
  const size_t n = all.names.size();
  std::vector<char> observed(groups.size(), 0);
  for (size_t d = 0; d < n; ++d) {
    for (size_t gi = 0; gi < groups.size(); ++gi) {
      const ModelGroup& group = groups[gi];
      for (size_t j = 0; j < group.models.size(); ++j) {
        if (group.models[j] != static_cast<int64_t>(d)) continue;
        if (!observed[gi]) {
          check_observation_side(group.data, settings, ctx);
          observed[gi] = 1;
        }
        const Data& g = group.data;
        const std::string& name = g.names[j];
        const std::vector<double>& pred = g.preds[j];
        const std::string en = model_label_en(name), zh = model_label_zh(name);
        const size_t steps = g.folds.size() + 1;
        size_t done = 0;
        const auto report = [&] {
          ++done;
          const double share = static_cast<double>(d) / static_cast<double>(n) +
                               (1 / static_cast<double>(n)) *
                                   (static_cast<double>(done) / static_cast<double>(steps));
          ctx.progress(from + (1 - from) * share, "SIE of model " + name);
        };
        std::vector<ModelResult> one(1);
        ModelResult& r = one[0];
        sie::SieEstimate est = labelled(en, zh, [&] {
          return sie::model_sie(g.y, pred, g.coord_x, g.coord_y, settings, &ctx);
        });
        r.E = est.E;
        r.profile = std::move(est.profile);
        r.R2_pooled = sie::r_squared(g.y, pred);
        report();
        for (const Fold& f : g.folds) {
          const std::vector<double> fy = at_rows(g.y, f.rows), fp = at_rows(pred, f.rows);
          const std::vector<double> fx = at_rows(g.coord_x, f.rows), fc = at_rows(g.coord_y, f.rows);
          const double e = labelled(en + ", fold " + f.label, zh + fold_label_zh(f.label), [&] {
            return sie::model_sie(fy, fp, fx, fc, settings, &ctx).E;
          });
          r.fold_E.push_back(e);
          r.fold_R2.push_back(sie::r_squared(fy, fp));
          report();
        }
        ModelGroup single;
        single.data.folds = g.folds;
        single.models = {static_cast<int64_t>(d)};
        scatter_results(results, single, std::move(one));
      }
    }
  }
}

std::vector<ModelResult> evaluate(const Data& all, const std::vector<ModelGroup>& groups,
                                  const sie::SieSettings& settings, Context& ctx) {
  std::vector<ModelResult> results(all.names.size());
  if (ctx.reference == 1) {
    run_reference(all, groups, settings, ctx, results);
  } else {
    // The most the fast path may have told: the reference path taken after
    // it failed goes on from there, so the run's share never goes back.
    double reached = 0;
    try {
      const double M = static_cast<double>(all.names.size());
      double p0 = 0;
      for (const ModelGroup& group : groups) {
        const double p1 = p0 + static_cast<double>(group.models.size()) / M;
        reached = p1;
        scatter_results(results, group, run_fast(group.data, settings, ctx, p0, p1));
        p0 = p1;
      }
    } catch (const Cancelled&) {
      throw;
    } catch (const Error&) {
      // The reference path names the model and fold of the failure; its error
      // wins, and should it succeed the fast path's error still ends the run.
      const std::exception_ptr fast_error = std::current_exception();
      run_reference(all, groups, settings, ctx, results, reached);
      std::rethrow_exception(fast_error);
    }
  }
  ctx.progress(1.0, "results");
  return results;
}

ModelSummary summarise(const std::vector<ModelResult>& results) {
  ModelSummary s;
  for (const ModelResult& r : results) {
    s.E.push_back(r.E);
    s.R2_pooled.push_back(r.R2_pooled);
    if (r.fold_E.empty()) {
      s.E_se.push_back(r::na_real());
      s.R2.push_back(r.R2_pooled);
      s.R2_se.push_back(r::na_real());
    } else {
      s.E_se.push_back(fold_se(r.fold_E));
      s.R2.push_back(r::mean(r.fold_R2, false));
      s.R2_se.push_back(fold_se(r.fold_R2));
    }
  }
  return s;
}

}  // namespace morvex::methods
