#include "workerclient/bridge_result.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <unicode/utf8.h>

#include "toolkit/echoed.h"
#include "toolkit/quotes.h"
#include "toolkit/unicode.h"
#include "workerclient/hashing.h"

namespace kestrow::workerclient {

std::optional<BridgeStatus> bridgeStatusFromRaw(int32_t rawValue) noexcept {
  if (rawValue < 0 || rawValue > 9) return std::nullopt;
  return static_cast<BridgeStatus>(rawValue);
}

const char* symbol(BridgeStatus s) noexcept {
  switch (s) {
    case BridgeStatus::ok: return "MORVEX_OK";
    case BridgeStatus::invalidParams: return "MORVEX_E_INVALID_PARAMS";
    case BridgeStatus::invalidInput: return "MORVEX_E_INVALID_INPUT";
    case BridgeStatus::unknownMethod: return "MORVEX_E_UNKNOWN_METHOD";
    case BridgeStatus::notImplemented: return "MORVEX_E_NOT_IMPLEMENTED";
    case BridgeStatus::cancelled: return "MORVEX_E_CANCELLED";
    case BridgeStatus::computation: return "MORVEX_E_COMPUTATION";
    case BridgeStatus::internalError: return "MORVEX_E_INTERNAL";
    case BridgeStatus::workerCrashed: return "MORVEX_E_WORKER_CRASHED";
    case BridgeStatus::worker: return "MORVEX_E_WORKER";
  }
  return "MORVEX_E_INTERNAL";
}

std::optional<BridgeOptions::Mode> BridgeOptions::modeFromRaw(int32_t rawValue) noexcept {
  if (rawValue == 0) return Mode::fast;
  if (rawValue == 1) return Mode::reference;
  return std::nullopt;
}

std::size_t BridgeOptions::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, threads);
  hashMix(seed, static_cast<int32_t>(mode));
  return seed;
}

std::optional<BridgeResult::OutputKind> BridgeResult::outputKindFromRaw(int32_t rawValue) noexcept {
  if (rawValue == 0) return OutputKind::table;
  if (rawValue == 1) return OutputKind::fields;
  return std::nullopt;
}

std::optional<BridgeResult::Log::Level> BridgeResult::Log::levelFromRaw(int32_t rawValue) noexcept {
  if (rawValue == 0) return Level::info;
  if (rawValue == 1) return Level::warning;
  return std::nullopt;
}

namespace {

// The code point at byte `at` of `text` and the byte after it; -1 past the end.
std::pair<std::int32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {-1, at};
  auto i = static_cast<std::int32_t>(at);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
  return {c < 0 ? 0xFFFD : c, static_cast<std::size_t>(i)};
}

bool inWord(std::int32_t c) {
  return c >= 0 && (toolkit::isLetterScalar(static_cast<char32_t>(c)) || toolkit::isDigitScalar(static_cast<char32_t>(c)));
}

// Where the name a mark opens at `from` ends (the byte of its closing mark),
// on the same line: a straight or single curly quote closes where no letter
// or digit follows it, so a name's own apostrophe (O'Brien, it’s) stays
// inside it; “ closes at the first ”.
std::optional<std::size_t> nameEnd(std::string_view text, std::size_t from, std::int32_t open) {
  const std::int32_t close = open == 0x201C ? 0x201D : open == 0x2018 ? 0x2019 : '\'';
  for (std::size_t at = from; at < text.size();) {
    const auto [c, next] = codePointAt(text, at);
    if (c == '\n') return std::nullopt;
    if (c == close && (open == 0x201C || !inWord(codePointAt(text, next).first))) return at;
    at = next;
  }
  return std::nullopt;
}

// Whether `c` after `previous` opens a quoted name. The English display has
// curled a name's marks before (a stored log keeps that form), so there ‘
// opens one too: read again, the name's own apostrophe stays its own.
bool opensName(std::int32_t c, std::int32_t previous, bool english) {
  if (c == 0x201C) return true;
  if (c == 0x2018) return english;
  return c == '\'' && (english ? toolkit::opensQuote(previous) : !(previous < 0x80 && inWord(previous)));
}

// The note with each name it quotes ('…', ‘…’ or “…”) shown by its signs and
// the rest as the worker wrote it; in English, a quote round a name and
// every other straight one (R's) take their curly glyphs, and in Chinese a
// name quoted straight takes “…” as every Chinese sentence quotes one. A
// name's own characters are never changed, only signed where unseen, and the
// worker's own tabs and blanks are no characters of a name.
std::string shownNames(std::string_view text, bool english) {
  std::string out;
  std::int32_t previous = -1;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, next] = codePointAt(text, at);
    if (opensName(c, previous, english)) {
      if (const auto end = nameEnd(text, next, c)) {
        const bool single = english && c != 0x201C;
        out += single ? "\u2018" : "\u201C";
        out += toolkit::shownName(text.substr(next, *end - next));
        out += single ? "\u2019" : "\u201D";
        at = codePointAt(text, *end).second;
        previous = single ? 0x2019 : 0x201D;
        continue;
      }
    }
    if (c == '\'' && english) {
      out += toolkit::opensQuote(previous) ? "\u2018" : "\u2019";
    } else {
      out.append(text.substr(at, next - at));
    }
    previous = c;
    at = next;
  }
  return out;
}

}  // namespace

toolkit::LocalizedText shownWorkerText(std::string_view en, std::string_view zh) {
  return toolkit::LocalizedText::pair(shownNames(en, true), shownNames(zh, false));
}

toolkit::LocalizedText shownStoredWorkerText(std::string_view en, std::string_view zh) {
  // An English line with a curly quote was shown when it was stored (the
  // worker's own lines quote names straight): shown again, a straight
  // apostrophe after a name's own ’ would be read as the product's.
  const bool shownBefore = en.find("\u2018") != std::string_view::npos || en.find("\u2019") != std::string_view::npos;
  return toolkit::LocalizedText::pair(shownBefore ? std::string(en) : shownNames(en, true), shownNames(zh, false));
}

BridgeResult::Log BridgeResult::Log::fromWorker(Level level, std::string en, std::string zh) {
  return Log(level, shownWorkerText(en, zh));
}

BridgeError BridgeResult::Chart::invalid(const std::string& reason) const {
  return BridgeError(toolkit::L("morvexbridgecore.bridgeresult.chart_is_not_a_valid.6b80bd",
                                {{"id", id}, {"error", reason}}));
}

BridgeResult::BridgeResult(int32_t statusCode, std::optional<toolkit::LocalizedText> error,
                           std::vector<Output> outputs, std::vector<Chart> charts, std::vector<Log> logs)
    : status(static_cast<uint32_t>(statusCode) < 10 ? static_cast<BridgeStatus>(statusCode)
                                                    : BridgeStatus::internalError),
      statusCode(statusCode),
      error(std::move(error)),
      outputs(std::move(outputs)),
      charts(std::move(charts)),
      logs(std::move(logs)) {}

std::optional<BridgeResult::Output> BridgeResult::output(const std::string& id) const {
  for (const auto& o : outputs) {
    if (o.id == id) return o;
  }
  return std::nullopt;
}

std::optional<BridgeResult::Chart> BridgeResult::chart(const std::string& id) const {
  for (const auto& c : charts) {
    if (c.id == id) return c;
  }
  return std::nullopt;
}

}  // namespace kestrow::workerclient
