/*
 * Fits one regression tree by preparing data for the rpart core and translating its raw tables
 * into an RpartFit. Control runs one way: check the input, choose the usable rows, copy them into
 * dense arrays, settle the control values, assign cross-validation folds, call the core, then copy
 * its output. The position of a row in the fit refers to the list of used rows, which maps back to
 * the input. Bad input and core failures leave as exceptions with an English and a Chinese
 * message, while some out-of-range settings are replaced and noted as warnings. The leaf accessors
 * at the end look up node numbers and values through the stored leaf positions.
 */
#include "learners/rpart.h"

#include <cmath>
#include <limits>

#include "core/context.h"
#include "core/error.h"
#include "learners/rpart_core.h"
#include "core/params.h"

namespace morvex::r {

namespace {

[[noreturn]] void refuse(int32_t code, const std::string& en, const std::string& zh) {
  throw_error(code, "rpart: " + en, "rpart：" + zh);
}

// Hands the core's tables back when rpart leaves, whether by return or by a throw after the core
// call, so anything the fit keeps must be copied out first.
struct CoreOutputOwner {
  RpartCoreOutput out;
  ~CoreOutputOwner() { rpart_core_free(out); }
};

// Predictor numbers are 1-based; any number outside the list gives the leaf label. The result
// refers to the caller's data or to a static string, so it must not outlive the data.
const std::string& name_of(const RpartData& data, int32_t predictor) {
  static const std::string leaf = "<leaf>";
  if (predictor < 1 || predictor > static_cast<int32_t>(data.predictors.size())) return leaf;
  return data.predictors[static_cast<size_t>(predictor) - 1].name;
}

}  // namespace

// The pointer must be the Context that rpart hands to the core beside this function. It is
// dereferenced unchecked, which is why rpart passes no callback when it has no context.
int32_t rpart_interrupt_callback(void* data) {
  return static_cast<Context*>(data)->is_cancelled() ? 1 : 0;
}

RpartFit rpart(const RpartData& data, const RpartControl& control, const RandomStream& stream,
               Context* context) {
  RpartFit fit;
  const size_t n = data.response.size();
  const size_t p = data.predictors.size();
  if (p == 0) refuse(2, "the model needs at least one predictor.", "模型至少需要一个解释变量。");
  for (const RpartPredictor& pred : data.predictors) {
    // Each length is compared before any row is read, because the loops below index all the
    // columns with the row numbers of the response.
    if (pred.values.size() != n) {
      refuse(2, "predictor '" + pred.name + "' has a different length from the response.",
             "解释变量" + quoted_zh(pred.name) + "的长度与响应变量不同。");
    }
  }
  if (!data.weights.empty() && data.weights.size() != n) {
    refuse(2, "the weights have a different length from the response.", "权重的长度与响应变量不同。");
  }

  // A row is used when its response is present and at least one predictor is. The break adds it
  // just once, and rows stays in ascending order of input position.
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(data.response[i])) continue;
    for (const RpartPredictor& pred : data.predictors) {
      if (!std::isnan(pred.values[i])) {
        fit.rows.push_back(i);
        break;
      }
    }
  }
  const size_t used = fit.rows.size();
  // The core takes its row count as a 32-bit integer, so the limit is checked before the narrowing
  // below.
  if (used > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    refuse(2, "too many rows for one tree (at most 2147483647).", "单棵树的行数过多（至多 2147483647 行）。");
  }
  const int32_t n_used = static_cast<int32_t>(used);

  std::vector<double> weights(used, 1.0);
  if (!data.weights.empty()) {
    for (size_t r = 0; r < used; ++r) weights[r] = data.weights[fit.rows[r]];
    // Only the weights of used rows are tested; a negative weight on a row dropped above raises no
    // error.
    for (double w : weights) {
      if (w < 0) refuse(2, "negative weights are not allowed.", "不允许负权重。");
    }
  }

  std::vector<double> x(used * p);
  std::vector<int32_t> categories(p);
  std::vector<double> y(used);
  for (size_t r = 0; r < used; ++r) y[r] = data.response[fit.rows[r]];
  for (size_t j = 0; j < p; ++j) {
    const RpartPredictor& pred = data.predictors[j];
    // Zero or a negative kind means numeric, and a positive one is the number of categories.
    const int32_t kind = pred.kind > 0 ? pred.kind : 0;
    categories[j] = kind;
    // The matrix is stored column by column with one entry per used row, so predictor j starts at
    // j * used.
    double* column = x.data() + j * used;
    for (size_t r = 0; r < used; ++r) {
      const double v = pred.values[fit.rows[r]];
      // The core indexes its category blocks by the code; a value that is not
      // one of the categories would reach outside them. Values the core treats
      // as missing (not finite) are not codes.
      if (kind > 0 && std::isfinite(v) && !(v >= 1 && v <= kind && v == std::floor(v))) {
        const std::string k = std::to_string(kind);
        refuse(2, "predictor '" + pred.name + "' has a value that is not one of its " + k + " categories.",
               "解释变量" + quoted_zh(pred.name) + "的取值不在其 " + k + " 个类别之内。");
      }
      column[r] = v;
    }
  }

  // A single given value determines the other: a minsplit of 20 gives a minbucket of 7 (6.67
  // rounded), and a minbucket of 5 gives a minsplit of 15. When both are given they are taken as
  // they are, and when neither is, these defaults stand.
  int32_t minsplit = 20;
  int32_t minbucket = 7;
  if (control.minsplit && control.minbucket) {
    minsplit = *control.minsplit;
    minbucket = *control.minbucket;
  } else if (control.minsplit) {
    minsplit = *control.minsplit;
    minbucket = static_cast<int32_t>(std::lround(minsplit / 3.0));
  } else if (control.minbucket) {
    minbucket = *control.minbucket;
    minsplit = static_cast<int32_t>(3 * static_cast<int64_t>(minbucket));
  }
  int32_t maxcompete = control.maxcompete;
  // Unlike a bad maxdepth, which stops the fit, a bad value here or in the settings below is
  // replaced and reported, so the caller gets a tree together with a warning.
  if (maxcompete < 0) {
    fit.warnings.push_back({"The value of 'maxcompete' supplied is < 0; the value 0 was used instead",
                            "提供的 'maxcompete' 小于 0，已改用 0"});
    maxcompete = 0;
  }
  int32_t xval = control.xval;
  if (xval < 0) {
    fit.warnings.push_back({"The value of 'xval' supplied is < 0; the value 0 was used instead",
                            "提供的 'xval' 小于 0，已改用 0"});
    xval = 0;
  }
  if (control.maxdepth > 30) throw_error(1, "rpart: maximum depth is 30.", "rpart：最大深度为 30。");
  if (control.maxdepth < 1) {
    throw_error(1, "rpart: maximum depth must be at least 1.", "rpart：最大深度至少为 1。");
  }
  int32_t usesurrogate = control.usesurrogate;
  if (usesurrogate < 0 || usesurrogate > 2) {
    fit.warnings.push_back(
        {"The value of 'usesurrogate' supplied was out of range, the default value of 2 is used instead.",
         "提供的 'usesurrogate' 超出范围，已改用默认值 2。"});
    usesurrogate = 2;
  }
  int32_t surrogatestyle = control.surrogatestyle;
  if (surrogatestyle < 0 || surrogatestyle > 1) {
    fit.warnings.push_back(
        {"The value of 'surrogatestyle' supplied was out of range, the default value of 0 is used instead.",
         "提供的 'surrogatestyle' 超出范围，已改用默认值 0。"});
    surrogatestyle = 0;
  }

  // Without cross-validation a single zero remains, so the fold pointer given to the core still
  // refers to an element.
  std::vector<int32_t> groups(1, 0);
  if (xval >= 1) {
    // The stream is required only when folds are wanted; a fit with xval at 0 draws nothing from
    // it.
    if (!stream.sample_int) {
      throw_error(7, "rpart: cross-validation needs the R random stream (sample.int).",
                  "rpart：交叉验证需要 R 随机数流（sample.int）。");
    }
    const std::vector<int64_t> draw = stream.sample_int(n_used, n_used);
    // The length is checked before the loop indexes the draw, and each value before it is turned
    // into a fold.
    if (draw.size() != used) {
      throw_error(7, "rpart: sample.int returned the wrong number of values.",
                  "rpart：sample.int 返回的数值个数不对。");
    }
    groups.assign(used, 0);
    for (size_t r = 0; r < used; ++r) {
      if (draw[r] < 1 || draw[r] > n_used) {
        throw_error(7, "rpart: sample.int returned an index out of range.", "rpart：sample.int 返回的下标越界。");
      }
      // R's sample(rep(1:xval, length = n), n).
      groups[r] = static_cast<int32_t>((draw[r] - 1) % xval) + 1;
    }
  }

  // The core receives these by position, so the order is part of the interface. The adjusted local
  // values go in wherever a setting was corrected or derived above.
  const double controls[8] = {static_cast<double>(minsplit),     static_cast<double>(minbucket),
                              control.cp,                        static_cast<double>(maxcompete),
                              static_cast<double>(control.maxsurrogate), static_cast<double>(usesurrogate),
                              static_cast<double>(surrogatestyle), static_cast<double>(control.maxdepth)};
  const double params[1] = {0.0};
  const std::vector<double> costs(p, 1.0);
  RpartCoreInput in;
  in.n = n_used;
  in.nvar = static_cast<int32_t>(p);
  in.categories = categories.data();
  in.method = 1;
  in.control = controls;
  in.params = params;
  in.folds = xval;
  in.fold_of = groups.data();
  in.y = y.data();
  in.x = x.data();
  in.weights = weights.data();
  in.y_width = 1;
  in.costs = costs.data();

  // The orders name input rows, so they serve only when every row is used.
  std::vector<const int32_t*> orders(p, nullptr);
  bool ordered = false;
  if (used == n) {
    for (size_t j = 0; j < p; ++j) {
      const RpartPredictor& pred = data.predictors[j];
      // Only a numeric predictor with an order of full length supplies one; the others keep a null
      // entry in the list.
      if (categories[j] == 0 && pred.order.size() == n) {
        orders[j] = pred.order.data();
        ordered = true;
      }
    }
  }
  // Null for the whole list when no predictor supplied an order.
  in.orders = ordered ? orders.data() : nullptr;

  // Declared before the call so that the throws below also release what the core allocated.
  CoreOutputOwner owner;
  RpartCoreOutput& out = owner.out;
  const int32_t status =
      rpart_core(in, out, context != nullptr ? &rpart_interrupt_callback : nullptr, context);
  // Cancellation is told apart first, so it surfaces as its own exception type and not as a core
  // error.
  if (status == 2) throw Cancelled();
  if (status != 0) throw_error(6, std::string("rpart: ") + out.message, std::string("rpart：") + out.message);

  for (int32_t i = 0; i < out.warnings; ++i) {
    fit.warnings.push_back({"rpart: a missing value could not be sent down the tree (rundown.c warning)",
                            "rpart：某个缺失值无法沿树向下传递（rundown.c 警告）"});
  }
  // Five columns mean the core added the cross-validated error and its standard error; otherwise
  // those two fields stay NaN.
  fit.has_xval_columns = out.cp_columns == 5;
  fit.xval = xval;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int32_t r = 0; r < out.cp_rows; ++r) {
    // This table is read row by row, unlike the split, node and category tables below, where
    // column k of row r lies at r + k * rows.
    const double* row = out.cp_table + static_cast<int64_t>(r) * out.cp_columns;
    RpartCp cp{row[0], static_cast<int32_t>(row[1]), row[2], nan, nan};
    if (fit.has_xval_columns) {
      cp.xerror = row[3];
      cp.xstd = row[4];
    }
    fit.cptable.push_back(cp);
  }
  const int64_t sr = out.split_rows;
  for (int64_t r = 0; r < sr; ++r) {
    fit.splits.push_back({name_of(data, out.split_codes[r]), out.split_codes[r + sr], out.split_codes[r + 2 * sr],
                          out.split_values[r], out.split_values[r + sr], out.split_values[r + 2 * sr]});
  }
  const int64_t nr = out.node_rows;
  for (int64_t r = 0; r < nr; ++r) {
    RpartNode node;
    node.node = out.node_codes[r];
    // The 1-based row of the node's first split, with 0 for a node that has none. The node's
    // predictor name is taken from that row.
    const int32_t first_split = out.node_codes[r + nr];
    node.var = first_split == 0 ? std::string("<leaf>") : name_of(data, out.split_codes[first_split - 1]);
    node.n = out.node_codes[r + 4 * nr];
    node.wt = out.node_values[r + 2 * nr];
    node.dev = out.node_values[r];
    node.yval = out.node_values[r + 3 * nr];
    node.complexity = out.node_values[r + nr];
    // The stored count includes the primary split, so 5 means 4 competitors; the floor keeps a
    // leaf's 0 from becoming -1.
    node.ncompete = std::max(out.node_codes[r + 2 * nr] - 1, 0);
    node.nsurrogate = out.node_codes[r + 3 * nr];
    fit.nodes.push_back(std::move(node));
  }
  const int64_t cr = out.cat_rows;
  for (int64_t r = 0; r < cr; ++r) {
    std::vector<int32_t> codes(static_cast<size_t>(out.max_cat));
    // Shifts the core's directions by 2, so -1 becomes 1 and 1 becomes 3, the coding of R's
    // csplit.
    for (int32_t c = 0; c < out.max_cat; ++c) codes[static_cast<size_t>(c)] = out.category_dirs[r + c * cr] + 2;
    fit.csplit.push_back(std::move(codes));
  }
  // These are 1-based positions in fit.nodes, not node numbers. They are copied because the core's
  // array goes away with the owner.
  fit.where.assign(out.node_of, out.node_of + out.n);
  return fit;
}

namespace {

// The driver never writes a position outside the node table; a damaged fit
// must not turn into a read outside it.
void check_where(const RpartFit& fit) {
  // Both accessors call this before they index, so one bad position fails the whole request and no
  // partial result is returned.
  const int64_t rows = static_cast<int64_t>(fit.nodes.size());
  for (int32_t w : fit.where) {
    if (w < 1 || w > rows) {
      throw_error(MORVEX_E_INTERNAL, "The tree's leaf positions lie outside its node table.",
                  "树的叶节点位置超出了节点表的范围。");
    }
  }
}

}  // namespace

// Turns each stored position into the node number kept in that row of the table; the two differ as
// soon as the numbering has gaps. The result has one entry per entry of where, in the same order.
std::vector<int32_t> RpartFit::leaf_nodes() const {
  check_where(*this);
  std::vector<int32_t> out(where.size());
  for (size_t i = 0; i < where.size(); ++i) out[i] = nodes[static_cast<size_t>(where[i]) - 1].node;
  return out;
}

// The same lookup for the fitted value, so entry i belongs to the node that leaf_nodes reports at
// i.
std::vector<double> RpartFit::leaf_values() const {
  check_where(*this);
  std::vector<double> out(where.size());
  for (size_t i = 0; i < where.size(); ++i) out[i] = nodes[static_cast<size_t>(where[i]) - 1].yval;
  return out;
}

}  // namespace morvex::r
