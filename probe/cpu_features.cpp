#include "probe/build_guard.h"
#include "probe/cpu_features.h"

namespace cpuprobe {

namespace {
constexpr std::uint32_t kLeaf1EcxFma = 1u << 12;
constexpr std::uint32_t kLeaf1EcxOsxsave = 1u << 27;
constexpr std::uint32_t kLeaf1EcxAvx = 1u << 28;
// XCR0: the operating system saves the SSE (bit 1) and AVX (bit 2) register state.
constexpr std::uint64_t kXcr0SseAvxState = 0x6;
constexpr std::uint32_t kLeaf7EbxAvx2 = 1u << 5;
}  // namespace

bool no_avx2_requested(const char* value) noexcept {
  return value != nullptr && value[0] == '1' && value[1] == '\0';
}

bool avx2_fma_usable(const RegisterReads& reads) noexcept {
  const CpuidResult leaf0 = reads.cpuid(reads.context, 0, 0);
  if (static_cast<std::int32_t>(leaf0.eax) < 7) return false;

  const std::uint32_t needed = kLeaf1EcxFma | kLeaf1EcxOsxsave | kLeaf1EcxAvx;
  if ((reads.cpuid(reads.context, 1, 0).ecx & needed) != needed) return false;

  // XGETBV faults unless OSXSAVE is set, which the test above has made sure of.
  if ((reads.xgetbv(reads.context, 0) & kXcr0SseAvxState) != kXcr0SseAvxState) return false;

  return (reads.cpuid(reads.context, 7, 0).ebx & kLeaf7EbxAvx2) != 0;
}

bool probe_answer(const char* no_avx2_value, const RegisterReads& reads) noexcept {
  if (no_avx2_requested(no_avx2_value)) return false;
  return avx2_fma_usable(reads);
}

}  // namespace cpuprobe
