/*
 * Checks the probe's decision against a simulated processor whose register values each case sets,
 * and once against the real one. The probe reads through a RegisterReads, so the fake can log each
 * CPUID leaf asked for and count the XGETBV calls. The cases then check the answer and, where it
 * matters, which reads led to it: leaf 0, then 1, then 7, stopping early when an earlier read
 * already rules AVX2 out.
 */
#include "probe/cpu_features.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "probe/platform.h"

namespace cpuprobe {
namespace {

constexpr std::uint32_t kFma = 1u << 12;
constexpr std::uint32_t kOsxsave = 1u << 27;
constexpr std::uint32_t kAvx = 1u << 28;
constexpr std::uint32_t kAvx2 = 1u << 5;
constexpr std::uint32_t kAllLeaf1 = kFma | kOsxsave | kAvx;

// A processor made of four register values. Leaves above the highest one and
// sub-leaves other than 0 answer with every bit set, and XCRs other than 0 with
// every bit set, so a probe that reads where it should not is caught saying "usable".
struct FakeProcessor {
  std::uint32_t max_leaf = 0xd;
  std::uint32_t leaf1_ecx = kAllLeaf1;
  // Bits 0, 1 and 2 are the x87, SSE and AVX states; the probe needs the last two, so 0x6 passes
  // while 0x3 and 0x5 fail.
  std::uint64_t xcr0 = 0x7;
  std::uint32_t leaf7_ebx = kAvx2;

  // Leaves in the order asked for, those above max_leaf included, since the log is written before
  // the range check.
  std::vector<std::uint32_t> cpuid_leaves;
  int xgetbv_calls = 0;

  // The result points back at this object, which must outlive it and stay where it is.
  RegisterReads reads() {
    RegisterReads r;
    r.context = this;
    r.cpuid = [](void* context, std::uint32_t leaf, std::uint32_t subleaf) {
      auto& self = *static_cast<FakeProcessor*>(context);
      self.cpuid_leaves.push_back(leaf);
      constexpr std::uint32_t all = 0xffffffffu;
      if (leaf > self.max_leaf || subleaf != 0) return CpuidResult{all, all, all, all};
      switch (leaf) {
        case 0: return CpuidResult{self.max_leaf, 0x756e6547, 0x6c65746e, 0x49656e69};
        case 1: return CpuidResult{0, 0, self.leaf1_ecx, 0};
        case 7: return CpuidResult{0, self.leaf7_ebx, 0, 0};
        default: return CpuidResult{};
      }
    };
    r.xgetbv = [](void* context, std::uint32_t xcr) -> std::uint64_t {
      auto& self = *static_cast<FakeProcessor*>(context);
      ++self.xgetbv_calls;
      return xcr == 0 ? self.xcr0 : ~std::uint64_t{0};
    };
    return r;
  }
};

// The fake compares leaves unsigned, so with a highest leaf of 0x80000007 it would serve leaf 7
// with AVX2 set; the expected false holds the probe to treating that value as below 7.
TEST(CpuFeatures, InjectedRegisters) {
  struct Case {
    const char* name;
    std::uint32_t max_leaf, leaf1_ecx;
    std::uint64_t xcr0;
    std::uint32_t leaf7_ebx;
    bool expected;
  } cases[] = {
      {"all present", 0xd, kAllLeaf1, 0x7, kAvx2, true},
      {"highest leaf exactly 7", 7, kAllLeaf1, 0x7, kAvx2, true},
      {"XCR0 with the AVX-512 states too", 0x16, kAllLeaf1, 0xe7, 0xffffffffu, true},
      {"only the SSE and AVX states", 0xd, kAllLeaf1, 0x6, kAvx2, true},
      {"highest leaf 6", 6, kAllLeaf1, 0x7, kAvx2, false},
      {"highest leaf 1", 1, kAllLeaf1, 0x7, kAvx2, false},
      {"highest leaf negative as a signed value", 0x80000007u, kAllLeaf1, 0x7, kAvx2, false},
      {"AVX2 without FMA", 0xd, kOsxsave | kAvx, 0x7, kAvx2, false},
      {"FMA without AVX", 0xd, kFma | kOsxsave, 0x7, kAvx2, false},
      {"XCR0 without the AVX state", 0xd, kAllLeaf1, 0x3, kAvx2, false},
      {"XCR0 without the SSE state", 0xd, kAllLeaf1, 0x5, kAvx2, false},
      {"XCR0 with only x87 state", 0xd, kAllLeaf1, 0x1, kAvx2, false},
      {"AVX and FMA without AVX2", 0xd, kAllLeaf1, 0x7, 0, false},
      {"every leaf 7 bit but AVX2", 0xd, kAllLeaf1, 0x7, ~kAvx2, false},
  };
  for (const auto& c : cases) {
    FakeProcessor cpu;
    cpu.max_leaf = c.max_leaf;
    cpu.leaf1_ecx = c.leaf1_ecx;
    cpu.xcr0 = c.xcr0;
    cpu.leaf7_ebx = c.leaf7_ebx;
    EXPECT_EQ(avx2_fma_usable(cpu.reads()), c.expected) << c.name;
  }
}

TEST(CpuFeatures, LowHighestLeafEndsBeforeAnyFeatureRead) {
  FakeProcessor cpu;
  cpu.max_leaf = 6;
  EXPECT_FALSE(avx2_fma_usable(cpu.reads()));
  // Braces make this a vector of one element, leaf 0, not an empty one.
  EXPECT_EQ(cpu.cpuid_leaves, std::vector<std::uint32_t>{0});
  EXPECT_EQ(cpu.xgetbv_calls, 0);
}

TEST(CpuFeatures, XgetbvOnlyAfterOsxsaveIsFound) {
  // XGETBV faults where the operating system has not enabled XSAVE.
  for (std::uint32_t ecx : {kFma | kAvx, std::uint32_t{0}, ~kOsxsave}) {
    // ~kOsxsave leaves FMA and AVX set, so only the missing OSXSAVE bit can end the probe before
    // leaf 7.
    FakeProcessor cpu;
    cpu.leaf1_ecx = ecx;
    EXPECT_FALSE(avx2_fma_usable(cpu.reads())) << std::hex << ecx;
    EXPECT_EQ(cpu.xgetbv_calls, 0) << std::hex << ecx;
    EXPECT_EQ(cpu.cpuid_leaves, (std::vector<std::uint32_t>{0, 1})) << std::hex << ecx;
  }
}

// The two records are separate, so this does not fix where XGETBV falls among the leaves.
TEST(CpuFeatures, ReadsInOrderWhenAllPresent) {
  FakeProcessor cpu;
  EXPECT_TRUE(avx2_fma_usable(cpu.reads()));
  EXPECT_EQ(cpu.cpuid_leaves, (std::vector<std::uint32_t>{0, 1, 7}));
  EXPECT_EQ(cpu.xgetbv_calls, 1);
}

// Values such as "11" and "1 " catch a comparison of the first character alone.
TEST(CpuFeatures, NoAvx2VariableOnlyForExactlyOne) {
  EXPECT_TRUE(no_avx2_requested("1"));
  const char* no_effect[] = {nullptr, "", "0", "11", "10", "1 ", " 1", "1111", "2", "true", "\xef\xbc\x91"};
  for (const char* value : no_effect) {
    EXPECT_FALSE(no_avx2_requested(value)) << (value ? '"' + std::string(value) + '"' : std::string("unset"));
  }
}

TEST(CpuFeatures, ProbeAnswerOverrideSkipsTheProcessor) {
  FakeProcessor cpu;
  // The default fake is usable, so false here can come only from the override.
  EXPECT_FALSE(probe_answer("1", cpu.reads()));
  EXPECT_TRUE(cpu.cpuid_leaves.empty());
  EXPECT_EQ(cpu.xgetbv_calls, 0);

  for (const char* value : {static_cast<const char*>(nullptr), "", "0", "11", "1 "}) {
    FakeProcessor usable;
    EXPECT_TRUE(probe_answer(value, usable.reads())) << (value ? value : "unset");
    FakeProcessor unusable;
    unusable.leaf7_ebx = 0;
    EXPECT_FALSE(probe_answer(value, unusable.reads())) << (value ? value : "unset");
  }
}

TEST(CpuFeatures, ThisMachineHasAvx2AndFma) {
  // The build and the test machines run the worker's AVX2 and FMA code.
  EXPECT_TRUE(avx2_fma_usable(platform::processor_register_reads()));
}

}  // namespace
}  // namespace cpuprobe
