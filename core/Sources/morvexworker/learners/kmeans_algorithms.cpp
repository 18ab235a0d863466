/*
 * Assigns m points to k clusters by squared distance and fills arrays owned by the caller with
 * 1-based assignments, sizes, centres and within-cluster sums of squares. Hartigan-Wong finds the
 * two nearest centres of each point, then alternates an optimal-transfer pass over the clusters
 * with quick transfers between a point's two, through one struct that views all the arrays. Lloyd
 * and MacQueen share the nearest-centre, mean and sum-of-squares helpers below. The iteration
 * argument is the limit on entry and is overwritten with the count, so it must be set again before
 * another call.
 */
#include "learners/kmeans_algorithms.h"

#include <cmath>
#include <limits>

namespace morvex::r {

namespace {

// The single-precision value nearest 1e30, widened, as AS 136 has it.
constexpr double kBig = 1.0000000150474662e30;

// A view of the caller's arrays: the methods are const but still write through the pointers. ic1
// and ic2 store 1-based clusters, while the arguments i and l are 0-based.
struct HwState {
  const double* a;
  int64_t m;
  int32_t p;
  double* c;
  int64_t k;
  int32_t* ic1;
  int32_t* ic2;
  int32_t* nc;
  double* an1;
  double* an2;
  int32_t* ncp;
  double* d;
  int32_t* itran;
  int32_t* live;

  double x(int64_t i, int32_t j) const { return a[i + m * j]; }
  double& centre(int64_t l, int32_t j) const { return c[l + k * j]; }

  // Squared distance of point i to centre l, summed over the dimensions.
  double dist(int64_t i, int64_t l) const {
    double s = 0;
    for (int32_t j = 0; j < p; ++j) {
      const double t = x(i, j) - centre(l, j);
      s = std::fma(t, t, s);
    }
    return s;
  }
  // The same, abandoned (returns false) once it reaches bound.
  bool dist_below(int64_t i, int64_t l, double bound, double& s) const {
    s = 0;
    for (int32_t j = 0; j < p; ++j) {
      const double t = x(i, j) - centre(l, j);
      s = std::fma(t, t, s);
      // The terms are squares, so later dimensions cannot bring the sum back under bound. s is
      // then only a partial sum.
      if (s >= bound) return false;
    }
    return true;
  }

  // Point i (0-based) moves from cluster l1 to l2 (0-based).
  void move(int64_t i, int64_t l1, int64_t l2) const {
    // Needs nc[l1] > 1, since alw divides; both callers test this, so a cluster never loses its
    // last point.
    const double al1 = nc[l1];
    const double alw = al1 - 1;
    const double al2 = nc[l2];
    const double alt = al2 + 1;
    for (int32_t j = 0; j < p; ++j) {
      centre(l1, j) = std::fma(centre(l1, j), al1, -x(i, j)) / alw;
      centre(l2, j) = std::fma(centre(l2, j), al2, x(i, j)) / alt;
    }
    --nc[l1];
    ++nc[l2];
    // an1 is n / (n - 1) and an2 is n / (n + 1) for the new size n. Sizes 3 and 5 become 2 and 6,
    // giving an1 = 2 and 6/5, an2 = 2/3 and 6/7.
    an2[l1] = alw / al1;
    an1[l1] = alw > 1 ? alw / (alw - 1) : kBig;
    an1[l2] = alt / al2;
    an2[l2] = alt / (alt + 1);
    ic1[i] = static_cast<int32_t>(l2 + 1);
    ic2[i] = static_cast<int32_t>(l1 + 1);
  }

  // The optimal-transfer stage; indx counts steps without a transfer.
  void optra(int32_t& indx) const {
    for (int64_t l = 0; l < k; ++l) {
      // A cluster changed by the last quick-transfer stage is live for this whole pass, because no
      // step exceeds m.
      if (itran[l] == 1) live[l] = static_cast<int32_t>(m + 1);
    }
    for (int64_t i = 0; i < m; ++i) {
      const int64_t step = i + 1;  // 1-based point number
      ++indx;
      const int64_t l1 = ic1[i] - 1;
      if (nc[l1] != 1) {
        // ncp is 0 when the stored cost of leaving is still current. The starting value of -1
        // forces it to be computed in the first pass.
        if (ncp[l1] != 0) d[i] = dist(i, l1) * an1[l1];
        const int64_t ll = ic2[i] - 1;
        int64_t l2 = ll;
        double r2 = dist(i, ll) * an2[ll];
        for (int64_t l = 0; l < k; ++l) {
          // When the step has reached both live marks, neither cluster has changed since this
          // point was last compared with them, so the pair is skipped.
          if ((step >= live[l1] && step >= live[l]) || l == l1 || l == ll) continue;
          // dc * an2[l] < r2 is the same test as dc < r2 / an2[l], which lets the distance loop
          // stop early.
          const double rr = r2 / an2[l];
          double dc;
          if (!dist_below(i, l, rr, dc)) continue;
          r2 = dc * an2[l];
          l2 = l;
        }
        // Size-weighted costs decide, not plain distance. With 3 points in each cluster and
        // squared distances 4 (own) and 7 (other), leaving saves 4 * 3/2 = 6 and joining costs 7 *
        // 3/4 = 5.25, so the point moves away from its nearer centre.
        if (r2 >= d[i]) {
          ic2[i] = static_cast<int32_t>(l2 + 1);
        } else {
          indx = 0;
          live[l1] = static_cast<int32_t>(m + step);
          live[l2] = static_cast<int32_t>(m + step);
          ncp[l1] = static_cast<int32_t>(step);
          ncp[l2] = static_cast<int32_t>(step);
          move(i, l1, l2);
        }
      }
      // m steps in a row without a transfer mean convergence; indx carries over between calls, so
      // this can happen in mid-pass.
      if (indx == m) return;
    }
    for (int64_t l = 0; l < k; ++l) {
      itran[l] = 0;
      // A mark of m + step becomes step, so in the next pass the cluster is live only for the
      // points before the one that changed it.
      live[l] -= static_cast<int32_t>(m);
    }
  }

  // The quick-transfer stage. Returns 4 when the step limit is reached, 99
  // when cancelled, else 0.
  int32_t qtran(int32_t& indx, int64_t limit, KmeansCancelCallback cancel, void* data) const {
    int64_t icoun = 0;
    int64_t istep = 0;
    while (true) {
      for (int64_t i = 0; i < m; ++i) {
        ++icoun;
        ++istep;
        // Tested before the point is examined, so a limit of 1 returns with no quick transfer
        // made.
        if (istep >= limit) return 4;
        const int64_t l1 = ic1[i] - 1;
        const int64_t l2 = ic2[i] - 1;
        if (nc[l1] != 1) {
          if (istep <= ncp[l1]) d[i] = dist(i, l1) * an1[l1];
          // A swap is worth testing only if one of the two clusters changed after this point was
          // last seen. On entry ncp still holds the step numbers of the optimal-transfer stage.
          if (istep < ncp[l1] || istep < ncp[l2]) {
            const double r2 = d[i] / an2[l2];
            double dd;
            if (dist_below(i, l2, r2, dd)) {
              icoun = 0;
              indx = 0;
              itran[l1] = 1;
              itran[l2] = 1;
              // Keeps both clusters open to testing for the next m steps, one visit to each point.
              ncp[l1] = static_cast<int32_t>(istep + m);
              ncp[l2] = static_cast<int32_t>(istep + m);
              move(i, l1, l2);
            }
          }
        }
        if (icoun == m) return 0;
      }
      if (cancel != nullptr && cancel(data) != 0) return 99;
    }
  }
};

}  // namespace

void kmeans_hartigan_wong(const double* a, int32_t m, int32_t p, double* centres, int32_t k, int32_t* closest,
                          int32_t* second, int32_t* sizes, double* leave_factor, double* join_factor,
                          int32_t* updated_at, double* own_cost, int32_t* transferred, int32_t* live_until,
                          int32_t& iterations, double* cluster_ss, int32_t& fault, KmeansCancelCallback cancel,
                          void* cancel_data) {
  // Must be read first: the array doubles as the transfer flags and is overwritten with 1 below.
  const int64_t limit = transferred[0];
  if (k <= 1 || k >= m) {
    fault = 3;
    return;
  }
  fault = 0;
  const HwState s{a,          m,          p,          centres, k, closest, second, sizes, leave_factor,
                  join_factor, updated_at, own_cost, transferred, live_until};
  for (int64_t i = 0; i < m; ++i) {
    closest[i] = 1;
    second[i] = 2;
    double dt0 = s.dist(i, 0);
    double dt1 = s.dist(i, 1);
    if (dt0 > dt1) {
      closest[i] = 2;
      second[i] = 1;
      std::swap(dt0, dt1);
    }
    for (int64_t l = 2; l < k; ++l) {
      double db;
      // Must beat the second-best distance strictly, so on a tie the lower-numbered cluster stays.
      if (!s.dist_below(i, l, dt1, db)) continue;
      if (db < dt0) {
        dt1 = dt0;
        second[i] = closest[i];
        dt0 = db;
        closest[i] = static_cast<int32_t>(l + 1);
      } else {
        dt1 = db;
        second[i] = static_cast<int32_t>(l + 1);
      }
    }
  }
  for (int64_t l = 0; l < k; ++l) {
    sizes[l] = 0;
    for (int32_t j = 0; j < p; ++j) s.centre(l, j) = 0;
  }
  for (int64_t i = 0; i < m; ++i) {
    const int64_t l = closest[i] - 1;
    ++sizes[l];
    for (int32_t j = 0; j < p; ++j) s.centre(l, j) += s.x(i, j);
  }
  for (int64_t l = 0; l < k; ++l) {
    if (sizes[l] == 0) {
      fault = 1;
      return;
    }
    const double aa = sizes[l];
    for (int32_t j = 0; j < p; ++j) s.centre(l, j) /= aa;
    join_factor[l] = aa / (aa + 1);
    leave_factor[l] = aa > 1 ? aa / (aa - 1) : kBig;
    transferred[l] = 1;
    // Non-zero, so the first optimal-transfer pass computes the leaving cost of each point it may
    // move.
    updated_at[l] = -1;
  }

  int32_t indx = 0;
  const int32_t maxiter = iterations;
  int32_t ij = 1;
  if (maxiter < 1) {
    fault = 2;
  } else {
    for (ij = 1; ij <= maxiter; ++ij) {
      s.optra(indx);
      if (indx == m) break;
      const int32_t q = s.qtran(indx, limit < 2 ? 1 : limit, cancel, cancel_data);
      if (q == 99) {
        fault = 99;
        return;
      }
      if (q == 4) {
        fault = 4;
        break;
      }
      // With two clusters the quick-transfer stage has already tried the only alternative for each
      // point, so another optimal-transfer pass is not needed.
      if (k == 2) break;
      // The marks now hold quick-transfer step counts, which the next optimal-transfer pass would
      // take for changes; the leaving costs are already up to date.
      for (int64_t l = 0; l < k; ++l) updated_at[l] = 0;
    }
    // The loop ran out without a break, so ij is maxiter + 1 and that is the count reported.
    if (ij > maxiter) fault = 2;
  }
  iterations = ij;

  // Centres are rebuilt from their members, which drops the rounding gathered by the running
  // updates. Faults 2 and 4 also come through here, so their results are complete.
  for (int64_t l = 0; l < k; ++l) {
    cluster_ss[l] = 0;
    for (int32_t j = 0; j < p; ++j) s.centre(l, j) = 0;
  }
  for (int32_t j = 0; j < p; ++j) {
    for (int64_t i = 0; i < m; ++i) s.centre(closest[i] - 1, j) += s.x(i, j);
    for (int64_t l = 0; l < k; ++l) s.centre(l, j) /= static_cast<double>(sizes[l]);
    for (int64_t i = 0; i < m; ++i) {
      const int64_t l = closest[i] - 1;
      const double da = s.x(i, j) - s.centre(l, j);
      cluster_ss[l] = std::fma(da, da, cluster_ss[l]);
    }
  }
}

namespace {

int32_t nearest(const double* x, int64_t m, int32_t p, const double* cen, int64_t k, int64_t i) {
  double best = std::numeric_limits<double>::infinity();
  // A point no centre measures finitely from (a NaN centre) stays with the
  // first, never with a cluster 0 that indexes before the arrays.
  int32_t inew = 1;
  for (int64_t j = 0; j < k; ++j) {
    double dd = 0;
    for (int32_t c = 0; c < p; ++c) {
      const double t = x[i + m * c] - cen[j + k * c];
      dd = std::fma(t, t, dd);
    }
    // Strict, so a tie goes to the lowest-numbered centre, and a NaN distance never wins.
    if (dd < best) {
      best = dd;
      inew = static_cast<int32_t>(j + 1);
    }
  }
  return inew;
}

void recentre(const double* x, int64_t m, int32_t p, double* cen, int64_t k, const int32_t* cl, int32_t* nc) {
  for (int64_t j = 0; j < k * p; ++j) cen[j] = 0;
  for (int64_t j = 0; j < k; ++j) nc[j] = 0;
  for (int64_t i = 0; i < m; ++i) {
    const int64_t it = cl[i] - 1;
    ++nc[it];
    for (int32_t c = 0; c < p; ++c) cen[it + c * k] += x[i + c * m];
  }
  // j % k is the cluster, as the centres are column-major. An empty cluster gets 0 / 0 = NaN, and
  // no point can then choose it.
  for (int64_t j = 0; j < k * p; ++j) cen[j] /= nc[j % k];
}

void sums_of_squares(const double* x, int64_t m, int32_t p, const double* cen, int64_t k, const int32_t* cl,
                     double* wss) {
  for (int64_t j = 0; j < k; ++j) wss[j] = 0;
  for (int64_t i = 0; i < m; ++i) {
    // A point never assigned (a limit below 1) has no centre to measure from.
    if (cl[i] < 1) continue;
    const int64_t it = cl[i] - 1;
    for (int32_t c = 0; c < p; ++c) {
      const double t = x[i + m * c] - cen[it + k * c];
      wss[it] = std::fma(t, t, wss[it]);
    }
  }
}

}  // namespace

void kmeans_lloyd(const double* x, int32_t& m, int32_t& p, double* centres, int32_t& k, int32_t* cluster,
                  int32_t& iterations, int32_t* sizes, double* cluster_ss) {
  const int32_t maxiter = iterations;
  // No cluster has number -1, so the first pass counts as a change and the centres are computed at
  // least once when the limit allows a pass.
  for (int64_t i = 0; i < m; ++i) cluster[i] = -1;
  int32_t iter = 0;
  for (; iter < maxiter; ++iter) {
    bool updated = false;
    for (int64_t i = 0; i < m; ++i) {
      const int32_t inew = nearest(x, m, p, centres, k, i);
      if (cluster[i] != inew) {
        updated = true;
        cluster[i] = inew;
      }
    }
    if (!updated) break;
    recentre(x, m, p, centres, k, cluster, sizes);
  }
  // A pass without changes counts too: stopping in the third pass gives iter = 2 and reports 3.
  iterations = iter + 1;
  sums_of_squares(x, m, p, centres, k, cluster, cluster_ss);
}

void kmeans_macqueen(const double* x, int32_t& m, int32_t& p, double* centres, int32_t& k, int32_t* cluster,
                     int32_t& iterations, int32_t* sizes, double* cluster_ss) {
  const int32_t maxiter = iterations;
  for (int64_t i = 0; i < m; ++i) cluster[i] = nearest(x, m, p, centres, k, i);
  // The running updates below need true means and sizes to start from, not the caller's initial
  // centres.
  recentre(x, m, p, centres, k, cluster, sizes);
  int32_t iter = 0;
  for (; iter < maxiter; ++iter) {
    bool updated = false;
    for (int64_t i = 0; i < m; ++i) {
      const int32_t inew = nearest(x, m, p, centres, k, i);
      const int64_t j = cluster[i] - 1;
      if (j != inew - 1) {
        updated = true;
        cluster[i] = inew;
        // Sizes change first because both updates divide by the new size. Taking 6 out of {1, 2,
        // 6}, mean 3, gives 3 + (3 - 6) / 2 = 1.5, the mean of {1, 2}.
        --sizes[j];
        ++sizes[inew - 1];
        for (int32_t c = 0; c < p; ++c) {
          double& co = centres[j + k * c];
          co += (co - x[i + m * c]) / sizes[j];
          double& cn = centres[inew - 1 + k * c];
          cn += (x[i + m * c] - cn) / sizes[inew - 1];
        }
      }
    }
    if (!updated) break;
  }
  iterations = iter + 1;
  sums_of_squares(x, m, p, centres, k, cluster, cluster_ss);
}

}  // namespace morvex::r
