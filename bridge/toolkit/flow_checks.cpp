/*
 * Walks a manifest's flow twice and appends an error for each fault found, without changing the
 * flow. validateFlow first goes through the steps in order, checking ids, titles, tools,
 * parameters and runs, and hands a step's fill and field list to validateFill and
 * validateFieldList. While doing so it counts how often a step offers a parameter to a tool. The
 * second pass goes through the runnable tools and needs those counts complete, since it reports
 * parameters and tools that the flow misses, repeats or puts in the wrong order. Both passes share
 * one id-to-tool map, whose pointers refer to a vector local to validateFlow.
 */
#include "toolkit/flow_checks.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "toolkit/text_checks.h"

namespace kestrow::toolkit {

namespace {

std::string position(std::size_t i) { return "[" + std::to_string(i) + "]"; }
std::string decimal(std::size_t n) { return std::to_string(n); }

bool lists(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Returns a pointer into the tool's own outputs, or null when there are none or no id matches. If
// two outputs share an id, the earlier one decides, so its type is the one the fill checks see.
const Output* firstOutput(const ToolManifest& tool, std::string_view id) {
  if (!tool.outputs) return nullptr;
  for (const auto& o : *tool.outputs) {
    if (o.id == id) return &o;
  }
  return nullptr;
}

// The step's tools that are runnable, in order; a repeated id comes twice.
std::vector<const ToolManifest*> knownTools(const ToolManifest& manifest, const FlowStep& step,
                                            const ToolsByID& byID) {
  // Ids missing from byID are dropped silently here because validateFlow reports them itself;
  // callers can then use the pointers without a null check.
  std::vector<const ToolManifest*> out;
  for (const auto& t : manifest.toolsOf(step)) {
    if (auto it = byID.find(t); it != byID.end()) out.push_back(it->second);
  }
  return out;
}

// Compares just the traits that a value shared by several tools depends on. Two parameters that
// differ in kind or title still count as the same.
bool sameShared(const Param& a, const Param& b) { return a.type == b.type && a.default_ == b.default_ && a.of == b.of; }

}  // namespace

const std::set<std::string, std::less<>>& internalParams() {
  // Built on the first call and shared afterwards, so the returned reference stays valid for the
  // callers.
  static const std::set<std::string, std::less<>> ids{"step"};
  return ids;
}

// The first two faults end the check, because the later ones need a known tool that has already
// run. From there on faults accumulate, so one fill can yield several issues.
void validateFill(const ToolManifest& manifest, const FlowFill& fill, const FlowStep& step, std::size_t index,
                  const std::string& path, const std::vector<FlowStep>& flow, const ToolsByID& byID,
                  std::vector<ValidationIssue>& issues) {
  auto add = [&](const char* key, TextArguments arguments = {}) {
    issues.push_back(ValidationIssue::error("flow", "flow" + path, L(key, arguments)));
  };
  auto tool = byID.find(fill.run);
  if (tool == byID.end()) {
    add("toolkitcore.validation.unknown_tool.0bd3ca", {{"run", fill.run}});
    return;
  }
  const ToolManifest& T = *tool->second;
  // Finds the first step that runs the tool; later runs of the same tool don't matter.
  std::optional<std::size_t> runner;
  for (std::size_t j = 0; j < flow.size() && !runner; ++j) {
    if (flow[j].run == fill.run) runner = j;
  }
  // The run must lie strictly before this step. For a fill in step 1 whose tool first runs in step
  // 2, 2 >= 1 gives the issue, and so does a fill from the tool that its own step is the first to
  // run.
  if (!runner || *runner >= index) {
    add("toolkitcore.validation.is_not_run_by_an.17cc6b", {{"run", fill.run}});
    return;
  }
  // A missing output and one of another type give the same issue; the null test must come first,
  // as it guards the read of type.
  if (const Output* o = firstOutput(T, fill.output); !o || o->type != OutputType::field) {
    add("toolkitcore.validation.is_not_a_field_output.717316", {{"output", fill.output}, {"run", fill.run}});
  }
  if (fill.catalog) {
    if (const Output* o = firstOutput(T, *fill.catalog); !o || o->type != OutputType::table) {
      add("toolkitcore.validation.is_not_a_table_output.a96365", {{"c", *fill.catalog}, {"run", fill.run}});
    }
  }
  // True when exactly one of the two is set; both or neither is accepted.
  if (fill.catalog.has_value() != fill.fields.has_value()) {
    add("toolkitcore.validation.fields_and_catalog_go_together.19647c");
  }
  // The filled parameters must suit all runnable tools of the step, so a step with two tools can
  // give the same issue twice, with different tool ids.
  for (const ToolManifest* U : knownTools(manifest, step, byID)) {
    const Param* layer = U->param(fill.layer);
    if (!layer || layer->type != ParamType::layer) {
      add("toolkitcore.validation.is_not_a_layer_parameter.1322d9", {{"layer", fill.layer}, {"id", U->id}});
    }
    if (fill.fields) {
      const Param* fields = U->param(*fill.fields);
      // The fields parameter must also belong to the very layer being filled, not just have the
      // right type.
      if (!fields || fields->type != ParamType::fields || fields->of != fill.layer) {
        add("toolkitcore.validation.is_not_a_fields_parameter.3bc743",
            {{"x", *fill.fields}, {"layer", fill.layer}, {"id", U->id}});
      }
    }
  }
  if (fill.carry) {
    const std::vector<std::string> ownTools = manifest.toolsOf(step);
    for (const auto& c : *fill.carry) {
      // A carried parameter must belong to the tool that ran and be listed in this or a later step
      // that shares at least one tool with this one. Being listed in an earlier step doesn't
      // count, hence the start at index.
      bool shown = false;
      if (T.param(c)) {
        for (std::size_t j = index; j < flow.size() && !shown; ++j) {
          if (!lists(flow[j].params, c)) continue;
          for (const auto& t : manifest.toolsOf(flow[j])) shown = shown || lists(ownTools, t);
        }
      }
      if (!shown) add("toolkitcore.validation.must_be_a_parameter_of.414226", {{"c", c}, {"run", fill.run}});
    }
  }
  if (!lists(step.params, fill.layer)) add("toolkitcore.validation.is_not_in_this_step.9d85c1", {{"layer", fill.layer}});
  if (fill.fields && !lists(step.params, *fill.fields)) {
    add("toolkitcore.validation.is_not_in_this_step.cce42a", {{"x", *fill.fields}});
  }
}

void validateFieldList(const ToolManifest& manifest, const FlowFieldList& list, const FlowStep& step,
                       const std::string& path, const ToolsByID& byID, std::vector<ValidationIssue>& issues) {
  auto add = [&](const char* key, TextArguments arguments = {}) {
    issues.push_back(ValidationIssue::error("flow", "flow" + path, L(key, arguments)));
  };
  auto notInStep = [&](const std::string& x) {
    if (!lists(step.params, x)) add("toolkitcore.validation.is_not_in_this_step.cce42a", {{"x", x}});
  };
  // Doesn't return here: the checks below still run and may report the same parameter once per
  // role.
  if (list.original == list.generated) add("toolkitcore.validation.original_and_generated_must_differ.8cf36c");
  notInStep(list.original);
  notInStep(list.generated);
  if (list.catalog) notInStep(*list.catalog);
  if (list.response) notInStep(*list.response);
  // When the step also has a fill, the parameter it writes must be the one the list treats as
  // generated.
  if (step.fill && step.fill->fields && *step.fill->fields != list.generated) {
    add("toolkitcore.validation.the_step_s_fill_writes.6a647f", {{"x", *step.fill->fields}, {"generated", list.generated}});
  }
  for (const ToolManifest* U : knownTools(manifest, step, byID)) {
    for (const std::string* x : {&list.original, &list.generated}) {
      const Param* p = U->param(*x);
      if (!p || p->type != ParamType::fields) {
        add("toolkitcore.validation.is_not_a_fields_parameter.7237f7", {{"x", *x}, {"id", U->id}});
      }
    }
    const Param* original = U->param(list.original);
    const Param* generated = U->param(list.generated);
    // Compared whenever both parameters exist, even if one was just reported as having the wrong
    // type. Layer and kind must both match for the two to offer the same fields.
    if (original && generated && (original->of != generated->of || original->kind != generated->kind)) {
      add("toolkitcore.validation.and_offer_different_fields_in.414f61",
          {{"original", list.original}, {"generated", list.generated}, {"id", U->id}});
    }
    if (list.catalog) {
      const Param* p = U->param(*list.catalog);
      if (!p || p->type != ParamType::file) {
        add("toolkitcore.validation.is_not_a_file_parameter.bf52d4", {{"x", *list.catalog}, {"id", U->id}});
      }
    }
    if (list.response) {
      const Param* p = U->param(*list.response);
      if (!p || p->type != ParamType::field) {
        add("toolkitcore.validation.is_not_a_field_parameter.b3d63b", {{"x", *list.response}, {"id", U->id}});
      }
    }
  }
}

void validateFlow(const ToolManifest& manifest, const std::vector<FlowStep>& flow,
                  std::vector<ValidationIssue>& issues) {
  auto add = [&](const char* code, std::string path, const char* key, TextArguments arguments = {}) {
    issues.push_back(ValidationIssue::error(code, std::move(path), L(key, arguments)));
  };
  // byID points into this vector, so it must stay alive and unchanged until the function ends.
  const std::vector<ToolManifest> runnable = manifest.runnableTools();
  ToolsByID byID;
  // emplace leaves an existing entry alone, which is what makes the first of two equal ids win.
  for (const auto& t : runnable) byID.emplace(t.id, &t);
  const bool toolset = manifest.isToolset();
  std::map<std::string, std::size_t, std::less<>> listings;  // "<tool id> <param id>"

  if (flow.empty()) add("flow", "flow", "toolkitcore.validation.a_flow_needs_at_least.d18bca");

  std::set<std::string, std::less<>> stepIDs;
  for (std::size_t i = 0; i < flow.size(); ++i) {
    const FlowStep& step = flow[i];
    const std::string p = "flow" + position(i);
    if (!ManifestPatterns::matchesWhole(ManifestPatterns::stepID, step.id)) {
      add("id", p + ".id", "toolkitcore.validation.invalid_step_id.339c5d", {{"id", step.id}});
    }
    // insert fails for an id already seen, so the issue lands on the later step, not on the first
    // one to use the id.
    if (!stepIDs.insert(step.id).second) {
      add("duplicate", p + ".id", "toolkitcore.validation.duplicate_step_id.d9a52e", {{"id", step.id}});
    }
    if (!step.title.isComplete()) add("english", p + ".title", "toolkitcore.validation.text_must_be_given_in.b0a61a");
    // A toolset's step has to name tools, while a single tool's step may leave them out or name
    // exactly that tool; an empty list is not the same as leaving them out.
    if (toolset) {
      if (!step.tools || step.tools->empty()) {
        add("flow", p + ".tools", "toolkitcore.validation.a_toolset_s_step_must.c8b527");
      }
    } else if (step.tools && *step.tools != std::vector<std::string>{manifest.id}) {
      add("flow", p + ".tools", "toolkitcore.validation.a_single_tool_s_step.30961b");
    }
    const std::vector<std::string> stepTools = manifest.toolsOf(step);
    for (const auto& t : stepTools) {
      if (!byID.contains(t)) add("reference", p + ".tools", "toolkitcore.validation.unknown_tool.cc351b", {{"t", t}});
    }
    const std::vector<const ToolManifest*> known = knownTools(manifest, step, byID);
    for (const auto& q : step.params) {
      if (internalParams().contains(q)) {
        add("flow", p + ".params", "toolkitcore.validation.is_internal_and_is_not.9e5d05", {{"q", q}});
      }
      // The first known tool that has the parameter is the reference for the rest. One issue is
      // given however many tools differ from it.
      const Param* first = nullptr;
      bool differs = false;
      for (const ToolManifest* R : known) {
        const Param* param = R->param(q);
        if (!param) {
          add("reference", p + ".params", "toolkitcore.validation.tool_has_no_parameter.0a748f", {{"id", R->id}, {"q", q}});
          continue;
        }
        // Counts per tool and parameter, so a parameter shared by two tools in one step adds one
        // to each tool's entry rather than two to one entry.
        ++listings[R->id + " " + q];
        if (!first) {
          first = param;
        } else if (!differs && !sameShared(*first, *param)) {
          differs = true;
        }
      }
      if (differs) add("flow", p + ".params", "toolkitcore.validation.is_shared_but_its_type.6bb030", {{"q", q}});
    }
    // An unknown tool is reported once, as a reference error; the membership test is reached only
    // for known tools.
    if (step.run) {
      if (!byID.contains(*step.run)) {
        add("reference", p + ".run", "toolkitcore.validation.unknown_tool.dd723d", {{"r", *step.run}});
      } else if (!lists(stepTools, *step.run)) {
        add("flow", p + ".run", "toolkitcore.validation.step_runs_but_does_not.09ec56", {{"id", step.id}, {"r", *step.run}});
      }
    }
    // The path is passed without its leading "flow", which the callee puts in front: "[1].fill"
    // becomes "flow[1].fill".
    if (step.fill) validateFill(manifest, *step.fill, step, i, position(i) + ".fill", flow, byID, issues);
    if (step.fieldList) validateFieldList(manifest, *step.fieldList, step, position(i) + ".fieldList", byID, issues);
  }

  // none_of is true for an empty range, so the emptiness test keeps an empty flow from getting
  // this issue on top of its own.
  if (!flow.empty() && std::none_of(flow.begin(), flow.end(), [](const FlowStep& s) { return s.run.has_value(); })) {
    add("flow", "flow", "toolkitcore.validation.no_step_has_a_run.435e17");
  }

  auto firstRunning = [&](std::string_view tool) -> std::optional<std::size_t> {
    for (std::size_t j = 0; j < flow.size(); ++j) {
      if (flow[j].run == tool) return j;
    }
    return std::nullopt;
  };
  // Gives tools without parameters an empty list that the reference below can bind to without a
  // copy.
  static const std::vector<Param> noParams;
  for (const ToolManifest& T : runnable) {
    const std::vector<Param>& params = T.params ? *T.params : noParams;
    for (const Param& param : params) {
      if (internalParams().contains(param.id)) continue;
      auto it = listings.find(T.id + " " + param.id);
      // Exactly one listing is wanted: a missing entry reads as zero, and two or more are reported
      // with their number.
      const std::size_t n = it == listings.end() ? 0 : it->second;
      if (n == 0) {
        add("flow", "flow", "toolkitcore.validation.parameter_of_is_in_no.b362eb", {{"id", param.id}, {"id2", T.id}});
      } else if (n >= 2) {
        add("flow", "flow", "toolkitcore.validation.parameter_of_is_in_steps.d3886a",
            {{"id", param.id}, {"id2", T.id}, {"n", decimal(n)}});
      }
    }
    const std::size_t runs = static_cast<std::size_t>(
        std::count_if(flow.begin(), flow.end(), [&](const FlowStep& s) { return s.run == T.id; }));
    if (runs == 0) add("flow", "flow", "toolkitcore.validation.no_step_runs.e00cbc", {{"id", T.id}});
    if (runs >= 2) add("flow", "flow", "toolkitcore.validation.steps_run.32bb26", {{"count", decimal(runs)}, {"id", T.id}});
    const std::optional<std::size_t> a = firstRunning(T.id);
    // Without a run there is no position to compare with, so the order checks are skipped; the
    // zero count has already been reported.
    if (!a) continue;
    if (T.requires_) {
      for (const auto& r : *T.requires_) {
        auto b = firstRunning(r);
        // Equality arises only when a tool requires itself, as a step runs at most one tool. A
        // required tool that no step runs passes here.
        if (b && *b >= *a) {
          add("flow", "flow", "toolkitcore.validation.requires_whose_run_does_not.e92f6d", {{"id", T.id}, {"q", r}});
        }
      }
    }
    for (const Param& param : params) {
      // An optional or defaulted parameter may come after the run, since the tool can start
      // without a value from the user.
      if (param.isOptional() || param.default_) continue;
      for (std::size_t j = 0; j < flow.size(); ++j) {
        if (!lists(flow[j].params, param.id) || !lists(manifest.toolsOf(flow[j]), T.id)) continue;
        // A parameter listed in the running step itself is in time. If the tool first runs in step
        // 0 and the parameter is first listed in step 1, 1 > 0 puts the issue on "flow[1].params".
        if (j > *a) {
          add("flow", "flow" + position(j) + ".params", "toolkitcore.validation.is_required_by_but_comes.3f80b8",
              {{"id", param.id}, {"id2", T.id}});
        }
        // Only the first step that offers the parameter to this tool is judged, whether or not it
        // gave an issue.
        break;
      }
    }
  }
}

}  // namespace kestrow::toolkit
