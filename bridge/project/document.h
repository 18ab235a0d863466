#pragma once
// The project store's documents on disk: pretty-printed UTF-8 JSON with the
// keys sorted by code point at every depth, "/" unescaped and one final line
// feed, replaced atomically; read back whole with the shared depth-limited
// parser.

#include <filesystem>
#include <string>

#include "toolkit/json_coding.h"
#include "toolkit/stored_json.h"

namespace kestrow::project {

// The document's bytes. nlohmann's type_error when a text is not UTF-8.
// A number as read (numberAsRead) is written with its text.
std::string documentText(const toolkit::Json& value);

// Writes the document atomically; std::filesystem::filesystem_error on failure
// (the old file then stays whole).
void writeDocument(const std::filesystem::path& file, const toolkit::Json& value);

// All bytes of a document file (a regular file, opened read-only, at most
// 256 MiB); std::filesystem::filesystem_error when it cannot be read.
std::string readDocumentBytes(const std::filesystem::path& file);

// The parsed document; DecodingError when it is not JSON or nests too deeply.
// `numbers`: the numbers the writer would write in another text than read.
toolkit::Json readDocument(const std::filesystem::path& file, toolkit::NumberTexts* numbers = nullptr);

// A number that documentText writes with the text it was read with, for a
// value no double or 64-bit integer writes back the same (1e-400, -0, an
// integer of 30 digits). Only the keep code and the writer hold one: it
// equals no number.
toolkit::Json numberAsRead(const std::string& text);
// `document` with each of `numbers` as read: what keptAsRead keeps of it
// is then written back with the text it was read with.
toolkit::Json withNumbersAsRead(toolkit::Json document, const toolkit::NumberTexts& numbers);

// What a save writes back of the stored document `read`, given `opened`, what
// this version wrote of it when it read it, and `now`, what it writes now: a
// member no field reads is kept while `now` writes nothing at its place; a
// member read but not used (`opened` writes another value there, of another
// kind or a default) is kept while `now` still writes there what was opened,
// that is until the user changes that setting. Objects are compared member by
// member at every depth, arrays element by element over the opened length
// (null where nothing of an element is kept), entries past it kept whole
// while `now` is of the opened length; an empty object when nothing is kept.
toolkit::Json keptAsRead(const toolkit::Json& read, const toolkit::Json& opened, const toolkit::Json& now);

// `kept`, in the form keptAsRead gives, laid over `written`: an object member
// by member, an array at least the written one's length element by element
// (null elements leave the written ones, those past its end are appended);
// every other value takes the written one's place.
void layOver(toolkit::Json& written, const toolkit::Json& kept);

}  // namespace kestrow::project
