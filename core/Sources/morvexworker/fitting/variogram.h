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

#include "core/error.h"

namespace morvex {
class Context;
}

namespace morvex::methods::lisp {

// A variogram fit that could not be made: the message that stops a run, and
// its reason alone in each language (no initial values, none of gstat's
// English), for a run that goes on without the fit.
class FitFailure : public Error {
 public:
  FitFailure(std::string en, std::string zh, std::string reason_en, std::string reason_zh)
      : Error(MORVEX_E_INVALID_INPUT, std::move(en), std::move(zh)),
        reason_en_(std::move(reason_en)),
        reason_zh_(std::move(reason_zh)) {}
  const std::string& reason_en() const noexcept { return reason_en_; }
  const std::string& reason_zh() const noexcept { return reason_zh_; }

 private:
  std::string reason_en_, reason_zh_;
};

// The iterations a pass of the weighted fit takes before it gives up.
constexpr int kFitIterations = 200;
// gstat's words (English, Chinese) when a pass stops at that limit, and when
// the fitted model is singular.
std::pair<std::string, std::string> no_convergence_warning();
std::pair<std::string, std::string> singular_fit_warning();
std::pair<std::string, std::string> infinite_weight_warning();

// What a warning of the fit (one of the three above) means, in our own words
// (English, Chinese): a clause that names what happened to the fit, for a
// sentence of the run to say. gstat's words are the fit's record; none of
// them, and no library's name, reaches a user.
std::pair<std::string, std::string> fit_warning_said(const std::pair<std::string, std::string>& warning);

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
