/*
 * Reads the real processor and environment, and hands the probe the register reads as two
 * functions.
 */
#include "probe/build_guard.h"
#include "probe/platform.h"

#include <cpuid.h>

#include <cstdlib>

namespace cpuprobe::platform {

namespace {

CpuidResult read_cpuid(void*, std::uint32_t leaf, std::uint32_t subleaf) {
  CpuidResult r;
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

// Inline assembly rather than _xgetbv, which needs the translation unit built
// for XSAVE.
std::uint64_t read_xgetbv(void*, std::uint32_t xcr) {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  // Faults unless the system has enabled XSAVE, so OSXSAVE must be checked first.
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(xcr));
  // Widened before the shift: hi 1 and lo 7 give 0x100000007.
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

}  // namespace

RegisterReads processor_register_reads() noexcept {
  RegisterReads reads;
  reads.cpuid = read_cpuid;
  reads.xgetbv = read_xgetbv;
  return reads;
}

const char* environment_value(const char* name) noexcept { return std::getenv(name); }

}  // namespace cpuprobe::platform
