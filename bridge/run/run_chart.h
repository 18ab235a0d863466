#pragma once
// Charts of a stored run read back for the chart page and the layout: a map
// chart that lacks its coordinate system gets it again from the run's record,
// by the rules run preparation chose it with. Holds no state.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "charts/chart_spec.h"
#include "data/crs.h"
#include "project/run_record.h"
#include "toolkit/localized_text.h"
#include "toolkit/manifest.h"

namespace kestrow::data {
class Layer;
}

namespace kestrow::run::RunChart {

// The largest chart file read back; a worker's map chart at the cell limit
// stays well below it.
inline constexpr std::size_t maxChartBytes = std::size_t{256} << 20;

// Throws only when the chart file itself cannot be read or decoded; the file
// is never rewritten. A run's chart names the fields of the run's layers by
// their layers' codes.
charts::ChartSpec load(const std::filesystem::path& file);
// What `load` makes of the chart read from `file`: the codes and the map
// system of the run whose output the file is; a chart of no run stays as read.
charts::ChartSpec ofItsRun(charts::ChartSpec spec, const std::filesystem::path& file);
// A run's chart as every screen and figure draws it: its maps converted into
// the system maps are shown in (`MapDisplay::chartCRS` of `display`).
charts::ChartSpec shown(const charts::ChartSpec& spec, const std::optional<data::CRS>& display);
// The system of the layer the run of `file` mapped, for a drawing that has no
// map to follow; nothing for a file no run's.
std::optional<data::CRS> layerCRSOf(const std::filesystem::path& file);
// The bytes of a run's chart file ("outputs/<name>" of its run folder), which
// must lie in that run folder as opened. Throws std::filesystem::filesystem_error.
std::string readChart(const std::filesystem::path& file);

// The record of the run whose "outputs/<name>" is `file`; none where no
// readable record lies there.
std::optional<project::RunRecord> recordBeside(const std::filesystem::path& file);

// The system of a past run's map charts; nothing unless its map units were
// chosen automatically and a layer input decides. Never fails.
std::optional<data::CRS> mapCRS(const project::RunRecord& record, const toolkit::ToolManifest& tool,
                                const std::filesystem::path& project);

// The codes the run's input layers show their fields under, each over its
// own layer's fields (the first input naming a field decides); nothing for a
// record written before it kept the fields.
std::map<std::string, std::string> fieldCodes(const project::RunRecord& record);
// The codes the screens of `layer` show its fields under: a layer a run
// derived codes the fields it took from the run's inputs as the run's record
// says those inputs coded them, the rest beside them.
std::map<std::string, std::string> layerFieldCodes(const data::Layer& layer);

// Chart texts under 4,000,000 bytes are never decoded: a map over the cell
// limit cannot be that small.
std::optional<toolkit::LocalizedText> largeMapNote(const std::vector<std::string>& charts);

}  // namespace kestrow::run::RunChart
