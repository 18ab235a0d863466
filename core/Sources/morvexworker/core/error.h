#pragma once
// Every failure inside the worker is a coded exception with an English and a
// Chinese text; run_method turns it into the result's status and messages.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace morvex {

enum StatusCode : int32_t {
  MORVEX_OK = 0,
  MORVEX_E_INVALID_PARAMS = 1,
  MORVEX_E_INVALID_INPUT = 2,
  MORVEX_E_UNKNOWN_METHOD = 3,
  MORVEX_E_NOT_IMPLEMENTED = 4,
  MORVEX_E_CANCELLED = 5,
  MORVEX_E_COMPUTATION = 6,
  MORVEX_E_INTERNAL = 7,
  MORVEX_E_WORKER_CRASHED = 8,
  MORVEX_E_WORKER = 9,
};

class Error : public std::runtime_error {
 public:
  Error(int32_t code, std::string en, std::string zh);
  Error(const Error&) = default;
  Error& operator=(const Error&) = default;
  ~Error() override;

  int32_t code() const noexcept { return code_; }
  const std::string& en() const noexcept { return en_; }
  const std::string& zh() const noexcept { return zh_; }

 private:
  int32_t code_;
  std::string en_;
  std::string zh_;
};

class Cancelled : public Error {
 public:
  Cancelled();
  ~Cancelled() override;
};

// The one way worker code raises a coded bilingual error.
[[noreturn]] void throw_error(int32_t code, std::string en, std::string zh);

// Name of a status code as morvex_status_name returns it.
const char* status_name(int32_t code) noexcept;

}  // namespace morvex
