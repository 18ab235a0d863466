#pragma once
// A digest of everything a worker result holds (outputs, values, charts,
// notes), shown as a benchmark's label: two builds whose labels agree gave the
// same bytes, so a speed-up can be checked to leave the results alone.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/morvex.h"

namespace kestrow::bench {

class ResultDigest {
 public:
  void bytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
      state_ ^= p[i];
      state_ *= 1099511628211ULL;  // FNV-1a
    }
  }
  void text(const char* s) {
    if (s != nullptr) {
      bytes(s, std::strlen(s) + 1);
    } else {
      bytes("\xff", 1);
    }
  }
  void result(const morvex_result& r) {
    bytes(&r.status, sizeof r.status);
    for (int32_t o = 0; o < r.n_outputs; ++o) {
      const morvex_output& out = r.outputs[o];
      text(out.id);
      text(out.target);
      for (int32_t c = 0; c < out.table.ncol; ++c) {
        const morvex_column& col = out.table.cols[c];
        text(col.name);
        bytes(&col.type, sizeof col.type);
        const auto n = static_cast<size_t>(col.n);
        if (col.values != nullptr) bytes(col.values, n * sizeof(double));
        if (col.ints != nullptr) bytes(col.ints, n * sizeof(int32_t));
        if (col.strings != nullptr) {
          for (size_t i = 0; i < n; ++i) text(col.strings[i]);
        }
      }
    }
    for (int32_t c = 0; c < r.n_charts; ++c) {
      text(r.charts[c].id);
      text(r.charts[c].json);
    }
    for (int32_t l = 0; l < r.n_logs; ++l) {
      bytes(&r.logs[l].level, sizeof r.logs[l].level);
      text(r.logs[l].text_en);
      text(r.logs[l].text_zh);
    }
  }
  std::string hex() const {
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(state_));
    return s;
  }

 private:
  uint64_t state_ = 14695981039346656037ULL;
};

inline std::string result_digest(const morvex_result& r) {
  ResultDigest d;
  d.result(r);
  return d.hex();
}

}  // namespace kestrow::bench
