#pragma once
// The rules a tool and every member of a toolset share: identity, texts shown
// to the user, parameter ids, outputs, atLeastOne groups and the main chart;
// and the whole-text pattern test the checks use for ids and codes.

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/localized_text.h"
#include "toolkit/manifest.h"
#include "toolkit/validation_issue.h"

namespace kestrow::toolkit {

struct ManifestPatterns {
  // A lowercase word, optionally one dot and a lowercase word with hyphens.
  static constexpr std::string_view toolID = "^[a-z][a-z0-9]*(\\.[a-z][a-z0-9-]*)?$";
  static constexpr std::string_view paramID = "^[A-Za-z][A-Za-z0-9_]*$";
  static constexpr std::string_view stepID = "^[a-z][a-z0-9-]*$";
  static constexpr std::string_view authorityCode = "^[A-Za-z]+:[A-Za-z0-9.]+$";

  // Whether the whole text matches the ICU regular expression. Patterns are
  // compiled once per process and shared.
  static bool matchesWhole(std::string_view pattern, std::string_view text);
};

// The common checks of one tool, its paths prefixed by `prefix` ("" for the
// manifest itself, "tools[2]." for a member); appends to `issues`.
void validateCommon(const ToolManifest& tool, const std::string& prefix, std::vector<ValidationIssue>& issues);

}  // namespace kestrow::toolkit
