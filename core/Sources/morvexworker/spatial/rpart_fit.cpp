#include "spatial/rpart_fit.h"

#include "core/error.h"

namespace morvex::r {

namespace {

// The rpart driver never writes a position outside the frame; a damaged fit
// must not turn into a read outside it.
void check_where(const RpartFit& fit) {
  const int64_t rows = static_cast<int64_t>(fit.frame.size());
  for (int32_t w : fit.where) {
    if (w < 1 || w > rows) {
      throw_error(MORVEX_E_INTERNAL, "The tree's leaf positions lie outside its node table.",
                  "树的叶节点位置超出了节点表的范围。");
    }
  }
}

}  // namespace

std::vector<int32_t> RpartFit::leaf_nodes() const {
  check_where(*this);
  std::vector<int32_t> out(where.size());
  for (size_t i = 0; i < where.size(); ++i) out[i] = frame[static_cast<size_t>(where[i]) - 1].node;
  return out;
}

std::vector<double> RpartFit::leaf_values() const {
  check_where(*this);
  std::vector<double> out(where.size());
  for (size_t i = 0; i < where.size(); ++i) out[i] = frame[static_cast<size_t>(where[i]) - 1].yval;
  return out;
}

}  // namespace morvex::r
