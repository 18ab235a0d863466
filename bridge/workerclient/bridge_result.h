#pragma once
// What frames one computation: its options, the outcome's status and the whole result.
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/localized_text.h"
#include "workerclient/bridge_error.h"
#include "workerclient/bridge_table.h"

namespace kestrow::workerclient {

enum class BridgeStatus : int32_t {
  ok = 0,
  invalidParams = 1,
  invalidInput = 2,
  unknownMethod = 3,
  notImplemented = 4,
  cancelled = 5,
  computation = 6,
  internalError = 7,
  workerCrashed = 8,
  worker = 9,
};

inline constexpr std::array<BridgeStatus, 10> kAllBridgeStatuses = {
    BridgeStatus::ok,          BridgeStatus::invalidParams, BridgeStatus::invalidInput,  BridgeStatus::unknownMethod,
    BridgeStatus::notImplemented, BridgeStatus::cancelled,  BridgeStatus::computation,   BridgeStatus::internalError,
    BridgeStatus::workerCrashed, BridgeStatus::worker};

// The status of codes 0 to 9, nothing for any other code.
std::optional<BridgeStatus> bridgeStatusFromRaw(int32_t rawValue) noexcept;
constexpr int32_t rawValue(BridgeStatus s) noexcept { return static_cast<int32_t>(s); }
// "MORVEX_OK", "MORVEX_E_INVALID_PARAMS", ...
const char* symbol(BridgeStatus s) noexcept;

struct BridgeOptions {
  enum class Mode : int32_t { fast = 0, reference = 1 };
  static std::optional<Mode> modeFromRaw(int32_t rawValue) noexcept;

  BridgeOptions(int32_t threads, Mode mode) : threads(threads), mode(mode) {}

  int32_t threads;  // passed on unchanged; the worker applies its own rule
  Mode mode;

  friend bool operator==(const BridgeOptions&, const BridgeOptions&) = default;
  std::size_t hashValue() const;
};

struct BridgeResult {
  enum class OutputKind : int32_t { table = 0, fields = 1 };
  static std::optional<OutputKind> outputKindFromRaw(int32_t rawValue) noexcept;

  struct Output {
    std::string id;
    OutputKind kind = OutputKind::table;
    std::string target;  // the input table a `fields` output extends; empty for `table`
    BridgeTable table;
  };

  struct Chart {
    std::string id;
    std::string json;  // a chart specification, schema "kestrow.chart/1"

    // Decodes the JSON with the chart model's `Spec::decode(std::string_view)`;
    // any failure becomes a BridgeError naming the chart and the reason.
    template <class Spec>
    Spec spec() const {
      try {
        return Spec::decode(std::string_view(json));
      } catch (const toolkit::BilingualError& e) {
        throw invalid(e.description());
      } catch (const std::exception& e) {
        throw invalid(e.what());
      }
    }
    BridgeError invalid(const std::string& reason) const;
  };

  struct Log {
    enum class Level : int32_t { info = 0, warning = 1 };
    static std::optional<Level> levelFromRaw(int32_t rawValue) noexcept;
    Log(Level level, toolkit::LocalizedText text) : level(level), text(std::move(text)) {}
    // A note as the worker wrote it, shown as the bridge shows every name:
    // a field's name quoted in it has its unseen characters and the marks
    // that turn the text written as their signs, and the English quotes
    // and apostrophes are curly, as every other English text's are.
    static Log fromWorker(Level level, std::string en, std::string zh);
    Level level;
    toolkit::LocalizedText text;
  };

  // status follows the code: its case for 0 to 9, internalError for any other code.
  explicit BridgeResult(int32_t statusCode, std::optional<toolkit::LocalizedText> error = std::nullopt,
                        std::vector<Output> outputs = {}, std::vector<Chart> charts = {},
                        std::vector<Log> logs = {});

  bool isOK() const noexcept { return status == BridgeStatus::ok; }
  // The first output or chart with that id.
  std::optional<Output> output(const std::string& id) const;
  std::optional<Chart> chart(const std::string& id) const;

  BridgeStatus status;
  int32_t statusCode;
  std::optional<toolkit::LocalizedText> error;
  std::vector<Output> outputs;
  std::vector<Chart> charts;
  std::vector<Log> logs;
  // False when the worker never began (no program under its path, a folder
  // there, no temporary file for its request): the run could not start,
  // which a host is told apart from a computation that failed.
  bool started = true;
};

// A text the worker wrote, a note or a refusal, new or stored in a run's
// log, as the bridge shows it: each quoted name signed and marked as the
// language marks names, the English straight quotes curled.
toolkit::LocalizedText shownWorkerText(std::string_view en, std::string_view zh);
// The same for an entry of a run's log, stored as it was shown then or, in
// a log from before, with names quoted straight in both languages.
toolkit::LocalizedText shownStoredWorkerText(std::string_view en, std::string_view zh);

}  // namespace kestrow::workerclient

template <>
struct std::hash<kestrow::workerclient::BridgeOptions> {
  std::size_t operator()(const kestrow::workerclient::BridgeOptions& o) const { return o.hashValue(); }
};
