#pragma once
// Preparation of a tool run: the validated plan, the worker's input tables,
// the parameter text the worker receives and the system its map charts are in.
// Writes no files; a failed preparation leaves nothing behind.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/crs.h"
#include "data/layer.h"
#include "toolkit/defaults.h"
#include "toolkit/json_value.h"
#include "toolkit/manifest.h"
#include "workerclient/bridge_table.h"
#include "workerclient/run_plan.h"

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

  std::string workerPath;

  // Throws BridgeError, or passes on the errors of the plan and of the tables.
  Prepared prepare(const toolkit::ToolManifest& tool, const toolkit::ParamValues& values,
                   const std::vector<std::shared_ptr<data::Layer>>& layers,
                   const toolkit::LastOutputLookup& lastOutput = {}) const;

  // Every layer's system has the WKT of the first; throws BridgeError.
  static void requireSameCRS(const std::vector<std::shared_ptr<data::Layer>>& layers);
  // Appends to the grid input the grid fields the chosen candidate variables
  // are computed from; anything missing or unreadable leaves the plan as it was.
  static void addCandidateCovariates(workerclient::RunPlan& plan, const LayerByID& layers);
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
