#pragma once
// Element counts of buffers formed in 64 bits: a product that overflows, or
// passes what a vector can hold, is an allocation failure, not a wrapped size.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace morvex::methods::lisp {

inline size_t checked_count(uint64_t a, uint64_t b, size_t element_size) {
  uint64_t elements = 0;
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(a, b, &elements) ||
      __builtin_mul_overflow(elements, static_cast<uint64_t>(element_size), &bytes) ||
      bytes > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
    throw std::bad_alloc();
  }
  return static_cast<size_t>(elements);
}

}  // namespace morvex::methods::lisp
