// cpuprobe: exit code 0 when AVX2 and FMA are usable, 1 otherwise. It writes
// nothing and ignores its command line; its caller reads only the exit code.
#include "probe/build_guard.h"
#include "probe/cpu_features.h"
#include "probe/platform.h"

int main() {
  const bool usable = cpuprobe::probe_answer(cpuprobe::platform::environment_value(cpuprobe::kNoAvx2Variable),
                                             cpuprobe::platform::processor_register_reads());
  return usable ? 0 : 1;
}
