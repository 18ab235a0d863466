#pragma once
// Atomic replacement of a file: a reader sees the old content or the whole new
// one, never a mixture, and a write that fails leaves the old file untouched.

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace kestrow::toolkit {

// Writes `bytes` to a temporary file in the folder of `file`, flushes it to the
// disk and renames it over `file`. A replaced file keeps its permission bits;
// a new file gets `newFileMode` less the process's umask. On failure the
// temporary file is removed and std::filesystem::filesystem_error is thrown.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t newFileMode = 0666);

// The process's file-creation mask, read without changing it.
mode_t currentUmask();

}  // namespace kestrow::toolkit
