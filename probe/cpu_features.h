#pragma once
// The probe's decision: whether the processor and the operating system can run
// code built for AVX2 and FMA. The register reads come through a small table so
// that any processor can be stood in for.
#include <cstdint>

namespace cpuprobe {

struct CpuidResult {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

// Where the register values come from. `context` is handed back to both reads.
struct RegisterReads {
  CpuidResult (*cpuid)(void* context, std::uint32_t leaf, std::uint32_t subleaf) = nullptr;
  std::uint64_t (*xgetbv)(void* context, std::uint32_t xcr) = nullptr;
  void* context = nullptr;
};

inline constexpr const char* kNoAvx2Variable = "KESTROW_TEST_NO_AVX2";

// Whether the value of KESTROW_TEST_NO_AVX2 (null when unset) asks for the
// answer "not usable": only the exact one-character value "1" does.
bool no_avx2_requested(const char* value) noexcept;

// Whether AVX2 and FMA are usable, from the processor's registers alone.
bool avx2_fma_usable(const RegisterReads& reads) noexcept;

// The probe's whole answer: the test override first, then the processor.
bool probe_answer(const char* no_avx2_value, const RegisterReads& reads) noexcept;

}  // namespace cpuprobe
