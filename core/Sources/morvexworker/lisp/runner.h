#pragma once
// The "lisp" runner: checks and prepares the data, runs the pipeline, writes
// the fields output and the six tables, and builds the report.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "lisp/pipeline.h"

namespace morvex {
class Context;
class Inputs;
class Params;
}  // namespace morvex

namespace morvex::methods::lisp {

// What the report builder takes besides the Result and the pipeline's result.
struct ReportInputs {
  std::vector<double> curve_dist;  // 200 distances from 0 to the largest bin distance
  std::vector<double> curve_gamma;
  std::vector<double> q_breaks;
  std::vector<double> omega_breaks;
  std::vector<double> omega0_breaks;
  std::string outline;     // study-area outline path; empty for none
  std::string map_units;   // "degrees" for "auto"
  std::vector<std::optional<std::string>> polygons;  // one per complete row, or empty: points
};

// The four columns of the "classes" table.
struct ClassRows {
  std::vector<std::optional<std::string>> figure;
  std::vector<int32_t> klass;
  std::vector<double> lower;
  std::vector<double> upper;
};

// Where the maps draw the complete rows: longitude and latitude under the
// frame unit "degrees" (also for "auto", given as empty), else the points,
// their polygons and the outline in that unit of the run's own projection.
struct MapPlane {
  std::string units;
  std::vector<double> x, y;
  std::vector<std::optional<std::string>> polygons;
  std::string outline;
};
MapPlane map_plane(const std::string& units, const PreparedData& data,
                   std::vector<std::optional<std::string>> polygons, std::string outline, Context& ctx);

// One row per class of K breaks, numbered 1 .. K - 1; nothing for K <= 1.
void append_class_rows(ClassRows& rows, const std::string& figure,
                       const std::vector<double>& breaks);

// The polygon path of every complete row when the point table's ".geom" texts
// hold polygons and can be drawn, else empty (with a note past the limits).
std::vector<std::optional<std::string>> point_polygons(const PreparedData& data, Context& ctx);

// The run up to its last progress report: the Result with its outputs and
// charts, and what the report was built from.
struct LispRun {
  Result result;
  LispInput input;
  LispResult lisp;
  ReportInputs report;
};

LispRun run_lisp_analysis(const Params& params, const Inputs& inputs, Context& ctx);

}  // namespace morvex::methods::lisp
