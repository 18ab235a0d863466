#pragma once
// Files that readers see either whole or not at all.

#include <filesystem>
#include <string_view>

namespace kestrow::data {

// Writes the bytes to a new file beside `path` (mode 0666 less the umask),
// flushes it to disk and renames it over `path`; the new file is removed when
// any step fails. Throws std::filesystem::filesystem_error.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The process's file-creation mask, read without changing it.
unsigned currentUmask();

}  // namespace kestrow::data
