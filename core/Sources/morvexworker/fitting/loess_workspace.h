#pragma once
// The workspace of one loess computation: an integer array iv and a real
// array dv laid out in numbered slots (sizes, capacities, settings and the
// start of every shared array), kept per thread beside the core's state.
// One-based slots; see lowesd for the layout.
#include <cstdint>

namespace morvex::r::loess_core {

struct LoessWorkspace {
  int32_t* iv = nullptr;  // tracked block, liv entries
  double* dv = nullptr;   // tracked block, lv entries
  int32_t tau = 0;        // local coefficients less the dropped squares
  int32_t lv = 0;
  int32_t liv = 0;
};

// This thread's workspace variables.
LoessWorkspace& loess_workspace();

// Sizes, allocates and lays out this thread's workspace. Fails (status 6)
// with "span is too small" when no point falls in a neighbourhood, and with
// "workspace required (...) is too large..." when either array would need
// 2^31 entries or more; nothing is allocated then.
void loess_core_workspace(int32_t d, int32_t n, double span, int32_t degree,
                          int32_t nonparametric_count, const int32_t* square_codes,
                          int32_t dropped_squares, bool setLf);

// Frees both arrays of this thread's workspace and clears the pointers.
void loess_core_release_workspace();

void lowesd(int32_t* iv, const int32_t& liv, const int32_t& lv, double* dv, const int32_t& d,
            const int32_t& n, const double& span, const int32_t& degree, const int32_t& q,
            const int32_t& nvmax, const bool& setLf);

}  // namespace morvex::r::loess_core
