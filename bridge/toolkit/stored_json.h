#pragma once
// The reader of the documents the product stores (a project, its runs and
// layouts): a JSON document as parseJsonDocument reads it, but an object that
// names a member twice is damaged, as a number out of range is. Which value
// the writer meant is not known, and the next save would keep one and lose
// the other for good.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/json_coding.h"

namespace kestrow::toolkit {

// A dataCorrupted DecodingError at the object that repeats a key, naming it.
// `numbers`, when given, receives the document's NumberTexts in document order.
Json parseStoredJsonDocument(std::string_view bytes, std::size_t maxDepth = 512, NumberTexts* numbers = nullptr);

}  // namespace kestrow::toolkit
