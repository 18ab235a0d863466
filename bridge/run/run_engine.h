#pragma once
// A tool run in two steps. Preparation gives the validated plan, the worker's
// input tables, the parameter text the worker receives and the system its map
// charts are in; it writes no files, so a refused run leaves nothing behind.
// Running hands the plan to the worker and stores what came back in the run
// folder: tables, derived layers, charts, the log and the run record.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/crs.h"
#include "data/layer.h"
#include "run/csv_table.h"
#include "project/run_record.h"
#include "toolkit/defaults.h"
#include "toolkit/json_value.h"
#include "toolkit/localized_text.h"
#include "toolkit/manifest.h"
#include "workerclient/bridge_result.h"
#include "workerclient/bridge_table.h"
#include "workerclient/run_plan.h"
#include "workerclient/worker_client.h"

namespace kestrow::run {

struct RunEngine {
  using LayerByID = std::map<std::string, std::shared_ptr<data::Layer>>;

  struct Prepared {
    toolkit::ToolManifest tool;
    toolkit::ParamValues values;  // as the caller gave them
    workerclient::RunPlan plan;
    LayerByID layers;
    std::vector<workerclient::BridgeTable> tables;  // one per plan input, in order
    std::string workerParams;
    // Only when the map units are chosen automatically.
    std::optional<data::CRS> mapCRS;
  };

  struct Derived {
    std::string output;
    std::filesystem::path file;  // "outputs/<id>.gpkg" in the run folder
    std::string layerName;       // in the file, as the GeoPackage writer named it
    // The name the map shows: the input's, the tool's and the output's, as
    // the user reads them, whatever the file had to call the layer.
    std::string title;
  };

  struct Outcome {
    std::filesystem::path folder;
    project::RunRecord record;
    workerclient::BridgeResult result;  // its logs with the input notes and rename warnings added
    std::vector<Derived> derived;
    // One per output or chart that could not be stored: "<id>: <why>", kept as
    // texts so the record stores each language's words. Any of them fails the
    // run (RunRecord::settle).
    std::vector<toolkit::LocalizedText> problems;
  };

  // How an input's source file is written into the record.
  using StoredPath = std::function<std::string(const std::filesystem::path&)>;

  std::string workerPath;

  // Throws BridgeError, or passes on the errors of the plan and of the tables.
  Prepared prepare(const toolkit::ToolManifest& tool, const toolkit::ParamValues& values,
                   const std::vector<std::shared_ptr<data::Layer>>& layers,
                   const toolkit::LastOutputLookup& lastOutput = {}) const;

  // Runs the worker on a prepared run and stores its answer in `in`, a run
  // folder holding an empty "outputs". Never throws: every failure is in the
  // outcome's record, result or problems.
  Outcome run(const Prepared& prepared, const std::filesystem::path& in, const workerclient::BridgeOptions& options,
              const StoredPath& storedPath, const workerclient::WorkerClient::Progress& progress = {}) const;

  // The storing steps of `run` for a result already in hand: outputs, charts,
  // the log, the input records and the record. Never throws.
  static Outcome store(const Prepared& prepared, const std::filesystem::path& in, workerclient::BridgeResult result,
                       std::chrono::system_clock::time_point started, double elapsedSeconds,
                       const StoredPath& storedPath);

  // The derived layer opened from the run folder, marked as that run's output
  // and noted in the first output record of its id. Throws the loader's
  // errors, leaving the outcome unchanged.
  static std::shared_ptr<data::Layer> load(const Derived& derived, Outcome& of,
                                           const std::optional<data::CRS>& displayCRS);

  // "<id>: <why>", the problem of one output that was not stored or loaded.
  static toolkit::LocalizedText problem(const std::string& id, const toolkit::LocalizedText& why);

  // The text of log.txt: warnings and infos as two lines, English first, then
  // the problems, then the large-map note; one LF after the last entry.
  static std::string logText(const workerclient::BridgeResult& result,
                             const std::vector<toolkit::LocalizedText>& problems,
                             const std::optional<toolkit::LocalizedText>& largeMapNote);

  // Every layer's system has the WKT of the first; throws BridgeError.
  static void requireSameCRS(const std::vector<std::shared_ptr<data::Layer>>& layers);
  // The layers an sdo or gcf tool measures, in the order of its inputs: one
  // coordinate system, not longitude and latitude; throws BridgeError. Other
  // tools take any.
  static void requireMeasurableSystems(std::string_view toolID,
                                       const std::vector<std::shared_ptr<data::Layer>>& layers);
  // Whether the plan's catalogue was written by an sda field run given no
  // quantile levels.
  static bool madeDefaultLevels(const workerclient::RunPlan& plan);
  // The plan's input of `table`, its layer's vector data and the variable
  // catalogue the run is given, read whole; nothing where one is missing or
  // the catalogue cannot be read.
  struct CatalogueBeside {
    workerclient::RunPlan::Input* input;
    std::shared_ptr<data::VectorData> data;
    CSVTable catalogue;
  };
  static std::optional<CatalogueBeside> catalogueBeside(workerclient::RunPlan& plan, const LayerByID& layers,
                                                        std::string_view table);
  // Appends to the grid input the grid fields the chosen candidate variables
  // are computed from; anything missing or unreadable leaves the plan as it was.
  static void addCandidateCovariates(workerclient::RunPlan& plan, const LayerByID& layers);
  // Where the field step left out every generated variable of the run's
  // covariates, appends them to the samples input: no candidate is sent then, and their values still tell
  // which samples have a grid cell within a radius, as the field step found.
  static void addLeftOutReach(workerclient::RunPlan& plan, const LayerByID& layers);
  // The projected system of "compute_crs"; throws BridgeError.
  static std::optional<data::CRS> computeCRS(const workerclient::RunPlan& plan, const LayerByID& inputs);

  static std::optional<std::string> mapUnits(std::optional<workerclient::CoordinateForm> form,
                                             const std::optional<data::CRS>& crs,
                                             const std::optional<data::CRS>& displayCRS);
  static std::optional<data::CRS> mapCRS(std::optional<workerclient::CoordinateForm> form,
                                         const std::optional<data::CRS>& crs,
                                         const std::optional<data::CRS>& displayCRS);
};

}  // namespace kestrow::run
