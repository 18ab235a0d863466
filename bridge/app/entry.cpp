// The two exported functions. Everything the host hands over is outside input:
// bytes are repaired, parsed under a depth limit, and no exception crosses back.
#include "app/kestrow.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "app/bridge.h"
#include "app/reply.h"
#include "toolkit/json_coding.h"
#include "workerclient/utf8.h"

namespace kestrow::app {
namespace {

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

Json call(const char* request, kestrow_progress callback, void* context) {
  if (!request) return notAnObjectReply();
  Json parsed;
  try {
    parsed = toolkit::parseJsonDocument(workerclient::utf8Repaired(request));
  } catch (const toolkit::DecodingError&) {
    return notAnObjectReply();
  }
  if (!parsed.is_object()) return notAnObjectReply();
  try {
    Json result = Bridge::handle(parsed, progressFunction(callback, context));
    result["ok"] = true;
    return result;
  } catch (const toolkit::BilingualError& e) {
    return failureReply(e.message());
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
