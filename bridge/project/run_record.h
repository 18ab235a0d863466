#pragma once
// The record of one tool run ("run.json"): what ran, when, with which values
// and input files, what came out and how it ended.
//
// JSON form as the project document's: field names as keys, absent optional
// fields left out, empty lists and params still written, unknown keys ignored.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "project/file_fingerprint.h"
#include "project/timestamp.h"
#include "toolkit/json_coding.h"
#include "toolkit/json_value.h"
#include "toolkit/localized_text.h"
#include "toolkit/manifest.h"
#include "toolkit/output.h"
#include "toolkit/validation_issue.h"

namespace kestrow::project {

using toolkit::CodingPath;
using toolkit::CSVPoints;
using toolkit::Json;
using toolkit::JSONObject;
using toolkit::JSONValue;
using toolkit::LocalizedText;
using toolkit::OutputType;

struct InputRecord {
  std::string param;
  std::optional<std::string> name;
  std::string path;
  std::optional<std::string> sublayer;
  std::optional<CSVPoints> csv;
  std::vector<FileFingerprint> files;
  // What the run read of the layer: its row count and its system (WKT), so
  // that what is said of the run later does not depend on the file as it is
  // then. Absent in records written before they were kept.
  std::optional<std::int64_t> rows;
  std::optional<std::string> crs;
  // The layer's field names in its order, so that the run's figures show each
  // field under the code the layer's screens give it among all its fields.
  std::optional<std::vector<std::string>> fields;
  // Each of those fields' code there, in the same order: a layer a run
  // derived codes the fields it took from the run's inputs as they were.
  std::optional<std::vector<std::string>> codes;

  InputRecord() = default;
  InputRecord(std::string param, std::optional<std::string> name, std::string path,
              std::optional<std::string> sublayer, std::optional<CSVPoints> csv, std::vector<FileFingerprint> files)
      : param(std::move(param)), name(std::move(name)), path(std::move(path)), sublayer(std::move(sublayer)),
        csv(std::move(csv)), files(std::move(files)) {}
  static InputRecord fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const InputRecord&, const InputRecord&) = default;
  std::size_t hashValue() const;
};

struct OutputRecord {
  std::string id;
  OutputType type = OutputType::table;
  std::optional<std::string> path;   // relative to the run folder
  std::optional<std::string> layer;  // the map layer loaded from it

  OutputRecord() = default;
  OutputRecord(std::string id, OutputType type, std::optional<std::string> path, std::optional<std::string> layer)
      : id(std::move(id)), type(type), path(std::move(path)), layer(std::move(layer)) {}
  static OutputRecord fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const OutputRecord&, const OutputRecord&) = default;
  std::size_t hashValue() const;
};

struct RunRecord {
  static constexpr std::string_view schemaID = "kestrow.run/1";

  enum class Status { ok, failed, cancelled };
  static std::string_view rawValue(Status s);
  static std::optional<Status> statusFromRawValue(std::string_view text);

  struct Tool {
    std::string id;
    std::string version;  // empty when the manifest has none
    Tool() = default;
    Tool(std::string id, std::string version) : id(std::move(id)), version(std::move(version)) {}
    static Tool fromJSON(const Json& j, const CodingPath& path = {});
    Json toJSON() const;
    friend bool operator==(const Tool&, const Tool&) = default;
    std::size_t hashValue() const;
  };

  struct EngineInfo {
    toolkit::Engine::Kind kind = toolkit::Engine::Kind::morvexcore;
    std::string entry;
    std::optional<std::string> version;
    EngineInfo() = default;
    EngineInfo(toolkit::Engine::Kind kind, std::string entry, std::optional<std::string> version)
        : kind(kind), entry(std::move(entry)), version(std::move(version)) {}
    static EngineInfo fromJSON(const Json& j, const CodingPath& path = {});
    Json toJSON() const;
    friend bool operator==(const EngineInfo&, const EngineInfo&) = default;
    std::size_t hashValue() const;
  };

  struct App {
    std::string version;
    std::optional<std::string> platform;
    App() = default;
    App(std::string version, std::optional<std::string> platform)
        : version(std::move(version)), platform(std::move(platform)) {}
    static App fromJSON(const Json& j, const CodingPath& path = {});
    Json toJSON() const;
    friend bool operator==(const App&, const App&) = default;
    std::size_t hashValue() const;
  };

  std::string schema;
  Tool tool;
  EngineInfo engine;
  std::optional<App> app;
  std::string started;  // Timestamp::iso8601
  double elapsedSeconds = 0;
  Status status = Status::ok;
  JSONObject params;
  std::vector<InputRecord> inputs;
  std::vector<OutputRecord> outputs;
  std::optional<std::string> log;
  std::optional<LocalizedText> error;
  std::optional<std::vector<std::string>> randomSeeds;

  RunRecord() = default;
  RunRecord(Tool tool, EngineInfo engine, Timestamp::Seconds started, double elapsedSeconds, Status status,
            JSONObject params, std::vector<InputRecord> inputs, std::vector<OutputRecord> outputs);
  RunRecord(Tool tool, EngineInfo engine, std::chrono::system_clock::time_point started, double elapsedSeconds,
            Status status, JSONObject params, std::vector<InputRecord> inputs, std::vector<OutputRecord> outputs)
      : RunRecord(std::move(tool), std::move(engine), Timestamp::floor(started), elapsedSeconds, status,
                  std::move(params), std::move(inputs), std::move(outputs)) {}

  // The run's verdict once its results are stored: a run the worker
  // finished is done only when every output it returned was written and
  // loaded; with `unstored` problems ("<id>: <why>") it failed, and its error
  // says which outputs and why. A failed or cancelled run stays as it is.
  void settle(const std::vector<LocalizedText>& unstored);

  static RunRecord fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const RunRecord&, const RunRecord&) = default;
  std::size_t hashValue() const;
};

// A run's seconds with one decimal, whatever locale the host set.
std::string elapsedText(double seconds);
// A run's duration as every view of it says it: "2.3 s", and "less than
// 0.1 s" for one that the decimal would show as "0.0 s", as if it took no time.
toolkit::LocalizedText durationText(double seconds);

}  // namespace kestrow::project

template <>
struct std::hash<kestrow::project::RunRecord> {
  std::size_t operator()(const kestrow::project::RunRecord& r) const { return r.hashValue(); }
};
template <>
struct std::hash<kestrow::project::InputRecord> {
  std::size_t operator()(const kestrow::project::InputRecord& r) const { return r.hashValue(); }
};
template <>
struct std::hash<kestrow::project::OutputRecord> {
  std::size_t operator()(const kestrow::project::OutputRecord& r) const { return r.hashValue(); }
};
