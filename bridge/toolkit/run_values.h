#pragma once
// Judging the values of one tool run: every visible parameter, the
// atLeastOne groups and the computation coordinate system.

#include <string_view>
#include <vector>

#include "toolkit/defaults.h"
#include "toolkit/manifest.h"
#include "toolkit/validation_issue.h"

namespace kestrow::toolkit {

// The optional parameter naming the projected coordinate system in which a
// computation on longitude/latitude layers is done; the run engine reads it.
inline constexpr std::string_view computeCRSParam = "compute_crs";

// Issues of the run's values, which the caller resolved first. Value-check
// issues keep their own severity; the rest are errors. Paths are parameter ids.
std::vector<ValidationIssue> validate(const ToolManifest& manifest, const ParamValues& values,
                                      const LayerMap& layers);

}  // namespace kestrow::toolkit
