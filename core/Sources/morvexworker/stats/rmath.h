#pragma once
// The worker's side of R's standalone mathematics library (libRmath): its
// warnings are discarded, its errors become morvex::Error code 6, its working
// memory comes from math_calloc, and its NA is R's NA pattern. Worker code calls
// the distribution functions through the wrappers here rather than including
// Rmath.h (whose macros rename pnorm, qnorm and dnorm), which also guarantees
// that the hooks are linked in.
#include <cstddef>

namespace morvex::r {

void math_warning(const char* format, ...) noexcept;
[[noreturn]] void math_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void* math_calloc(std::size_t count, std::size_t size);
void math_free(void* block) noexcept;
// Runs before main; calling it again does no harm.
void math_na_init() noexcept;
// True when the library's warnings, errors and allocations reach the hooks above
// (the build links a private copy of the library rebound to them); false when it
// links the shared library, whose reports go to standard output and whose
// errors end the process.
bool math_hooks_attached() noexcept;

// R's argument order and defaults: lower_tail true, log_p false, give_log false.
double dnorm(double x, double mu, double sigma, bool give_log = false);
double pnorm(double x, double mu, double sigma, bool lower_tail = true, bool log_p = false);
double qnorm(double p, double mu, double sigma, bool lower_tail = true, bool log_p = false);

double dt(double x, double df, bool give_log = false);
double pt(double x, double df, bool lower_tail = true, bool log_p = false);
double qt(double p, double df, bool lower_tail = true, bool log_p = false);
double pnt(double x, double df, double ncp, bool lower_tail = true, bool log_p = false);
double qnt(double p, double df, double ncp, bool lower_tail = true, bool log_p = false);

double df(double x, double df1, double df2, bool give_log = false);
double pf(double x, double df1, double df2, bool lower_tail = true, bool log_p = false);
double qf(double p, double df1, double df2, bool lower_tail = true, bool log_p = false);
double pnf(double x, double df1, double df2, double ncp, bool lower_tail = true,
           bool log_p = false);
double qnf(double p, double df1, double df2, double ncp, bool lower_tail = true,
           bool log_p = false);

double dchisq(double x, double df, bool give_log = false);
double pchisq(double x, double df, bool lower_tail = true, bool log_p = false);
double qchisq(double p, double df, bool lower_tail = true, bool log_p = false);
double pnchisq(double x, double df, double ncp, bool lower_tail = true, bool log_p = false);
double qnchisq(double p, double df, double ncp, bool lower_tail = true, bool log_p = false);

double dbeta(double x, double a, double b, bool give_log = false);
double pbeta(double x, double a, double b, bool lower_tail = true, bool log_p = false);
double qbeta(double p, double a, double b, bool lower_tail = true, bool log_p = false);
double pnbeta(double x, double a, double b, double ncp, bool lower_tail = true,
              bool log_p = false);

double dgamma(double x, double shape, double scale, bool give_log = false);
double pgamma(double x, double shape, double scale, bool lower_tail = true, bool log_p = false);
double qgamma(double p, double shape, double scale, bool lower_tail = true, bool log_p = false);

double dpois(double x, double lambda, bool give_log = false);
double ppois(double x, double lambda, bool lower_tail = true, bool log_p = false);
double qpois(double p, double lambda, bool lower_tail = true, bool log_p = false);

double dbinom(double x, double n, double p, bool give_log = false);
double pbinom(double x, double n, double p, bool lower_tail = true, bool log_p = false);
double qbinom(double p, double n, double prob, bool lower_tail = true, bool log_p = false);

double gammafn(double x);
double lgammafn(double x);
double beta(double a, double b);
double lbeta(double a, double b);
double choose(double n, double k);
double lchoose(double n, double k);
double digamma(double x);
double trigamma(double x);
// R's x^y and x^n with R's rules for NA and infinities.
double R_pow(double x, double y);
double R_pow_di(double x, int n);

}  // namespace morvex::r
