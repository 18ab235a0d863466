#include "core/worker_main.h"

namespace morvex {
int worker_main(int, char**) { return 2; }
}  // namespace morvex
