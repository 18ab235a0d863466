/*
 * Decodes and encodes the flow records, works out what a manifest's flow and run history mean for
 * a tool, and edits the two tick lists of a field list. Histories are ordered newest first, so a
 * larger index is an older run, and a ChosenRuns maps a tool to such an index. The transitive list
 * from prerequisites feeds madeOn, which feeds notMadeOn, which feeds outOfDate; shownWith builds
 * the choice of runs that outOfDate can judge. FieldListModel puts a field in one of two sections
 * by its ticks first and the catalogue second.
 */
#include "toolkit/flow.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <unordered_set>

#include "toolkit/field_list_model.h"
#include "toolkit/library_lifetime.h"
#include "toolkit/manifest.h"

namespace kestrow::toolkit {

using namespace coding;

// ---- records ----------------------------------------------------------------

FlowFill FlowFill::fromJSON(const Json& j, const CodingPath& path) {
  ObjectReader r(j, path);
  FlowFill f;
  f.run = r.required("run", readString);
  f.output = r.required("output", readString);
  f.layer = r.required("layer", readString);
  f.carry = r.optional("carry", readStrings);
  f.fields = r.optional("fields", readString);
  f.catalog = r.optional("catalog", readString);
  return f;
}

Json FlowFill::toJSON() const {
  Json j = Json::object();
  j["run"] = run;
  j["output"] = output;
  j["layer"] = layer;
  // An optional key is written only when it is set, so an absent list and an empty one stay
  // distinct: an empty carry still writes its key.
  if (carry) j["carry"] = *carry;
  if (fields) j["fields"] = *fields;
  if (catalog) j["catalog"] = *catalog;
  return j;
}

const LocalizedText& FlowFieldList::title() {
  // Built on the first call and reused after it, so the returned reference names the same object
  // each time.
  static const LocalizedText* t =
      LibraryLifetime::held(new LocalizedText(L("toolkitcore.fieldlist.variables.4174b7")));
  return *t;
}

const LocalizedText& FlowFieldList::originalTitle() {
  static const LocalizedText* t =
      LibraryLifetime::held(new LocalizedText(L("toolkitcore.fieldlist.original_covariates_x.263562")));
  return *t;
}

const LocalizedText& FlowFieldList::generatedTitle() {
  static const LocalizedText* t =
      LibraryLifetime::held(new LocalizedText(L("toolkitcore.fieldlist.generated_variables.e088c2")));
  return *t;
}

std::optional<LocalizedText> FlowFieldList::requiredMessage(const std::string& paramId) const {
  const char* key = "toolkitcore.fieldlist.variables_tick_at_least_one.20ee4c";
  if (paramId == original) return L(key, {{"section", originalTitle()}});
  if (paramId == generated) return L(key, {{"section", generatedTitle()}});
  return std::nullopt;
}

FlowFieldList FlowFieldList::fromJSON(const Json& j, const CodingPath& path) {
  ObjectReader r(j, path);
  FlowFieldList f;
  f.original = r.required("original", readString);
  f.generated = r.required("generated", readString);
  f.catalog = r.optional("catalog", readString);
  f.response = r.optional("response", readString);
  return f;
}

Json FlowFieldList::toJSON() const {
  Json j = Json::object();
  j["original"] = original;
  j["generated"] = generated;
  if (catalog) j["catalog"] = *catalog;
  if (response) j["response"] = *response;
  return j;
}

FlowStep FlowStep::fromJSON(const Json& j, const CodingPath& path) {
  ObjectReader r(j, path);
  FlowStep s;
  s.id = r.required("id", readString);
  s.title = r.required("title", readRecord<LocalizedText>);
  s.tools = r.optional("tools", readStrings);
  s.params = r.required("params", readStrings);
  s.run = r.optional("run", readString);
  s.fill = r.optional("fill", readRecord<FlowFill>);
  s.fieldList = r.optional("fieldList", readRecord<FlowFieldList>);
  return s;
}

Json FlowStep::toJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["title"] = title.toJSON();
  if (tools) j["tools"] = *tools;
  j["params"] = params;
  if (run) j["run"] = *run;
  if (fill) j["fill"] = fill->toJSON();
  if (fieldList) j["fieldList"] = fieldList->toJSON();
  return j;
}

// ---- flow lookups on a manifest ---------------------------------------------

std::vector<std::string> ToolManifest::toolsOf(const FlowStep& step) const {
  // A step without a tools list serves the manifest's own id; a list that is present but empty
  // serves no tool.
  return step.tools ? *step.tools : std::vector<std::string>{id};
}

std::optional<std::size_t> ToolManifest::flowStepRunning(std::string_view tool) const {
  if (!flow) return std::nullopt;
  for (std::size_t i = 0; i < flow->size(); ++i) {
    if ((*flow)[i].run && *(*flow)[i].run == tool) return i;
  }
  return std::nullopt;
}

// Both the parameter and the tool must match, since steps serving different tools may list the
// same parameter. The first such step in flow order wins.
std::optional<std::size_t> ToolManifest::flowStep(std::string_view paramId, std::string_view tool) const {
  if (!flow) return std::nullopt;
  for (std::size_t i = 0; i < flow->size(); ++i) {
    const FlowStep& s = (*flow)[i];
    if (std::find(s.params.begin(), s.params.end(), paramId) == s.params.end()) continue;
    auto served = toolsOf(s);
    if (std::find(served.begin(), served.end(), tool) != served.end()) return i;
  }
  return std::nullopt;
}

std::optional<LocalizedText> ToolManifest::stepTitle(std::string_view tool) const {
  if (auto i = flowStepRunning(tool)) return (*flow)[*i].title;
  for (const auto& t : runnableTools()) {
    if (t.id == tool) return t.title;
  }
  return std::nullopt;
}

// Walks "requires" depth first and adds an id after the ids it needs, so earlier steps come first
// and no id appears twice. If C requires B and B requires A, the walk from C reaches A, adds it,
// then adds B: the result is A, B.
std::vector<std::string> ToolManifest::prerequisites(std::string_view tool) const {
  const std::vector<ToolManifest> runnable = runnableTools();
  std::vector<std::string> result;
  // Ids on the current walk: a cycle in "requires" is cut where it closes.
  std::set<std::string, std::less<>> visiting;
  std::function<void(std::string_view)> visit = [&](std::string_view tid) {
    auto it = std::find_if(runnable.begin(), runnable.end(), [&](const ToolManifest& m) { return m.id == tid; });
    // An id that is not runnable ends the walk here, but the caller below still adds it to the
    // result.
    if (it == runnable.end() || !it->requires_) return;
    visiting.insert(std::string(tid));
    for (const auto& req : *it->requires_) {
      if (std::find(result.begin(), result.end(), req) != result.end() || visiting.count(req)) continue;
      visit(req);
      if (std::find(result.begin(), result.end(), req) == result.end()) result.push_back(req);
    }
    // Leaving the walk frees the id, so another branch may reach it again. Only ids still being
    // walked count as closing a cycle.
    visiting.erase(visiting.find(tid));
  };
  visit(tool);
  // The tool itself is never its own prerequisite, even inside a cycle.
  result.erase(std::remove(result.begin(), result.end(), tool), result.end());
  return result;
}

ChosenRuns ToolManifest::madeOn(std::string_view tool, std::size_t at, const std::vector<HistoryRun>& newestFirst) const {
  const std::vector<std::string> needed = prerequisites(tool);
  ChosenRuns made;
  // Starting just past `at` looks only at older runs, and the first success met for a needed tool
  // is the newest one before it. With history B, A, A, where B requires A, the run at 0 was made
  // on A at 1. The search can stop on the count because prerequisites holds no duplicates.
  for (std::size_t i = at + 1; i < newestFirst.size() && made.size() < needed.size(); ++i) {
    const HistoryRun& run = newestFirst[i];
    if (run.ok && !made.contains(run.tool) && std::find(needed.begin(), needed.end(), run.tool) != needed.end())
      made.emplace(std::string(run.tool), i);
  }
  return made;
}

std::vector<std::string> ToolManifest::notMadeOn(std::string_view tool, const std::vector<HistoryRun>& newestFirst,
                                                 const ChosenRuns& chosen) const {
  const auto own = chosen.find(tool);
  if (own == chosen.end()) return {};
  const ChosenRuns made = madeOn(tool, own->second, newestFirst);
  std::vector<std::string> changed;
  for (const std::string& p : prerequisites(tool)) {
    const auto taken = chosen.find(p);
    // An earlier step with no chosen run is passed over here; outOfDate treats that case by
    // itself.
    if (taken == chosen.end()) continue;
    const auto on = made.find(p);
    // With history A, B, A, all successful, and A at 0 and B at 1 chosen, B was made on A at 2. As
    // 2 differs from 0, A is reported as changed.
    if (on == made.end() || on->second != taken->second) changed.push_back(p);
  }
  return changed;
}

std::set<std::string> ToolManifest::outOfDate(const std::vector<HistoryRun>& newestFirst,
                                              const ChosenRuns& chosen) const {
  std::set<std::string> own;
  for (const auto& [tool, at] : chosen) {
    const std::vector<std::string> needed = prerequisites(tool);
    // A run of a step whose earlier step has no run to pair it with was made
    // on results no report holds; one whose earlier step succeeded since is
    // older than the results that step gives now.
    const bool unpaired = std::any_of(needed.begin(), needed.end(), [&](const std::string& p) { return !chosen.contains(p); });
    if (unpaired || !notMadeOn(tool, newestFirst, chosen).empty()) own.insert(tool);
  }
  // The steps a tool needs include those its steps need: one look at each
  // finds a tool behind an out-of-date step however far back it is.
  std::set<std::string> out = own;
  // Take C requiring B, B requiring A, and history C, A, B, A, with C at 0, A at 1 and B at 2
  // chosen. C matches its chosen runs, but B was made on A at 3, so B is out of date and this pass
  // adds C.
  for (const auto& [tool, at] : chosen) {
    for (const std::string& p : prerequisites(tool))
      if (own.contains(p)) out.insert(tool);
  }
  return out;
}

ChosenRuns ToolManifest::shownWith(const std::vector<HistoryRun>& newestFirst, std::string_view tool,
                                   std::size_t at) const {
  ChosenRuns chosen;
  // Pins the asked-for run and the runs it was made on before anything else is chosen. The entry
  // at `at` is taken as a run of `tool` without a check; an index past the history pins nothing.
  if (runs(tool) && at < newestFirst.size()) {
    chosen.emplace(std::string(tool), at);
    chosen.merge(madeOn(tool, at, newestFirst));
  }
  // A step before another is needed by fewer steps' worth of prerequisites:
  // taken in that order, every step's earlier steps are chosen before it.
  std::vector<std::pair<std::size_t, std::string>> order;
  for (const ToolManifest& t : runnableTools())
    if (!chosen.contains(t.id)) order.emplace_back(prerequisites(t.id).size(), t.id);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [count, id] : order) {
    // A run was made on an earlier step's chosen run when it is newer than
    // that run and older than the step's next success: the places between
    // the bounds are those made on every chosen earlier run.
    std::size_t newest = 0, oldest = newestFirst.size();
    // The bounds form a half-open range from newest up to oldest. With history A, B, A, B and A
    // pinned at 2, the next success of A is at 0, so newest is 1 and oldest is 2: only B at 1
    // fits. Each further prerequisite can only narrow the range, and one without a chosen run sets
    // no bound.
    for (const std::string& p : prerequisites(id)) {
      const auto taken = chosen.find(p);
      if (taken == chosen.end()) continue;
      oldest = std::min(oldest, taken->second);
      // Counts down from the place before the chosen run towards newer runs; testing before the
      // decrement keeps the unsigned index from wrapping when that run is at 0.
      for (std::size_t i = taken->second; i-- > 0;) {
        if (newestFirst[i].ok && newestFirst[i].tool == p) {
          newest = std::max(newest, i + 1);
          break;
        }
      }
    }
    std::optional<std::size_t> made, anyOk;
    for (std::size_t i = 0; i < newestFirst.size() && !made; ++i) {
      if (!newestFirst[i].ok || newestFirst[i].tool != id) continue;
      // The first success is kept as a fallback while the search goes on for one inside the
      // bounds. A step with no success gets no entry at all.
      if (!anyOk) anyOk = i;
      if (i >= newest && i < oldest) made = i;
    }
    // Without a run made on them, the newest success: the bar marks it out
    // of date and the report leaves it out.
    if (made || anyOk) chosen.emplace(id, made ? *made : *anyOk);
  }
  return chosen;
}

// ---- FieldListModel ---------------------------------------------------------

namespace {
bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}
void removeAll(std::vector<std::string>& list, const std::string& name) {
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
}
}  // namespace

FieldListModel::FieldListModel(std::vector<std::string> fields_, std::optional<std::set<std::string>> catalogue_,
                               std::vector<std::string> original_, std::vector<std::string> generated_,
                               std::optional<std::string> hidden)
    : fields(std::move(fields_)),
      catalogue(catalogue_ ? std::move(*catalogue_) : std::set<std::string>{}),
      original(std::move(original_)),
      generated(std::move(generated_)) {
  // The hidden field leaves the tick lists too, so it cannot stay ticked without being offered.
  if (hidden) {
    removeAll(fields, *hidden);
    removeAll(original, *hidden);
    removeAll(generated, *hidden);
  }
}

// A tick outranks the catalogue: a catalogued name ticked as original stays original, and one
// ticked in both lists counts as generated. Ticks::isGenerated must keep this same order, or the
// sections would disagree with tick.
bool FieldListModel::isGenerated(const std::string& name) const {
  if (contains(generated, name)) return true;
  if (contains(original, name)) return false;
  return catalogue.count(name) > 0;
}

namespace {
// The tick lists looked up once per call: a layer may offer thousands of
// fields, and a search of the lists per field would be quadratic.
struct Ticks {
  // These views point into the model's own strings, so a Ticks must not be used after either list
  // changes.
  std::unordered_set<std::string_view> original, generated;
  explicit Ticks(const FieldListModel& m)
      : original(m.original.begin(), m.original.end()), generated(m.generated.begin(), m.generated.end()) {}
  bool isGenerated(const FieldListModel& m, const std::string& name) const {
    if (generated.count(name)) return true;
    if (original.count(name)) return false;
    return m.catalogue.count(name) > 0;
  }
};
}  // namespace

// Together with generatedSection this splits the fields without overlap, both in field order. A
// ticked name that is not among the fields appears in neither.
std::vector<std::string> FieldListModel::originalSection() const {
  const Ticks ticks(*this);
  std::vector<std::string> out;
  for (const auto& f : fields) {
    if (!ticks.isGenerated(*this, f)) out.push_back(f);
  }
  return out;
}

std::vector<std::string> FieldListModel::generatedSection() const {
  const Ticks ticks(*this);
  std::vector<std::string> out;
  for (const auto& f : fields) {
    if (ticks.isGenerated(*this, f)) out.push_back(f);
  }
  return out;
}

std::size_t FieldListModel::originalTicked() const {
  const Ticks ticks(*this);
  std::size_t n = 0;
  // A name held in both lists is not counted here, since it belongs to the generated section.
  for (const auto& f : fields) n += !ticks.isGenerated(*this, f) && ticks.original.count(f) ? 1 : 0;
  return n;
}

std::size_t FieldListModel::generatedTicked() const {
  const Ticks ticks(*this);
  std::size_t n = 0;
  for (const auto& f : fields) n += ticks.isGenerated(*this, f) && ticks.generated.count(f) ? 1 : 0;
  return n;
}

bool FieldListModel::catalogueApplies() const {
  return std::any_of(fields.begin(), fields.end(), [&](const std::string& f) { return catalogue.count(f) > 0; });
}

std::vector<std::string> FieldListModel::markable(const std::set<std::string>& except) const {
  const Ticks ticks(*this);
  std::vector<std::string> out;
  for (const auto& f : fields) {
    if (!ticks.isGenerated(*this, f) && !ticks.original.count(f) && !except.count(f)) out.push_back(f);
  }
  return out;
}

void FieldListModel::tick(const std::string& name, bool on) {
  // The section is settled before the lists change, because removing the tick can change the
  // answer. Unticking a generated name the catalogue lacks moves it to the original section.
  const bool toGenerated = isGenerated(name);
  std::vector<std::string>& target = toGenerated ? generated : original;
  std::vector<std::string>& other = toGenerated ? original : generated;
  removeAll(target, name);
  if (on) target.push_back(name);
  const std::unordered_set<std::string> ticked(target.begin(), target.end());
  std::vector<std::string> ordered;
  // Rebuilding in field order puts a new tick in its place: with fields a, b, c and c ticked,
  // ticking a gives a, c. Names no longer among the fields drop out of this list.
  for (const auto& f : fields) {
    if (ticked.count(f)) ordered.push_back(f);
  }
  target = std::move(ordered);
  removeAll(other, name);
}

void FieldListModel::setSection(bool generatedSection_, bool on) {
  // Both sections are copied before either list changes, since the ticks themselves decide which
  // section a field is in.
  const std::vector<std::string> origSection = originalSection();
  const std::vector<std::string> genSection = generatedSection();
  const auto without = [](std::vector<std::string>& list, const std::vector<std::string>& names) {
    const std::unordered_set<std::string_view> drop(names.begin(), names.end());
    list.erase(std::remove_if(list.begin(), list.end(), [&](const std::string& n) { return drop.count(n) > 0; }),
               list.end());
  };
  if (generatedSection_) {
    if (on) {
      generated = genSection;
      without(original, genSection);
    } else {
      // Fields that were generated only by their tick fall back to the original section;
      // catalogued ones stay, unticked.
      generated.clear();
    }
  } else {
    if (on) {
      original = origSection;
      without(generated, origSection);
    } else {
      original.clear();
    }
  }
}

void FieldListModel::markUnticked(const std::set<std::string>& except) {
  // Existing generated ticks are kept and the markable fields join them, all in field order.
  // Fields ticked as original are not markable, so that list needs no change.
  std::set<std::string> joined(generated.begin(), generated.end());
  for (const auto& f : markable(except)) joined.insert(f);
  std::vector<std::string> out;
  for (const auto& f : fields) {
    if (joined.count(f)) out.push_back(f);
  }
  generated = std::move(out);
}

}  // namespace kestrow::toolkit
