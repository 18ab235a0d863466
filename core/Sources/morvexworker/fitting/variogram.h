#pragma once
// The automatic variogram fit of the LISP pipeline: a nugget plus one
// exponential structure fitted to the binned sample semivariogram of the
// values, with the bin boundaries taken from the extent of the points, in the
// manner of R automap's autofitVariogram restricted to the exponential model.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace morvex {
class Context;
}

namespace morvex::methods::lisp {

struct VariogramFit {
  std::vector<double> dist;   // mean pair distance of each non-empty bin
  std::vector<double> gamma;  // semivariance of each non-empty bin
  // Pair count of each non-empty bin. 64-bit: a few hundred thousand points
  // put more than 2^32 pairs into one bin.
  std::vector<int64_t> np;
  std::vector<double> boundaries;  // bin upper boundaries left after merging
  double diagonal = 0.0;
  double nugget = 0.0;
  double psill = 0.0;
  double range = 0.0;
  double sserr = 0.0;
  bool singular = false;
  bool converged = true;
  std::vector<std::pair<std::string, std::string>> warnings;  // (English, Chinese)
};

// x, y: planar coordinates, or longitude and latitude in degrees when planar is
// false (distances then in km); z the values. exact enumerates every pair on
// the calling thread, otherwise pairs come from the neighbour index on the
// run's pool; both give the same bits. Fails with code 2.
VariogramFit autofit_variogram(Context& ctx, std::span<const double> x, std::span<const double> y,
                               std::span<const double> z, bool exact, bool planar);

}  // namespace morvex::methods::lisp
