#include "app/chart_page.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>

#include "app/local_time.h"
#include "app/page_drawing.h"
#include "app/reply.h"
#include "app/runner.h"
#include "project/project_bundle.h"
#include "run/tool_catalog.h"
#include "toolkit/paths.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using project::RunRecord;
using toolkit::L;
using toolkit::Language;

namespace {

constexpr double kSpacing = 8.0;
constexpr std::string_view kSeparator = " \u00B7 ";

// The last component of a standardized path, as `filename` gives it.
std::string_view nameOf(std::string_view standardized) {
  const std::size_t slash = standardized.rfind('/');
  return slash == std::string_view::npos ? standardized : standardized.substr(slash + 1);
}

std::string folderName(const fs::path& folder) { return std::string(nameOf(toolkit::standardizedText(folder))); }

// "HH:mm" of the local time zone; built from the broken-down time, so no
// locale setting of the host can change the digits.
std::optional<std::string> startTime(const std::string& started) {
  const std::optional<std::tm> local = localTime(started);
  if (!local) return std::nullopt;
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", local->tm_hour % 100, local->tm_min % 100);
  return std::string(text);
}

// The run folder name and the output or family id that a selection key
// joins; none for the layer chart.
using KeyParts = std::pair<std::string_view, std::string_view>;
std::optional<KeyParts> keyParts(const ChartPage::Choice& choice) {
  if (const auto* r = std::get_if<ChartPage::RunChoice>(&choice)) return KeyParts(r->run, r->output);
  if (const auto* f = std::get_if<ChartFamilies::Family>(&choice)) return KeyParts(f->run, f->id);
  return std::nullopt;
}

// Whether the choice's selection key is `key`, without building it for every
// choice of a long list.
bool hasKey(const ChartPage::Choice& choice, std::string_view key) {
  const auto parts = keyParts(choice);
  if (!parts) return key.empty();
  const auto& [run, id] = *parts;
  return key.size() == run.size() + 1 + id.size() && key.starts_with(run) && key[run.size()] == '/' &&
         key.ends_with(id);
}

const std::string* choiceRun(const ChartPage::Choice& choice) {
  if (const auto* r = std::get_if<ChartPage::RunChoice>(&choice)) return &r->run;
  if (const auto* f = std::get_if<ChartFamilies::Family>(&choice)) return &f->run;
  return nullptr;
}

}  // namespace

std::shared_ptr<ChartPage> ChartPage::make(data::MapDocument& document, Workspace& workspace) {
  return std::shared_ptr<ChartPage>(new ChartPage(document, workspace));
}

ChartPage::ChartPage(data::MapDocument& document, Workspace& workspace) : document(document), workspace(workspace) {}

std::string ChartPage::selectionKey(const Choice& choice) {
  const auto parts = keyParts(choice);
  if (!parts) return "";
  return std::string(parts->first) + "/" + std::string(parts->second);
}

const ChartPage::Choice* ChartPage::selectedChoice() const {
  if (selected < 0 || selected >= static_cast<std::int64_t>(choices_.size())) return nullptr;
  return &choices_[static_cast<std::size_t>(selected)].second;
}

std::optional<std::string> ChartPage::shownRun() const {
  const Choice* choice = selectedChoice();
  if (!choice) return std::nullopt;
  if (const std::string* run = choiceRun(*choice)) return *run;
  return std::nullopt;
}

std::optional<ChartPage::Single> ChartPage::single() const {
  const Choice* choice = selectedChoice();
  if (!choice) return std::nullopt;
  if (const auto* r = std::get_if<RunChoice>(choice)) return Single{r->url, r->run};
  if (const auto* f = std::get_if<ChartFamilies::Family>(choice)) {
    if (view >= 1 && view <= static_cast<std::int64_t>(f->members.size())) {
      return Single{f->members[static_cast<std::size_t>(view - 1)].url, f->run};
    }
    // A family of one chart is that chart: drawn as a grid of one panel its
    // bars would answer no pointer and select nothing, unlike the same chart
    // chosen alone.
    if (view == 0 && f->members.size() == 1) return Single{f->members.front().url, f->run};
  }
  return std::nullopt;
}

void ChartPage::reload() {
  relist();
  render();
}

void ChartPage::followChanges() {
  if (!built_) return;
  if (built_->language != Language::current().code()) return reload();
  if (!stillShows(data::StateSerial::latest())) render();
}

ChartPage::DrawnFrom ChartPage::whatItShows() const {
  // The number is taken before the map is read: a change made meanwhile, on
  // a loader thread, is then seen by the next reply.
  DrawnFrom from{data::StateSerial::latest(), document.layerListRevision(), document.chosenCRSRevision(), {}};
  from.layers.reserve(document.layers().size());
  for (const auto& layer : document.layers()) from.layers.push_back(layer->stateSerial());
  return from;
}

bool ChartPage::stillShows(std::uint64_t latest) {
  if (!drawnFrom_) return false;
  DrawnFrom& from = *drawnFrom_;
  if (from.latest == latest) return true;
  // A number was handed out since: for something else (another page's
  // caches, a layer's description), unless the map's own numbers moved.
  const auto& layers = document.layers();
  if (from.list != document.layerListRevision() || from.crs != document.chosenCRSRevision() ||
      from.layers.size() != layers.size()) {
    return false;
  }
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (from.layers[i] != layers[i]->stateSerial()) return false;
  }
  from.latest = latest;
  return true;
}

void ChartPage::relist() {
  std::optional<std::string> key;
  if (const Choice* choice = selectedChoice()) key = selectionKey(*choice);
  const std::int64_t keptView = view;

  const Workspace::RunList listed = workspace.sessionRuns();
  const Language language = Language::current();
  const void* catalogue = run::ToolCatalog::manifests().data();
  if (!built_ || &built_->listed.entries() != &listed.entries() || built_->shown != workspace.shownVersion() ||
      built_->language != language.code() || built_->catalogue != catalogue) {
    build(listed, language);
    built_ = Built{listed, workspace.shownVersion(), language.code(), catalogue};
  }

  selected = 0;
  std::int64_t keeping = 0;
  if (key) {
    for (std::size_t i = 0; i < choices_.size(); ++i) {
      if (hasKey(choices_[i].second, *key)) {
        selected = static_cast<std::int64_t>(i);
        keeping = keptView;
        break;
      }
    }
  }
  rebuildVariables(keeping);
}

std::vector<char> ChartPage::listedEntries(const Workspace::RunList& listed, bool sameListing) {
  const std::set<std::string>& shown = workspace.shownRuns();
  const auto answer = [&](std::vector<char> out) {
    listedShown_ = out;
    listedShownAt_ = workspace.shownVersion();
    return out;
  };
  if (sameListing && listedShown_.size() == listed.size()) {
    if (const auto changed = workspace.shownChangesSince(listedShownAt_)) {
      std::vector<char> out = listedShown_;
      for (const std::string& folder : *changed) {
        const bool on = shown.contains(folder);
        auto at = std::lower_bound(folderOrder_.begin(), folderOrder_.end(), folder,
                                   [&](std::size_t i, const std::string& f) { return listedFolders_[i] < f; });
        for (; at != folderOrder_.end() && listedFolders_[*at] == folder; ++at) {
          out[*at] = on && listed[*at].record.status == RunRecord::Status::ok;
        }
      }
      return answer(std::move(out));
    }
  }
  // One walk of the shown set beside the entries in folder order: a long
  // history's folders share long beginnings, which a lookup per entry would
  // compare over and over.
  std::vector<char> out(listed.size(), 0);
  auto at = shown.begin();
  for (const std::size_t i : folderOrder_) {
    const std::string& folder = listedFolders_[i];
    int order = 1;
    while (at != shown.end() && (order = at->compare(folder)) < 0) ++at;
    out[i] = at != shown.end() && order == 0 && listed[i].record.status == RunRecord::Status::ok;
  }
  return answer(std::move(out));
}

std::string ChartPage::labelled(RunCharts& charts, const RunRecord& record, bool timed, const std::string& zone,
                                const Language& language) {
  std::string prefix = RunLabels::tool(record.tool.id);
  if (timed) {
    if (charts.started != record.started || charts.zone != zone || !charts.clock) {
      charts.started = record.started;
      charts.zone = zone;
      charts.clock = startTime(record.started).value_or("");
    }
    if (!charts.clock->empty()) prefix += " " + *charts.clock;
  }
  prefix += kSeparator;
  const void* catalogue = run::ToolCatalog::manifests().data();
  if (charts.labelLanguage != language.code() || charts.labelCatalogue != catalogue) {
    const toolkit::ToolManifest* tool = run::ToolCatalog::tool(record.tool.id);
    charts.labels.clear();
    for (const auto& [id, url] : charts.charts) {
      auto family = ChartFamilies::family(id, tool);
      std::string title = family ? family->output.title(language) : RunLabels::output(id, record);
      charts.labels.push_back({std::move(family), std::move(title)});
    }
    charts.labelLanguage = language.code();
    charts.labelCatalogue = catalogue;
    charts.version = ++chartsVersion_;
  }
  return prefix;
}

void ChartPage::appendChoices(const RunCharts& charts, const std::string& prefix, const std::string& run,
                              LatestFamilies& latestFamily, ChoiceList& choices, std::deque<BaseTitle>& titles) {
  const auto base = [&](const std::string& title) -> const std::string& {
    std::string text = prefix + title;
    const std::size_t hash = std::hash<std::string_view>()(text);
    return titles.emplace_back(BaseTitle{std::move(text), hash}).text;
  };
  for (std::size_t c = 0; c < charts.charts.size(); ++c) {
    const auto& [id, url] = charts.charts[c];
    const auto& [family, title] = charts.labels[c];
    if (!family) {
      choices.emplace_back(base(title), RunChoice{url, run, id});
      continue;
    }
    auto [latest, fresh] = latestFamily.try_emplace({run, family->output.id}, choices.size());
    if (family->instance == 1 || fresh) {
      latest->second = choices.size();
      choices.emplace_back(base(title), ChartFamilies::Family{run, family->output.id, family->output.title, {}});
    }
    std::get<ChartFamilies::Family>(choices[latest->second].second).members.push_back({id, url});
  }
}

void ChartPage::sortMembers(ChoiceList& choices, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (auto* f = std::get_if<ChartFamilies::Family>(&choices[i].second)) {
      std::stable_sort(f->members.begin(), f->members.end(), [](const auto& a, const auto& b) {
        return ChartFamilies::instance(a.output) < ChartFamilies::instance(b.output);
      });
    }
  }
}

std::uint32_t ChartPage::groupOf(const BaseTitle& title) {
  if (2 * (groups_.size() + 1) > groupSlots_.size()) {
    std::size_t size = 16;
    while (size < 4 * (groups_.size() + 1)) size *= 2;
    groupSlots_.assign(size, 0);
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      std::size_t at = groups_[g].hash & (size - 1);
      while (groupSlots_[at] != 0) at = (at + 1) & (size - 1);
      groupSlots_[at] = static_cast<std::uint32_t>(g + 1);
    }
  }
  const std::size_t mask = groupSlots_.size() - 1;
  for (std::size_t at = title.hash & mask;; at = (at + 1) & mask) {
    std::uint32_t& slot = groupSlots_[at];
    if (slot == 0) {
      groups_.push_back({title.text, title.hash});
      slot = static_cast<std::uint32_t>(groups_.size());
      return slot - 1;
    }
    const TitleGroup& group = groups_[slot - 1];
    if (group.hash == title.hash && group.text == title.text) return slot - 1;
  }
}

namespace {

// What tells the n-th of equal titles apart: nothing for the first, " (n)" after.
struct NumberSuffix {
  char text[16];
  std::size_t size = 0;
  explicit NumberSuffix(std::uint32_t n) {
    if (n < 2) return;
    text[0] = ' ';
    text[1] = '(';
    char* end = std::to_chars(text + 2, text + sizeof text - 1, n).ptr;
    *end++ = ')';
    size = static_cast<std::size_t>(end - text);
  }
  std::string_view view() const { return {text, size}; }
};

}  // namespace

void ChartPage::number(BaseTitle& base, std::string& title, std::uint32_t n) {
  if (base.number == n) return;
  base.number = n;
  // A title is its base and then its number, so only the number is written
  // again: a tick in a long list of twins renumbers thousands of titles.
  title.resize(base.text.size());
  title += NumberSuffix(n).view();
}

void ChartPage::countTitles() {
  // Groups of titles no longer listed are dropped once they outnumber the list.
  if (groups_.size() > 2 * baseTitles_.size() + 64) {
    groups_.clear();
    groupSlots_.clear();
    for (BaseTitle& t : baseTitles_) t.group = kNoGroup;
  }
  for (BaseTitle& t : baseTitles_) {
    if (t.group == kNoGroup) t.group = groupOf(t);
  }
  for (TitleGroup& g : groups_) g.size = 0;
  auto choice = choices_.begin();
  for (BaseTitle& t : baseTitles_) number(t, (choice++)->first, ++groups_[t.group].size);
}

bool ChartPage::splice(const Workspace::RunList& listed, const std::vector<char>& now, const Language& language,
                       const std::string& zone) {
  std::size_t placed = 0;
  for (const Block& b : blocks_) placed += b.size;
  if (placed + 1 != choices_.size() || baseTitles_.size() != choices_.size() || groupSlots_.empty()) return false;
  // The entries whose box changed since the last build.
  std::vector<std::size_t> gone;   // blocks
  std::vector<std::size_t> added;  // entries
  for (std::size_t i = 0, b = 0; i < now.size(); ++i) {
    const bool was = b < blocks_.size() && blocks_[b].entry == i;
    if (was && !now[i]) gone.push_back(b);
    if (!was && now[i]) added.push_back(i);
    b += was;
  }
  // Beyond a few boxes a whole build costs no more.
  constexpr std::size_t kFew = 8;
  if (gone.size() + added.size() > kFew) return false;
  if (gone.empty() && added.empty()) return true;
  const auto toolOf = [&](std::size_t entry) { return listedTools_[entry]; };
  const auto counted = [&](std::uint32_t tool) {
    std::size_t before = 0;
    std::size_t after = 0;
    for (const Block& b : blocks_) before += toolOf(b.entry) == tool;
    for (std::size_t i = 0; i < now.size(); ++i) after += now[i] && toolOf(i) == tool;
    return std::pair(before, after);
  };
  // A tool that goes from one shown run to several, or back, changes the
  // prefix of its other runs' choices.
  for (const std::size_t b : gone) {
    const auto [before, after] = counted(toolOf(blocks_[b].entry));
    if ((before > 1) != (after > 1)) return false;
  }
  for (const std::size_t entry : added) {
    const auto [before, after] = counted(toolOf(entry));
    if ((before > 1) != (after > 1)) return false;
    // A run of a name shown already would share its families.
    const std::uint32_t name = listedNames_[entry];
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (now[i] && i != entry && listedNames_[i] == name) return false;
    }
    // A run not found before, or found for another record, is found in a whole build.
    const auto known = runCharts_.find(listedFolders_[entry]);
    if (known == runCharts_.end() || known->second.checked != &listed[entry].record) return false;
  }

  // Only titles equal to a spliced one can change their number, and only
  // from the first place the list changed on: those titles are numbered
  // again, from the end, each by how many equal titles stand after it.
  std::vector<std::uint32_t> touched;
  const auto touch = [&](std::uint32_t group) {
    if (!groups_[group].touched) touched.push_back(group);
    groups_[group].touched = true;
  };
  std::size_t changed = choices_.size();
  for (auto b = gone.rbegin(); b != gone.rend(); ++b) {
    std::size_t start = 0;
    for (std::size_t k = 0; k < *b; ++k) start += blocks_[k].size;
    const auto from = static_cast<std::ptrdiff_t>(start);
    const auto to = static_cast<std::ptrdiff_t>(start + blocks_[*b].size);
    for (auto t = baseTitles_.begin() + from; t != baseTitles_.begin() + to; ++t) {
      --groups_[t->group].size;
      touch(t->group);
    }
    choices_.erase(choices_.begin() + from, choices_.begin() + to);
    baseTitles_.erase(baseTitles_.begin() + from, baseTitles_.begin() + to);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(*b));
    changed = std::min(changed, start);
  }
  for (const std::size_t entry : added) {
    std::size_t at = 0;
    std::size_t start = 0;
    while (at < blocks_.size() && blocks_[at].entry < entry) start += blocks_[at++].size;
    RunCharts& charts = runCharts_.find(listedFolders_[entry])->second;
    const RunRecord& record = listed[entry].record;
    std::string prefix = labelled(charts, record, counted(toolOf(entry)).second > 1, zone, language);
    ChoiceList made;
    std::deque<BaseTitle> titles;
    LatestFamilies latest;
    appendChoices(charts, prefix, std::string(nameOf(listedFolders_[entry])), latest, made, titles);
    sortMembers(made, 0, made.size());
    for (BaseTitle& t : titles) {
      t.group = groupOf(t);
      ++groups_[t.group].size;
      touch(t.group);
    }
    const auto from = static_cast<std::ptrdiff_t>(start);
    choices_.insert(choices_.begin() + from, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    baseTitles_.insert(baseTitles_.begin() + from, std::make_move_iterator(titles.begin()),
                       std::make_move_iterator(titles.end()));
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(at),
                   Block{entry, listedFolders_[entry], std::move(prefix), charts.version, made.size()});
    changed = std::min(changed, start);
  }
  // Walked by iterator: indexing a deque finds its block every time.
  auto choice = choices_.rbegin();
  const auto end = baseTitles_.rend() - static_cast<std::ptrdiff_t>(changed);
  for (auto t = baseTitles_.rbegin(); t != end; ++t, ++choice) {
    TitleGroup& group = groups_[t->group];
    if (group.touched) number(*t, choice->first, group.size - group.after++);
  }
  for (const std::uint32_t group : touched) {
    groups_[group].touched = false;
    groups_[group].after = 0;
  }
  ++titlesVersion_;
  if (groups_.size() > 2 * baseTitles_.size() + 64) countTitles();
  return true;
}

void ChartPage::build(const Workspace::RunList& listed, const Language& language) {
  // The listing of the last build, still held by it, is the one to build from.
  const bool sameListing = built_ && &built_->listed.entries() == &listed.entries();
  // A listing's folders are standardized and ordered once, not on every tick of a box.
  if (!sameListing) {
    listedFolders_.clear();
    listedFolders_.reserve(listed.size());
    for (const auto& entry : listed) listedFolders_.push_back(toolkit::standardizedText(entry.folder));
    folderOrder_.resize(listed.size());
    for (std::size_t i = 0; i < folderOrder_.size(); ++i) folderOrder_[i] = i;
    std::stable_sort(folderOrder_.begin(), folderOrder_.end(),
                     [&](std::size_t a, std::size_t b) { return listedFolders_[a] < listedFolders_[b]; });
    std::unordered_map<std::string_view, std::uint32_t> tools;
    std::unordered_map<std::string_view, std::uint32_t> names;
    listedTools_.clear();
    listedNames_.clear();
    for (std::size_t i = 0; i < listed.size(); ++i) {
      listedTools_.push_back(tools.try_emplace(listed[i].record.tool.id, static_cast<std::uint32_t>(tools.size())).first->second);
      listedNames_.push_back(
          names.try_emplace(nameOf(listedFolders_[i]), static_cast<std::uint32_t>(names.size())).first->second);
    }
  }
  const std::vector<char> now = listedEntries(listed, sameListing);
  const std::string zone = zoneName();
  const void* catalogue = run::ToolCatalog::manifests().data();
  // Only the shown runs changed: the other runs' choices stay where they are.
  if (sameListing && spliceable_ && built_->language == language.code() && built_->catalogue == catalogue &&
      blocksZone_ == zone && splice(listed, now, language, zone)) {
    return;
  }

  struct Kept {
    const Workspace::RunEntry* entry;
    RunCharts* charts;
    std::size_t position;
  };
  std::vector<Kept> kept;
  std::unordered_map<std::string, RunCharts> found;
  std::deque<RunCharts> twice;
  const auto unchanged = [&](const RunCharts& charts, const RunRecord& record) {
    return (sameListing && charts.checked == &record) || charts.outputs == record.outputs;
  };
  for (std::size_t position = 0; position < listed.size(); ++position) {
    if (!now[position]) continue;
    const Workspace::RunEntry& entry = listed[position];
    auto [at, added] = found.try_emplace(listedFolders_[position]);
    if (added) {
      auto known = runCharts_.find(at->first);
      at->second = known != runCharts_.end() && unchanged(known->second, entry.record) ? std::move(known->second)
                                                                                       : findCharts(entry);
      at->second.checked = &entry.record;
    } else if (at->second.outputs != entry.record.outputs) {
      // One folder listed twice with two records (a retired project's run
      // whose record was rewritten since): each lists its own charts.
      kept.push_back({&entry, &twice.emplace_back(findCharts(entry)), position});
      continue;
    }
    kept.push_back({&entry, &at->second, position});
  }
  // A run hidden for now keeps what was found of it, for when it is shown again.
  for (std::size_t position = 0; position < listed.size(); ++position) {
    const std::string& folder = listedFolders_[position];
    if (found.contains(folder)) continue;
    auto known = runCharts_.find(folder);
    if (known != runCharts_.end() && unchanged(known->second, listed[position].record)) {
      known->second.checked = &listed[position].record;
      found.insert(runCharts_.extract(known));
    }
  }
  runCharts_ = std::move(found);
  std::unordered_map<std::string_view, int> toolCount;
  for (const Kept& k : kept) ++toolCount[k.entry->record.tool.id];

  // A family gathers the charts of one run folder name; two shown runs of one
  // name (a folder listed twice, two projects' runs alike) share families, so
  // then no run's choices stand alone and every run's are made again.
  std::vector<std::string> runs;
  runs.reserve(kept.size());
  std::unordered_set<std::string_view> names;
  names.reserve(kept.size());
  bool alone = true;
  for (const Kept& k : kept) runs.emplace_back(nameOf(listedFolders_[k.position]));
  for (const std::string& run : runs) alone = names.insert(run).second && alone;

  ChoiceList old = std::move(choices_);
  std::deque<BaseTitle> oldTitles = std::move(baseTitles_);
  std::vector<Block> oldBlocks = std::move(blocks_);
  choices_.clear();
  baseTitles_.clear();
  blocks_.clear();
  // Each old block by its folder, with where its choices start.
  std::unordered_map<std::string_view, std::pair<const Block*, std::size_t>> oldBlock;
  std::size_t placed = 0;
  for (const Block& b : oldBlocks) {
    oldBlock.emplace(b.folder, std::pair(&b, placed));
    placed += b.size;
  }
  // The old list is only moved from while it is the one its blocks describe.
  const bool reuse = alone && oldTitles.size() == old.size() && placed + 1 == old.size();

  // The most recent family choice of each run folder name and family id.
  LatestFamilies latestFamily;
  std::vector<std::pair<std::size_t, std::size_t>> made;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const RunRecord& record = kept[k].entry->record;
    RunCharts* charts = kept[k].charts;
    const std::string& folder = listedFolders_[kept[k].position];
    std::string prefix = labelled(*charts, record, toolCount[record.tool.id] > 1, zone, language);
    const std::size_t first = choices_.size();
    if (auto b = oldBlock.find(folder); reuse && b != oldBlock.end() && b->second.first->prefix == prefix &&
                                        b->second.first->charts == charts->version) {
      const std::size_t from = b->second.second;
      for (std::size_t i = from; i < from + b->second.first->size; ++i) {
        choices_.push_back(std::move(old[i]));
        baseTitles_.push_back(std::move(oldTitles[i]));
      }
    } else {
      appendChoices(*charts, prefix, runs[k], latestFamily, choices_, baseTitles_);
      made.emplace_back(first, choices_.size());
    }
    blocks_.push_back({kept[k].position, folder, std::move(prefix), charts->version, choices_.size() - first});
  }
  for (const auto& [from, to] : made) sortMembers(choices_, from, to);
  // Runs that share families never stand alone in a later build either.
  spliceable_ = alone;
  if (!alone) blocks_.clear();
  blocksZone_ = zone;
  std::string layer = L("morvex.chartpage.chart_of_a_layer_s.2f956f")(language);
  const std::size_t hash = std::hash<std::string_view>()(layer);
  choices_.emplace_back(layer, LayerChoice{});
  baseTitles_.push_back({std::move(layer), hash});
  ++titlesVersion_;
  countTitles();
}

ChartPage::RunCharts ChartPage::findCharts(const Workspace::RunEntry& entry) {
  RunCharts out;
  out.outputs = entry.record.outputs;
  for (const auto& output : entry.record.outputs) {
    if (output.type != toolkit::OutputType::chart || !output.path) continue;
    // A stored path that leaves its run folder is treated as no path: the
    // file is never opened and the run is not at fault.
    const auto path = project::ProjectBundle::runFile(entry.folder, *output.path);
    if (!path) continue;
    out.charts.emplace_back(output.id, fs::path(*path));
  }
  return out;
}

void ChartPage::select(std::int64_t index, std::int64_t keeping) {
  chartlessRun.reset();
  selected = index;
  rebuildVariables(keeping);
  render();
}

void ChartPage::show(const Workspace::RunEntry& entry) {
  workspace.setShown(entry, true);
  // Drawn once, after the run's chart is picked; the layer chart's choices
  // are still kept valid against the map first, as a drawing would.
  relist();
  resolveLayerChoices();
  const std::string run = folderName(entry.folder);
  const std::vector<std::size_t> indices = choicesOf(run);
  if (indices.empty()) {
    render();
    chartlessRun = run;
    return;
  }
  std::optional<std::string> mainChart;
  if (auto tool = run::ToolCatalog::tool(entry.record.tool.id)) mainChart = tool->mainChart;
  std::size_t pick = indices.front();
  if (mainChart) {
    for (std::size_t i : indices) {
      const Choice& c = choices_[i].second;
      const auto* r = std::get_if<RunChoice>(&c);
      const auto* f = std::get_if<ChartFamilies::Family>(&c);
      if ((r && r->output == *mainChart) || (f && f->id == *mainChart)) {
        pick = i;
        break;
      }
    }
  }
  select(static_cast<std::int64_t>(pick), 0);
}

std::vector<std::size_t> ChartPage::choicesOf(const std::string& run) {
  std::vector<std::size_t> out;
  std::size_t placed = 0;
  for (const Block& b : blocks_) placed += b.size;
  if (!spliceable_ || placed + 1 != choices_.size()) {
    if (runChoicesVersion_ != titlesVersion_ || runChoices_.empty()) {
      runChoices_.clear();
      for (std::size_t i = 0; i < choices_.size(); ++i) {
        if (const std::string* r = choiceRun(choices_[i].second)) runChoices_[*r].push_back(i);
      }
      runChoicesVersion_ = titlesVersion_;
    }
    if (const auto found = runChoices_.find(run); found != runChoices_.end()) out = found->second;
    return out;
  }
  // Runs that stand alone have one name each, and a run's choices are its block.
  if (rangesVersion_ != titlesVersion_ || blockRanges_.empty()) {
    blockRanges_.clear();
    std::size_t start = 0;
    for (const Block& b : blocks_) {
      blockRanges_.emplace(nameOf(b.folder), std::pair(start, start + b.size));
      start += b.size;
    }
    rangesVersion_ = titlesVersion_;
  }
  if (const auto range = blockRanges_.find(run); range != blockRanges_.end()) {
    for (std::size_t i = range->second.first; i < range->second.second; ++i) out.push_back(i);
  }
  return out;
}

void ChartPage::show(const std::string& run) {
  for (const auto& entry : workspace.runs()) {
    if (folderName(entry.folder) == run) {
      show(entry);
      return;
    }
  }
}

void ChartPage::show(const std::string& output, const std::optional<std::string>& run) {
  relist();
  resolveLayerChoices();
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    const Choice& c = choices_[i].second;
    if (const auto* r = std::get_if<RunChoice>(&c)) {
      if (r->output == output && (!run || r->run == *run)) return select(static_cast<std::int64_t>(i), 0);
    } else if (const auto* f = std::get_if<ChartFamilies::Family>(&c)) {
      if (run && f->run != *run) continue;
      if (f->id == output) return select(static_cast<std::int64_t>(i), 0);
      for (std::size_t k = 0; k < f->members.size(); ++k) {
        if (f->members[k].output == output) {
          return select(static_cast<std::int64_t>(i), static_cast<std::int64_t>(k + 1));
        }
      }
    }
  }
  render();
}

void ChartPage::rebuildVariables(std::int64_t keeping) {
  const Choice* choice = selectedChoice();
  const auto* family = choice ? std::get_if<ChartFamilies::Family>(choice) : nullptr;
  if (!family) {
    variableTitles.clear();
    view = 0;
    return;
  }
  // Every tick of a history box comes here: a member's title is read again
  // only where its file changed.
  std::map<std::filesystem::path, std::pair<FileState, std::optional<toolkit::LocalizedText>>> kept;
  std::vector<std::optional<toolkit::LocalizedText>> titles;
  titles.reserve(family->members.size());
  for (const auto& member : family->members) {
    const FileState state = fileState(member.url);
    const auto known = titles_.find(member.url);
    auto title = known != titles_.end() && state.found && known->second.first == state ? known->second.second
                                                                                         : chartTitle(member.url);
    kept.insert_or_assign(member.url, std::pair(state, title));
    titles.push_back(std::move(title));
  }
  titles_ = std::move(kept);
  const auto panels = ChartFamilies::panelTitles(*family, titles);
  const Language language = Language::current();
  variableTitles.clear();
  variableTitles.push_back(L("morvex.chartpage.all_variables_subplots.6e86b3")(language));
  for (const auto& t : panels.panels) variableTitles.push_back(t(language));
  view = keeping >= 0 && keeping <= static_cast<std::int64_t>(panels.panels.size()) ? keeping : 0;
}

toolkit::Json ChartPage::page(std::optional<std::string>* sentKey) const {
  // The state adds the bar after the drawing.
  toolkit::Json out = toolkit::objectWithRoom(5);
  out["status"] = statusText;
  if (svg) {
    // A drawing is a long text with a quote every few bytes: written again
    // only when it is another.
    if (writtenSVG_.is_null() || writtenFrom_ != svgSerial_) {
      writtenFrom_ = svgSerial_;
      writtenSVG_ = writtenText(*svg);
      writtenKey_ = drawingKey(*svg);
    }
    // A scatter of tens of thousands of points is megabytes: sent to a host
    // that holds it already, every reply would cost what the data does.
    if (sendsDrawing(out, writtenKey_, sentKey)) out["svg"] = writtenSVG_;
  } else if (sentKey) {
    sentKey->reset();
  }
  if (link && link->layer) out["linked"] = true;
  return out;
}

std::vector<Node> ChartPage::bar(const UI& ui) {
  std::vector<Node> out;
  // Thousands of titles in a long history: the list is written once while
  // it stands. A tick can renumber every one of them, so each base title is
  // kept written and only the numbers are written again.
  if (writtenTitles_.text.is_null() || writtenTitles_.version != titlesVersion_) {
    std::size_t length = 2;
    for (const BaseTitle& base : baseTitles_) {
      TitleGroup& group = groups_[base.group];
      if (group.written.empty()) group.written = writtenOpening(group.text);
      length += group.written.size() + 16;
    }
    // Made as the bytes the written value holds, which take it over uncopied.
    std::vector<std::uint8_t> text(length);
    std::uint8_t* at = text.data();
    const auto add = [&at](std::string_view piece) {
      std::memcpy(at, piece.data(), piece.size());
      at += piece.size();
    };
    *at++ = '[';
    for (const BaseTitle& base : baseTitles_) {
      if (at - text.data() > 1) *at++ = ',';
      add(groups_[base.group].written);
      add(NumberSuffix(base.number).view());
      *at++ = '"';
    }
    *at++ = ']';
    text.resize(static_cast<std::size_t>(at - text.data()));
    writtenTitles_ = {titlesVersion_, asWritten(std::move(text))};
  }
  out.push_back(ui.listPopup(writtenTitles_.text, choices_.size(), selected, std::nullopt, true, "chart-list",
                         weakly<std::int64_t>([](ChartPage& page, std::int64_t i) {
                           if (i >= 0 && i < static_cast<std::int64_t>(page.choices.size())) page.select(i, 0);
                         })));
  if (!variableTitles.empty()) {
    out.push_back(ui.popup(variableTitles, view, std::nullopt, true, "chart-variable",
                           weakly<std::int64_t>([](ChartPage& page, std::int64_t i) {
                             page.view = i;
                             page.render();
                           })));
  }
  for (Node& node : controls(ui)) out.push_back(std::move(node));
  return out;
}

std::vector<Node> ChartPage::panel(const UI& ui) {
  std::vector<Node> out;
  const Language language = Language::current();
  struct Entry {
    std::size_t index;
    std::string title;
  };
  std::vector<Entry> entries;
  const std::optional<std::string> run = shownRun();
  if (!chartlessRun && run) {
    // By the run's block: a reply in a long history walks no other run's charts.
    for (const std::size_t i : choicesOf(*run)) {
      const std::string& title = choices_[i].first;
      const auto cut = title.rfind(kSeparator);
      entries.push_back({i, cut == std::string::npos ? title : title.substr(cut + kSeparator.size())});
    }
  }
  if (!entries.empty()) {
    out.push_back(ui.label(L("morvex.chartpage.charts_of_this_run.2725aa")(language), "head"));
    for (const auto& e : entries) {
      if (static_cast<std::int64_t>(e.index) == selected) {
        out.push_back(ui.label("\u25B8 " + e.title, "head"));
      } else {
        out.push_back(ui.label(e.title, "link", false, std::nullopt, std::nullopt,
                               weakly<>([index = static_cast<std::int64_t>(e.index)](ChartPage& page) {
                                 page.select(index, 0);
                               })));
      }
    }
  } else {
    std::string note;
    if (chartlessRun) {
      note = L("morvex.chartpage.this_run_made_no_charts.ad5358")(language);
    } else if (choices_.size() < 2 && !svg) {
      // Only the layer chart is listed; once it draws, the page shows a chart.
      note = L("morvex.chartpage.no_charts_yet_run_a.866556")(language);
    } else {
      note = L("morvex.chartpage.this_is_a_chart_of.9bd479")(language);
    }
    out.push_back(ui.label(note, "body"));
  }
  if (displayControl) {
    out.push_back(ui.label(L("morvex.chartpage.display_coordinate_system.448629")(language), "head"));
    out.push_back(UI::row({displayControl(ui), UI::spacer()}, kSpacing));
  }
  out.push_back(ui.label(L("morvex.chartpage.export.d210f2")(language), "head"));
  out.push_back(UI::row({exportButton(ui, "PDF", "pdf"), exportButton(ui, "SVG", "svg")}, kSpacing));
  out.push_back(UI::row({exportButton(ui, "PNG 300 dpi", "png"),
                         exportButton(ui, L("morvex.chartpage.data_csv.b5ed8b")(language), "csv")},
                        kSpacing));
  return out;
}

Node ChartPage::exportButton(const UI& ui, const std::string& title, const std::string& kind) {
  Node n = ui.fileButton(title, true, exportName + "." + kind, {}, false,
                         weakly<const std::string&>([kind](ChartPage& page, const std::string& path) {
                           page.export_(kind, path);
                         }));
  n["enabled"] = svg.has_value() && exportData.has_value();
  if ((kind == "svg" || kind == "pdf") && exportNote) n["message"] = (*exportNote)(Language::current());
  return n;
}

}  // namespace kestrow::app
