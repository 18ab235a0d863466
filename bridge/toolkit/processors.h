#pragma once
// The processors this process may run on, as the settings window offers them.

namespace kestrow::toolkit {

// The CPUs of the process's affinity mask, at least 1.
int activeProcessorCount();

}  // namespace kestrow::toolkit
