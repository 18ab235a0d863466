#pragma once
// The worker's few operating-system services, kept in one unit so that a port to
// another platform swaps only this file's implementation.
#include <cstdint>
#include <string>

namespace morvex::platform {

// The FMA3 switch read from MORVEX_UCRT_FMA3 before main: "0" or "1" exactly,
// anything else 1. glibc picks its own code paths, so the value is only recorded.
int fma3_setting() noexcept;
int parse_fma3_setting(const char* value) noexcept;

// Process start-up: no core dumps, SIGPIPE ignored (a closed progress pipe must
// never end the worker), standard output pointed at /dev/null.
void prepare_process() noexcept;

// A descriptor from an inherited handle value: here the value is the descriptor
// number itself; 0, out of range or not open gives -1.
int descriptor_from_handle(const char* text) noexcept;

// Whether descriptor fd is open in this process.
bool descriptor_is_open(int fd) noexcept;

// Writes the whole text to standard error in one call where possible.
void write_stderr(const std::string& text) noexcept;

// Ends the process at once without exit handlers or buffer flushing.
[[noreturn]] void immediate_exit(int code) noexcept;

}  // namespace morvex::platform
