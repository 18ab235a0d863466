/*
 * Puts a C++ face on R's C math library. Distribution and special-function wrappers pass their
 * arguments straight to the library, while the extern "C" functions at the end take over what the
 * library does outside plain arithmetic: printing, ending the process, allocating and freeing. A
 * library error takes two steps, a printf that stores the text in a per-thread buffer and then an
 * exit that turns that text into a thrown Error. The NA value is set during static initialisation,
 * ahead of the first wrapper call from main.
 */
#include "stats/rmath.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <Rmath.h>

#include "core/error.h"
#include "stats/na.h"

// Rmath.h renames these three; the wrappers below keep R's own names.
#undef dnorm
#undef pnorm
#undef qnorm

#ifndef MORVEX_RMATH_HOOKED
// Without a definition from the build, the hooks count as not attached, even though the functions
// below are still compiled.
#define MORVEX_RMATH_HOOKED 0
#endif

// The library's missing value; Rmath.h declares it only on Windows.
extern "C" double NA_REAL;

namespace morvex::r {
namespace {

// Bounds both the stored message and the formatted one, terminator included, so at most 511 bytes
// of text survive.
constexpr std::size_t kMessageBytes = 512;

// The library reports an error by printing its message and ending the process;
// the message printed last on this thread is what its end turns into an Error.
thread_local char last_message[kMessageBytes];

// Both language versions carry the same library text after their own prefix. The text is copied
// into a string first, so it does not depend on the caller's buffer.
[[noreturn]] void raise_math_error(const char* message) {
  std::string text(message);
  throw_error(MORVEX_E_COMPUTATION, "R math library: " + text, "R 数学库错误：" + text);
}

// The comma expression exists for its side effect: initialising this constant calls math_na_init,
// and its value is then true.
const bool na_initialised = (math_na_init(), true);

}  // namespace

// The arguments are not read or formatted, so a warning costs nothing and leaves the last stored
// message alone.
void math_warning(const char*, ...) noexcept {}

// Formats into a local buffer, cutting what does not fit, and leaves through raise_math_error;
// va_end has to come before that call because it does not return.
void math_error(const char* format, ...) {
  char buffer[kMessageBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  raise_math_error(buffer);
}

// Returns zeroed memory or raises an error, so callers never see null. The block must be released
// with math_free, which matches the std::calloc used here.
void* math_calloc(std::size_t count, std::size_t size) {
  // A request for zero bytes may lawfully give null, which would look like a failure below.
  // Raising both factors to 1 avoids that and also keeps the division by size defined.
  if (count == 0) count = 1;
  if (size == 0) size = 1;
  // Dividing tests for overflow without overflowing: count SIZE_MAX / 2 with size 4 exceeds
  // SIZE_MAX / 4, so it is refused before calloc is reached.
  void* block = count > SIZE_MAX / size ? nullptr : std::calloc(count, size);
  if (block == nullptr) math_error("cannot allocate memory");
  return block;
}

void math_free(void* block) noexcept { std::free(block); }

void math_na_init() noexcept { NA_REAL = na_real(); }

// Needs both the NA set-up to have run and the build to have set the macro to a nonzero value.
bool math_hooks_attached() noexcept { return na_initialised && MORVEX_RMATH_HOOKED != 0; }

// dnorm4, pnorm5 and qnorm5 are the library's real symbol names. With the macros undefined above,
// they have to be spelled out here.
double dnorm(double x, double mu, double sigma, bool give_log) { return ::dnorm4(x, mu, sigma, give_log); }
double pnorm(double x, double mu, double sigma, bool lower_tail, bool log_p) {
  return ::pnorm5(x, mu, sigma, lower_tail, log_p);
}
double qnorm(double p, double mu, double sigma, bool lower_tail, bool log_p) {
  return ::qnorm5(p, mu, sigma, lower_tail, log_p);
}

// The leading :: matters in this wrapper and those after it: without it the call would find the
// wrapper itself and recurse. The bool flags convert to the 0 or 1 that the C functions take.
double dt(double x, double df, bool give_log) { return ::dt(x, df, give_log); }
double pt(double x, double df, bool lower_tail, bool log_p) { return ::pt(x, df, lower_tail, log_p); }
double qt(double p, double df, bool lower_tail, bool log_p) { return ::qt(p, df, lower_tail, log_p); }
// In the noncentral variants ncp sits before lower_tail, so a flag passed in the central
// function's position would silently convert to a noncentrality.
double pnt(double x, double df, double ncp, bool lower_tail, bool log_p) {
  return ::pnt(x, df, ncp, lower_tail, log_p);
}
double qnt(double p, double df, double ncp, bool lower_tail, bool log_p) {
  return ::qnt(p, df, ncp, lower_tail, log_p);
}

double df(double x, double df1, double df2, bool give_log) { return ::df(x, df1, df2, give_log); }
double pf(double x, double df1, double df2, bool lower_tail, bool log_p) {
  return ::pf(x, df1, df2, lower_tail, log_p);
}
double qf(double p, double df1, double df2, bool lower_tail, bool log_p) {
  return ::qf(p, df1, df2, lower_tail, log_p);
}
double pnf(double x, double df1, double df2, double ncp, bool lower_tail, bool log_p) {
  return ::pnf(x, df1, df2, ncp, lower_tail, log_p);
}
double qnf(double p, double df1, double df2, double ncp, bool lower_tail, bool log_p) {
  return ::qnf(p, df1, df2, ncp, lower_tail, log_p);
}

double dchisq(double x, double df, bool give_log) { return ::dchisq(x, df, give_log); }
double pchisq(double x, double df, bool lower_tail, bool log_p) {
  return ::pchisq(x, df, lower_tail, log_p);
}
double qchisq(double p, double df, bool lower_tail, bool log_p) {
  return ::qchisq(p, df, lower_tail, log_p);
}
double pnchisq(double x, double df, double ncp, bool lower_tail, bool log_p) {
  return ::pnchisq(x, df, ncp, lower_tail, log_p);
}
double qnchisq(double p, double df, double ncp, bool lower_tail, bool log_p) {
  return ::qnchisq(p, df, ncp, lower_tail, log_p);
}

double dbeta(double x, double a, double b, bool give_log) { return ::dbeta(x, a, b, give_log); }
double pbeta(double x, double a, double b, bool lower_tail, bool log_p) {
  return ::pbeta(x, a, b, lower_tail, log_p);
}
double qbeta(double p, double a, double b, bool lower_tail, bool log_p) {
  return ::qbeta(p, a, b, lower_tail, log_p);
}
double pnbeta(double x, double a, double b, double ncp, bool lower_tail, bool log_p) {
  return ::pnbeta(x, a, b, ncp, lower_tail, log_p);
}

// The third argument is a scale, not a rate: a rate of 2 has to be passed as 0.5.
double dgamma(double x, double shape, double scale, bool give_log) {
  return ::dgamma(x, shape, scale, give_log);
}
double pgamma(double x, double shape, double scale, bool lower_tail, bool log_p) {
  return ::pgamma(x, shape, scale, lower_tail, log_p);
}
double qgamma(double p, double shape, double scale, bool lower_tail, bool log_p) {
  return ::qgamma(p, shape, scale, lower_tail, log_p);
}

double dpois(double x, double lambda, bool give_log) { return ::dpois(x, lambda, give_log); }
double ppois(double x, double lambda, bool lower_tail, bool log_p) {
  return ::ppois(x, lambda, lower_tail, log_p);
}
double qpois(double p, double lambda, bool lower_tail, bool log_p) {
  return ::qpois(p, lambda, lower_tail, log_p);
}

double dbinom(double x, double n, double p, bool give_log) { return ::dbinom(x, n, p, give_log); }
double pbinom(double x, double n, double p, bool lower_tail, bool log_p) {
  return ::pbinom(x, n, p, lower_tail, log_p);
}
// Here p is the cumulative probability to invert, so the success probability is called prob,
// unlike in dbinom and pbinom.
double qbinom(double p, double n, double prob, bool lower_tail, bool log_p) {
  return ::qbinom(p, n, prob, lower_tail, log_p);
}

double gammafn(double x) { return ::gammafn(x); }
// Gives the logarithm of the absolute value of gamma, so the sign is lost for arguments where
// gamma is negative.
double lgammafn(double x) { return ::lgammafn(x); }
double beta(double a, double b) { return ::beta(a, b); }
double lbeta(double a, double b) { return ::lbeta(a, b); }
double choose(double n, double k) { return ::choose(n, k); }
double lchoose(double n, double k) { return ::lchoose(n, k); }
double digamma(double x) { return ::digamma(x); }
double trigamma(double x) { return ::trigamma(x); }
double R_pow(double x, double y) { return ::R_pow(x, y); }
double R_pow_di(double x, int n) {
  // The standalone library has no NA exponent test and loops for ever on it
  // (negating the smallest integer overflows); R itself answers NA.
  if (n == INT_MIN) return x != x ? x : na_real();
  return ::R_pow_di(x, n);
}

}  // namespace morvex::r

// The library's calls to printf, fprintf, exit, calloc and free land here in the
// private copy of the library the build links (see CMakeLists.txt).
extern "C" {

// The leading int is the checking level that fortified printf calls pass, and it is ignored. Each
// call overwrites the previous text, so a warning's text is replaced by that of a later error.
int morvex_rmath_printf_chk(int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(morvex::r::last_message, sizeof morvex::r::last_message, format, args);
  va_end(args);
  return n;
}

// Text sent to a stream is dropped and does not become the message of a later error.
int morvex_rmath_fprintf_chk(std::FILE*, int, const char*, ...) { return 0; }

// The exit status is ignored. The text is copied before the buffer is cleared, and clearing keeps
// a later exit without a message from reporting this one again.
[[noreturn]] void morvex_rmath_exit(int) {
  std::string text(morvex::r::last_message);
  morvex::r::last_message[0] = '\0';
  morvex::r::raise_math_error(text.c_str());
}

void* morvex_rmath_calloc(std::size_t count, std::size_t size) {
  return morvex::r::math_calloc(count, size);
}

void morvex_rmath_free(void* block) { morvex::r::math_free(block); }

}  // extern "C"
