// Methods listed in the table whose runners are not part of this build yet.
#include "core/methods.h"
#include "core/result.h"
#include "core/run_method.h"

namespace morvex::methods {

#define MORVEX_PENDING(fn, name) \
  Result fn(const Params&, const Inputs&, Context&) { not_implemented(name); }
MORVEX_PENDING(run_gc, "gc")
MORVEX_PENDING(run_lisp, "lisp")
MORVEX_PENDING(run_sda, "sda")
MORVEX_PENDING(run_sdo, "sdo")
#undef MORVEX_PENDING

}  // namespace morvex::methods
