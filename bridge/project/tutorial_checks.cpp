// The checks of a tutorial document against its tool's manifest, and the
// place of a step in the tool's flow.

#include <map>
#include <set>

#include "project/tutorial.h"
#include "toolkit/value_checks.h"

namespace kestrow::project {

using toolkit::L;
using toolkit::Param;
using toolkit::ParamType;

namespace {

// Gives the problem error severity and passes the message on as a key with named arguments, not as
// finished text.
ValidationIssue issue(std::string code, std::string path, const std::string& key,
                      const toolkit::TextArguments& arguments = {}) {
  // code, path and key stay separate, so callers can tell two problems apart without reading the
  // message.
  return ValidationIssue::error(std::move(code), std::move(path), L(key, arguments));
}

// Paths use zero-based indices: at("runs", 1) gives "runs[1]".
std::string at(const char* list, std::size_t i) { return std::string(list) + "[" + std::to_string(i) + "]"; }

// substr clamps its count, so a string shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Runnable tools by id; when several share an id the first counts.
using ToolMap = std::map<std::string, const ToolManifest*, std::less<>>;

// The map points into `runnable`, so that vector must outlive it and must not be resized. emplace
// leaves an existing key alone, which is why the first of two equal ids counts.
ToolMap toolsById(const std::vector<ToolManifest>& runnable) {
  ToolMap map;
  for (const auto& t : runnable) map.emplace(t.id, &t);
  return map;
}

// Null means that no runnable tool has this id; std::less<> allows the lookup without building a
// string.
const ToolManifest* find(const ToolMap& tools, std::string_view id) {
  auto it = tools.find(id);
  return it == tools.end() ? nullptr : it->second;
}

// The tool a step or an expected result concerns.
std::string toolIdOf(const std::optional<std::string>& own, const Tutorial& t, const ToolManifest& manifest) {
  // The id comes back unchecked, whichever of the three sources it has; callers look it up
  // themselves.
  if (own) return *own;
  if (!t.runs.empty()) return t.runs.front().tool;
  return manifest.id;
}

// The comparison is exact and case-sensitive: "run" is a control, "Run" is not.
bool isControl(std::string_view h, const ToolManifest& tool) {
  if (startsWith(h, "param:")) return tool.param(h.substr(6)) != nullptr;
  if (startsWith(h, "output:")) return tool.output(h.substr(7)).has_value();
  return h == "load" || h == "layers" || h == "run" || h == "results";
}

// Appends the problems of one run in three passes: unknown parameter names, then layer values,
// then the remaining values. The order of the passes is the order of the issues.
void checkRun(const Tutorial::Run& run, std::size_t i, const ToolMap& tools, const std::set<std::string>& dataIds,
              std::vector<ValidationIssue>& out) {
  const std::string prefix = at("runs", i);
  const ToolManifest* tool = find(tools, run.tool);
  if (!tool) {
    out.push_back(issue("reference", prefix + ".tool", "toolkitcore.tutorial.unknown_tool.765138", {{"tool", run.tool}}));
    // Without a tool there is no parameter list to check against, so the run's parameters are left
    // alone.
    return;
  }
  const std::string paramsPath = prefix + ".params.";
  // The map is ordered by key: ascending text order.
  for (const auto& [k, v] : run.params) {
    if (!tool->param(k)) {
      out.push_back(issue("reference", paramsPath + k, "toolkitcore.tutorial.tool_has_no_parameter.02724c", {{"id", tool->id}, {"k", k}}));
    }
  }
  static const std::vector<Param> kNoParams;
  // Both branches are const lvalues, so params refers to the tool's own list or to the empty one,
  // without a copy.
  const std::vector<Param>& params = tool->params ? *tool->params : kNoParams;
  for (const Param& p : params) {
    if (p.type != ParamType::layer) continue;
    auto v = run.params.find(p.id);
    if (v == run.params.end()) continue;
    const std::string* s = v->second.string();
    // s is null when the value is not a string, so the number 3 is reported just like an unknown
    // id.
    if (!s || !dataIds.count(*s)) {
      out.push_back(issue("reference", paramsPath + p.id, "toolkitcore.tutorial.a_layer_parameter_must_name.7a04c6"));
    }
  }
  for (const Param& p : params) {
    // Layers were handled above, and field values can't be judged without knowing the layer they
    // belong to.
    if (p.type == ParamType::layer || p.type == ParamType::field || p.type == ParamType::fields) continue;
    auto v = run.params.find(p.id);
    if (v == run.params.end()) continue;
    // No layers are known here: every check that needs one is off.
    for (auto& found : toolkit::checkValue(p, v->second, {}, run.params)) {
      // Lesser findings are dropped, so a tutorial fails on errors alone.
      if (found.severity != ValidationIssue::Severity::error) continue;
      // Only the path is replaced, so the finding points into the document; its code and message
      // stay.
      found.path = paramsPath + p.id;
      out.push_back(std::move(found));
    }
  }
}

}  // namespace

// Collects problems instead of stopping at the first, so one call reports on the whole document.
// An empty result means that no check failed.
std::vector<ValidationIssue> Tutorial::validate(const ToolManifest& manifest) const {
  std::vector<ValidationIssue> out;
  // Must stay a named local: `tools` holds pointers to its elements until the function returns.
  const std::vector<ToolManifest> runnable = manifest.runnableTools();
  const ToolMap tools = toolsById(runnable);

  if (schema != schemaID) {
    out.push_back(issue("schema", "schema", "toolkitcore.tutorial.unknown_schema_expected.a30137",
                        {{"schema", schema}, {"schemaID", std::string(schemaID)}}));
  }
  if (tool != manifest.id) {
    out.push_back(issue("reference", "tool", "toolkitcore.tutorial.the_tutorial_is_for_not.078ae9", {{"tool", tool}, {"id", manifest.id}}));
  }
  if (!title.isComplete()) out.push_back(issue("english", "title", "toolkitcore.tutorial.text_must_be_given_in.b0a61a"));
  if (estimatedSeconds <= 0) out.push_back(issue("range", "estimatedSeconds", "toolkitcore.tutorial.the_estimated_time_must_be.aa07e7"));
  if (tolerance.relative < 0) out.push_back(issue("range", "tolerance", "toolkitcore.tutorial.the_tolerance_must_be_0.c8f643"));

  // Filled before the runs are checked, because checkRun tests layer values against it.
  std::set<std::string> dataIds;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // insert fails for the later copy only: ids a, b, a report data[2].
    if (!dataIds.insert(data[i].id).second) {
      out.push_back(issue("duplicate", at("data", i) + ".id", "toolkitcore.tutorial.duplicate_data_id.cebfe6", {{"id", data[i].id}}));
    }
  }

  if (runs.empty()) {
    out.push_back(issue("missing", "runs", "toolkitcore.tutorial.a_tutorial_needs_at_least.aa24fe"));
  } else {
    for (std::size_t i = 0; i < runs.size(); ++i) checkRun(runs[i], i, tools, dataIds, out);
  }

  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const std::string prefix = at("steps", i);
    if (!s.text.isComplete()) out.push_back(issue("english", prefix + ".text", "toolkitcore.tutorial.text_must_be_given_in.b0a61a"));
    const std::string tid = toolIdOf(s.tool, *this, manifest);
    const ToolManifest* stepTool = find(tools, tid);
    if (!stepTool) {
      out.push_back(issue("reference", prefix + ".tool", "toolkitcore.tutorial.unknown_tool.0e805c", {{"tid", tid}}));
      // Skips just the highlight check; the flow pass below still visits this step.
      continue;
    }
    if (s.highlight && !isControl(*s.highlight, *stepTool)) {
      out.push_back(issue("reference", prefix + ".highlight", "toolkitcore.tutorial.unknown_control.fb466c", {{"h", *s.highlight}}));
    }
  }

  if (!manifest.flow) {
    // One issue stands for the whole document here, instead of one for each step.
    out.push_back(issue("flow", "tool", "toolkitcore.tutorial.a_tutorial_s_tool_needs.0c6b1b"));
  } else {
    // A second loop keeps the flow issues behind the steps' other issues. A step can get both:
    // "Run" is an unknown control and also has no place.
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (place(steps[i], manifest)) continue;
      out.push_back(issue("flow", at("steps", i) + ".highlight", "toolkitcore.tutorial.of_belongs_to_no_step.e2dca7",
                          {{"highlight", steps[i].highlight.value_or(std::string())},
                           {"id", toolIdOf(steps[i].tool, *this, manifest)}}));
    }
  }

  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    const std::string prefix = at("expected", i);
    const std::string tid = toolIdOf(e.tool, *this, manifest);
    const ToolManifest* expectedTool = find(tools, tid);
    if (!expectedTool) {
      out.push_back(issue("reference", prefix + ".tool", "toolkitcore.tutorial.unknown_tool.0e805c", {{"tid", tid}}));
      continue;
    }
    if (!expectedTool->output(e.output)) {
      out.push_back(issue("reference", prefix + ".output", "toolkitcore.tutorial.tool_has_no_output.53ab69",
                          {{"id", expectedTool->id}, {"output", e.output}}));
    }
  }
  return out;
}

// Does not check that the step's tool exists or has the output; validate does that through
// isControl.
std::optional<Tutorial::Place> Tutorial::place(const Step& step, const ToolManifest& manifest) const {
  if (!step.highlight) return std::nullopt;
  const std::string& h = *step.highlight;
  const std::string t = toolIdOf(step.tool, *this, manifest);
  auto toPlace = [](std::optional<std::size_t> s, auto make) -> std::optional<Place> {
    if (!s) return std::nullopt;
    return make(static_cast<std::int64_t>(*s));
  };
  // Answered before the flow is consulted, so it holds even without one.
  if (h == "load") return Place::beforeLoad();
  if (h == "layers") {
    // An empty flow has no step 0 for the note to stand at.
    if (manifest.flow && !manifest.flow->empty()) return Place::note(0);
    return std::nullopt;
  }
  if (startsWith(h, "param:")) {
    // The lookup takes the tool's id as well, since a parameter id alone may occur in several
    // tools.
    return toPlace(manifest.flowStep(std::string_view(h).substr(6), t), [](std::int64_t s) { return Place::note(s); });
  }
  if (h == "run") return toPlace(manifest.flowStepRunning(t), [](std::int64_t s) { return Place::note(s); });
  if (h == "results") {
    return toPlace(manifest.flowStepRunning(t), [](std::int64_t s) { return Place::result(s, std::nullopt); });
  }
  if (startsWith(h, "output:")) {
    std::string x = h.substr(7);
    // Capturing x by reference works because toPlace calls the lambda before returning.
    return toPlace(manifest.flowStepRunning(t), [&x](std::int64_t s) { return Place::result(s, x); });
  }
  return std::nullopt;
}

}  // namespace kestrow::project
