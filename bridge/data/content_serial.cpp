#include "data/content_serial.h"

#include <atomic>

namespace kestrow::data {

std::uint64_t ContentSerial::next() {
  // Content is made on worker and loader threads as well as the host's.
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace kestrow::data
