#pragma once
// The check that makes the request's raw tables safe to read: afterwards every
// column can be indexed up to its table's row count and codes lie inside their
// labels. It reads the request's memory only.
#include <cstdint>

#include "core/morvex.h"

namespace morvex {

// Throws error code 2 for the first problem found, in table and column order.
void validate_inputs(const morvex_table* tables, int32_t count);

}  // namespace morvex
