#pragma once
// Checks of a tool manifest as a definition, before any value exists: the
// manifest as a whole and a toolset's members, one parameter definition and
// one map style rule. Nothing here throws, reads files or stops early; every
// issue is an error.

#include <string>
#include <vector>

#include "toolkit/manifest.h"
#include "toolkit/output.h"
#include "toolkit/param.h"
#include "toolkit/validation_issue.h"

namespace kestrow::toolkit {

// Every definition problem of the manifest, in a fixed order: schema,
// category, version, the common checks, the toolset's members, the flow.
std::vector<ValidationIssue> validate(const ToolManifest& manifest);

// The checks of one parameter definition at `path` ("params[2]",
// "tools[1].params[2]"); `params` is the owning tool's whole parameter list.
std::vector<ValidationIssue> checkDefinition(const Param& param, const std::string& path,
                                             const std::vector<Param>& params);

// The checks of one map style rule at `path`.
std::vector<ValidationIssue> checkStyle(const FieldStyle& style, const std::string& path);

}  // namespace kestrow::toolkit
