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
// never end the worker), and the end of the process that started it ends it.
void prepare_process() noexcept;

// Points standard output at /dev/null: libRmath prints there, and nothing may
// reach a channel that happens to be descriptor 1.
void silence_stdout() noexcept;

// A descriptor number written as plain decimal digits, in range; anything else
// (a sign, blanks, trailing text, a value past INT_MAX) gives -1.
int parse_descriptor(const char* text) noexcept;

// A descriptor from an inherited handle value: here the value is the descriptor
// number itself; 0, not a number, out of range or not open gives -1.
int descriptor_from_handle(const char* text) noexcept;

// Cuts a regular file off at the descriptor's current offset, so that a longer
// old file leaves no tail behind what was just written; other files are left alone.
void truncate_to_offset(int fd) noexcept;

// Whether descriptor fd is open in this process.
bool descriptor_is_open(int fd) noexcept;

// The memory this process may use: the physical memory, lowered by an address
// space or data size limit when one is set.
uint64_t memory_limit_bytes() noexcept;

// Writes the whole text to standard error in one call where possible.
void write_stderr(const std::string& text) noexcept;

// Ends the process at once without exit handlers or buffer flushing.
[[noreturn]] void immediate_exit(int code) noexcept;

}  // namespace morvex::platform
