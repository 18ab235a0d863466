#pragma once
// Test support of the report builder's tests (not part of the library): run
// folders written through the project store, and sources built around them.

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "project/project_bundle.h"
#include "report/report_builder.h"
#include "report/testing_report.h"

namespace kestrow::report::testing {

using project::OutputRecord;
using project::RunRecord;
using toolkit::JSONValue;
using toolkit::OutputType;

inline void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A project with run folders whose records and files the test writes.
class RunFolders {
 public:
  RunFolders() : bundle_(tmp_.path() / "p.kestrow") { fs::create_directories(bundle_.runsFolder()); }

  const fs::path& root() const { return tmp_.path(); }

  // A run of `tool` whose outputs are the given tables (id -> CSV text), with
  // the log text and the parameters as JSON object text.
  ReportRun run(const std::string& tool, const std::map<std::string, std::string>& tables,
                const std::string& log = "", const std::string& params = "{}",
                RunRecord::Status status = RunRecord::Status::ok, std::vector<OutputRecord> extra = {}) {
    const auto folder = bundle_.makeRunFolder(tool, std::chrono::system_clock::now());
    RunRecord record(RunRecord::Tool(tool, "1"), RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, tool, {}),
                     std::chrono::system_clock::now(), 1.0, status, *JSONValue::parse(params).object(), {}, {});
    for (const auto& [id, csv] : tables) {
      const std::string path = "outputs/" + id + ".csv";
      writeFile(folder / path, csv);
      record.outputs.emplace_back(id, OutputType::table, path, std::nullopt);
    }
    for (auto& e : extra) record.outputs.push_back(std::move(e));
    if (!log.empty()) {
      writeFile(folder / "log.txt", log);
      record.log = "log.txt";
    }
    bundle_.writeRun(record, folder);
    return ReportRun(folder, bundle_.readRun(folder));
  }

 private:
  TempFolder tmp_;
  project::ProjectBundle bundle_;
};

inline toolkit::ToolManifest manifest(const std::string& json) { return toolkit::ToolManifest::decode(json); }

// Sources of one method with its runs, a fixed date and the figures given.
inline ReportSources sources(toolkit::ToolManifest method, std::vector<ReportRun> runs,
                             std::map<std::pair<std::string, std::string>, ReportImage> figures = {},
                             ReportSources::Facts facts = {}) {
  ReportSources s;
  s.method = std::move(method);
  for (auto& r : runs) s.runs.emplace(r.toolID(), std::move(r));
  s.software = "1.0";
  s.date = std::chrono::system_clock::from_time_t(1767225600);  // 2026-01-01T00:00:00Z
  s.facts = facts ? std::move(facts) : [](const InputRecord&) { return InputFacts(); };
  s.figure = [figures](const std::string& tool, const std::string& output) -> std::optional<ReportImage> {
    const auto it = figures.find({tool, output});
    if (it == figures.end()) return std::nullopt;
    return it->second;
  };
  return s;
}

}  // namespace kestrow::report::testing
