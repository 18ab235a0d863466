#include "workerclient/bridge_result.h"

#include <string_view>

#include "toolkit/echoed.h"
#include "toolkit/quotes.h"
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

// Each line on its own: the worker ends a line where it means to, and only
// what a name brought in is written as a sign.
std::string signedLines(std::string_view text) {
  std::string out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    out += toolkit::shownName(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

}  // namespace

BridgeResult::Log BridgeResult::Log::fromWorker(Level level, std::string en, std::string zh) {
  return Log(level, toolkit::LocalizedText::pair(toolkit::curlySingleQuotes(signedLines(en)), signedLines(zh)));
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
