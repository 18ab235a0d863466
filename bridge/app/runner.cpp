#include "app/runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "app/shown_text.h"
#include "data/content_serial.h"
#include "data/crs.h"
#include "data/layer.h"
#include "data/symbology.h"
#include "project/project_paths.h"
#include "run/locations.h"
#include "run/run_engine.h"
#include "run/tool_catalog.h"
#include "toolkit/file_failure.h"
#include "toolkit/notification_center.h"
#include "toolkit/num.h"
#include "toolkit/paths.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using data::Layer;
using data::LayerStyle;
using toolkit::FieldStyle;
using toolkit::LocalizedText;

namespace {

// Gives the session lock up for the worker's computation and takes it back
// on every way out, an exception included.
class ComputingGuard {
 public:
  ComputingGuard(std::mutex& lock, const std::function<void(bool)>& onComputing)
      : lock_(lock), onComputing_(onComputing) {
    if (onComputing_) onComputing_(true);
    lock_.unlock();
  }
  ~ComputingGuard() {
    lock_.lock();
    // Minutes may have passed: the layers' files are looked at again.
    data::Layer::CheckOnce::forget();
    if (onComputing_) onComputing_(false);
  }
  ComputingGuard(const ComputingGuard&) = delete;
  ComputingGuard& operator=(const ComputingGuard&) = delete;

 private:
  std::mutex& lock_;
  const std::function<void(bool)>& onComputing_;
};

// A derived layer's name on the map: its output's name, followed by " (2)",
// " (3)" ... when an earlier run's layer already has it, so the lists tell
// the runs apart.
std::string distinctName(const data::MapDocument& document, const std::string& name) {
  std::set<std::string> taken;
  for (const auto& layer : document.layers()) taken.insert(layer->name());
  if (!taken.contains(name)) return name;
  for (std::size_t n = 2;; ++n) {
    std::string candidate = name + " (" + std::to_string(n) + ")";
    if (!taken.contains(candidate)) return candidate;
  }
}

// NOTE lines go only into a log the run already wrote; a log that cannot be
// opened or written loses its notes and nothing else.
void appendNotes(const fs::path& log, const std::vector<LocalizedText>& notes) {
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::string text;
  for (const auto& note : notes) text += "NOTE " + note.en() + "\n" + note.zh() + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// A text field, or a numeric one with a finite value in some row.
bool holdsAValue(const std::string& name, const data::VectorData& vector) {
  const auto index = vector.fieldIndex(name);
  if (!index || !vector.numeric()[*index]) return true;
  const auto& values = *vector.numeric()[*index];
  return std::any_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The first name whose column varies; else the first that holds a value (a
// field of one value is drawn before one without any); else the first name.
std::optional<std::string> pick(const std::vector<std::string>& names, const data::VectorData& vector) {
  for (const auto& name : names) {
    if (!vector.isConstant(name)) return name;
  }
  for (const auto& name : names) {
    if (holdsAValue(name, vector)) return name;
  }
  if (names.empty()) return std::nullopt;
  return names.front();
}

// What the drawing of `field` among the fields a style names cannot show:
// the named fields without a single value, each by name, and a drawn field
// whose every value is one value, which its one colour would show as a finding.
std::vector<LocalizedText> drawnFieldNotes(const std::string& layer, const std::string& field,
                                           const std::vector<std::string>& named, const data::VectorData& vector) {
  std::vector<LocalizedText> notes;
  if (!holdsAValue(field, vector)) return notes;  // the style's own note says every value is missing
  for (const auto& name : named) {
    if (!holdsAValue(name, vector)) {
      notes.push_back(toolkit::L("kestrowbridge.runner.every_value_of_is_missing.5b1e07",
                                 {{"name", LocalizedText::same(layer)}, {"field", LocalizedText::same(name)}}));
    }
  }
  const auto index = vector.fieldIndex(field);
  if (index && vector.numeric()[*index] && vector.isConstant(field)) {
    const auto& values = *vector.numeric()[*index];
    const auto value = std::find_if(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
    notes.push_back(toolkit::L("kestrowbridge.runner.every_value_of_is_one.0e6c2d",
                               {{"name", LocalizedText::same(layer)},
                                {"field", LocalizedText::same(field)},
                                {"value", LocalizedText::same(toolkit::Num::general(*value, 6))}}));
  }
  return notes;
}

}  // namespace

Runner::Outcome Runner::run(const toolkit::ToolManifest& tool, const toolkit::ParamValues& values,
                            const std::vector<std::string>& randomSeeds, std::int32_t threads,
                            const RunProgress& progress) {
  // Before the layers are read: data copied into the bundle went with it.
  workspace_.requireFolder();
  run::RunEngine engine{workerPath.empty() ? run::Locations::worker() : workerPath};
  const auto prepared = engine.prepare(tool, values, document_.layers(),
                                       [this](const std::string& t, const std::string& o) {
                                         return workspace_.lastOutput(t, o);
                                       });
  // A folder that cannot be made (a read-only project folder) is said in the
  // user's words, as a save that cannot write is.
  const project::ProjectBundle::RunUnderWay underWay(workspace_.bundle());
  fs::path folder;
  try {
    folder = workspace_.bundle().makeRunFolder(tool.id, std::chrono::system_clock::now());
  } catch (const std::exception& e) {
    throw toolkit::BilingualError(
        toolkit::FileFailure::text(toolkit::FileUse::write, workspace_.bundle().runsFolder().string(), e));
  }
  if (!cancelFlag) cancelFlag = std::make_shared<GenerationBox>(0);
  const std::shared_ptr<GenerationBox> box = cancelFlag;
  const std::string base = workspace_.bundle().url().string();
  const auto storedPath = [&base](const fs::path& url) { return project::ProjectPaths::relative(url.string(), base); };

  std::optional<run::RunEngine::Outcome> computed;
  {
    ComputingGuard guard(sessionLock_, onComputing);
    computed = engine.run(prepared, folder,
                         workerclient::BridgeOptions(threads, workerclient::BridgeOptions::Mode::fast), storedPath,
                         [&](double fraction, const std::optional<std::string>& message) {
                           if (progress) progress(fraction, message);
                           return box->cancelled();
                         });
  }
  run::RunEngine::Outcome& outcome = *computed;

  const std::optional<data::CRS> displayCRS = document_.displayCRS();
  std::vector<std::shared_ptr<Layer>> added;
  std::vector<LocalizedText> notes;
  std::vector<LocalizedText> problems = outcome.problems;
  for (const auto& derived : outcome.derived) {
    std::shared_ptr<Layer> layer;
    try {
      layer = run::RunEngine::load(derived, outcome, displayCRS);
    } catch (const std::exception& e) {
      problems.push_back(run::RunEngine::problem(
          derived.output, describedError(e, toolkit::FileUse::read, derived.file.filename().string())));
      continue;
    }
    layer->setName(distinctName(document_, derived.title.empty() ? derived.layerName : derived.title));
    std::optional<std::vector<FieldStyle>> styles;
    if (auto declared = tool.output(derived.output)) styles = declared->first.styles;
    std::vector<std::string> newFields;
    if (auto out = outcome.result.output(derived.output)) {
      for (const auto& column : out->table.columns) newFields.push_back(column.name);
    }
    for (auto& note : applyStyle(styles, newFields, *layer)) notes.push_back(std::move(note));
    document_.add(layer, true);
    added.push_back(layer);
  }
  project::RunRecord record = outcome.record;
  record.settle(problems);
  if (!randomSeeds.empty()) record.randomSeeds = randomSeeds;
  try {
    workspace_.writeRun(record, folder);
  } catch (const std::exception& e) {
    cancelFlag.reset();
    // A run without its record is in no history: what it left in its folder
    // could never be reached, and on a full disk would keep the disk full.
    // Its layers, when it loaded some, still read from that folder.
    if (added.empty()) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
    toolkit::NotificationCenter::shared().post({std::string(didFinish), this, {}});
    // The library's words of a refused write ("File too large [run.json]")
    // are no user's: the record is named with its cause, a full disk's among
    // them, after the outputs that could not be stored.
    std::vector<LocalizedText> told = problems;
    told.push_back(toolkit::FileFailure::text(toolkit::FileUse::write, "run.json", e));
    throw toolkit::BilingualError(LocalizedText::list(std::move(told), LocalizedText::same("\n")));
  } catch (...) {
    cancelFlag.reset();
    toolkit::NotificationCenter::shared().post({std::string(didFinish), this, {}});
    throw;
  }
  if (!notes.empty()) appendNotes(folder / "log.txt", notes);
  cancelFlag.reset();
  toolkit::NotificationCenter::shared().post({std::string(didFinish), this, {}});
  return Outcome{folder, std::move(record), std::move(outcome.result), std::move(added), std::move(notes)};
}

std::vector<LocalizedText> Runner::applyStyle(const std::optional<std::vector<FieldStyle>>& styles,
                                             const std::vector<std::string>& newFields, Layer& layer) {
  const auto vector = layer.vector();
  if (!vector) return {};
  std::vector<LocalizedText> notes;
  LayerStyle style = layer.style();
  style.renderer = LayerStyle::Renderer::single;
  bool won = false;
  for (const auto& rule : styles.value_or(std::vector<FieldStyle>{})) {
    std::vector<std::string> candidates;
    for (const auto& name : newFields) {
      if (rule.matches(name) && vector->fieldIndex(name)) candidates.push_back(name);
    }
    const auto field = pick(candidates, *vector);
    if (!field) continue;
    won = true;
    notes = drawnFieldNotes(layer.name(), *field, candidates, *vector);
    style.field = *field;
    style.palette = rule.palette;
    style.reverse = rule.reverse.value_or(false);
    // A manifest names a field family's palette before any value is known: a
    // diverging one holds only where this field's values diverge.
    if (const auto index = vector->fieldIndex(*field); index && !rule.categorical.value_or(false)) {
      if (const auto& values = vector->numeric()[*index]) {
        const std::string suited = data::Symbology::suitedPalette(style.palette, *values, rule.midpoint.value_or(0));
        if (suited != style.palette) {
          style.palette = suited;
          style.reverse = false;
        }
      }
    }
    if (rule.categorical.value_or(false)) {
      style.renderer = LayerStyle::Renderer::categories;
    } else if (rule.classes) {
      style.renderer = LayerStyle::Renderer::graduated;
      style.method = LayerStyle::Method::equal;
      style.classes = *rule.classes;
    } else {
      style.renderer = LayerStyle::Renderer::ramp;
      style.domainMin = rule.min;
      style.domainMax = rule.max;
      // A sequential palette put in for a diverging one has no midpoint to centre.
      if (style.palette == rule.palette) style.midpoint = rule.midpoint;
      const auto index = vector->fieldIndex(*field);
      if (rule.quantiles && rule.quantiles->size() == 2 && !rule.min && !rule.max && index &&
          vector->numeric()[*index]) {
        std::vector<double> finite;
        for (double v : *vector->numeric()[*index]) {
          if (std::isfinite(v)) finite.push_back(v);
        }
        std::sort(finite.begin(), finite.end());
        if (!finite.empty()) {
          // Manifests are trusted to give quantiles in [0, 1], but one outside
          // (or NaN) would index past the values: clamp it.
          const auto at = [&finite](double q) {
            q = std::isnan(q) ? 0.0 : std::clamp(q, 0.0, 1.0);
            const auto i = static_cast<std::size_t>(std::round(q * static_cast<double>(finite.size() - 1)));
            return finite[std::min(i, finite.size() - 1)];
          };
          style.domainMin = at((*rule.quantiles)[0]);
          style.domainMax = at((*rule.quantiles)[1]);
        }
      }
    }
    break;
  }
  if (!won) {
    std::vector<std::string> fields;
    for (const auto& name : newFields) {
      if (vector->fieldIndex(name)) fields.push_back(name);
    }
    if (const auto field = pick(fields, *vector)) {
      style.field = *field;
      const std::size_t index = *vector->fieldIndex(*field);
      if (const auto& numeric = vector->numeric()[index]) {
        style.renderer = LayerStyle::Renderer::ramp;
        style.palette = data::Symbology::defaultPalette(*numeric, 0);
        if (style.palette == "RdBu") style.midpoint = 0.0;
      } else {
        const auto texts = vector->column(index);
        const std::set<std::string> distinct(texts.begin(), texts.end());
        style.renderer = LayerStyle::Renderer::categories;
        style.palette = data::Symbology::defaultPalette(std::nullopt, static_cast<std::int64_t>(distinct.size()));
      }
    }
  }
  layer.setStyle(std::move(style));
  if (auto plain = data::Symbology::applyOrPlain(layer)) notes.insert(notes.begin(), std::move(*plain));
  return notes;
}

std::optional<Workspace::RunEntry> Runner::lastRun(std::string_view tool) const {
  for (auto& entry : workspace_.runs()) {
    if (entry.record.tool.id == tool && entry.record.status == project::RunRecord::Status::ok) return entry;
  }
  return std::nullopt;
}

std::map<std::string, std::int64_t> Runner::recency(const std::vector<std::string>& tools) const {
  const auto runs = workspace_.runs();
  std::map<std::string, std::int64_t> out;
  for (const auto& id : tools) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (runs[i].record.tool.id == id && runs[i].record.status == project::RunRecord::Status::ok) {
        out[id] = static_cast<std::int64_t>(i);
        break;
      }
    }
  }
  return out;
}

std::vector<std::string> Runner::pathPieces(std::string_view path) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::optional<Workspace::RunEntry> Runner::runOwning(std::string_view path) const {
  const std::vector<std::string> pieces = pathPieces(path);
  if (pieces.size() < 3 || pieces[pieces.size() - 2] != "outputs") return std::nullopt;
  const std::string& run = pieces[pieces.size() - 3];
  for (auto& entry : workspace_.runs()) {
    if (entry.folder.filename() == run) return entry;
  }
  return std::nullopt;
}

Runner::Outcome Runner::recorded(const std::filesystem::path& folder, project::RunRecord record, bool onThisMap) const {
  const std::string name = folder.filename().string();
  for (project::OutputRecord& output : record.outputs) {
    if (output.type != toolkit::OutputType::field) continue;
    output.layer.reset();
    if (!onThisMap) continue;
    for (const auto& layer : document_.layers()) {
      if (layer->derived && layer->derived->run == name && layer->derived->output == output.id) {
        output.layer = layer->idText();
        break;
      }
    }
  }
  return Outcome{folder, std::move(record), std::nullopt, {}, {}};
}

std::shared_ptr<const toolkit::LayerMap> Runner::layerInfos(const std::optional<std::string>& computeCRS) const {
  // Parsing a system text asks the projection database: once per text.
  if (!described_ || described_->computeCRS != computeCRS) {
    std::optional<data::CRS> crs;
    if (computeCRS) crs = data::CRS::fromUserInput(*computeCRS);
    if (crs && crs->isGeographic) crs.reset();
    described_ = Described{computeCRS, std::move(crs), {}, nullptr};
  }
  // Every change of what a description is made of, and of the map's list,
  // takes a new state number: while none was taken since the last call, no
  // layer need be asked and a reply costs nothing for a long map.
  // The number is taken before the layers are asked: a change made meanwhile,
  // on a loader thread or by describing (which fills a layer's caches), is
  // then seen by the next call.
  const std::uint64_t latest = data::StateSerial::latest();
  if (described_->infos && described_->seen == latest) return described_->infos;
  const auto& layers = document_.layers();
  std::vector<Described::Entry>& kept = described_->layers;
  // Else every layer is asked; a layer still in its place keeps its id's
  // text, so an unchanged map costs no allocation. The entries are brought
  // up to date as they are compared, so the map goes at the first difference: a description that throws
  // half-way leaves none standing.
  if (kept.size() != layers.size()) described_->infos.reset();
  const auto changed = [this] { described_->infos.reset(); };
  for (std::size_t i = 0; i < layers.size(); ++i) {
    data::Layer& layer = *layers[i];
    if (i >= kept.size()) kept.push_back(Described::Entry{layer.id(), layer.idText(), 0});
    Described::Entry& entry = kept[i];
    if (entry.id != layer.id()) {
      changed();
      entry = Described::Entry{layer.id(), layer.idText(), 0};
    }
    layer.layerInfo(described_->crs);
    if (const std::uint64_t serial = layer.layerInfoSerial(); serial != entry.serial) {
      changed();
      entry.serial = serial;
    }
  }
  kept.resize(layers.size());
  described_->seen = latest;
  if (described_->infos) return described_->infos;
  auto out = std::make_shared<toolkit::LayerMap>();
  // Asked again, each layer answers the description it just gave.
  for (std::size_t i = 0; i < layers.size(); ++i) {
    out->emplace(kept[i].text, layers[i]->layerInfo(described_->crs));
  }
  described_->infos = std::move(out);
  return described_->infos;
}

std::string RunLabels::tool(std::string_view id) { return tool(id, toolkit::Language::current()); }

namespace {

// The manifest a run of `id` is of: the one named by its first dotted
// piece, as a toolset's steps are named after it.
const toolkit::ToolManifest* manifestOfRun(std::string_view id) {
  std::string_view first = id;
  std::size_t start = 0;
  while (start <= id.size()) {
    const std::size_t dot = id.find('.', start);
    const std::string_view piece = id.substr(start, dot == std::string_view::npos ? id.size() - start : dot - start);
    if (!piece.empty()) {
      first = piece;
      break;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (const auto& manifest : run::ToolCatalog::manifests()) {
    if (manifest.id == first) return &manifest;
  }
  return nullptr;
}

}  // namespace

std::string RunLabels::tool(std::string_view id, const toolkit::Language& language) {
  const toolkit::ToolManifest* manifest = manifestOfRun(id);
  if (!manifest) return std::string(id);
  if (manifest->tools) {
    if (auto step = manifest->stepTitle(id)) return manifest->name + " \u00B7 " + step->render(language);
  }
  return manifest->name;
}

std::string RunLabels::listedUnder(std::string_view id) {
  const toolkit::ToolManifest* manifest = manifestOfRun(id);
  return manifest ? manifest->name : std::string(id);
}

std::string RunLabels::output(std::string_view id, const project::RunRecord& record) {
  const auto manifest = run::ToolCatalog::tool(record.tool.id);
  if (!manifest) return std::string(id);
  const auto found = manifest->output(id);
  if (!found) return std::string(id);
  const auto& [declared, instance] = *found;
  const std::string title = declared.title.text();
  if (instance < 1) return title;
  const std::string number = std::to_string(instance);
  if (declared.pages.value_or(false)) {
    const std::string second = declared.id + "_2";
    for (const auto& out : record.outputs) {
      if (out.id == second) return title + " (" + number + ")";
    }
    return title;
  }
  if (declared.repeatOver) {
    if (auto it = record.params.find(*declared.repeatOver); it != record.params.end()) {
      if (const auto* list = it->second.array(); list && static_cast<std::int64_t>(list->size()) >= instance) {
        const toolkit::JSONValue& element = (*list)[static_cast<std::size_t>(instance - 1)];
        // Joined as the language joins a label to its value: "：" in Chinese.
        const auto labelled = [&](const std::string& value) {
          return toolkit::L("engine.compose.label_value.000000", {{"label", title}, {"value", value}}).text();
        };
        if (const auto* s = element.string()) return labelled(*s);
        if (element.kind() == toolkit::JSONValue::Kind::number) return labelled(toolkit::Num::short_(*element.number()));
        return labelled(number);
      }
    }
  }
  return title + " " + number;
}

}  // namespace kestrow::app
