/*
 * Implements the worker's coded bilingual exceptions and the mapping from status codes to their
 * names.
 */
#include "core/error.h"

#include <utility>

namespace morvex {

// The base is built first and copies `en`, so `what()` returns the English text; only afterwards
// is `en` moved into `en_`. Moving it into the base call would leave `en_` empty.
Error::Error(int32_t code, std::string en, std::string zh)
    : std::runtime_error(en), code_(code), en_(std::move(en)), zh_(std::move(zh)) {}

Error::~Error() = default;

Cancelled::Cancelled() : Error(MORVEX_E_CANCELLED, "Cancelled by the user.", "已被用户取消。") {}

Cancelled::~Cancelled() = default;

void throw_error(int32_t code, std::string en, std::string zh) {
  throw Error(code, std::move(en), std::move(zh));
}

// Returns string literals, so callers never free the result; a code outside the enum, such as 10,
// gets the default name.
const char* status_name(int32_t code) noexcept {
  switch (code) {
    case MORVEX_OK: return "MORVEX_OK";
    case MORVEX_E_INVALID_PARAMS: return "MORVEX_E_INVALID_PARAMS";
    case MORVEX_E_INVALID_INPUT: return "MORVEX_E_INVALID_INPUT";
    case MORVEX_E_UNKNOWN_METHOD: return "MORVEX_E_UNKNOWN_METHOD";
    case MORVEX_E_NOT_IMPLEMENTED: return "MORVEX_E_NOT_IMPLEMENTED";
    case MORVEX_E_CANCELLED: return "MORVEX_E_CANCELLED";
    case MORVEX_E_COMPUTATION: return "MORVEX_E_COMPUTATION";
    case MORVEX_E_INTERNAL: return "MORVEX_E_INTERNAL";
    case MORVEX_E_WORKER_CRASHED: return "MORVEX_E_WORKER_CRASHED";
    case MORVEX_E_WORKER: return "MORVEX_E_WORKER";
    default: return "MORVEX_E_UNKNOWN";
  }
}

}  // namespace morvex
