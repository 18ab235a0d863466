#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "data/described_error.h"
#include "data/field_codes.h"
#include "data/gpkg_writer.h"
#include "data/map_display.h"
#include "data/result_writer.h"
#include "project/fingerprints.h"
#include "run/locations.h"
#include "run/progress_stage.h"
#include "run/run_chart.h"
#include "run/run_engine.h"
#include "run/run_log.h"
#include "toolkit/atomic_file.h"
#include "toolkit/file_failure.h"
#include "toolkit/localized_text.h"
#include "toolkit/panel_text.h"
#include "toolkit/paths.h"
#include "workerclient/bridge_error.h"

namespace kestrow::run {

namespace fs = std::filesystem;
using project::InputRecord;
using project::OutputRecord;
using project::RunRecord;
using toolkit::L;
using toolkit::Language;
using toolkit::LocalizedText;
using toolkit::OutputType;
using workerclient::BridgeError;
using workerclient::BridgeResult;
using workerclient::BridgeStatus;
using workerclient::RunPlan;

namespace {

using Log = BridgeResult::Log;

// An output or chart id names a file in "outputs": it must stay a plain name.
void requireFileName(const std::string& id) {
  if (!toolkit::isSafeFileName(id))
    throw BridgeError(L("runkit.runengine.the_result_id_cannot_name.8e41b7", {{"id", id}}));
}

std::shared_ptr<data::Layer> layerOf(const RunEngine::LayerByID& layers, const std::string& id) {
  const auto it = layers.find(id);
  return it == layers.end() ? nullptr : it->second;
}

const RunPlan::Input* inputNamed(const RunPlan& plan, const std::string& table) {
  const auto it = std::find_if(plan.inputs.begin(), plan.inputs.end(),
                               [&](const RunPlan::Input& i) { return i.table == table; });
  return it == plan.inputs.end() ? nullptr : &*it;
}

void addInputNotes(const RunEngine::Prepared& prepared, BridgeResult& result) {
  std::vector<Log> notes;
  for (const auto& input : prepared.plan.inputs) {
    const auto layer = layerOf(prepared.layers, input.layerID);
    if (!layer || !layer->encodingNote) continue;
    const auto& note = *layer->encodingNote;
    const bool seen = std::any_of(notes.begin(), notes.end(), [&](const Log& l) { return l.text == note; });
    if (!seen) notes.emplace_back(Log::Level::warning, note);
  }
  result.logs.insert(result.logs.begin(), std::make_move_iterator(notes.begin()),
                     std::make_move_iterator(notes.end()));
}

bool fullDisk(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

const LocalizedText& removedText() {
  static const LocalizedText removed = L("runkit.runengine.its_results_were_removed_to.7b2e94");
  return removed;
}

struct Storing {
  const RunEngine::Prepared& prepared;
  const fs::path& folder;
  RunEngine::Outcome& outcome;
  std::vector<OutputRecord>& outputs;

  // Whether an output met a full disk.
  bool full = false;

  // Why the storing step of the error being handled failed, for the file it
  // was writing.
  void problem(const std::string& id, const std::string& file) {
    LocalizedText why = L("runkit.runengine.an_unexpected_error_stopped_this.3f1c2e");
    // A full disk fails whichever step of a writer meets it, in that step's
    // library words ("disk I/O error", "no such table"): the room is asked
    // first, so the run says the disk's cause whatever the step.
    if (const int room = toolkit::FileFailure::roomError(folder)) {
      full = true;
      outcome.problems.push_back(RunEngine::problem(id, toolkit::FileFailure::text(toolkit::FileUse::write, file, room)));
      return;
    }
    // A writer that cleans up after a refused write gives the room back
    // before it is asked: the refusal's own cause still tells a full disk.
    try {
      throw;
    } catch (const std::system_error& e) {
      full = fullDisk(e.code().value());
      why = data::describedError(e, toolkit::FileUse::write, file);
    } catch (const std::exception& e) {
      full = full || fullDisk(toolkit::FileFailure::libraryCause(e.what()));
      why = data::describedError(e, toolkit::FileUse::write, file);
    } catch (...) {
    }
    outcome.problems.push_back(RunEngine::problem(id, why));
  }

  void output(const BridgeResult::Output& out) {
    requireFileName(out.id);
    if (out.kind == BridgeResult::OutputKind::table) {
      const std::string path = "outputs/" + out.id + ".csv";
      data::ResultWriter::writeCSV(out.table, folder / path);
      outputs.emplace_back(out.id, OutputType::table, path, std::nullopt);
      return;
    }
    const auto* input = inputNamed(prepared.plan, out.target);
    const auto layer = input ? layerOf(prepared.layers, input->layerID) : nullptr;
    if (!layer)
      throw BridgeError(L("runkit.runengine.output_names_an_unknown_input.ae0578",
                          {{"id", out.id}, {"target", out.target}}));
    const std::string path = "outputs/" + out.id + ".gpkg";
    const std::string title = layer->name() + "_" + prepared.tool.name + "_" + out.id;
    const std::string layerName = data::GPKGWriter::layerName(title);
    const auto renamed = data::ResultWriter::writeDerived(*layer, out.table, folder / path, layerName);
    for (const auto& r : renamed)
      outcome.result.logs.emplace_back(
          Log::Level::warning,
          L("runkit.runengine.the_field_is_called_in.c4a2a6", {{"id", out.id}, {"from", r.from}, {"to", r.to}}));
    outcome.derived.push_back(RunEngine::Derived{out.id, path, layerName, title});
    outputs.emplace_back(out.id, OutputType::field, path, std::nullopt);
  }

  // A run that met a full disk has failed, and what it stored would only
  // keep the disk full for the record and the user's next save: its outputs
  // go, with the layers they would have made, and the record says so.
  void removeStored() {
    for (const OutputRecord& stored : outputs) {
      if (!stored.path) continue;
      std::error_code ec;
      fs::remove(folder / *stored.path, ec);
    }
    outputs.clear();
    outcome.derived.clear();
    outcome.problems.push_back(removedText());
  }

  void chart(const BridgeResult::Chart& chart) {
    requireFileName(chart.id);
    const std::string path = "outputs/" + chart.id + ".chart.json";
    if (prepared.mapCRS)
      toolkit::writeFileAtomically(folder / path, data::MapDisplay::stamp(chart.json, *prepared.mapCRS));
    else
      toolkit::writeFileAtomically(folder / path, chart.json);
    outputs.emplace_back(chart.id, OutputType::chart, path, std::nullopt);
  }
};

// The layer a layer parameter ran with: the plan's input of that name, else
// the plan's resolved value. The caller's raw values do not count, so a
// parameter that validation hid is no input.
std::optional<std::string> inputLayerID(const RunPlan& plan, const std::string& param) {
  if (const auto* input = inputNamed(plan, param)) return input->layerID;
  if (const auto it = plan.params.find(param); it != plan.params.end())
    if (const auto* text = it->second.string()) return *text;
  return std::nullopt;
}

std::vector<InputRecord> inputRecords(const RunEngine::Prepared& prepared, const RunEngine::StoredPath& storedPath) {
  std::vector<InputRecord> records;
  if (!prepared.tool.params) return records;
  for (const auto& param : *prepared.tool.params) {
    if (param.type != toolkit::ParamType::layer) continue;
    const auto id = inputLayerID(prepared.plan, param.id);
    if (!id) continue;
    const auto layer = layerOf(prepared.layers, *id);
    if (!layer) continue;
    std::string path;
    try {
      path = storedPath ? storedPath(layer->source()) : layer->source().string();
    } catch (...) {
      path = layer->source().string();
    }
    // The bytes the run was prepared from, the layer's, even when the file
    // changed while the run computed; none for a source gone since.
    std::vector<project::FileFingerprint> files;
    std::error_code ec;
    if (layer->identity && fs::exists(layer->source(), ec)) {
      for (const auto& m : layer->identity->members) files.emplace_back(m.path, m.sha256, m.bytes);
    } else {
      try {
        files = project::Fingerprints::of(layer->source());
      } catch (...) {
        files.clear();
      }
    }
    records.emplace_back(param.id, layer->name(), std::move(path), layer->sublayer(), layer->csv, std::move(files));
    if (const auto* vector = std::get_if<std::shared_ptr<data::VectorData>>(&layer->content()); vector && *vector) {
      records.back().rows = static_cast<std::int64_t>((*vector)->features().size());
      std::vector<std::string>& fields = records.back().fields.emplace();
      for (const data::Field& f : (*vector)->fields()) fields.push_back(f.name);
      const std::map<std::string, std::string> codes = RunChart::layerFieldCodes(*layer);
      std::vector<std::string>& coded = records.back().codes.emplace();
      for (const std::string& name : fields) coded.push_back(data::fieldCode(codes, name));
    }
    if (const auto& crs = layer->crs()) records.back().crs = crs->wkt;
  }
  return records;
}

RunRecord::Status recordStatus(BridgeStatus status) {
  if (status == BridgeStatus::ok) return RunRecord::Status::ok;
  if (status == BridgeStatus::cancelled) return RunRecord::Status::cancelled;
  return RunRecord::Status::failed;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace

RunEngine::Outcome RunEngine::run(const Prepared& prepared, const fs::path& in,
                                  const workerclient::BridgeOptions& options, const StoredPath& storedPath,
                                  const workerclient::WorkerClient::Progress& progress) const {
  // The record keeps a calendar start; the duration comes from the monotonic
  // clock so that a clock step during the run cannot make it negative.
  const auto started = std::chrono::system_clock::now();
  const auto begin = std::chrono::steady_clock::now();
  // The worker names its stages in its own English: the host hears them in
  // the session's language, and a share only ever with the words of its
  // stage, or a host draws a bar that says nothing. Until the worker names
  // its first stage (it starts slowly on a loaded machine, and the client
  // polls meanwhile) the host is only asked whether to stop, with a share
  // that is not a number as the host's header has it; a record without
  // words moves the bar under the stage last named.
  workerclient::WorkerClient::Progress worded;
  std::optional<std::string> named;
  if (progress) {
    worded = [&progress, &named](double fraction, const std::optional<std::string>& stage) {
      if (stage) named = ProgressStage::words(*stage).text();
      if (!named) return progress(std::numeric_limits<double>::quiet_NaN(), std::nullopt);
      return progress(fraction, named);
    };
  }
  auto result = workerclient::WorkerClient(workerPath)
                    .run(prepared.plan.engine.entry, prepared.workerParams, prepared.tables, options, worded);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return store(prepared, in, std::move(result), started, elapsed, storedPath);
}

RunEngine::Outcome RunEngine::store(const Prepared& prepared, const fs::path& in, BridgeResult result,
                                    std::chrono::system_clock::time_point started, double elapsedSeconds,
                                    const StoredPath& storedPath) {
  Outcome outcome{in, RunRecord{}, std::move(result), {}, {}};
  auto& res = outcome.result;
  std::vector<OutputRecord> outputs;

  try {
    addInputNotes(prepared, res);
  } catch (...) {
    // A note that cannot be compared is not worth failing the run over.
  }

  Storing storing{prepared, in, outcome, outputs};
  if (res.isOK()) {
    for (const auto& out : res.outputs) {
      try {
        storing.output(out);
      } catch (...) {
        storing.problem(out.id, out.id + (out.kind == BridgeResult::OutputKind::table ? ".csv" : ".gpkg"));
      }
    }
    for (const auto& chart : res.charts) {
      try {
        storing.chart(chart);
      } catch (...) {
        storing.problem(chart.id, chart.id + ".chart.json");
      }
    }
    if (storing.full) storing.removeStored();
  }

  try {
    std::optional<LocalizedText> note;
    if (res.isOK()) {
      std::vector<std::string> texts;
      texts.reserve(res.charts.size());
      for (const auto& chart : res.charts) texts.push_back(chart.json);
      note = RunChart::largeMapNote(texts);
    }
    toolkit::writeFileAtomically(in / "log.txt", logText(res, outcome.problems, note));
  } catch (...) {
    // The record still names the log; a missing log only loses the notices.
  }

  std::vector<InputRecord> inputs;
  try {
    inputs = inputRecords(prepared, storedPath);
  } catch (...) {
    inputs.clear();
  }

  try {
    const auto& engine = prepared.plan.engine;
    auto& record = outcome.record;
    record = RunRecord(RunRecord::Tool(prepared.tool.id, prepared.tool.version.value_or("")),
                       RunRecord::EngineInfo(engine.kind, engine.entry, std::nullopt), started, elapsedSeconds,
                       recordStatus(res.status), prepared.plan.params, std::move(inputs), std::move(outputs));
    record.app = RunRecord::App(Locations::appVersion(), Locations::platform());
    record.log = "log.txt";
    if (!res.isOK()) record.error = res.error;
    record.settle(outcome.problems);
  } catch (...) {
    // Only allocation can fail here; the record keeps what it was given.
  }
  return outcome;
}

LocalizedText RunEngine::problem(const std::string& id, const LocalizedText& why) {
  return LocalizedText::list({LocalizedText::same(id + ": "), why}, LocalizedText::same(""));
}

std::string RunEngine::logText(const BridgeResult& result, const std::vector<LocalizedText>& problems,
                               const std::optional<LocalizedText>& largeMapNote) {
  std::vector<std::string> entries;
  const auto two = [](const LocalizedText& t) { return t.render(Language::en()) + "\n" + t.render(Language::zh()); };
  const auto warning = [](const LocalizedText& t) {
    return RunLog::warningEntry(t.render(Language::en()), t.render(Language::zh()));
  };
  for (const auto& log : result.logs)
    entries.push_back(log.level == Log::Level::warning ? warning(log.text) : two(log.text));
  for (const auto& p : problems) entries.push_back((p == removedText() ? "ERROR " : "ERROR writing output ") + two(p));
  if (largeMapNote) entries.push_back(warning(*largeMapNote));
  // A run that did not finish keeps what the user was told in both
  // languages, as a finished run's notes are kept, each on one line: the
  // readers of the log take each line after an entry's first as its Chinese
  // text. A text with no translation is written once.
  if (!result.isOK() && result.error) {
    const auto told = [&](const Language& language) {
      std::string text = toolkit::PanelText::scrub(result.error->render(language));
      std::replace(text.begin(), text.end(), '\n', ' ');
      return text;
    };
    const std::string en = told(Language::en()), zh = told(Language::zh());
    entries.push_back("ERROR " + en + (zh == en ? "" : "\n" + zh));
  }
  return joined(entries) + "\n";
}

}  // namespace kestrow::run
