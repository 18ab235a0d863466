#pragma once
// The probe's operating-system and processor services, kept in one unit so that
// a port to another platform swaps only this file's implementation.
#include "probe/cpu_features.h"

namespace cpuprobe::platform {

// CPUID and XGETBV of the processor this program runs on.
RegisterReads processor_register_reads() noexcept;

// The value of an environment variable, null when it is not set.
const char* environment_value(const char* name) noexcept;

}  // namespace cpuprobe::platform
