#pragma once
// The processors this process may run on, as the settings window offers them.

namespace kestrow::app {

// The CPUs of the process's affinity mask, at least 1.
int activeProcessorCount();

}  // namespace kestrow::app
