#pragma once
// R's rpart for regression trees (the analysis-of-variance method): R's input
// checks and control corrections, R's dropping of rows, R's cross-validation
// groups, and the core's tables turned into R's frame, splits, csplit and
// cptable. The zoning of LISP and DSI call it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "learners/random_stream.h"
#include "learners/warning.h"

namespace morvex {
class Context;
}

namespace morvex::r {

struct RpartPredictor {
  std::string name;
  std::span<const double> values;  // one per response row, NaN missing
  int32_t kind = 0;                // categories 1..kind; 0 or less continuous
  // Optional: every response row in ascending order of values, as the caller
  // already knows it; the tree sorts the values itself where it cannot take
  // the order (see RpartCoreInput::orders) or where rows are dropped.
  std::span<const int32_t> order = {};
};

struct RpartData {
  std::span<const double> response;  // NaN missing
  std::vector<RpartPredictor> predictors;
  std::span<const double> weights;   // empty: every weight 1
};

struct RpartControl {
  std::optional<int32_t> minsplit;
  std::optional<int32_t> minbucket;
  double cp = 0.01;
  int32_t maxcompete = 4;
  int32_t maxsurrogate = 5;
  int32_t usesurrogate = 2;
  int32_t xval = 10;
  int32_t surrogatestyle = 0;
  int32_t maxdepth = 30;
};

struct RpartNode {
  int32_t node = 0;  // root 1, sons of k are 2k and 2k + 1
  std::string var;   // "<leaf>" for a leaf
  int32_t n = 0;
  double wt = 0;
  double dev = 0;
  double yval = 0;
  double complexity = 0;
  int32_t ncompete = 0;
  int32_t nsurrogate = 0;
};

struct RpartSplit {
  std::string var;
  int32_t count = 0;
  int32_t ncat = 0;  // direction of a continuous split, categories of a categorical one
  double improve = 0;
  double index = 0;  // split point, or the 1-based csplit row
  double adj = 0;
};

struct RpartCp {
  double cp = 0;
  int32_t nsplit = 0;
  double rel_error = 0;
  double xerror = 0;
  double xstd = 0;
};

struct RpartFit {
  std::vector<uint64_t> rows;  // 0-based input rows used, ascending
  // Per used row, the 1-based position in nodes of its leaf: a row position,
  // not a node number.
  std::vector<int32_t> where;
  std::vector<RpartNode> nodes;  // pre-order
  std::vector<RpartSplit> splits;
  std::vector<std::vector<int32_t>> csplit;  // 1 left, 3 right, 2 absent from the node
  std::vector<RpartCp> cptable;
  bool has_xval_columns = false;
  int32_t xval = 0;
  std::vector<Warning> warnings;

  // Per used row, the node number / fitted value of its leaf. A position
  // outside the node table is refused as an internal error (code 7) before
  // anything is read.
  std::vector<int32_t> leaf_nodes() const;
  std::vector<double> leaf_values() const;
};

RpartFit rpart(const RpartData& data, const RpartControl& control, const RandomStream& stream,
               Context* context);

// The core's cancellation check: data is the run's Context.
int32_t rpart_interrupt_callback(void* data);

}  // namespace morvex::r
