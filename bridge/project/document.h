#pragma once
// The project store's documents on disk: pretty-printed UTF-8 JSON with the
// keys sorted by code point at every depth, "/" unescaped and one final line
// feed, replaced atomically; read back whole with the shared depth-limited
// parser.

#include <filesystem>
#include <string>

#include "toolkit/json_coding.h"

namespace kestrow::project {

// The document's bytes. nlohmann's type_error when a text is not UTF-8.
std::string documentText(const toolkit::Json& value);

// Writes the document atomically; std::filesystem::filesystem_error on failure
// (the old file then stays whole).
void writeDocument(const std::filesystem::path& file, const toolkit::Json& value);

// All bytes of a document file (a regular file, opened read-only, at most
// 256 MiB); std::filesystem::filesystem_error when it cannot be read.
std::string readDocumentBytes(const std::filesystem::path& file);

// The parsed document; DecodingError when it is not JSON or nests too deeply.
toolkit::Json readDocument(const std::filesystem::path& file);

}  // namespace kestrow::project
