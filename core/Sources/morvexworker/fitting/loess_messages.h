#pragma once
// The loess core's numbered errors and its warnings with values. None stops
// the computation: each records one entry in the thread's message list.
#include <cstdint>

namespace morvex::r::loess_core {

void loess_record_error(const int32_t& code);
// text (its first length characters) followed by " %.5g" of values(1),
// values(1 + stride), ... , count of them.
void loess_record_real_warning(const char* text, const int32_t& length, const double* values,
                               const int32_t& count, const int32_t& stride);
// The same with " %d" of integers.
void loess_record_int_warning(const char* text, const int32_t& length, const int32_t* values,
                              const int32_t& count, const int32_t& stride);

// Records text with its full length, for the core's call sites.
inline void record_real_warning(const char* text, const double* values, int32_t count,
                                int32_t stride);
inline void record_int_warning(const char* text, const int32_t* values, int32_t count,
                               int32_t stride);

}  // namespace morvex::r::loess_core

#include <cstring>

namespace morvex::r::loess_core {

inline void record_real_warning(const char* text, const double* values, int32_t count,
                                int32_t stride) {
  const auto length = static_cast<int32_t>(std::strlen(text));
  loess_record_real_warning(text, length, values, count, stride);
}

inline void record_int_warning(const char* text, const int32_t* values, int32_t count,
                               int32_t stride) {
  const auto length = static_cast<int32_t>(std::strlen(text));
  loess_record_int_warning(text, length, values, count, stride);
}

}  // namespace morvex::r::loess_core
