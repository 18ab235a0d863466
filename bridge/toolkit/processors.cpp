/*
 * Counts the CPUs in the affinity mask; a failed query or empty mask gives 1.
 */
#include "toolkit/processors.h"

#include <sched.h>

namespace kestrow::toolkit {

int activeProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

}  // namespace kestrow::toolkit
