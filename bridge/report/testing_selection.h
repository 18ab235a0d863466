#pragma once
// Test support of the selection reports (not part of the library): the
// manifest of a three-tool selection toolset and its three run folders,
// written by the test with the tables, logs, parameters and inputs it names.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "report/selection_steps.h"
#include "report/testing_sources.h"

namespace kestrow::report::testing {

// "<id>" with the members "<id>.field", "<id>.select" and "<id>.predict"
// (`members` of them), a citation, the selection's seed and the two fold seeds.
inline toolkit::ToolManifest selectionToolset(const std::string& id, int members = 3) {
  const std::vector<std::string> bodies = {
      R"("id":")" + id + R"(.field","name":"field","title":{"en":"Field"},"engine":{"kind":"morvexcore","entry":")" +
          id + R"("})",
      R"("id":")" + id + R"(.select","name":"select","title":{"en":"Select"},"engine":{"kind":"morvexcore","entry":")" +
          id + R"("},"params":[{"id":"seed","type":"seed","label":{"en":"Selection seed"}}])",
      R"("id":")" + id + R"(.predict","name":"predict","title":{"en":"Predict"},"engine":{"kind":"morvexcore",)" +
          R"("entry":")" + id + R"("},"params":[{"id":"seedSpatial","type":"seed","label":{"en":"Spatial folds seed"}},)" +
          R"({"id":"seedRandom","type":"seed","label":{"en":"Random folds seed"}}])",
      R"("id":")" + id + R"(.extra","name":"extra","title":{"en":"Extra"},"engine":{"kind":"morvexcore","entry":")" +
          id + R"("})",
  };
  std::string tools;
  for (int i = 0; i < members; ++i) tools += std::string(i ? "," : "") + "{" + bodies.at(static_cast<std::size_t>(i)) + "}";
  return manifest(R"({"schema":"kestrow.tool/1","id":")" + id + R"(","name":")" + id +
                  R"(","title":{"en":"T"},"version":"1.0","citation":[{"text":"A selection paper (2025).",)" +
                  R"("doi":"10.1000/sel.1"}],"tools":[)" + tools + "]}");
}

struct RunSpec {
  std::map<std::string, std::string> tables;
  std::string log;
  std::string params = "{}";
  std::vector<InputRecord> inputs;
  std::vector<OutputRecord> extra;
  bool present = true;
};

inline InputRecord inputOf(const std::string& param, std::optional<std::string> name) {
  return InputRecord(param, std::move(name), "data/" + param + ".csv", std::nullopt, std::nullopt, {});
}

// The three runs of a selection toolset, written when `sources` is asked for.
struct SelectionRuns {
  std::string id = "gcf";
  RunSpec field, select, last;
  std::map<std::pair<std::string, std::string>, ReportImage> figures;
  std::map<std::string, InputFacts> facts;  // by input param
  int members = 3;

  std::string tool(int i) const { return id + (i == 0 ? ".field" : i == 1 ? ".select" : ".predict"); }

  ReportSources sources() {
    std::vector<ReportRun> runs;
    const RunSpec* specs[] = {&field, &select, &last};
    for (int i = 0; i < 3; ++i) {
      if (!specs[i]->present) continue;
      auto r = folders_->run(tool(i), specs[i]->tables, specs[i]->log, specs[i]->params, RunRecord::Status::ok,
                            specs[i]->extra);
      r.record.inputs = specs[i]->inputs;
      runs.push_back(std::move(r));
    }
    auto byParam = facts;
    return testing::sources(selectionToolset(id, members), std::move(runs), figures,
                            [byParam](const InputRecord& input) {
                              const auto it = byParam.find(input.param);
                              return it == byParam.end() ? InputFacts() : it->second;
                            });
  }

 private:
  std::shared_ptr<RunFolders> folders_ = std::make_shared<RunFolders>();
};

inline std::string reportError(const std::function<void()>& f) {
  try {
    f();
  } catch (const ReportError& e) {
    return e.message();
  }
  return "(no error)";
}

}  // namespace kestrow::report::testing
