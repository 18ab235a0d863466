#pragma once
// The local stage of a "dsi" run: a window of points around every analysed
// point, and per model and point the two explained shares inside that window
// and the local DSI, the larger of the two.
#include <cstdint>
#include <span>
#include <vector>

#include "dsi/budget.h"
#include "dsi/neighbours.h"
#include "dsi/zoning.h"
#include "spatial/knn.h"

namespace morvex {
class Context;
}

namespace morvex::methods::dsi {

using Windows = std::vector<std::vector<int32_t>>;

// Window i always holds i. kappa_km 0: nearest windows only. Raises code 1 when
// the windows hold more than budget indices in all: nearest windows before
// anything is built, radius windows as they are found (a radius covering the
// area would give every point all n points).
Windows local_windows(Context& ctx, std::span<const double> lon, std::span<const double> lat,
                      int32_t local_n, double kappa_km, Distance distance, bool reference,
                      int64_t budget = kWindowBudget);

// q of values over the zones inside one window; NA when undefined.
double window_q(std::span<const double> values, const Strata& zones, std::span<const int32_t> window,
                std::vector<double>& values_scratch, std::vector<int32_t>& codes_scratch);

// The window coefficient of v: the window's cross-product with the neighbour
// lag over its sum of squares, every neighbour of a member counting, inside the
// window or not; NA for a flat window.
double window_coefficient(std::span<const double> v, const spatial::KnnResult& neighbours,
                          std::span<const int32_t> window);
// The window coefficients of several variables at once into out (one each):
// the same values, each member's row read once for up to four of them.
void window_coefficients(std::span<const std::span<const double>> variables, const spatial::KnnResult& neighbours,
                         std::span<const int32_t> window, std::span<double> out);

// What one task reuses from window to window: a position map of n entries,
// all -1 between windows, and the working lists of a window's test and q.
struct WindowScratch {
  explicit WindowScratch(size_t n);
  std::vector<int32_t> positions;
  std::vector<double> flow;
  std::vector<double> values;  // window_q's lists
  std::vector<int32_t> codes;
};

// Moran's I test of y on the window's part of the neighbour graph, normality
// form, upper tail; the weights 1/k' are not standardised again after the links
// leaving the window are dropped. The positions are left all -1.
// mutual, when given: per link of the neighbour table (row-major), 1 when the
// link's end has the start in its own row.
double window_moran_p(std::span<const double> y, const spatial::KnnResult& neighbours,
                      std::span<const int32_t> window, WindowScratch& scratch,
                      const std::vector<uint8_t>* mutual = nullptr);

// The thresholds of a point's two shares, strict as written: the test of the
// window must find autocorrelation (w >= 4 and p < 0.05) before eta_a counts,
// and the window's q must be above 0.05 before eta_h does.
bool autocorrelation_counts(size_t window_size, double moran_p);
double share_a(double i_r, double i_e);  // NA unless i_r > 1e-8 and both defined
bool heterogeneity_counts(double q_r);
double share_h(double q_r, double q_e);  // NA unless q_r > 1e-8 and q_e defined

struct LocalDsi {
  std::vector<double> eta_a;
  std::vector<double> eta_h;
  std::vector<double> dsi;
  // 1 where eta_a is above 1 and the residuals' own window test finds their
  // Moran's I significantly below its expectation: random errors put it a
  // little below 0 in many windows by themselves.
  std::vector<uint8_t> overshoots;
};

// One record per residual, in their order; the models share each window's
// work on the response.
std::vector<LocalDsi> local_dsi(Context& ctx, std::span<const double> response,
                                const std::vector<std::span<const double>>& residuals,
                                const spatial::KnnResult& neighbours, const Strata& zones, const Windows& windows);

}  // namespace morvex::methods::dsi
