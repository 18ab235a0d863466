// The two exported functions. Everything the host hands over is outside input:
// text that is not UTF-8 is refused, the rest parsed under a depth limit, and no exception crosses back.
#include "app/kestrow.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "app/bridge.h"
#include "app/reply.h"
#include "app/request_members.h"
#include "app/shown_text.h"
#include "toolkit/folder_names.h"
#include "toolkit/json_coding.h"
#include "toolkit/library_lifetime.h"
#include "workerclient/utf8.h"

namespace kestrow::app {
namespace {

using toolkit::L;
using toolkit::LocalizedText;

// The description of an error that tells nothing about itself.
constexpr const char* kUnknownError = "An error of an unknown kind occurred.";

// Written by hand so that it needs nothing that can fail.
constexpr const char* kLastResort =
    "{\"error\":{\"en\":\"The answer could not be written as JSON.\",\"zh\":\"无法把应答写成 JSON。\"},\"ok\":false}";

Progress progressFunction(kestrow_progress callback, void* context) {
  if (!callback) return [](double, const std::optional<std::string>&) { return false; };
  return [callback, context](double fraction, const std::optional<std::string>& message) {
    // The host is promised UTF-8 whatever a command's text holds.
    const std::string text = message ? workerclient::utf8Repaired(*message) : std::string();
    return callback(context, fraction, text.c_str()) != 0;
  };
}

// Each way a text can fail to be a request has its own words, so that a host
// (or whoever writes one) sees which byte to mend; what is truly no object
// (nothing, an array, a number, true or false) keeps the plain refusal.
Json unreadRequestReply(const toolkit::JsonSyntaxError& e) {
  using Cause = toolkit::JsonSyntaxError::Cause;
  const std::string byte = std::to_string(e.byte());
  switch (e.cause()) {
    case Cause::empty: break;
    case Cause::unexpected: return failureReply(L("kestrowbridge.bridge.request_byte_not_json.5e21c4", {{"byte", byte}}));
    case Cause::endsEarly: return failureReply(L("kestrowbridge.bridge.request_ends_early.8d0f37"));
    case Cause::controlCharacter:
      return failureReply(L("kestrowbridge.bridge.request_control_character.a4c913", {{"byte", byte}}));
    case Cause::loneSurrogate: return failureReply(L("kestrowbridge.bridge.request_lone_surrogate.2f6b80", {{"byte", byte}}));
    case Cause::secondValue: return failureReply(L("kestrowbridge.bridge.request_two_values.71c5e2", {{"byte", byte}}));
    case Cause::tooDeep:
      return failureReply(L("kestrowbridge.bridge.request_too_deep.c03b9d", {{"levels", std::to_string(e.maxDepth())}}));
  }
  return notAnObjectReply();
}

// Whether the byte at `offset` stands inside a JSON text: the quotes before
// it, escaped ones aside, are counted as the reader meets them.
bool insideAText(std::string_view text, std::size_t offset) {
  bool inside = false;
  for (std::size_t i = 0; i < offset; ++i) {
    if (inside && text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      inside = !inside;
    }
  }
  return inside;
}

// The number of bytes of the UTF-8 character that `lead` begins, 0 for a
// byte that begins none.
std::size_t leadLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// A byte that begins no UTF-8 character, named by its place, counted from 1
// as the JSON faults are, and by where it stands: in a text it is a name or
// value to type again, outside any text a stray byte. A character whose
// bytes stop before its end (a text cut inside a character, say) does begin
// one: it is said to be cut short, with how many of its bytes are there.
Json notUTF8Reply(std::string_view text) {
  const std::size_t offset = workerclient::wellFormedLength(text);
  const std::string byte = std::to_string(offset + 1);
  const bool inside = insideAText(text, offset);
  const std::size_t length = leadLength(static_cast<unsigned char>(text[offset]));
  if (length > 0) {
    // The bytes after the lead that continue it, as far as they go; where
    // the next is no continuation byte, the character was cut short.
    const auto present = static_cast<std::size_t>(-workerclient::sequenceAt(text, offset));
    const bool stops = offset + present == text.size() ||
                       (static_cast<unsigned char>(text[offset + present]) & 0xC0) != 0x80;
    if (present < length && stops)
      return failureReply(L(inside ? "kestrowbridge.bridge.request_character_cut_short_in_a_text.4b7e21"
                                   : "kestrowbridge.bridge.request_character_cut_short_outside_texts.9d3c58",
                            {{"byte", byte}, {"length", std::to_string(length)}, {"present", std::to_string(present)}}));
  }
  return failureReply(inside ? L("kestrowbridge.bridge.request_byte_not_utf8_in_a_text.6d20b4", {{"byte", byte}})
                             : L("kestrowbridge.bridge.request_byte_not_utf8_outside_texts.b93e17", {{"byte", byte}}));
}

Json call(const char* request, kestrow_progress callback, void* context) {
  if (!request) return notAnObjectReply();
  const std::string_view text(request);
  // A text value with bytes that are not UTF-8 would go on as U+FFFD, a
  // different path, name or expression than the host meant.
  if (!workerclient::isWellFormedUTF8(text)) return notUTF8Reply(text);
  Json parsed;
  toolkit::NumberTexts numbers;
  try {
    parsed = toolkit::parseRequestDocument(text, numbers);
  } catch (const toolkit::NumberOutOfRange& e) {
    return failureReply(L("kestrowbridge.bridge.a_number_of_the_request.c41f07", {{"number", RequestMembers::echoed(e.number())}}));
  } catch (const toolkit::JsonSyntaxError& e) {
    return unreadRequestReply(e);
  } catch (const toolkit::DecodingError&) {
    return notAnObjectReply();
  }
  if (parsed.is_string()) return failureReply(L("kestrowbridge.bridge.request_is_a_string.94d1a6"));
  if (parsed.is_null()) return failureReply(L("kestrowbridge.bridge.request_is_null.e6a2f8"));
  if (!parsed.is_object()) return notAnObjectReply();
  // A note quotes a number of the request as it was sent.
  const RequestMembers::SentNumbers sent(numbers);
  // A command's reads of a folder's files (a display system's change, a
  // tool's inputs, an open) share its listing while the folder stands
  // still, rather than each read listing it again.
  const toolkit::FolderNames::Scope listedOnce;
  try {
    Json result = Bridge::handle(parsed, progressFunction(callback, context));
    result["ok"] = true;
    return result;
  } catch (const RequestMembers::FailedWith& e) {
    Json reply = failureReply(e.message());
    for (const auto& [member, note] : e.note().items()) reply[member] = note;
    return reply;
  } catch (const toolkit::BilingualError& e) {
    return failureReply(e.message());
  } catch (const std::bad_alloc& e) {
    return failureReply(describedError(e));
  } catch (const std::exception& e) {
    return failureReply(LocalizedText::same(workerclient::utf8Repaired(e.what())));
  } catch (...) {
    return failureReply(LocalizedText::same(kUnknownError));
  }
}

char* copied(const char* text) noexcept {
  const std::size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// The one wrapper of the exported bodies: whatever escapes the body becomes
// the entry's failure value.
template <class Body, class R>
R boundary(Body&& body, R failure) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// A host that unloads the library (no request of its runs then) gets back
// what the library kept from its first request on.
__attribute__((destructor)) void releasedAtUnload() { toolkit::LibraryLifetime::releaseAtUnload(); }

}  // namespace
}  // namespace kestrow::app

extern "C" char* kestrow_call(const char* request, kestrow_progress progress, void* context) noexcept {
  using namespace kestrow::app;
  char* reply = boundary([&] { return answer(call(request, progress, context)); }, static_cast<char*>(nullptr));
  // Only running out of memory leaves no reply; a short fixed one may still fit.
  return reply ? reply : copied(kLastResort);
}

extern "C" void kestrow_free(char* reply) noexcept {
  kestrow::app::boundary(
      [&] {
        std::free(reply);
        return 0;
      },
      0);
}
