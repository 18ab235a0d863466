#include "project/run_record.h"

#include <charconv>
#include <cmath>
#include <filesystem>

#include "project/project.h"
#include "project/record_hashing.h"

namespace kestrow::project {

namespace coding = toolkit::coding;
using toolkit::Engine;
using toolkit::OutputTypes;

namespace {

// A file size: a whole number from 0 to 2^64 - 1. Sizes above 2^53 are kept
// exactly, as the reader gives them as unsigned integers.
std::uint64_t readByteCount(const Json& j, const CodingPath& path) {
  if (j.is_number_unsigned()) return j.get<std::uint64_t>();
  if (j.is_number_integer()) {
    auto v = j.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
    coding::corrupted(path, "Number " + std::to_string(v) + " is not a byte count.");
  }
  if (j.is_number_float()) {
    double d = j.get<double>();
    if (std::isfinite(d) && d >= 0 && std::trunc(d) == d && d < 18446744073709551616.0) {
      return static_cast<std::uint64_t>(d);
    }
    coding::corrupted(path, "Number " + j.dump() + " is not a byte count.");
  }
  coding::typeMismatch(path, "an unsigned integer", j);
}

JSONObject readParams(const Json& j, const CodingPath& path) {
  if (!j.is_object()) coding::typeMismatch(path, "an object", j);
  return *JSONValue::fromJSON(j, path).object();
}

RunRecord::Status readStatus(const Json& j, const CodingPath& path) {
  return coding::readEnum<RunRecord::Status>(j, path, RunRecord::statusFromRawValue, "Status");
}

Engine::Kind readKind(const Json& j, const CodingPath& path) {
  return coding::readEnum<Engine::Kind>(j, path, Engine::kindFromRawValue, "Kind");
}

OutputType readOutputType(const Json& j, const CodingPath& path) {
  return coding::readEnum<OutputType>(j, path, OutputTypes::fromRawValue, "OutputType");
}

}  // namespace

// ---- FileFingerprint ---------------------------------------------------------

FileFingerprint FileFingerprint::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  return FileFingerprint(recordedPath(r.required("path", coding::readString)), r.required("sha256", coding::readString),
                         r.required("bytes", readByteCount));
}

std::string FileFingerprint::recordedPath(const std::string& path) {
  std::string normal = std::filesystem::path(path).lexically_normal().generic_string();
  // Nothing left of it ("", ".", "./") names no file: kept as written, for
  // the check of a record's files to refuse it as it stands.
  return normal.empty() || normal == "." ? path : normal;
}

Json FileFingerprint::toJSON() const {
  Json j = Json::object();
  j["path"] = path;
  j["sha256"] = sha256;
  j["bytes"] = bytes;
  return j;
}

std::size_t FileFingerprint::hashValue() const { return hashing::combine(path, sha256, bytes); }

// ---- InputRecord -------------------------------------------------------------

InputRecord InputRecord::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  InputRecord i;
  i.param = r.required("param", coding::readString);
  i.name = r.optional("name", coding::readString);
  i.path = r.required("path", coding::readString);
  i.sublayer = r.optional("sublayer", coding::readString);
  i.csv = r.optional("csv", coding::readRecord<CSVPoints>);
  i.files = r.required("files", coding::readRecords<FileFingerprint>);
  i.rows = r.optional("rows", coding::readInt);
  i.crs = r.optional("crs", coding::readString);
  i.fields = r.optional("fields", coding::readStrings);
  i.codes = r.optional("codes", coding::readStrings);
  return i;
}

Json InputRecord::toJSON() const {
  Json j = Json::object();
  j["param"] = param;
  if (name) j["name"] = *name;
  j["path"] = path;
  if (sublayer) j["sublayer"] = *sublayer;
  if (csv) j["csv"] = csv->toJSON();
  j["files"] = coding::recordsJSON(files);
  if (rows) j["rows"] = *rows;
  if (crs) j["crs"] = *crs;
  if (fields) j["fields"] = *fields;
  if (codes) j["codes"] = *codes;
  return j;
}

std::size_t InputRecord::hashValue() const {
  std::size_t csvHash = csv ? hashCSVPoints(*csv) + 1 : 0;
  return hashing::combine(param, name, path, sublayer, csvHash, files, rows, crs, fields, codes);
}

// ---- OutputRecord ------------------------------------------------------------

OutputRecord OutputRecord::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  return OutputRecord(r.required("id", coding::readString), r.required("type", readOutputType),
                      r.optional("path", coding::readString), r.optional("layer", coding::readString));
}

Json OutputRecord::toJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["type"] = OutputTypes::rawValue(type);
  if (path) j["path"] = *path;
  if (layer) j["layer"] = *layer;
  return j;
}

std::size_t OutputRecord::hashValue() const {
  return hashing::combine(id, static_cast<std::size_t>(type), path, layer);
}

// ---- RunRecord -----------------------------------------------------------------

std::string_view RunRecord::rawValue(Status s) {
  switch (s) {
    case Status::ok: return "ok";
    case Status::failed: return "failed";
    case Status::cancelled: return "cancelled";
  }
  return "failed";
}

std::optional<RunRecord::Status> RunRecord::statusFromRawValue(std::string_view text) {
  for (Status s : {Status::ok, Status::failed, Status::cancelled}) {
    if (rawValue(s) == text) return s;
  }
  return std::nullopt;
}

RunRecord::Tool RunRecord::Tool::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  return Tool(r.required("id", coding::readString), r.required("version", coding::readString));
}

Json RunRecord::Tool::toJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["version"] = version;
  return j;
}

std::size_t RunRecord::Tool::hashValue() const { return hashing::combine(id, version); }

RunRecord::EngineInfo RunRecord::EngineInfo::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  return EngineInfo(r.required("kind", readKind), r.required("entry", coding::readString),
                    r.optional("version", coding::readString));
}

Json RunRecord::EngineInfo::toJSON() const {
  Json j = Json::object();
  j["kind"] = Engine::rawValue(kind);
  j["entry"] = entry;
  if (version) j["version"] = *version;
  return j;
}

std::size_t RunRecord::EngineInfo::hashValue() const {
  return hashing::combine(static_cast<std::size_t>(kind), entry, version);
}

RunRecord::App RunRecord::App::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  return App(r.required("version", coding::readString), r.optional("platform", coding::readString));
}

Json RunRecord::App::toJSON() const {
  Json j = Json::object();
  j["version"] = version;
  if (platform) j["platform"] = *platform;
  return j;
}

std::size_t RunRecord::App::hashValue() const { return hashing::combine(version, platform); }

RunRecord::RunRecord(Tool tool, EngineInfo engine, Timestamp::Seconds started, double elapsedSeconds, Status status,
                     JSONObject params, std::vector<InputRecord> inputs, std::vector<OutputRecord> outputs)
    : schema(schemaID),
      tool(std::move(tool)),
      engine(std::move(engine)),
      started(Timestamp::iso8601(started)),
      elapsedSeconds(elapsedSeconds),
      status(status),
      params(std::move(params)),
      inputs(std::move(inputs)),
      outputs(std::move(outputs)) {}

namespace {

constexpr const char* kUnstored = "projectcore.runrecord.the_results_of_the_run.5e0c4b";

}  // namespace

void RunRecord::settle(const std::vector<LocalizedText>& unstored) {
  if (unstored.empty() || status == Status::cancelled) return;
  // A worker's own failure speaks for itself; a verdict of fewer problems
  // (those known before the layers were loaded) gives way to this one.
  if (status == Status::failed && !(error && error->id() == kUnstored)) return;
  status = Status::failed;
  error = toolkit::L(kUnstored, {{"problems", LocalizedText::list(unstored, LocalizedText::same("\n"))}});
}

RunRecord RunRecord::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  RunRecord rec;
  rec.schema = r.required("schema", coding::readString);
  rec.tool = r.required("tool", coding::readRecord<Tool>);
  rec.engine = r.required("engine", coding::readRecord<EngineInfo>);
  rec.app = r.optional("app", coding::readRecord<App>);
  rec.started = r.required("started", coding::readString);
  rec.elapsedSeconds = r.required("elapsedSeconds", coding::readDouble);
  rec.status = r.required("status", readStatus);
  rec.params = r.required("params", readParams);
  rec.inputs = r.required("inputs", coding::readRecords<InputRecord>);
  rec.outputs = r.required("outputs", coding::readRecords<OutputRecord>);
  rec.log = r.optional("log", coding::readString);
  rec.error = r.optional("error", coding::readRecord<LocalizedText>);
  rec.randomSeeds = r.optional("randomSeeds", coding::readStrings);
  return rec;
}

Json RunRecord::toJSON() const {
  Json j = Json::object();
  j["schema"] = schema;
  j["tool"] = tool.toJSON();
  j["engine"] = engine.toJSON();
  if (app) j["app"] = app->toJSON();
  j["started"] = started;
  j["elapsedSeconds"] = elapsedSeconds;
  j["status"] = rawValue(status);
  j["params"] = JSONValue(params).toJSON();
  j["inputs"] = coding::recordsJSON(inputs);
  j["outputs"] = coding::recordsJSON(outputs);
  if (log) j["log"] = *log;
  if (error) j["error"] = error->toJSON();
  if (randomSeeds) j["randomSeeds"] = *randomSeeds;
  return j;
}

std::size_t RunRecord::hashValue() const {
  return hashing::combine(schema, tool, engine, app, started, elapsedSeconds, static_cast<std::size_t>(status),
                          JSONValue(params), inputs, outputs, log, error, randomSeeds);
}

std::string elapsedText(double seconds) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1);
  if (ec != std::errc()) return "0.0";
  return std::string(text, end);
}

toolkit::LocalizedText durationText(double seconds) {
  const std::string shown = elapsedText(seconds);
  if (shown == "0.0" || shown == "-0.0") return toolkit::L("project.runrecord.duration_under_a_tenth.5b1e07");
  return toolkit::L("project.runrecord.duration_in_seconds.8c4d21", {{"seconds", shown}});
}

}  // namespace kestrow::project
