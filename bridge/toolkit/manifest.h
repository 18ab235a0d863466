#pragma once
// The tool manifest read from a tool's "tool.json" (schema "kestrow.tool/1"):
// identity, texts, category, engine, parameters, outputs, member tools of a
// toolset and the flow of steps, with the lookups other modules call.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/defaults.h"
#include "toolkit/flow.h"
#include "toolkit/json_coding.h"
#include "toolkit/localized_text.h"
#include "toolkit/output.h"
#include "toolkit/param.h"

namespace kestrow::toolkit {

// A run of a history of runs, newest first: the tool it ran and whether it
// succeeded. Only a success gives results a later step can be run on.
struct HistoryRun {
  std::string_view tool;
  bool ok = false;
};
// The run taken for some tools, by tool id: its place in such a history.
using ChosenRuns = std::map<std::string, std::size_t, std::less<>>;

enum class ToolCategory { heterogeneity, pattern, prediction, evaluation, data };

struct ToolCategories {
  static const std::vector<ToolCategory>& allCases();
  static std::string_view rawValue(ToolCategory c);
  static std::optional<ToolCategory> fromRawValue(std::string_view text);
  static LocalizedText label(ToolCategory c);
};

// JSON texts "none" "native" "lonlat" "projected" "projected-km".
enum class CoordsRequirement { none, native, lonlat, projected, projectedKm };

struct CoordsRequirements {
  static std::string_view rawValue(CoordsRequirement c);
  static std::optional<CoordsRequirement> fromRawValue(std::string_view text);
};

struct Engine {
  enum class Kind { morvexcore, builtin };
  static std::string_view rawValue(Kind k);
  static std::optional<Kind> kindFromRawValue(std::string_view text);

  Kind kind = Kind::morvexcore;
  std::string entry;

  Engine() = default;
  Engine(Kind kind, std::string entry) : kind(kind), entry(std::move(entry)) {}
  static Engine fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const Engine&, const Engine&) = default;
};

struct Citation {
  std::string text;
  std::optional<std::string> doi;
  std::optional<std::string> url;

  Citation() = default;
  Citation(std::string text, std::optional<std::string> doi, std::optional<std::string> url)
      : text(std::move(text)), doi(std::move(doi)), url(std::move(url)) {}
  static Citation fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const Citation&, const Citation&) = default;
};

struct ToolManifest {
  static constexpr std::string_view schemaID = "kestrow.tool/1";

  std::optional<std::string> schema;
  std::string id;
  std::string name;
  LocalizedText title;
  std::optional<LocalizedText> summary;
  std::optional<LocalizedText> help;
  std::optional<ToolCategory> category;
  std::optional<std::string> version;
  std::optional<std::vector<Citation>> citation;
  std::optional<std::vector<std::string>> keywords;
  std::optional<Engine> engine;
  std::optional<std::string> oracle;
  std::optional<CoordsRequirement> coords;
  // The coordinate columns the run adds only draw the results' maps: the
  // computation reads no location (similarity in covariate space), so a
  // field repeating the locations is a measure like any other there.
  std::optional<bool> coordsForMapsOnly;
  std::optional<bool> geometry;
  std::optional<std::vector<std::string>> requires_;  // JSON key "requires"
  std::optional<std::string> tutorial;
  std::optional<std::vector<Param>> params;
  std::optional<std::vector<Output>> outputs;
  std::optional<std::string> mainChart;
  std::optional<std::vector<std::vector<std::string>>> atLeastOne;
  std::optional<std::vector<ToolManifest>> tools;
  std::optional<std::vector<FlowStep>> flow;

  ToolManifest() = default;
  // A manifest built in code: schema set to schemaID, the rest absent.
  ToolManifest(std::string id, std::string name, LocalizedText title, std::optional<ToolCategory> category,
               std::optional<std::string> version, std::optional<Engine> engine,
               std::optional<std::vector<Param>> params, std::optional<std::vector<Output>> outputs,
               std::optional<std::vector<ToolManifest>> tools);

  // Reading and writing. DecodingError (with the key path) on a bad document;
  // load also fails with std::system_error when the file cannot be read.
  static ToolManifest decode(std::string_view bytes);
  static ToolManifest load(const std::filesystem::path& file);
  static ToolManifest fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  std::string encode() const;

  // ---- lookups ----
  bool isToolset() const { return tools.has_value(); }
  // The manifest itself, or the members with category, version, citation,
  // coords (and what they are for) and geometry inherited and the toolset's schema.
  std::vector<ToolManifest> runnableTools() const;
  // Whether one of the runnable tools has this id, without making them.
  bool runs(std::string_view tool) const;
  const Param* param(std::string_view id) const;
  std::string displayTitle(const Language& language) const;
  std::optional<std::pair<Output, std::int64_t>> output(std::string_view resultId) const;

  // ---- flow ----
  // The step's tools, or the manifest's own id when the step names none.
  std::vector<std::string> toolsOf(const FlowStep& step) const;
  std::optional<std::size_t> flowStepRunning(std::string_view tool) const;
  std::optional<std::size_t> flowStep(std::string_view param, std::string_view tool) const;
  std::optional<LocalizedText> stepTitle(std::string_view tool) const;
  std::vector<std::string> prerequisites(std::string_view tool) const;
  // The runs a run of `tool` at `at` was made on: for each step it needs, the
  // newest success of that step before it (none where it had none yet).
  ChosenRuns madeOn(std::string_view tool, std::size_t at, const std::vector<HistoryRun>& newestFirst) const;
  // The steps `tool` needs whose chosen run is not one its own chosen run was
  // made on: run again since it ran, or first run after it. A step without a
  // chosen run is none of them, and a tool without one has none.
  std::vector<std::string> notMadeOn(std::string_view tool, const std::vector<HistoryRun>& newestFirst,
                                     const ChosenRuns& chosen) const;
  // The tools whose chosen run is out of date: a step it needs has no chosen
  // run, or one it was not made on; or it was made on one that is itself out
  // of date.
  std::set<std::string> outOfDate(const std::vector<HistoryRun>& newestFirst, const ChosenRuns& chosen) const;
  // The runs that show the results of the run at `at` of `tool`: that run,
  // the runs it was made on, and for each other step its newest success made
  // on those (else its newest success, out of date). A report of it covers
  // them, and the step bar and the forms show them while it is shown; without
  // a shown run (`tool` none of this method's), each step's newest success
  // made on the steps before it.
  ChosenRuns shownWith(const std::vector<HistoryRun>& newestFirst, std::string_view tool, std::size_t at) const;

  // ---- conditions and defaults ----
  bool holds(const Condition& condition, const ParamValues& values, int depth = 0) const;
  bool isVisible(const Param& param, const ParamValues& values) const;
  LocalizedText label(const Param& param, const ParamValues& values) const;
  // The values completed with literal and function defaults and the
  // coordinate columns of coordinate parameters, in manifest order.
  ParamValues resolve(const ParamValues& values, const LayerMap& layers,
                      const LastOutputLookup& lastOutput = {}) const;
  bool needsComputeCRS(const ParamValues& values, const LayerMap& layers) const;

  friend bool operator==(const ToolManifest&, const ToolManifest&) = default;
};

}  // namespace kestrow::toolkit
