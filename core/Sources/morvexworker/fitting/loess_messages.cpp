#include "fitting/loess_messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "fitting/loess_core_state.h"

namespace morvex::r::loess_core {
namespace {

const char* error_text(int32_t code) {
  switch (code) {
    case 100: return "wrong version number in lowesd.   Probably typo in caller.";
    case 101: return "d>dMAX in ehg131.  Need to recompile with increased dimensions.";
    case 102: return "liv too small.    (Discovered by lowesd)";
    case 103: return "lv too small.     (Discovered by lowesd)";
    case 104: return "span too small.   fewer data values than degrees of freedom.";
    case 105: return "k>d2MAX in ehg136.  Need to recompile with increased dimensions.";
    case 106: return "lwork too small";
    case 107: return "invalid value for kernel";
    case 108: return "invalid value for ideg";
    case 109: return "lowstt only applies when kernel=1.";
    case 110: return "not enough extra workspace for robustness calculation";
    case 120: return "zero-width neighborhood. make span bigger";
    case 121: return "all data on boundary of neighborhood. make span bigger";
    case 122: return "extrapolation not allowed with blending";
    case 123: return "ihat=1 (diag L) in l2fit only makes sense if z=x (eval=data).";
    case 171: return "lowesd must be called first.";
    case 172: return "lowesf must not come between lowesb and lowese, lowesr, or lowesl.";
    case 173: return "lowesb must come before lowese, lowesr, or lowesl.";
    case 174: return "lowesb need not be called twice.";
    case 175: return "need setLf=.true. for lowesl.";
    case 180: return "nv>nvmax in cpvert.";
    case 181: return "nt>20 in eval.";
    case 182: return "svddc failed in l2fit.";
    case 183: return "didn't find edge in vleaf.";
    case 184: return "zero-width cell found in vleaf.";
    case 185: return "trouble descending to leaf in vleaf.";
    case 186: return "insufficient workspace for lowesf.";
    case 187: return "insufficient stack space";
    case 188: return "lv too small for computing explicit L";
    case 191: return "computed trace L was negative; something is wrong!";
    case 192: return "computed delta was negative; something is wrong!";
    case 193: return "workspace in loread appears to be corrupted";
    case 194: return "trouble in l2fit/l2tr";
    case 195: return "only constant, linear, or quadratic local models allowed";
    case 196: return "degree must be at least 1 for vertex influence matrix";
    case 999: return "not yet implemented";
    default: return nullptr;
  }
}

// Formats one number in the C locale, whatever the host set.
template <class T>
void append_number(char* message, size_t capacity, const char* format, T value, size_t width) {
  char number[30];
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  locale_t previous = c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
  std::snprintf(number, width, format, value);
  if (c != static_cast<locale_t>(0)) {
    uselocale(previous);
    freelocale(c);
  }
  const size_t used = std::strlen(message);
  if (used + 1 < capacity) std::strncat(message, number, capacity - used - 1);
}

template <class T>
void record_with_values(const char* text, int32_t length, const T* values, int32_t count,
                        int32_t stride, const char* format, size_t width) {
  constexpr size_t kCapacity = 4000;
  char message[kCapacity];
  const size_t used = length > 0 ? std::min<size_t>(static_cast<size_t>(length), kCapacity - 2) : 0;
  std::memcpy(message, text, used);
  message[used] = '\0';
  for (int32_t i = 0; i < count; ++i) {
    append_number(message, kCapacity, format, values[static_cast<int64_t>(i) * stride], width);
  }
  const size_t end = std::strlen(message);
  if (end + 1 < kCapacity) {
    message[end] = '\n';
    message[end + 1] = '\0';
  }
  loess_core_message("%s", message);
}

}  // namespace

void loess_record_error(const int32_t& code) {
  const char* text = error_text(code);
  if (text != nullptr) {
    loess_core_message("%s", text);
    return;
  }
  char fallback[50];
  std::snprintf(fallback, sizeof fallback, "Assert failed; error code %d\n", code);
  loess_core_message("%s", fallback);
}

void loess_record_real_warning(const char* text, const int32_t& length, const double* values,
                               const int32_t& count, const int32_t& stride) {
  record_with_values(text, length, values, count, stride, " %.5g", 30);
}

void loess_record_int_warning(const char* text, const int32_t& length, const int32_t* values,
                              const int32_t& count, const int32_t& stride) {
  record_with_values(text, length, values, count, stride, " %d", 20);
}

}  // namespace morvex::r::loess_core
