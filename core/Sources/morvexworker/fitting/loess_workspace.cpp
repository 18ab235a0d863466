/*
 * Sizes, allocates and fills the workspace of a loess computation. loess_core_workspace derives
 * the neighbourhood size and both array lengths, rejects impossible sizes before allocating, and
 * then has lowesd write the settings and the start slot of each array. The pointers live in a
 * per-thread record until loess_core_release_workspace frees them. The length formulas and the
 * layout in lowesd describe the same arrays, so a change to one needs the matching change in the
 * other.
 */
#include "fitting/loess_workspace.h"

#include <algorithm>
#include <cmath>

#include "fitting/loess_core_state.h"
#include "fitting/loess_messages.h"

namespace morvex::r::loess_core {
namespace {

// For d = 2 and degree 2 this gives 4 * 3 / 2 = 6. An unsupported degree gives 0, and lowesd
// records the error itself.
int32_t coefficients_for_degree(int32_t d, int32_t degree) {
  switch (degree) {
    case 0: return 1;
    case 1: return d + 1;
    case 2: return (d + 2) * (d + 1) / 2;
    default: return 0;
  }
}

}  // namespace

LoessWorkspace& loess_workspace() {
  thread_local LoessWorkspace workspace;
  return workspace;
}

void loess_core_workspace(int32_t d, int32_t n, double span, int32_t degree,
                          int32_t nonparametric_count, const int32_t* square_codes,
                          int32_t dropped_squares, bool setLf) {
  LoessWorkspace& ws = loess_workspace();
  const int32_t nvmax = std::max(200, n);
  // The 1e-5 keeps a product just under a whole number from losing a point: 100 points at span
  // 0.29 give slightly less than 29, yet q is 29.
  const double fq = std::floor(std::fma(static_cast<double>(n), span, 1e-5));
  // A NaN span leaves the neighbourhood empty, like any span that is too small.
  const int32_t q = fq >= static_cast<double>(n) ? n : (fq > 0.0 ? static_cast<int32_t>(fq) : 0);
  if (q <= 0) loess_core_fail("span is too small");
  // Degree 0 is counted like degree 1 here, so tau0 can exceed the coefficient count lowesd stores
  // in slot 29.
  const int32_t tau0 = degree >= 2 ? (d + 2) * (d + 1) / 2 : d + 1;
  ws.tau = tau0 - dropped_squares;
  // The lengths are formed in double so that large products cannot overflow int32_t before the
  // limit check; the narrowing casts come only after it.
  const double dd = d, dn = n, dq = q, dnv = nvmax;
  double dlv = 50.0 + (3.0 * dd + 3.0) * dnv + dn + (tau0 + 2.0) * dq;
  double dliv = 50.0 + (std::ldexp(1.0, d) + 4.0) * dnv + 2.0 * dn;
  if (setLf) {
    dlv = dlv + (dd + 1.0) * dq * dnv;
    dliv = dliv + dq * dnv;
  }
  if (!(dlv < 2147483647.0 && dliv < 2147483647.0)) {
    loess_core_fail("workspace required (%.0f) is too large%s.", std::max(dlv, dliv),
                    setLf ? " probably because of setting 'se = TRUE'" : "");
  }
  ws.lv = static_cast<int32_t>(dlv);
  ws.liv = static_cast<int32_t>(dliv);
  // The old pointers are overwritten, not freed, so a previous workspace must be released before
  // this runs again on the thread.
  ws.iv = static_cast<int32_t*>(loess_core_calloc(static_cast<size_t>(ws.liv), sizeof(int32_t)));
  ws.dv = static_cast<double*>(loess_core_calloc(static_cast<size_t>(ws.lv), sizeof(double)));
  lowesd(ws.iv, ws.liv, ws.lv, ws.dv, d, n, span, degree, q, nvmax, setLf);
  // This must follow lowesd, which fills slot 33 with d and slots 41 to 49 with the degree. Only
  // the first d of those are replaced: with d = 1, slot 42 still holds the degree.
  ws.iv[33 - 1] = nonparametric_count;
  for (int32_t i = 1; i <= d; ++i) ws.iv[40 + i - 1] = square_codes[i - 1];
}

void loess_core_release_workspace() {
  LoessWorkspace& ws = loess_workspace();
  loess_core_free(ws.iv);
  loess_core_free(ws.dv);
  ws.iv = nullptr;
  ws.dv = nullptr;
}

void lowesd(int32_t* iv, const int32_t& liv, const int32_t& lv, double* dv, const int32_t& d,
            const int32_t& n, const double& span, const int32_t& degree, const int32_t& q,
            const int32_t& nvmax, const bool& setLf) {
  const auto I = [&](int32_t slot) -> int32_t& { return iv[slot - 1]; };
  I(28) = 171;
  I(2) = d;
  I(3) = n;
  I(4) = 1 << d;
  // The negated test also catches a NaN span. Errors are recorded here and the layout carries on.
  if (!(span > 0.0)) loess_record_error(120);
  const int32_t ncmax = nvmax;
  const int32_t vc = I(4);
  I(19) = q;
  I(20) = 1;
  I(29) = coefficients_for_degree(d, degree);
  const int32_t k = I(29);
  I(21) = 1;
  I(14) = nvmax;
  I(17) = ncmax;
  I(30) = 0;
  I(32) = degree;
  if (degree < 0 || degree >= 3) loess_record_error(195);
  I(33) = d;
  for (int32_t i = 41; i <= 49; ++i) I(i) = degree;

  // Integer arrays start at slot 50, behind the settings. With d = 1 and n = 100 the starts are
  // 50, 250, 650, 850 and 1050.
  I(7) = 50;
  I(8) = I(7) + ncmax;
  I(9) = I(8) + vc * ncmax;
  I(10) = I(9) + ncmax;
  I(22) = I(10) + ncmax;
  // The permutation starts as the identity, with one-based point numbers.
  for (int32_t i = 1; i <= n; ++i) iv[I(22) + i - 2] = i;
  I(23) = I(22) + n;
  I(25) = I(23) + nvmax;
  I(27) = setLf ? I(25) + q * nvmax : I(25);
  // The sum is widened to 64 bits so that it cannot wrap before the comparison.
  if (static_cast<int64_t>(I(27)) + n - 1 > liv) loess_record_error(102);

  // The real arrays are not laid out in slot-number order: slot 13's array comes before slot 12's,
  // so each start depends on the line above it.
  I(11) = 50;
  I(13) = 50 + d * nvmax;
  I(12) = I(13) + (d + 1) * nvmax;
  I(15) = I(12) + ncmax;
  I(16) = I(15) + n;
  I(18) = I(16) + q;
  I(24) = I(18) + k * q;
  I(34) = I(24) + (d + 1) * nvmax;
  I(26) = setLf ? I(34) + (d + 1) * nvmax * q : I(34);
  if (static_cast<int64_t>(I(26)) + q - 1 > lv) loess_record_error(103);

  dv[0] = span;
  dv[1] = 0.05;
  dv[2] = 0.0;
  dv[3] = 1.0;
}

}  // namespace morvex::r::loess_core
