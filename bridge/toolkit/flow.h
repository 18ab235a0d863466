/*
 * Defines the value records one flow step is decoded into: a FlowStep owns an optional FlowFill
 * and an optional FlowFieldList. Each record reads and writes itself as JSON, a step passing its
 * nested records on to their own functions. Finding the step for a tool or parameter is left to
 * ToolManifest.
 */
#pragma once
// The flow of a tool or toolset: steps, values taken over from earlier runs,
// and the ticked field list of a step.

#include <optional>
#include <string>
#include <vector>

#include "toolkit/json_coding.h"
#include "toolkit/localized_text.h"

namespace kestrow::toolkit {

struct FlowFill {
  std::string run;
  std::string output;
  std::string layer;
  std::optional<std::vector<std::string>> carry;
  std::optional<std::string> fields;
  std::optional<std::string> catalog;

  // Needed because fromJSON starts from an empty record and assigns its fields one by one.
  FlowFill() = default;
  FlowFill(std::string run, std::string output, std::string layer, std::optional<std::vector<std::string>> carry,
           std::optional<std::string> fields, std::optional<std::string> catalog)
      : run(std::move(run)), output(std::move(output)), layer(std::move(layer)), carry(std::move(carry)),
        fields(std::move(fields)), catalog(std::move(catalog)) {}

  static FlowFill fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  // An absent optional and a present but empty one compare as different.
  friend bool operator==(const FlowFill&, const FlowFill&) = default;
};

struct FlowFieldList {
  // Both hold parameter ids, not titles or field names: requiredMessage compares them with the id
  // it is given.
  std::string original;
  std::string generated;
  std::optional<std::string> catalog;
  std::optional<std::string> response;

  FlowFieldList() = default;
  FlowFieldList(std::string original, std::string generated, std::optional<std::string> catalog,
                std::optional<std::string> response)
      : original(std::move(original)), generated(std::move(generated)), catalog(std::move(catalog)),
        response(std::move(response)) {}

  static const LocalizedText& title();
  static const LocalizedText& originalTitle();
  static const LocalizedText& generatedTitle();
  // "Tick at least one" for the list's own parameters, else nothing.
  std::optional<LocalizedText> requiredMessage(const std::string& paramId) const;

  static FlowFieldList fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const FlowFieldList&, const FlowFieldList&) = default;
};

struct FlowStep {
  std::string id;
  LocalizedText title;
  // Left unset, the step serves the manifest's own tool.
  std::optional<std::vector<std::string>> tools;
  std::vector<std::string> params;
  // The tool id that flowStepRunning matches; a step without one is passed over there, though
  // flowStep can still find it by its params.
  std::optional<std::string> run;
  std::optional<FlowFill> fill;
  std::optional<FlowFieldList> fieldList;

  FlowStep() = default;
  FlowStep(std::string id, LocalizedText title, std::optional<std::vector<std::string>> tools,
           std::vector<std::string> params, std::optional<std::string> run, std::optional<FlowFill> fill,
           std::optional<FlowFieldList> fieldList)
      : id(std::move(id)), title(std::move(title)), tools(std::move(tools)), params(std::move(params)),
        run(std::move(run)), fill(std::move(fill)), fieldList(std::move(fieldList)) {}

  static FlowStep fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const FlowStep&, const FlowStep&) = default;
};

}  // namespace kestrow::toolkit
