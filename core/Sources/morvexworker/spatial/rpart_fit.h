#pragma once
// The rpart result record, as far as this subsystem reads it: the node table
// and each observation's leaf row. The tree learners fill the record and own
// its remaining members.
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::r {

struct RpartFrameRow {
  int32_t node = 0;  // node number, 1 the root
  std::string var;   // split variable, "<leaf>" for a leaf
  int32_t n = 0;
  double wt = 0;
  double dev = 0;
  double yval = 0;
  double complexity = 0;
  int32_t ncompete = 0;
  int32_t nsurrogate = 0;
};

struct RpartFit {
  // Per observation, the 1-based row of frame holding its leaf: a row
  // position, not a node number.
  std::vector<int32_t> where;
  std::vector<RpartFrameRow> frame;

  // Per observation, the node number / fitted value of its leaf. A position
  // outside the frame is refused as an internal error (code 7) before
  // anything is read.
  std::vector<int32_t> leaf_nodes() const;
  std::vector<double> leaf_values() const;
};

}  // namespace morvex::r
