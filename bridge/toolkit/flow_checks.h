#pragma once
// Structural checks of a manifest's flow: steps, fills and field lists.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "toolkit/defaults.h"
#include "toolkit/flow.h"
#include "toolkit/manifest.h"
#include "toolkit/param.h"
#include "toolkit/validation_issue.h"

namespace kestrow::toolkit {

// Runnable tools by id; when two share an id the first one wins.
using ToolsByID = std::map<std::string, const ToolManifest*, std::less<>>;

// Parameter ids a step may not list and a tool's parameter of that id needs no step.
const std::set<std::string, std::less<>>& internalParams();

// The flow walk; appends its issues (all errors, paths beginning "flow").
void validateFlow(const ToolManifest& manifest, const std::vector<FlowStep>& flow,
                  std::vector<ValidationIssue>& issues);

// The checks of step `index`'s fill; `path` is "[index].fill".
void validateFill(const ToolManifest& manifest, const FlowFill& fill, const FlowStep& step, std::size_t index,
                  const std::string& path, const std::vector<FlowStep>& flow, const ToolsByID& byID,
                  std::vector<ValidationIssue>& issues);

// The checks of a step's field list; `path` is "[index].fieldList".
void validateFieldList(const ToolManifest& manifest, const FlowFieldList& list, const FlowStep& step,
                       const std::string& path, const ToolsByID& byID, std::vector<ValidationIssue>& issues);

}  // namespace kestrow::toolkit
