#pragma once
// Replies to the host: the cleaning of results, the writer of reply texts with
// its fallback, the fixed reply to a request that is no JSON object, and the
// decoding of host values into JSONValue.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/json_coding.h"
#include "toolkit/json_value.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

using toolkit::Json;

// The same value with every non-finite number replaced by null; everything else,
// values of kinds JSON cannot carry included, stays as it is.
Json jsonSafe(Json value);

// The reply's text: compact, members of every object in ascending order of
// their names, ill-formed UTF-8 replaced. A reply that is not writable as JSON
// (after jsonSafe) gives the fallback object naming the reply.
std::string replyText(const Json& reply);

// The value as its text in a reply, to be placed in replies again and again:
// the writer copies that text where the value stands instead of writing the
// value anew. A value the writer refuses is returned as it is, for each reply
// to refuse in turn.
Json writtenValue(const Json& value);
// A text as `writtenValue` writes it, without making a value of it first.
Json writtenText(std::string_view text);
// A text as `writtenText` writes it without its closing quote: the start of
// texts that differ only in their ends, which are appended to it already
// written (plain ASCII without quotes, backslashes or control characters).
std::string writtenOpening(std::string_view text);
// Text that is a value written as replyText writes values (made of the
// pieces above), as the value that stands for it.
Json asWritten(const std::string& text);
// The same for text made as bytes, which the value takes over uncopied.
Json asWritten(std::vector<std::uint8_t>&& bytes);
// An array of the values, written as `writtenValue` writes it: the texts of
// values written already are copied into it.
Json writtenArray(const std::vector<const Json*>& elements);

// replyText copied into memory of the C allocator; null when that fails.
char* answer(const Json& reply) noexcept;

// The reply to a request that is null, not JSON or not an object.
Json notAnObjectReply();

// The failure reply carrying a message.
Json failureReply(const toolkit::LocalizedText& message);

// A value from the host as JSONValue: never fails; booleans stay booleans,
// every number becomes a double, kinds JSON does not know become null.
toolkit::JSONValue decodeFromJSONObject(const Json& value);

}  // namespace kestrow::app
