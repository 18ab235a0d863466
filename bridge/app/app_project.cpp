// The open project as a whole: opening a bundle onto the map, saving it in
// place or under a new name, a blank untitled start, room for a tutorial's
// example, and whether leaving it needs the user's word first.
#include <algorithm>
#include <cmath>
#include <charconv>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include <gdal.h>
#include <ogr_api.h>
#include <sys/stat.h>

#include "app/app.h"
#include "app/layer_titles.h"
#include "app/local_time.h"
#include "app/breaks_progress.h"
#include "app/bridge.h"
#include "charts/chart_palette.h"
#include "data/class_breaks.h"
#include "data/crs.h"
#include "data/data_error.h"
#include "data/earth_cut.h"
#include "data/opened_once.h"
#include "data/gdal_env.h"
#include "data/layer_style.h"
#include "data/symbology.h"
#include "data/uuid.h"
#include "project/project_error.h"
#include "project/sha256.h"
#include "project/timestamp.h"
#include "run/data_loading.h"
#include "run/tool_catalog.h"
#include "toolkit/cancellation.h"
#include "toolkit/file_failure.h"
#include "toolkit/folder_names.h"
#include "toolkit/json_coding.h"
#include "toolkit/num.h"
#include "toolkit/panel_text.h"
#include "toolkit/paths.h"
#include "toolkit/echoed.h"
#include "toolkit/save_path.h"

namespace kestrow::app {

using toolkit::L;

namespace {

// A member named in an alert: its JSON pointer is a path of member names,
// cut and with its control characters visible as a path is.
std::string shownMember(const std::string& pointer) { return toolkit::echoedPath(pointer); }

// The first members named under `head`, the rest counted: a document of
// another version may hold thousands, and an alert is read, not searched.
// `shown`: the lines are written as they are to be read already.
std::vector<std::string> memberLines(std::string head, const std::vector<std::string>& members, bool shown = false) {
  constexpr std::size_t kNamed = 20;
  std::vector<std::string> lines{std::move(head)};
  for (std::size_t i = 0; i < members.size() && i < kNamed; ++i)
    lines.push_back(shown ? members[i] : shownMember(members[i]));
  if (members.size() > kNamed) {
    lines.push_back(toolkit::LocalizedText::andMore(members.size() - kNamed).text());
  }
  return lines;
}

// A setting of the layer entry at `layerAt` of `read`, the layer named so
// that it is told apart from the others of its name: by its file where
// theirs differ, else by its stored path, given whole as the bundle reads
// it (the user's own path, as every other line names files), else by its
// place among them in the project's list of layers.
// Nothing where no other layer has its name, or the entry is none to name.
std::optional<toolkit::LocalizedText> layerApart(const toolkit::Json& read, const project::ProjectBundle& bundle,
                                                 const std::string& layerAt, const toolkit::LocalizedText& member) {
  const toolkit::Json::json_pointer entryAt(layerAt);
  if (!read.contains(entryAt) || !read[entryAt].is_object() || !read[entryAt].contains("name") ||
      !read[entryAt]["name"].is_string())
    return std::nullopt;
  const toolkit::Json& entry = read[entryAt];
  const std::string& name = entry["name"].get_ref<const std::string&>();
  // A layer's stored path and table, as its entry gives them ("" where none).
  const auto sourceOf = [](const toolkit::Json& layer) {
    std::string path, table;
    if (const auto source = layer.find("source"); source != layer.end() && source->is_object()) {
      if (const auto p = source->find("path"); p != source->end() && p->is_string()) path = p->get<std::string>();
      if (const auto t = source->find("sublayer"); t != source->end() && t->is_string()) table = t->get<std::string>();
    }
    return std::pair{path, table};
  };
  std::vector<const toolkit::Json*> alike;
  if (const auto layers = read.find("layers"); layers != read.end() && layers->is_array()) {
    for (const toolkit::Json& other : *layers) {
      if (other.is_object() && other.contains("name") && other["name"] == name) alike.push_back(&other);
    }
  }
  if (alike.size() < 2) return std::nullopt;
  // Each by its path as the user has it: whole, as every other line names
  // files.
  std::vector<LayerPlace> places;
  for (const toolkit::Json* other : alike) {
    auto [p, t] = sourceOf(*other);
    places.push_back(LayerPlace{p.empty() ? p : bundle.absolutePath(p), std::move(t)});
  }
  const auto place = static_cast<std::size_t>(std::find(alike.begin(), alike.end(), &entry) - alike.begin());
  if (const std::optional<std::string> file = fileApart(places, place))
    return L("kestrowbridge.appproject.the_layer_of_file_member.6c1d84",
             {{"layer", toolkit::echoed(name)}, {"file", toolkit::echoedPath(*file)}, {"member", member}});
  return L("kestrowbridge.appproject.the_layer_among_its_name_member.0d7f35",
           {{"layer", toolkit::echoed(name)},
            {"place", toolkit::Num::grouped(static_cast<std::int64_t>(place + 1))},
            {"count", toolkit::Num::grouped(static_cast<std::int64_t>(alike.size()))},
            {"member", member}});
}

toolkit::LocalizedText layerNamedApart(const toolkit::Json& read, const project::ProjectBundle& bundle,
                                       const std::string& layerAt, const toolkit::LocalizedText& member) {
  if (std::optional<toolkit::LocalizedText> apart = layerApart(read, bundle, layerAt, member)) return std::move(*apart);
  const toolkit::Json::json_pointer name(layerAt + "/name");
  return L("kestrowbridge.appproject.the_layer_member.2f9d60",
           {{"layer", toolkit::echoed(read.contains(name) && read[name].is_string() ? read[name].get<std::string>() : "")},
            {"member", member}});
}

// Whether the layer of `source` (at `path`) is read from one file alone, as
// a GeoPackage's table or a zipped shapefile is: by its record of files
// where it keeps one, else by its file's kind. A shapefile's or a folder's
// layer is read from several; a CSV's may take sidecars.
bool readFromOneFile(const project::LayerSource& source, const std::filesystem::path& path) {
  if (source.files && !source.files->empty()) return source.files->size() == 1;
  static const std::set<std::string> oneFileKinds{"gpkg", "zip", "geojson", "geojsonl", "geojsons", "fgb", "json"};
  return oneFileKinds.contains(data::MapDocument::extensionOf(path));
}

// The form of an alert's words for the count of the layers or runs it
// names: the catalogue has no plural forms, so each count's form is a key of
// its own, picked here for every alert.
struct Counted {
  const char* one;
  const char* many;
};

const char* byCount(std::size_t count, const Counted& keys) { return count == 1 ? keys.one : keys.many; }

// The layers the pointers into the document name ("/layers/2/source/files/0"
// of the layer "/layers/2"), each once.
std::size_t layersNamed(const std::vector<std::string>& pointers) {
  std::set<std::string> layers;
  for (const std::string& pointer : pointers) {
    const std::size_t end = pointer.starts_with("/layers/") ? pointer.find('/', 8) : std::string::npos;
    layers.insert(pointer.substr(0, end));
  }
  return layers.size();
}

// A setting named in the settings alert: a layer's by the layer's name and
// its place within the layer, dotted as a refusal names it ("the layer
// “boston”: style.classes"), as a layer's place in the list tells a reader
// nothing; any other as the refusal names a member of the project itself.
// `read`: the document it is of.
std::string shownSetting(const std::string& pointer, const toolkit::Json& read, const project::ProjectBundle& bundle) {
  std::vector<std::string> tokens;
  try {
    for (toolkit::Json::json_pointer at(pointer); !at.empty(); at = at.parent_pointer()) tokens.push_back(at.back());
  } catch (const std::exception&) {
    return shownMember(pointer);
  }
  std::reverse(tokens.begin(), tokens.end());
  // Each token an element where it is of a list in the document ("1" of
  // "layouts"), else a member.
  toolkit::CodingPath path;
  std::string at;
  for (const std::string& token : tokens) {
    const toolkit::Json::json_pointer here(at);
    std::size_t index = 0;
    const auto [end, failed] = std::from_chars(token.data(), token.data() + token.size(), index);
    const bool element =
        read.contains(here) && read[here].is_array() && failed == std::errc() && end == token.data() + token.size();
    path.push_back(element ? toolkit::CodingKey::element(index) : toolkit::CodingKey::member(token));
    at = toolkit::memberPointer(at, token);
  }
  const std::string layerAt = tokens.size() < 3 || tokens[0] != "layers" ? "" : "/layers/" + tokens[1];
  const toolkit::Json::json_pointer name(layerAt + "/name");
  if (layerAt.empty() || !read.contains(toolkit::Json::json_pointer(layerAt)) || !read.contains(name) ||
      !read[name].is_string())
    return project::projectMemberText(path).text();
  const toolkit::LocalizedText member = project::layerMemberText(toolkit::CodingPath(path.begin() + 2, path.end()));
  return layerNamedApart(read, bundle, layerAt, member).text();
}

std::vector<std::string> shownSettings(const std::vector<std::string>& pointers, const toolkit::Json& read,
                                       const project::ProjectBundle& bundle) {
  std::vector<std::string> out;
  out.reserve(pointers.size());
  for (const std::string& pointer : pointers) out.push_back(shownSetting(pointer, read, bundle));
  return out;
}

// A stored path that names a file that is there; a refused one (a URL, a
// virtual file system) names none.
bool present(const project::ProjectBundle& bundle, const std::string& stored) {
  try {
    std::error_code ec;
    return std::filesystem::exists(bundle.dataSourcePath(stored), ec);
  } catch (const std::exception&) {
    return false;
  }
}

// A stored list of files as the identity it records. A file listed again
// alike is the same file, not another; listed again with other bytes, the
// record is damaged there: the first listing holds, and the later one's
// place goes into `conflicting`, and a listing alike into `repeated`.
data::SourceIdentity storedIdentity(const std::vector<project::FileFingerprint>& files,
                                    std::vector<std::size_t>* conflicting = nullptr,
                                    std::vector<std::size_t>* repeated = nullptr) {
  data::SourceIdentity stored;
  std::map<std::string, std::size_t> listed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const project::FileFingerprint& f = files[i];
    std::string path = f.path;
    if (const auto [at, first] = listed.emplace(path, stored.members.size()); !first) {
      const data::MemberIdentity& earlier = stored.members[at->second];
      const bool alike = earlier.bytes == f.bytes && data::MemberIdentity::sameDigest(earlier.sha256, f.sha256);
      if (!alike && conflicting) conflicting->push_back(i);
      if (alike && repeated) repeated->push_back(i);
      continue;
    }
    stored.members.push_back(data::MemberIdentity{std::move(path), f.bytes, 0, f.sha256});
  }
  return stored;
}

// What a run's input or a layer read: its file's absolute path and the
// table within it. A layer of the input's name at another file (the same
// step run again, a layer pointed at another file by hand) or of another
// table of its GeoPackage says nothing of the bytes the run read, which its
// own file, table and record do.
using ReadOf = std::pair<std::string, std::optional<std::string>>;

ReadOf readOf(const project::ProjectBundle& bundle, const std::string& path,
                  const std::optional<std::string>& table) {
  return {bundle.absolutePath(path), table};
}

// The map layers, with an identity, by what they read, for runs' inputs to
// find the layers they were read as. Taken once, as a pass over every layer
// for each input grows with their product.
//
// An input that names a file and no table was read as the table its
// record's bytes are of (`recordedTable`), where they are a table's; else,
// where layers on the map show tables of that file (a GeoPackage's), as one
// of those layers or its record was edited: its file is on the map through
// them, and what the input recorded is judged against them, never as a file
// no layer holds.
struct LayersByInput {
  std::map<ReadOf, std::vector<std::shared_ptr<data::Layer>>> at;
  // What every layer on the map reads, with an identity or none: a run's
  // input shown by a layer that keeps none is still on the map.
  std::set<ReadOf> shown;
  // The same of the layers showing a table of a file, by the file alone.
  std::map<std::string, std::vector<std::shared_ptr<data::Layer>>> tablesAt;
  std::set<std::string> tablesShown;

  LayersByInput(const project::ProjectBundle& bundle, const std::vector<std::shared_ptr<data::Layer>>& layers) {
    for (const auto& layer : layers) {
      ReadOf read = readOf(bundle, layer->source().string(), layer->sublayer());
      // A GeoPackage of one table added without a choice names no table,
      // yet it read that table, as a run's input of it records: both are
      // found by it.
      if (!read.second && layer->identity) {
        if (std::optional<std::string> table = layer->identity->table(layer->source())) {
          const ReadOf ofTable{read.first, std::move(table)};
          shown.insert(ofTable);
          at[ofTable].push_back(layer);
        }
      }
      shown.insert(read);
      if (layer->identity) at[read].push_back(layer);
      if (!read.second) continue;
      tablesShown.insert(read.first);
      if (layer->identity) tablesAt[read.first].push_back(layer);
    }
  }

  bool onMap(const project::ProjectBundle& bundle, const project::InputRecord& input,
             const std::optional<std::string>& recordedTable) const {
    const ReadOf read = readOf(bundle, input.path, input.sublayer ? input.sublayer : recordedTable);
    return shown.contains(read) || (!read.second && tablesShown.contains(read.first));
  }

  // The layers a run's input was read as.
  std::vector<std::shared_ptr<data::Layer>> of(const project::ProjectBundle& bundle, const project::InputRecord& input,
                                               const std::optional<std::string>& recordedTable) const {
    const ReadOf read = readOf(bundle, input.path, input.sublayer ? input.sublayer : recordedTable);
    if (const auto found = at.find(read); found != at.end()) return found->second;
    if (shown.contains(read) || read.second) return {};
    const auto tables = tablesAt.find(read.first);
    return tables == tablesAt.end() ? std::vector<std::shared_ptr<data::Layer>>{} : tables->second;
  }
};

// The done runs of the project whose inputs no longer hold the bytes the run
// hashed, one line each (the run and its files): the input's file as it is
// now, and the map layers read as the input. Those of an input some layer on
// the map was read as are reloaded through that layer; of the others (a
// layer removed since, an earlier step's output another run replaced) the
// runs alone are run again. A run's record listing a file again with other
// bytes is held, as a layer's is, to the file's first entry; each such entry
// is named (the run and the entry).
struct ChangedRuns {
  // The lines of a group, and the runs they are of, each once: an alert's
  // words are of the count of runs, not of their inputs.
  struct Lines {
    std::vector<std::string> lines;
    std::set<std::string> runs;
    // Of each line, its run and the files of the map layers read as its
    // input: a run of a layer whose own change the open says is said there.
    std::vector<std::string> ofRun;
    std::vector<std::vector<std::string>> layers;
    void add(const std::string& run, std::string line, std::vector<std::string> read = {}) {
      runs.insert(run);
      lines.push_back(std::move(line));
      ofRun.push_back(run);
      layers.push_back(std::move(read));
    }
  };
  Lines onLayers, offMap, clashing;
  // Runs whose record of an input differs from the bytes the layers read as
  // it held before the run and hold still: the record is what changed.
  Lines disagreeing;
  // Runs of an input no layer on the map shows: nothing the map shows tells
  // whether their results are still those of their files.
  Lines notOnMap;
  // Runs of an input whose file is gone, which no layer of the project
  // waits for: no layer can be added from it, so it is said gone, not offered.
  Lines gone;
  // Of each gone file a layer of the project waits for, the runs that read
  // it, as the history lists them: said with that layer, the one fault once.
  std::map<std::string, std::vector<std::string>> awaited;
};

// `run` among the runs said with one layer, each once.
void addOnce(std::vector<std::string>& runs, std::string run) {
  if (std::find(runs.begin(), runs.end(), run) == runs.end()) runs.push_back(std::move(run));
}

// The runs said with a layer's fault, each as the history lists it, under
// their heading: the lines that follow the layer's own.
std::string runsUnder(const Counted& heading, const std::vector<std::string>& runs) {
  std::string text = "\n" + L(byCount(runs.size(), heading)).text();
  for (const std::string& run : runs) text += "\n" + run;
  return text;
}

// Whether the two hold the same bytes, whatever names they give them.
bool sameContent(const data::SourceIdentity& a, const data::SourceIdentity& b) {
  if (a.members.size() != b.members.size()) return false;
  const auto contents = [](const data::SourceIdentity& id) {
    std::multiset<std::pair<std::uint64_t, std::string>> held;
    for (const data::MemberIdentity& m : id.members) {
      std::string digest = m.sha256;
      for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      held.emplace(m.bytes, std::move(digest));
    }
    return held;
  };
  return contents(a) == contents(b);
}

// Whether the rows and fields a run's record says it read of an input are
// those `layer` holds; a record that keeps neither (written before they
// were kept, or of a raster) is borne out by its bytes alone, and so is one
// of a layer whose features are not held.
bool readAsRecorded(const project::InputRecord& input, const data::Layer& layer) {
  const auto* vector = std::get_if<std::shared_ptr<data::VectorData>>(&layer.content());
  if (!vector) return !input.rows && !input.fields;
  if (!*vector) return true;
  if (input.rows && *input.rows != static_cast<std::int64_t>((*vector)->features().size())) return false;
  if (!input.fields) return true;
  const std::vector<data::Field>& fields = (*vector)->fields();
  return std::equal(input.fields->begin(), input.fields->end(), fields.begin(), fields.end(),
                    [](const std::string& name, const data::Field& f) { return name == f.name; });
}

// What a run record's input path names: a file a run reads (a regular
// file, a file geodatabase, a folder's file read by its layer's name), nothing
// there, or what no run reads (a folder, the empty path, a device). A
// refused path is said where it is refused.
enum class InputPath { file, notThere, noFile };

InputPath inputPathNames(const project::ProjectBundle& bundle, const project::InputRecord& input) {
  if (input.path.empty()) return InputPath::noFile;
  std::filesystem::path file;
  try {
    file = bundle.dataSourcePath(input.path);
  } catch (const std::exception&) {
    return InputPath::file;
  }
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  if (std::filesystem::is_regular_file(status)) return InputPath::file;
  if (std::filesystem::is_directory(status)) {
    if (data::MapDocument::extensionOf(file) == "gdb") return InputPath::file;
    // A folder GDAL reads its layers from, one file each (a shapefile, a
    // CSV, a FlatGeobuf): the layer's file of GDAL's kinds is there.
    if (!input.sublayer) return InputPath::noFile;
    std::filesystem::directory_iterator it(file, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const std::filesystem::path& member = it->path();
      if (data::SourceIdentity::fileOfLayer(member.filename().string(), *input.sublayer) &&
          std::filesystem::is_regular_file(member, ec) && !data::SourceIdentity::kindOf(member).empty())
        return InputPath::file;
    }
    return InputPath::noFile;
  }
  return std::filesystem::exists(status) ? InputPath::noFile : InputPath::notThere;
}

// Whether a layer the project could not open waits for `file`: its data
// deleted, not the record edited.
bool awaitedByALayer(const Workspace& workspace, const std::string& file) {
  return std::any_of(workspace.missingLayers.begin(), workspace.missingLayers.end(), [&](const Workspace::MissingLayer& m) {
    try {
      return workspace.bundle().absolutePath(m.layer.source.path) == file;
    } catch (const std::exception&) {
      return false;
    }
  });
}

ChangedRuns runsOnChangedFiles(const Workspace& workspace, const Workspace::RunList& runs,
                               const std::vector<std::shared_ptr<data::Layer>>& layers, std::set<std::string>& folders) {
  ChangedRuns said;
  ChangedRuns::Lines& clashing = said.clashing;
  const project::ProjectBundle& bundle = workspace.bundle();
  const LayersByInput byInput(bundle, layers);
  // Whether a layer's file still holds the bytes it was read from, hashed
  // once however many runs read it.
  std::map<const data::Layer*, bool> borneOutOnce;
  for (const Workspace::RunEntry& entry : runs) {
    if (entry.earlierProject || entry.record.status != project::RunRecord::Status::ok) continue;
    // Counted by its folder, one of a kind; named as the history lists it,
    // where the user finds it.
    const std::string run = entry.folder.native();
    const auto listed = [&] {
      return L("kestrowbridge.appproject.run_as_the_history_lists_it.6b1e4d",
               {{"tool", toolkit::LocalizedText::pair(RunLabels::tool(entry.record.tool.id, toolkit::Language::en()),
                                                      RunLabels::tool(entry.record.tool.id, toolkit::Language::zh()))},
                {"date", startText(entry.record.started)},
                {"place", std::to_string(runs.placeOf(entry))},
                {"under", RunLabels::listedUnder(entry.record.tool.id)}});
    };
    const auto lineOf = [&](const auto& files) {
      return L("kestrowbridge.appproject.run_on_changed_files.7c3e15", {{"run", listed()}, {"files", files}}).text();
    };
    for (std::size_t k = 0; k < entry.record.inputs.size(); ++k) {
      const project::InputRecord& input = entry.record.inputs[k];
      if (input.files.empty()) continue;
      // Taken as the run took it: of its GeoPackage table, or of whole files
      // in a run of an earlier version.
      std::vector<std::size_t> conflicting;
      data::SourceIdentity recorded = storedIdentity(input.files, &conflicting);
      recorded.scope = input.sublayer;
      // An input of a record that names no layer is named by its file.
      const std::string inputName =
          input.name ? toolkit::echoed(*input.name) : toolkit::echoedPath(std::filesystem::path(input.path).filename().string());
      for (const std::size_t i : conflicting) {
        const toolkit::LocalizedText list =
            L("kestrowbridge.appproject.the_inputs_list_of_files.b3e915",
              {{"input", inputName}, {"list", "inputs[" + std::to_string(k) + "].files"}});
        clashing.add(run, L("kestrowbridge.appproject.run_and_entry.6d0f42",
                             {{"run", listed()},
                              {"entry", L("projectcore.project.entry_of.6c3f08", {{"n", std::to_string(i + 1)}, {"list", list}})}})
                               .text());
      }
      // A path that names no file a run reads was given to the record
      // since: it is said as the record's, and nothing found there is said
      // as changed data.
      const InputPath named = inputPathNames(bundle, input);
      if (named == InputPath::noFile) {
        said.disagreeing.add(run, lineOf(toolkit::echoedPath(bundle.absolutePath(input.path))));
        folders.insert(entry.folder.native());
        continue;
      }
      bool changed = false;
      const std::filesystem::path source = present(bundle, input.path) ? bundle.dataSourcePath(input.path) : "";
      // A run of an earlier version on a layer of a folder (a file
      // geodatabase's table) may list its siblings' files too: they are no
      // part of what the run read.
      if (!source.empty()) recorded.keepOwnFiles(source);
      // Of the kind the layer read from the same file was read as, whose
      // sidecars (a CSV's .prj or .csvt) the run recorded among its files,
      // else as GDAL takes the file: another file's layer under the input's
      // name says nothing of how this one is read.
      const std::optional<std::string> recordedTable = recorded.table(source);
      const std::vector<std::shared_ptr<data::Layer>> of = byInput.of(bundle, input, recordedTable);
      const auto readFrom = std::find_if(of.begin(), of.end(), [&](const auto& layer) {
        return !source.empty() && layer->source() == source;
      });
      // A sidecar the layer read as the input holds, older than the run,
      // that the run's record does not list (a record that did not list
      // every file, the sidecar taken as saved by its time) was there when
      // the run read its files: neither record said it, and the run's data
      // is still that of its files.
      const auto startedAt = project::Timestamp::parseRFC3339(entry.record.started);
      const data::SourceIdentity* layerRead = readFrom != of.end() ? &(*readFrom)->identity->asAdded() : nullptr;
      const auto withoutEarlierSidecars = [&](data::SourceIdentity id) {
        if (!startedAt || !layerRead) return id;
        const std::int64_t before = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::file_clock::from_sys(*startedAt).time_since_epoch()).count();
        std::erase_if(id.members, [&](const data::MemberIdentity& m) {
          const auto listed = [&](const data::MemberIdentity& r) { return r.path == m.path; };
          const auto held = std::find_if(layerRead->members.begin(), layerRead->members.end(), listed);
          return m.path != source.filename().string() && m.modified < before &&
                 std::none_of(recorded.members.begin(), recorded.members.end(), listed) &&
                 held != layerRead->members.end() && held->bytes == m.bytes &&
                 data::MemberIdentity::sameDigest(held->sha256, m.sha256);
        });
        return id;
      };
      if (readFrom != of.end())
        recorded.kind = (*readFrom)->identity->kind;
      else if (!source.empty())
        recorded.kind = data::SourceIdentity::kindOf(source);
      // The files named are those that changed: sidecars added or rewritten
      // beside the input, not the input whose bytes are those the run read.
      // Those the files hold now, then those the layers read as the input
      // hold (a record listing a file the run did not read), each once.
      std::vector<std::filesystem::path> differing;
      const auto differ = [&](const std::vector<std::filesystem::path>& files) {
        if (files == std::vector<std::filesystem::path>{source}) return;
        for (const std::filesystem::path& file : files) {
          if (std::find(differing.begin(), differing.end(), file) == differing.end()) differing.push_back(file);
        }
      };
      bool nowTaken = false;
      if (!source.empty()) {
        auto now = recorded.again(source);
        nowTaken = now.has_value();
        if (now) now = withoutEarlierSidecars(std::move(*now));
        if (now && !recorded.sameBytes(*now)) {
          changed = true;
          differ(recorded.changedFiles(source, now));
        }
      }
      for (const auto& layer : of) {
        // A layer held to a saved record its file no longer bears out says
        // nothing of what the run read where the file itself was compared.
        if (layer->identity->saved && nowTaken) continue;
        // A layer held in the other form is compared through its file.
        const bool sameForm = recorded.table(layer->source()).has_value() == layer->identity->table(layer->source()).has_value();
        const data::SourceIdentity read = withoutEarlierSidecars(layer->identity->asAdded());
        if (sameForm ? !recorded.sameBytes(read) : !recorded.sameBytes(layer->source())) {
          changed = true;
          if (sameForm && !source.empty()) differ(recorded.changedFiles(source, read));
        }
      }
      if (!changed) {
        // The record names bytes a layer still holds, but the rows and
        // fields it says the run read are not that layer's: the record was
        // pointed at another layer's file, digest and all, since the run.
        if (!of.empty() && std::none_of(of.begin(), of.end(), [&](const auto& layer) { return readAsRecorded(input, *layer); })) {
          said.disagreeing.add(run, lineOf(toolkit::echoedPath(bundle.absolutePath(input.path))));
          folders.insert(entry.folder.native());
          continue;
        }
        // An earlier run's output in the project's own folder is checked
        // through that run, whose record the project keeps; one that is gone
        // leaves this run as any gone file does, wherever it lay.
        const std::string read = bundle.absolutePath(input.path);
        const std::string own = bundle.url().string() + "/";
        if (!byInput.onMap(bundle, input, recordedTable) && (named == InputPath::notThere || !read.starts_with(own))) {
          // A path of another name than any the record keeps was given to
          // the record by an edit, not read by the run, whether a file is
          // there (an unchanged copy) or not. A gone file whose name the
          // record keeps, or one a layer waits for (a folder, whose record
          // keeps the names of the files inside it), was deleted.
          const bool awaited = named == InputPath::notThere && awaitedByALayer(workspace, read);
          const bool edited = named == InputPath::notThere ? !recorded.keptOf(read) && !awaited
                                                           : !source.empty() && !recorded.keptOf(source);
          folders.insert(entry.folder.native());
          if (awaited) {
            addOnce(said.awaited[read], listed().text());
            continue;
          }
          (edited                            ? said.disagreeing
           : named == InputPath::notThere ? said.gone
                                          : said.notOnMap)
              .add(run, lineOf(toolkit::echoedPath(read)));
        }
        continue;
      }
      // A run refuses a file changed since its layer was added: a layer
      // whose record was made before the run started, and which its file
      // still bears out, holds the bytes the run read. A run record that
      // differs from it was edited since (another table's member named,
      // a digest of no such bytes), and says nothing of the file.
      const auto borneOut = [&](const data::Layer& layer) {
        const auto [at, first] = borneOutOnce.try_emplace(&layer, false);
        if (first) at->second = !layer.identity->saved && layer.identity->sameBytes(layer.source());
        return at->second;
      };
      // The record's bytes are those another layer on the map was read from,
      // and its file still holds, while every layer of the record's file is
      // borne out by it too: the run read that other layer's file, and only
      // the record's name of it was edited (no change of the named file
      // gives it another file's bytes), whenever the layers were added. An
      // edit that gives the name with that file's own size and digest is
      // told only by the rows and fields the record keeps (above).
      const auto bytesHeldBy =
          source.empty() || of.empty() ||
                  !std::all_of(of.begin(), of.end(), [&](const auto& layer) { return borneOut(*layer); })
              ? layers.end()
              : std::find_if(layers.begin(), layers.end(), [&](const auto& layer) {
                  return layer->identity && std::find(of.begin(), of.end(), layer) == of.end() && borneOut(*layer) &&
                         sameContent(recorded, *layer->identity);
                });
      const bool anotherLayersBytes = bytesHeldBy != layers.end();
      // A run records its input's path among its files: a path that is none
      // of them was edited since.
      const bool recordDisagrees =
          anotherLayersBytes || (!source.empty() && !recorded.keptOf(source)) ||
          (!source.empty() && startedAt && std::any_of(of.begin(), of.end(), [&](const auto& layer) {
            const data::SourceIdentity& read = *layer->identity;
            return layer->source() == source && !read.saved && read.recorded && *read.recorded < *startedAt &&
                   read.sameBytes(source);
          }));
      folders.insert(entry.folder.native());
      // A record pointed at another layer's file names no file changed: its
      // names joined to the edited path's folder are no file at all. Its
      // line names the file the record names now and the file its bytes
      // are in.
      if (anotherLayersBytes && recordDisagrees) {
        said.disagreeing.add(run, L("kestrowbridge.appproject.run_record_gives_bytes_of_layer.5e7a14",
                                    {{"run", listed()},
                                     {"file", toolkit::echoedPath(bundle.absolutePath(input.path))},
                                     {"layer", toolkit::echoed((*bytesHeldBy)->name())},
                                     {"read", toolkit::echoedPath((*bytesHeldBy)->source().string())}})
                                      .text());
        continue;
      }
      // Paths as every list of files shows them: a name another program
      // gave may hold characters that cannot be seen or that turn the text.
      // Of an edited record, the files it gives other bytes that are there:
      // a name it was given is none to look for.
      std::vector<std::string> paths;
      for (const std::filesystem::path& file : differing) {
        std::error_code ec;
        if (!recordDisagrees || std::filesystem::exists(file, ec)) paths.push_back(toolkit::echoedPath(file.string()));
      }
      if (paths.empty()) paths.push_back(toolkit::echoedPath(bundle.absolutePath(input.path)));
      std::vector<std::string> read;
      for (const auto& layer : of) read.push_back(layer->source().string());
      (recordDisagrees ? said.disagreeing : byInput.onMap(bundle, input, recordedTable) ? said.onLayers : said.offMap)
          .add(run, lineOf(toolkit::LocalizedText::inWords(paths)), std::move(read));
    }
  }
  return said;
}

// Whether some of the files `saved` names hold other bytes in `source` now
// while others hold the same.
bool partlyReplaced(const data::SourceIdentity& saved, const std::filesystem::path& source) {
  const auto now = saved.again(source);
  if (!now) return false;
  bool same = false, other = false;
  for (const data::MemberIdentity& m : saved.members) {
    const auto at = std::find_if(now->members.begin(), now->members.end(),
                                 [&](const data::MemberIdentity& n) { return n.path == m.path; });
    (at != now->members.end() && data::MemberIdentity::sameDigest(at->sha256, m.sha256) ? same : other) = true;
  }
  return same && other;
}

}  // namespace

std::optional<std::string> App::writeProject() {
  try {
    inspector->keepUnrunEdits(workspace.unrunEdits);
    workspace.saveInPlace();
    return std::nullopt;
  } catch (const std::exception& e) {
    return toolkit::FileFailure::text(toolkit::FileUse::write, workspace.bundle().url().string(), e).text();
  }
}

void App::saveQuietly() { static_cast<void>(writeProject()); }

void App::saveFailed(const std::string& error) {
  alert(L("kestrowbridge.appproject.the_project_could_not_be.a89135").text(), toolkit::PanelText::scrub(error));
}

bool App::saveProject() {
  if (isRunning()) {
    busy();
    return false;
  }
  if (const std::optional<std::string> error = writeProject()) {
    saveFailed(*error);
    return false;
  }
  changedLayersSaved();
  return true;
}

void App::changedLayersSaved() {
  std::string text;
  bool missing = false, changedFiles = false, fresh = false;
  std::size_t named = 0;
  const std::vector<std::shared_ptr<data::Layer>>& layers = document.layers();
  for (const std::shared_ptr<data::Layer>& layer : layers) {
    if (!layer->identity) continue;
    // Told apart from the other layers of its name by its files' whole
    // paths, as a reopen tells them.
    const bool shared = nameShared(layers, layer->name());
    const auto apart = [&](const toolkit::LocalizedText& said) {
      return shared ? byWholePaths(said, layer->source()) : inItsGeodatabase(said, layer->source());
    };
    // A file of the project's folder the copy could not take is named with
    // those files (the entry itself, or a run folder holding it).
    const std::string at = layer->source().generic_string();
    if (std::any_of(workspace.notCopied.begin(), workspace.notCopied.end(), [&](const std::string& entry) {
          const std::string part = "/" + entry;
          return at.find(part + "/") != std::string::npos ||
                 (at.size() >= part.size() && at.compare(at.size() - part.size(), part.size(), part) == 0);
        }))
      continue;
    std::string said;
    // A file gone is said as gone, not as changed: the project keeps the
    // path the layer was read from, and a reopen finds the file only there.
    if (std::error_code ec; !std::filesystem::exists(layer->source(), ec)) {
      missing = true;
      said = apart(L("kestrowbridge.appproject.is_missing_the_project_keeps.7a2f61",
                     {{"file", toolkit::echoed(layer->source().filename().string())},
                      {"layer", toolkit::echoed(layer->name())}}))
                 .text();
    } else if (const auto changed = layer->sourceSaid()) {
      // A member file not found names a file, not the layer: the layer is
      // named before it, as a reopen names it.
      const bool unnamed = data::SourceIdentity::notFound(*changed);
      (unnamed ? missing : changedFiles) = true;
      said = unnamed ? L("kestrowbridge.appproject.layer_and_what_is_said.5f3a0c",
                         {{"layer", toolkit::echoed(layer->name())}, {"what", changed->text()}})
                           .text()
                     : apart(*changed).text();
    }
    if (said.empty()) continue;
    // Every layer's change is marked as said by this alert.
    fresh = layer->changeToAlert() || fresh;
    text += (text.empty() ? "" : "\n\n") + said;
    ++named;
  }
  // Once for each change: a save after the change was alerted keeps the
  // layer's changed state without a new alert.
  if (text.empty() || !fresh) return;
  // Titled by what the files listed have come to; one layer's files are
  // either missing or changed, never both.
  alert(L(!missing        ? byCount(named, {"kestrowbridge.appproject.saved_with_a_layer_whose_files.9e04c1",
                                            "kestrowbridge.appproject.saved_with_layers_whose_files.3c90b2"})
          : changedFiles ? "kestrowbridge.appproject.saved_with_layers_whose_files_missing.b84e09"
                         : byCount(named, {"kestrowbridge.appproject.saved_with_a_layer_whose_files_are_missing.40b7da",
                                           "kestrowbridge.appproject.saved_with_layers_whose_files_are_missing.6c3e1b"}))
            .text(),
        text);
}

bool App::saveProject(const std::filesystem::path& path, bool replacing, std::optional<toolkit::Json>& ask) {
  ask.reset();
  if (isRunning()) {
    busy();
    return false;
  }
  // A relative answer would be taken against the process's working folder,
  // a place the user never chose.
  if (const auto refusal = toolkit::SavePath::refusal(path.string(), toolkit::SavePath::Target::folder)) {
    saveFailed(refusal->text());
    return false;
  }
  std::filesystem::path folder = path;
  // "x.kestrow/" names the folder x.kestrow, not an unnamed bundle inside it.
  while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  const std::filesystem::path chosen = folder;
  std::string extension = folder.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".kestrow") {
    folder.replace_extension("kestrow");
    // The extension may make a name that fitted too long.
    if (const auto refusal = toolkit::SavePath::refusal(folder.string(), toolkit::SavePath::Target::folder)) {
      saveFailed(refusal->text());
      return false;
    }
  }
  if (!replacing && workspace.replacesAnother(folder)) {
    ask = toolkit::Json{
        {"question", L("kestrowbridge.appproject.already_exists_replace_it.c4e2a9",
                       {{"name", toolkit::standardizedFile(folder).filename().string()}})
                         .text()},
        {"text", L("kestrowbridge.appproject.it_is_another_kestrow_project.7b15e0").text()},
        {"buttons", toolkit::Json::array({L("kestrowbridge.appproject.replace.93d0c6").text(),
                                          L("morvex.displaycrsmenu.cancel.5eebbb").text()})},
        {"path", folder.string()},
    };
    return false;
  }
  try {
    inspector->keepUnrunEdits(workspace.unrunEdits);
    workspace.save(folder);
  } catch (const std::exception& e) {
    saveFailed(toolkit::FileFailure::text(toolkit::FileUse::write, folder.string(), e).text());
    return false;
  }
  layout->save();
  // As a layer export says the extension it added.
  if (const auto note = toolkit::SavePath::renamedNote(chosen.string(), folder.string(), ".kestrow")) {
    alert(L("morvex.main.save_project_as.3f4ea5").text(), toolkit::PanelText::scrub(note->text()), true);
  }
  linksNotFollowed();
  changedLayersSaved();
  return true;
}

void App::linksNotFollowed() {
  const auto joined = [](const std::vector<std::string>& list) {
    std::string names;
    for (const std::string& name : list) names += (names.empty() ? "" : "\n") + name;
    return names;
  };
  if (!workspace.linksLeft.empty()) {
    alert(L("morvex.workspace.some_links_were_not_followed.2b6f0d").text(),
          L("morvex.workspace.these_entries_are_links_that.4c7e19", {{"names", joined(workspace.linksLeft)}}).text(),
          true);
  }
  if (!workspace.notCopied.empty()) {
    alert(L("morvex.workspace.some_files_could_not_be_copied.1f6a2e").text(),
          L(workspace.folderWasGone ? "morvex.workspace.the_project_s_folder_was_gone.9b3e71"
                                    : "morvex.workspace.these_files_were_no_longer.52b9e4",
            {{"names", joined(workspace.notCopied)}})
              .text(),
          true);
  }
  if (!workspace.othersLeft.empty()) {
    alert(L("morvex.workspace.some_entries_were_not_copied.6e20b4").text(),
          L("morvex.workspace.these_entries_are_neither_files.d51c7a", {{"names", joined(workspace.othersLeft)}}).text(),
          true);
  }
}

void App::removeAllLayers() {
  // A copy: each removal changes the document's list.
  const std::vector<std::shared_ptr<data::Layer>> layers = document.layers();
  for (const std::shared_ptr<data::Layer>& layer : layers) document.remove(*layer);
}

bool App::isEmpty() const {
  if (!document.layers().empty()) return false;
  try {
    return workspace.bundle().runNames().empty();
  } catch (const std::exception&) {
    // Runs that cannot be listed may still be there to lose.
    return false;
  }
}

namespace {

// The settings of a stored style whose value is of its kind but gives
// nothing to draw with: a colour that is no hex text (read as black), a
// palette of no name this version has.
std::vector<std::string> unusableStyleSettings(const toolkit::Json& style) {
  std::vector<std::string> out;
  if (!style.is_object()) return out;
  const auto hex = [](std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    while (!text.empty() && text.back() == '#') text.remove_suffix(1);
    return !text.empty() && text.size() <= 8 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
  };
  for (const char* key : {"fill", "stroke", "cellStroke", "noData"}) {
    if (const auto it = style.find(key); it != style.end() && it->is_string() && !hex(it->get<std::string>()))
      out.emplace_back(key);
  }
  if (const auto it = style.find("palette"); it != style.end() && it->is_string() &&
                                             !charts::ChartPalette::find(it->get<std::string>()))
    out.emplace_back("palette");
  return out;
}

// The style a stored layer is drawn with as far as its entry in `read` gives
// it (nothing where it gives none), every setting of it and the layer's
// opacity that it is not drawn with named in `unread`; `drawn`, the opacity
// of the style the layer has without one. A layer whose file is missing is
// named alike: its entry is kept whole.
std::optional<data::LayerStyle> storedStyle(const project::ProjectLayer& entry, const std::string& at,
                                            const toolkit::Json& read, double drawn, std::vector<std::string>& unread) {
  // The layer's own opacity is written as its style's: one that differs (a
  // hand-edited project) is not what the layer is drawn with, and is named.
  const auto opacityRead = [&](double drawn) {
    if (entry.opacity != drawn)
      project::ProjectBundle::unreadMembers(toolkit::Json{{"opacity", entry.opacity}}, toolkit::Json::object(), at,
                                            unread);
  };
  if (!entry.style) {
    // A style stored as null reads as none, but it is not what the layer is
    // drawn with either.
    if (const toolkit::Json::json_pointer style(at + "/style"); read.contains(style) && read[style].is_null()) {
      unread.push_back(at + "/style");
    }
    opacityRead(drawn);
    return std::nullopt;
  }
  std::optional<data::LayerStyle> stored;
  toolkit::Json style = entry.style->toJSON();
  // A style that is no object at all is none this version reads.
  if (!style.is_object() && !style.is_null()) unread.push_back(at + "/style");
  // A setting of the wrong kind is not read, and is named with the members
  // this version does not read: the rest of the style stays as stored. Any
  // value of its kind is read as it stands, the symbology deciding what it
  // gives.
  for (std::size_t left = style.is_object() ? style.size() : 0;; --left) {
    std::string refused;
    try {
      stored = data::LayerStyle::fromJSON(style);
      break;
    } catch (const toolkit::DecodingError& e) {
      if (e.codingPath().empty()) break;
      refused = e.codingPath().front().key;
    } catch (const std::exception&) {
      break;
    }
    if (left == 0 || !style.is_object() || !style.contains(refused)) break;
    stored.reset();
    project::ProjectBundle::unreadMembers(toolkit::Json{{refused, style[refused]}}, toolkit::Json::object(),
                                          at + "/style", unread);
    style.erase(refused);
  }
  // A value of its kind that names nothing this version can draw with (a
  // colour "#GGGGGG", a palette it does not have, no classes) is not read
  // either: the setting is the default's, as for one of the wrong kind.
  if (stored) {
    bool refused = false;
    for (const std::string& key : unusableStyleSettings(style)) {
      project::ProjectBundle::unreadMembers(toolkit::Json{{key, style[key]}}, toolkit::Json::object(), at + "/style",
                                            unread);
      style.erase(key);
      refused = true;
    }
    if (refused) {
      try {
        stored = data::LayerStyle::fromJSON(style);
      } catch (const std::exception&) {
        stored.reset();
      }
    }
  }
  // A count of classes past those the style panel offers (a hand edit of 99
  // or 0) is drawn with the nearest it offers, and named as an opacity past
  // 1 is.
  if (stored)
    stored->classes = std::clamp(stored->classes, data::LayerStyle::fewestClasses, data::LayerStyle::mostClasses);
  // A style this version cannot read at all leaves the one the layer got on the map.
  if (stored) project::ProjectBundle::unreadMembers(style, stored->toJSON(), at + "/style", unread);
  opacityRead(stored ? stored->opacity : drawn);
  return stored;
}

// The sidecars of a layer's file (a CSV's .csvt and .prj, a shapefile's
// .cpg, a raster's .aux.xml), which an earlier version left out of the files
// it saved of the layer, put among the saved ones where they are older than
// that save: they were most likely there when it was made. One written after
// it is a change, and stays out. A time cannot tell a file there at the save
// from one copied in since with its old time kept, so this is only for a
// record that does not list every file; the names taken are returned, for
// the user to hear. Of every kind alike: the file the layer was read from
// and a GeoPackage's table are never sidecars.
std::vector<std::string> withEarlierSidecars(data::SourceIdentity& saved, const data::SourceIdentity& now,
                         const std::filesystem::path& source,
                         std::chrono::sys_time<std::chrono::nanoseconds> savedAt) {
  const auto in = [](const std::vector<data::MemberIdentity>& members, const std::string& path) {
    return std::find_if(members.begin(), members.end(), [&](const data::MemberIdentity& m) { return m.path == path; });
  };
  // Before `savedAt`, the end of what the save's stamp covers.
  const std::int64_t before = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::file_clock::from_sys(savedAt).time_since_epoch()).count();
  const std::string read = source.filename().string();
  const auto earlierSidecar = [&](const data::MemberIdentity& m) {
    return m.path != read && m.path.find('/') == std::string::npos && m.modified < before;
  };
  std::vector<data::MemberIdentity> members;
  std::vector<std::string> added;
  for (const data::MemberIdentity& m : now.members) {
    if (const auto at = in(saved.members, m.path); at != saved.members.end()) {
      members.push_back(*at);
    } else if (earlierSidecar(m)) {
      members.push_back(m);
      added.push_back(m.path);
    }
  }
  if (added.empty()) return added;
  for (const data::MemberIdentity& m : saved.members) {
    if (in(now.members, m.path) == now.members.end()) members.push_back(m);
  }
  saved.members = std::move(members);
  return added;
}

// Whether `file` has stood as it is since before `at`: its status time,
// which a write, a rename into place or a copy with an old modification
// time all move and no program can set back, is earlier. Of a record's time
// later than now (edited by hand), nothing is. A file copied since (a data
// folder copied with the project, or moved to another disk) has a fresh
// status time and so has not stood since: there an edited digest beside
// the file's own size cannot be told from a real change of the same size,
// and is said as a change, which is the safe reading of the two. A
// database written through its write-ahead log keeps its own bytes and
// times until a checkpoint: the log, where there is one, says when it was
// last written, so every question of a file's time asks its log too.
bool unchangedSince(const std::filesystem::path& file, std::chrono::sys_seconds at) {
  if (at > std::chrono::system_clock::now()) return false;
  const auto stoodBefore = [&](const std::filesystem::path& f) {
    struct stat st {};
    return ::stat(f.c_str(), &st) == 0 && st.st_ctim.tv_sec < at.time_since_epoch().count();
  };
  if (!stoodBefore(file)) return false;
  const std::filesystem::path log = file.string() + "-wal";
  std::error_code none;
  return !std::filesystem::exists(log, none) || stoodBefore(log);
}

// The file of a member of a record below `folder`: a GeoPackage table's is
// its file.
std::filesystem::path memberFile(const std::filesystem::path& folder, const std::string& member) {
  std::error_code ec;
  if (const std::size_t slash = member.find('/');
      slash != std::string::npos && std::filesystem::is_regular_file(folder / member.substr(0, slash), ec))
    return folder / member.substr(0, slash);
  return folder / member;
}

// When a layer's record was made, by its own time alone: a project's save
// may keep a record of bytes its file no longer held then.
std::optional<std::chrono::sys_seconds> recordMadeAt(const project::LayerSource& source) {
  if (!source.recorded || source.recordedUnread) return std::nullopt;
  return project::Timestamp::parseRFC3339(*source.recorded);
}

// Whether `text` can be a digest of bytes: 64 hexadecimal digits, in
// either case.
bool isDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The members of a layer's stored record of its files (`stored`) that cannot
// be a record of any bytes: a digest that is none, or a size other than that
// of the bytes whose digest it gives. Such a record tells nothing of a
// change: each is taken in `saved` as the file holds it now (`now`, or the
// files taken in the record's own form where `now` is of another), and named
// by its place below the record ("0/sha256"). A file's later entry is no
// record the layer is held to: it is said as listing the file again.
std::vector<std::string> damagedRecords(data::SourceIdentity& saved, const data::SourceIdentity& now,
                                        const project::LayerSource& record, const std::filesystem::path& source,
                                        std::optional<std::chrono::sys_seconds> recordedAt) {
  const std::vector<project::FileFingerprint>& stored = *record.files;
  std::vector<std::string> named;
  std::optional<std::optional<data::SourceIdentity>> asSaved;
  const auto held = [](const std::vector<data::MemberIdentity>& in, const std::string& path) {
    return std::find_if(in.begin(), in.end(), [&](const data::MemberIdentity& m) { return m.path == path; });
  };
  std::set<std::string> listed;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const project::FileFingerprint& f = stored[i];
    if (!listed.insert(f.path).second) continue;
    const data::MemberIdentity* current = nullptr;
    if (const auto at = held(now.members, f.path); at != now.members.end()) {
      current = &*at;
    } else {
      if (!asSaved) asSaved = saved.again(source);
      if (const auto& taken = *asSaved) {
        if (const auto at = held(taken->members, f.path); at != taken->members.end()) current = &*at;
      }
    }
    const bool sizeUnread = std::find(record.damagedFiles.begin(), record.damagedFiles.end(),
                                      std::to_string(i) + "/bytes") != record.damagedFiles.end();
    const bool digestUnread = !isDigest(f.sha256);
    if (digestUnread) named.push_back(std::to_string(i) + "/sha256");
    const bool sameDigest = current && data::MemberIdentity::sameDigest(current->sha256, f.sha256);
    if (sizeUnread || (!digestUnread && sameDigest && current->bytes != f.bytes))
      named.push_back(std::to_string(i) + "/bytes");
    // A digest of other bytes of a file that has stood as it is since
    // before the record was made is no record of it: the file could not
    // have held other bytes then.
    const bool digestOfNoSuchBytes = current && !digestUnread && !sameDigest && !sizeUnread && current->bytes == f.bytes &&
                                     recordedAt && unchangedSince(memberFile(source.parent_path(), f.path), *recordedAt);
    if (digestOfNoSuchBytes) named.push_back(std::to_string(i) + "/sha256");
    // A digest of other bytes beside a size that is none is still a change.
    if (!digestUnread && !sameDigest && !digestOfNoSuchBytes) continue;
    if (!digestUnread && !sizeUnread && current->bytes == f.bytes && !digestOfNoSuchBytes) continue;
    const auto in = std::find_if(saved.members.begin(), saved.members.end(),
                                 [&](const data::MemberIdentity& m) { return m.path == f.path; });
    if (in == saved.members.end()) continue;
    if (current) {
      *in = *current;
    } else {
      saved.members.erase(in);
    }
  }
  return named;
}

// Where a layer's record of bytes is borne out by files that are there, but
// the entry's path or table, or the record's own list of names, says
// otherwise: the file and table the bytes are in, and what to say. The
// record is what the layer was read from, so a disagreement with files that
// still hold those bytes is an edit of the document, never a change of the
// files; a real change (bytes the record gives held nowhere) finds nothing.
struct RecordBorneOut {
  std::filesystem::path file;
  std::optional<std::string> sublayer;
  toolkit::LocalizedText said;
};

// `file` taken as a read of it would take it: of the kind GDAL reads its
// table as (an x, y, value CSV is a grid to GDAL's raster side, but is read
// as a table), a raster's where it holds none.
std::optional<data::SourceIdentity> takenQuietly(const std::filesystem::path& file, const std::optional<std::string>& table) {
  try {
    // Asked first, as it sets GDAL up and refuses what is no plain file.
    std::string kind = data::SourceIdentity::kindOf(file);
    // An archive is taken for what its reader finds inside, as the layer read
    // from it was: GDAL knows no zip of a shapefile by its name alone.
    if (const std::optional<std::string> archive = kind.empty() ? data::GDALEnv::archivePath(file) : std::nullopt) {
      GDALDatasetH inside = GDALOpenEx(archive->c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
      if (!inside) return std::nullopt;
      kind = GDALGetDriverShortName(GDALGetDatasetDriver(inside));
      GDALClose(inside);
      return data::SourceIdentity::take(file, std::move(kind), table);
    }
    if (kind.empty()) return std::nullopt;
    if (GDALDriverH vector = GDALIdentifyDriverEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr))
      kind = GDALGetDriverShortName(vector);
    return data::SourceIdentity::take(file, std::move(kind), table);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The names of the tables of a GeoPackage, as GDAL lists them; none where
// it cannot be opened.
std::vector<std::string> tablesOf(const std::filesystem::path& gpkg) {
  std::vector<std::string> tables;
  const char* const drivers[] = {"GPKG", nullptr};
  GDALDatasetH dataset = GDALOpenEx(gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
  if (!dataset) return tables;
  for (int i = 0; i < GDALDatasetGetLayerCount(dataset); ++i) tables.emplace_back(OGR_L_GetName(GDALDatasetGetLayer(dataset, i)));
  GDALClose(dataset);
  return tables;
}

// The sources a record's members name below `folder`: a file, or a
// GeoPackage's table as "<file>/<table>". A format's own file comes before
// its sidecars, as a shapefile is read from its .shp and never its .dbf.
std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> sourcesNamed(
    const data::SourceIdentity& record, const std::filesystem::path& folder, const std::filesystem::path& entry) {
  std::vector<std::pair<int, std::pair<std::filesystem::path, std::optional<std::string>>>> ranked;
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  static const std::set<std::string> sidecars{".dbf", ".shx", ".prj", ".cpg", ".qix", ".sbn", ".sbx", ".xml", ".csvt", ".qmd"};
  for (const data::MemberIdentity& m : record.members) {
    std::error_code ec;
    std::pair<std::filesystem::path, std::optional<std::string>> source;
    if (const std::size_t slash = m.path.find('/'); slash != std::string::npos && slash > 0 && slash + 1 < m.path.size() &&
                                                  std::filesystem::is_regular_file(folder / m.path.substr(0, slash), ec)) {
      source = {folder / m.path.substr(0, slash), m.path.substr(slash + 1)};
    } else if (m.path.find('/') == std::string::npos && std::filesystem::is_regular_file(folder / m.path, ec)) {
      source = {folder / m.path, std::nullopt};
    } else {
      continue;
    }
    const std::string extension = lower(source.first.extension().string());
    const int rank = extension == lower(entry.extension().string()) ? 0 : sidecars.contains(extension) ? 2 : 1;
    const auto add = [&](std::pair<std::filesystem::path, std::optional<std::string>> named, int at) {
      if (std::none_of(ranked.begin(), ranked.end(), [&](const auto& r) { return r.second == named; }))
        ranked.emplace_back(at, std::move(named));
    };
    // A table's record edited to name another table of its file: the bytes
    // may be in any of the file's tables, the file being the record's.
    if (source.second) {
      for (std::string& table : tablesOf(source.first)) add({source.first, std::move(table)}, rank + 1);
    }
    add(std::move(source), rank);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> sources;
  for (auto& r : ranked) sources.push_back(std::move(r.second));
  return sources;
}

// Files each by its whole name below the folder, a GeoPackage table as
// "<file>/<table>", quoted, in the words of a list.
toolkit::LocalizedText quotedMembers(const std::vector<std::string>& names) {
  std::vector<toolkit::LocalizedText> items;
  for (const std::string& name : names)
    items.push_back(L("datakit.sourceidentity.quoted_file.71c4d2", {{"file", toolkit::echoedPath(name)}}));
  return toolkit::LocalizedText::inWords(items);
}

toolkit::LocalizedText memberNames(const data::SourceIdentity& id) {
  std::vector<std::string> names;
  for (const data::MemberIdentity& m : id.members) names.push_back(m.path);
  return quotedMembers(names);
}

// Of a record listing files besides those the layer's read uses, whether
// each of those is there, holding the bytes listed: a file of another layer
// put into the list by hand is no file of this layer gone.
bool extrasHeldBeside(const data::SourceIdentity& record, const data::SourceIdentity& now,
                      const std::filesystem::path& folder) {
  std::vector<const data::MemberIdentity*> extra;
  for (const data::MemberIdentity& m : record.members) {
    const bool read = std::any_of(now.members.begin(), now.members.end(), [&](const data::MemberIdentity& n) {
      return n.path == m.path && n.bytes == m.bytes && data::MemberIdentity::sameDigest(n.sha256, m.sha256);
    });
    if (!read) extra.push_back(&m);
  }
  if (extra.empty() || record.members.size() - extra.size() != now.members.size()) return false;
  return std::all_of(extra.begin(), extra.end(), [&](const data::MemberIdentity* m) {
    if (m->path.find('/') != std::string::npos) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder / m->path, ec)) return false;
    try {
      const project::FileDigest d = project::SHA256Hash::hashFile(folder / m->path);
      return d.bytes == m->bytes && data::MemberIdentity::sameDigest(d.sha256, m->sha256);
    } catch (const std::exception&) {
      return false;
    }
  });
}

// `namedElsewhere`: whether another layer's record of the project names a
// file of this name, with other bytes than this record's.
std::optional<RecordBorneOut> recordBorneOut(const data::SourceIdentity& record, const std::filesystem::path& file,
                                             const std::optional<std::string>& sublayer,
                                             std::optional<std::chrono::sys_seconds> madeAt,
                                             const std::function<bool(const std::string&)>& namedElsewhere) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return std::nullopt;
  const std::filesystem::path folder = file.parent_path();
  // An entry of a GeoPackage that names no table is read as its first, the
  // one its record names.
  const std::optional<std::string> table = sublayer ? sublayer : record.table(file);
  const auto said = [&](const std::filesystem::path& shownFile, const std::optional<std::string>& shownTable,
                        const data::SourceIdentity& shown) {
    const std::optional<std::string> recordTable = record.table(shownFile);
    if (shownFile == file && recordTable && shownTable)
      return L("kestrowbridge.appproject.entry_and_record_name_tables.3e7a52",
               {{"file", toolkit::echoedPath(file.filename().string())},
                {"entry", toolkit::echoed(sublayer.value_or(*shownTable))},
                {"record", toolkit::echoed(*recordTable)},
                {"shown", toolkit::echoed(*shownTable)}});
    const toolkit::LocalizedText entryNames =
        shownFile == file && !sublayer
            ? memberNames(shown)
            : quotedMembers({file.filename().string() + (sublayer ? "/" + *sublayer : std::string())});
    if (record.members.empty())
      return L("kestrowbridge.appproject.record_lists_no_files.4a7d21", {{"shown", memberNames(shown)}});
    return L("kestrowbridge.appproject.entry_and_record_name_files.6e0b38",
             {{"entry", entryNames},
              {"record", memberNames(record)},
              {"shown", memberNames(shown)}});
  };
  // Every file the record lists there at its size, the entry's own among
  // them: the read that follows compares their bytes, and hashing them here
  // too would double an open's work. A list that names the files' bytes
  // under other names of the same sizes is told after that read.
  const auto listedAsTheyAre = [&] {
    const std::string own = file.filename().string();
    bool ownListed = false;
    for (const data::MemberIdentity& m : record.members) {
      if (table && m.path == own + "/" + *table) {
        ownListed = true;
        continue;
      }
      std::error_code sized;
      if (m.path.find('/') != std::string::npos || std::filesystem::file_size(folder / m.path, sized) != m.bytes || sized)
        return false;
      ownListed = ownListed || m.path == own;
    }
    return ownListed;
  };
  if (!record.members.empty() && listedAsTheyAre()) return std::nullopt;
  const std::optional<data::SourceIdentity> now = takenQuietly(file, table);
  // A record of no files tells nothing the files could disagree with: they
  // are taken as they are.
  if (record.members.empty()) {
    if (!now) return std::nullopt;
    return RecordBorneOut{file, table, said(file, table, *now)};
  }
  if (now && record.sameBytes(*now)) return std::nullopt;
  if (now && (sameContent(record, *now) || extrasHeldBeside(record, *now, folder)))
    return RecordBorneOut{file, table, said(file, table, *now)};
  for (const auto& [named, itsTable] : sourcesNamed(record, folder, file)) {
    if (named == file && itsTable == table) continue;
    const std::optional<data::SourceIdentity> there = takenQuietly(named, itsTable);
    if (there && sameContent(record, *there)) return RecordBorneOut{named, itsTable, said(named, itsTable, *there)};
  }
  // No name the entry or the record gives holds the bytes: where the names
  // of two layers' records were swapped and one entry then pointed at the
  // other's file, the bytes are in a file beside it that only the other
  // layer's record names, of whatever kind. Only a file that has stood as
  // it is since before the record was made held those bytes under its name
  // then: two files swapped on disk since are a change of both. A file no
  // other record names so is no file the records were swapped with: the
  // layer's file rewritten beside an old copy of it is that file changed,
  // never the layer moved onto the copy. Only a file of the recorded size
  // is hashed, so a folder of many files costs a look at their sizes.
  if (table || record.members.size() != 1 || !madeAt) return std::nullopt;
  const std::uint64_t size = record.members.front().bytes;
  if (const auto names = toolkit::FolderNames::of(folder.empty() ? std::filesystem::path(".") : folder)) {
    for (const std::string& name : *names) {
      const std::filesystem::path beside = folder / name;
      std::error_code sized;
      if (beside == file || !namedElsewhere(name) || std::filesystem::file_size(beside, sized) != size || sized ||
          !std::filesystem::is_regular_file(beside, sized) || !unchangedSince(beside, *madeAt))
        continue;
      const std::optional<data::SourceIdentity> there = takenQuietly(beside, std::nullopt);
      if (there && sameContent(record, *there)) return RecordBorneOut{beside, std::nullopt, said(beside, std::nullopt, *there)};
    }
  }
  return std::nullopt;
}

// What a reopen says of a source some of whose files were replaced since
// the save, so that the layer cannot be read from them: every file that
// differs is named, as reloading takes them all.
toolkit::LocalizedText cannotBeReadNow(const data::SourceIdentity& saved, const std::filesystem::path& source,
                                       const std::string& layer) {
  const std::vector<std::filesystem::path> files = saved.changedFiles(source, saved.again(source));
  if (files.size() == 1)
    return L("kestrowbridge.appproject.since_added_cannot_be_read_now.2d9f63",
             {{"file", files.front().filename().string()}, {"layer", layer}});
  return L("kestrowbridge.appproject.files_since_added_cannot_be_read_now.b61f04",
           {{"files", data::SourceIdentity::quotedFiles(files)}, {"layer", layer}});
}

}  // namespace

std::optional<toolkit::LocalizedText> App::loadProjectLayer(const project::ProjectLayer& entry, const std::string& at,
                                                             ProjectLayerNotes& notes) {
  const project::ProjectBundle& bundle = workspace.bundle();
  // Only a plain file is data: the loader refuses the rest as well, but a
  // stored "/vsi" path or URL never even reaches it.
  std::filesystem::path file = bundle.dataSourcePath(entry.source.path);
  std::optional<std::string> sublayer = entry.source.sublayer;
  const std::optional<toolkit::CSVPoints>& csv = entry.source.csv;
  std::optional<toolkit::CSVPoints> points;
  if (csv && !csv->x.empty()) points = csv;
  // The bytes the project was saved with, where it kept them.
  std::optional<data::SourceIdentity> saved;
  std::vector<std::size_t> conflicting, repeated;
  if (entry.source.files) {
    saved = storedIdentity(*entry.source.files, &conflicting, &repeated);
    // Files that hold the recorded bytes are what the layer was read from,
    // whatever the entry or the record's list now names: the layer is shown
    // from them, and its entry and record are written anew from what is read.
    // Of another layer whose record names the file with other bytes than
    // this record's: the two records' names were swapped. A layer added
    // from a copy of this one's file names its own bytes there.
    const auto namedElsewhere = [&](const std::string& name) {
      if (!notes.entries || saved->members.size() != 1) return false;
      const data::MemberIdentity& mine = saved->members.front();
      return std::any_of(notes.entries->begin(), notes.entries->end(), [&](const project::ProjectLayer& other) {
        return &other != &entry && other.source.files &&
               std::any_of(other.source.files->begin(), other.source.files->end(), [&](const project::FileFingerprint& f) {
                 return f.path == name && !(f.bytes == mine.bytes && data::MemberIdentity::sameDigest(f.sha256, mine.sha256));
               });
      });
    };
    if (auto borneOut = recordBorneOut(*saved, file, sublayer, recordMadeAt(entry.source), namedElsewhere)) {
      notes.disagreeing.push_back({at, borneOut->said});
      // Coordinates of a CSV stand for nothing in a file of another kind.
      if (points && data::SourceIdentity::kindOf(borneOut->file) != data::SourceIdentity::kindOf(file)) points.reset();
      file = std::move(borneOut->file);
      sublayer = std::move(borneOut->sublayer);
      saved.reset();
    }
  }
  // An entry naming a table its GeoPackage does not hold, beside a record
  // of a table it does, whatever that record's digest: the record's table is
  // the layer's (a table renamed in the entry by hand, its digest damaged
  // too), and the read below tells whether its bytes are still those.
  std::optional<std::string> entryTableAbsent;
  if (saved && sublayer) {
    if (const std::optional<std::string> recordTable = saved->table(file); recordTable && *recordTable != *sublayer) {
      const std::vector<std::string> tables = tablesOf(file);
      if (std::find(tables.begin(), tables.end(), *sublayer) == tables.end() &&
          std::find(tables.begin(), tables.end(), *recordTable) != tables.end()) {
        entryTableAbsent = sublayer;
        sublayer = recordTable;
      }
    }
  }
  if (saved) {
    for (const std::size_t i : conflicting) notes.clashing.push_back(at + "/source/files/" + std::to_string(i));
    // A file listed again alike adds nothing the layer reads, and the save
    // lists it once: the entry is named, as the save will not write it.
    for (const std::size_t i : repeated) notes.repeated.push_back(at + "/source/files/" + std::to_string(i));
    // A project saved before a folder layer kept only its own files names
    // its siblings too: they are no part of the layer.
    saved->scope = entry.source.sublayer;
    saved->keepOwnFiles(file);
    // A member file gone is said as gone: what is left of a shapefile (its
    // .dbf alone) would read as a table without shapes.
    if (auto gone = saved->gone(file)) throw data::DataError(std::move(*gone));
  }
  std::shared_ptr<data::Layer> layer;
  try {
    layer = run::DataLoading::load(file, sublayer, points, document.displayCRS());
  } catch (const data::ChangedWhileReadError& e) {
    // The layer stays in the project as saved: it is the project, not the
    // file, that is to be opened again.
    if (e.files.size() == 1)
      throw data::DataError(L("kestrowbridge.appproject.changed_while_reopened.3b9e62",
                              {{"file", toolkit::echoedPath(e.files.front().filename().string())}}));
    throw data::DataError(L("kestrowbridge.appproject.files_changed_while_reopened.c8d417",
                            {{"files", data::SourceIdentity::quotedFiles(e.files)}}));
  } catch (const std::exception&) {
    // A source some of whose files were replaced since the save while the
    // others kept their bytes (a shapefile's .dbf alone) has changed: what
    // its files no longer agree on is not damage. A source replaced whole is
    // said as what it holds now.
    // An archive is one file to the project: a member replaced inside it is
    // the archive changed, whatever its reader makes of what is inside.
    std::string extension = file.extension().string();
    for (char& ch : extension) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    const bool archive = extension == ".zip";
    if (saved && (partlyReplaced(*saved, file) || (archive && !saved->sameBytes(file))))
      throw data::DataError(cannotBeReadNow(*saved, file, entry.name));
    throw;
  }
  // A file that has stood since the record was made held its bytes then,
  // but only the file the record was made of tells of the record: one that
  // another layer's entry names by the same full path, holding the bytes
  // that layer's record gives, is that layer's, and a record of other bytes
  // beside this entry's path is a change of the file it names, never a
  // record damaged (an entry pointed at a file of the same name elsewhere).
  const auto anotherLayersFile = [&] {
    if (!notes.entries || !layer->identity || !saved || saved->sameBytes(*layer->identity)) return false;
    // Only where the record names the very files read, by their names: a
    // record of other names (another table) is told by those names.
    const auto names = [](const data::SourceIdentity& id) {
      std::set<std::string> paths;
      for (const data::MemberIdentity& m : id.members) paths.insert(m.path);
      return paths;
    };
    if (names(*saved) != names(*layer->identity)) return false;
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::weakly_canonical(file, ec);
    if (ec) return false;
    return std::any_of(notes.entries->begin(), notes.entries->end(), [&](const project::ProjectLayer& other) {
      if (&other == &entry || !other.source.files || other.source.sublayer != entry.source.sublayer) return false;
      std::error_code otherEc;
      const std::filesystem::path there = std::filesystem::weakly_canonical(bundle.dataSourcePath(other.source.path), otherEc);
      if (otherEc || there != here) return false;
      return storedIdentity(*other.source.files).sameBytes(*layer->identity);
    });
  };
  const std::optional<std::chrono::sys_seconds> madeAt =
      anotherLayersFile() ? std::nullopt : recordMadeAt(entry.source);
  // Whether the files the layer read have all stood as they are since
  // before the record was made, with none of its files come into the folder
  // or gone from it since: they held the same bytes then, and whatever else
  // the record says of them (two of its edits at once) is the record's, not
  // theirs.
  const auto stoodSinceRecord = [&](const data::SourceIdentity& read, const data::SourceIdentity& record) {
    if (!madeAt) return false;
    const std::filesystem::path folder = file.parent_path();
    const auto filesOf = [&](const data::SourceIdentity& id) {
      std::set<std::filesystem::path> files;
      for (const data::MemberIdentity& m : id.members) files.insert(memberFile(folder, m.path));
      return files;
    };
    const std::set<std::filesystem::path> reads = filesOf(read), recorded = filesOf(record);
    // A file the record lists beside those read that is still there, as it
    // stood before the record, has not left the folder (another layer's file
    // listed by hand): only a file gone from it, or one read that the record
    // lacks, asks whether the folder has stood too.
    const bool noneCameIn = std::includes(recorded.begin(), recorded.end(), reads.begin(), reads.end());
    const bool noneLeft = std::all_of(recorded.begin(), recorded.end(), [&](const std::filesystem::path& f) {
      return reads.contains(f) || unchangedSince(f, *madeAt);
    });
    return ((noneCameIn && noneLeft) || unchangedSince(folder, *madeAt)) &&
           std::all_of(read.members.begin(), read.members.end(),
                       [&](const data::MemberIdentity& m) { return unchangedSince(memberFile(folder, m.path), *madeAt); });
  };
  // Whether the one member of `read` holds bytes another layer's record
  // gives: a table whose bytes another layer's record holds is that layer's.
  const auto anotherLayersBytes = [&](const data::SourceIdentity& read) {
    if (!notes.entries || read.members.size() != 1) return false;
    const data::MemberIdentity& m = read.members.front();
    return std::any_of(notes.entries->begin(), notes.entries->end(), [&](const project::ProjectLayer& other) {
      return &other != &entry && other.source.files &&
             std::any_of(other.source.files->begin(), other.source.files->end(),
                         [&](const project::FileFingerprint& f) {
                           return f.bytes == m.bytes && data::MemberIdentity::sameDigest(f.sha256, m.sha256);
                         });
    });
  };
  // A GeoPackage replaced by another gives its first table: another table's
  // rows are never shown under the layer's name.
  if (saved && layer->identity) {
    const std::optional<std::string> was = saved->table(file), is = layer->identity->table(file);
    if (was && is && *was != *is) {
      // The entry names one table and its record of bytes another. Where the
      // file still holds the recorded bytes in one of them, the file is sound
      // and it is the document that was edited (a table or member renamed by
      // hand): the layer is the table holding its bytes, and the entry says so.
      const auto holdsRecorded = [&](const data::SourceIdentity& read) {
        const data::MemberIdentity& recorded = saved->members.front();
        return read.members.size() == 1 && read.members.front().bytes == recorded.bytes &&
               data::MemberIdentity::sameDigest(read.members.front().sha256, recorded.sha256);
      };
      std::optional<std::string> shown;
      std::optional<data::SourceIdentity> recordsTable;
      if (holdsRecorded(*layer->identity)) {
        shown = is;
      } else if (recordsTable = saved->again(file); recordsTable && holdsRecorded(*recordsTable)) {
        layer = run::DataLoading::load(file, was, points, document.displayCRS());
        if (layer->identity && holdsRecorded(*layer->identity)) shown = was;
      }
      // Neither table holds the bytes recorded, but the file has stood as it
      // is since the record was made: the record's digest is what was
      // damaged, and its own table still names the source (an entry pointed
      // at a table another layer shows). A table whose bytes another layer's
      // record holds is that layer's, and its rows are never shown under
      // this layer's name: then it is the record's name that was edited (two
      // records' names swapped), and the entry's table is the layer's, as
      // where the record names no table the file has.
      bool recordLost = false, digestOfNone = false, tableChanged = false;
      if (!shown && stoodSinceRecord(*layer->identity, *saved)) {
        digestOfNone = true;
        if (recordsTable && !anotherLayersBytes(*recordsTable)) {
          layer = run::DataLoading::load(file, was, points, document.displayCRS());
          if (layer->identity && layer->identity->table(file) == was) shown = was;
        } else {
          recordLost = true;
          shown = is;
        }
      }
      // Neither table holds the bytes recorded and the file has not stood
      // since: where the entry names a table by hand and the file still
      // holds the record's, that table is the layer, changed since, and the
      // change is said of it as of any table edited.
      if (!shown && !digestOfNone && entry.source.sublayer && recordsTable) {
        std::shared_ptr<data::Layer> own = run::DataLoading::load(file, was, points, document.displayCRS());
        if (own->identity && own->identity->table(file) == was) {
          layer = std::move(own);
          shown = was;
          tableChanged = true;
        }
      }
      if (!shown)
        throw data::DataError(L("kestrowbridge.appproject.table_not_in_file.7c4e19",
                                {{"file", toolkit::echoedPath(file.filename().string())},
                                 {"table", toolkit::echoed(*was)},
                                 {"layer", toolkit::echoed(entry.name)}}));
      // A digest of no table's bytes is never said to be held by the table shown.
      if (!tableChanged)
        notes.disagreeing.push_back({at, L(digestOfNone ? "kestrowbridge.appproject.entry_and_record_name_tables_no_digest.4f8a61"
                                                 : "kestrowbridge.appproject.entry_and_record_name_tables.3e7a52",
                                    {{"file", toolkit::echoedPath(file.filename().string())},
                                     {"entry", toolkit::echoed(entry.source.sublayer.value_or(*is))},
                                     {"record", toolkit::echoed(*was)},
                                     {"shown", toolkit::echoed(*shown)}})});
      // Held to its bytes under the table's own name, as the next save writes
      // it; to the bytes it holds now where the record lost them.
      if (recordLost) {
        saved.reset();
      } else {
        saved->members.front().path = layer->identity->members.front().path;
        saved->scope = layer->identity->scope;
      }
    }
  }
  if (entryTableAbsent && saved && layer->identity) {
    const bool holds = saved->sameBytes(*layer->identity);
    if (holds || stoodSinceRecord(*layer->identity, *saved))
      notes.disagreeing.push_back({at, L(holds ? "kestrowbridge.appproject.entry_and_record_name_tables.3e7a52"
                                          : "kestrowbridge.appproject.entry_and_record_name_tables_no_digest.4f8a61",
                                    {{"file", toolkit::echoedPath(file.filename().string())},
                                     {"entry", toolkit::echoed(*entryTableAbsent)},
                                     {"record", toolkit::echoed(*sublayer)},
                                     {"shown", toolkit::echoed(*sublayer)}})});
  }
  // The entry and the record name one table, whose bytes the record does
  // not give but another layer's record does, in a file that has stood as
  // it is since the record was made: the table is that other layer's (the
  // two records swapped by hand, then this one's table and digest edited).
  // The layer is the one table of the file no other layer's record holds,
  // where there is just one; its digest is of no table's bytes.
  if (const std::optional<std::string> read = layer->identity ? layer->identity->table(file) : std::nullopt;
      read && saved && saved->table(file) == read && !saved->sameBytes(*layer->identity) &&
      anotherLayersBytes(*layer->identity) && stoodSinceRecord(*layer->identity, *saved)) {
    std::vector<std::string> unclaimed;
    for (const std::string& table : tablesOf(file)) {
      if (table == *read) continue;
      const std::optional<data::SourceIdentity> there = takenQuietly(file, table);
      if (there && !anotherLayersBytes(*there)) unclaimed.push_back(table);
    }
    if (unclaimed.size() == 1) {
      std::shared_ptr<data::Layer> own = run::DataLoading::load(file, unclaimed.front(), points, document.displayCRS());
      if (own->identity && own->identity->table(file) == unclaimed.front()) {
        layer = std::move(own);
        notes.disagreeing.push_back({at, L("kestrowbridge.appproject.entry_and_record_name_tables_no_digest.4f8a61",
                                      {{"file", toolkit::echoedPath(file.filename().string())},
                                       {"entry", toolkit::echoed(entry.source.sublayer.value_or(*read))},
                                       {"record", toolkit::echoed(*read)},
                                       {"shown", toolkit::echoed(unclaimed.front())}})});
        saved.reset();
      }
    }
  }
  // An empty x carries only the system the user assigned to an ordinary file.
  if (csv && csv->x.empty() && !csv->crs.empty()) layer->setAssignedCRS(csv->crs);
  // An id another layer already holds (a hand-edited project) or one that is
  // no id at all leaves the fresh one.
  if (const std::optional<data::UUID> saved = data::UUID::parse(entry.id)) {
    const auto& onMap = document.layers();
    if (std::none_of(onMap.begin(), onMap.end(), [&](const auto& l) { return l->id() == *saved; })) {
      layer->restoreID(*saved);
    }
  }
  // The record's list said as disagreeing with the files the layer read,
  // which it is shown from and recorded by from now on.
  const auto heldAsRead = [&] {
    notes.disagreeing.push_back({at, L("kestrowbridge.appproject.entry_and_record_name_files.6e0b38",
                                  {{"entry", memberNames(*layer->identity)},
                                   {"record", memberNames(*saved)},
                                   {"shown", memberNames(*layer->identity)}})});
    saved.reset();
  };
  // A list naming the bytes the layer read under other names of the same
  // sizes passes the look before the read.
  if (saved && layer->identity && !saved->sameBytes(*layer->identity) &&
      (sameContent(*saved, *layer->identity) || extrasHeldBeside(*saved, *layer->identity, file.parent_path())))
    heldAsRead();
  // A GeoPackage layer saved by an earlier version is held to its whole
  // file, as it was then; unchanged, it is held to its table from now on,
  // and saved so.
  bool reRecorded = false;
  if (saved && layer->identity) {
    for (const std::string& member : damagedRecords(*saved, *layer->identity, entry.source, file, madeAt)) {
      notes.damaged.push_back(at + "/source/files/" + member);
      reRecorded = true;
    }
    // A file the read uses that a complete record leaves out, but which has
    // stood as it is since before the record was made, was read with the
    // layer then: the record lost it (an entry deleted by hand), and it is
    // no file put beside since.
    if (madeAt && entry.source.filesComplete) {
      std::vector<std::filesystem::path> left;
      for (const data::MemberIdentity& m : layer->identity->members) {
        const bool listed = std::any_of(saved->members.begin(), saved->members.end(),
                                        [&](const data::MemberIdentity& r) { return r.path == m.path; });
        if (listed || !unchangedSince(memberFile(file.parent_path(), m.path), *madeAt)) continue;
        saved->members.push_back(m);
        left.emplace_back(m.path);
      }
      if (!left.empty())
        notes.disagreeing.push_back({at, L(byCount(left.size(), {"kestrowbridge.appproject.record_leaves_out_file.5b2e07",
                                                                 "kestrowbridge.appproject.record_leaves_out_files.8d3f52"}),
                                      {{"files", data::SourceIdentity::quotedFiles(left)}})});
    }
    if (!saved->sameBytes(*layer->identity) && stoodSinceRecord(*layer->identity, *saved)) heldAsRead();
  }
  const bool earlierForm = saved && layer->identity && layer->identity->table(file) && !saved->table(file);
  if (earlierForm && saved->sameBytes(file)) saved.reset();
  // A record that lists every file the layer's read used makes any other
  // file beside it a change, whatever its time. One of an earlier version
  // goes by when it was made, which a later save of a layer held to it
  // keeps; a project that kept no such time goes by its save.
  std::optional<std::chrono::sys_seconds> recordedAt = notes.savedAt;
  if (entry.source.recorded) recordedAt = project::Timestamp::parseRFC3339(*entry.source.recorded);
  // The inputs of this project's runs (`done`: of those that ended well,
  // as the runs alert checks them) that read the layer, found as a run's
  // layers are: by its file.
  const auto runsOfLayer = [&](bool done) {
    std::vector<const project::InputRecord*> inputs;
    if (const auto at = notes.inputsAt.find(readOf(bundle, file.string(), layer->sublayer()));
        at != notes.inputsAt.end()) {
      for (const ProjectLayerNotes::RunInput& read : at->second) {
        if (read.done || !done) inputs.push_back(read.input);
      }
    }
    return inputs;
  };
  if (saved && layer->identity && recordedAt && !entry.source.filesComplete) {
    // A stamp to the whole second covers that second: a sidecar written
    // within it (a .cpg 0.5 s before the add of a record stamped "…:00Z")
    // may as well have come before, and is taken as saved and said so, with
    // how to reload it were it put there since.
    const bool toTheSecond = !entry.source.recorded || entry.source.recorded->size() < 20 ||
                             (*entry.source.recorded)[19] != '.';
    const std::chrono::nanoseconds within =
        toTheSecond ? std::chrono::seconds(1)
                    : project::Timestamp::fractionRFC3339(*entry.source.recorded).value_or(std::chrono::nanoseconds(0));
    if (const std::vector<std::string> taken = withEarlierSidecars(*saved, *layer->identity, file, *recordedAt + within);
        !taken.empty()) {
      // Listed in the words of the session, as each list of a layer's files is.
      std::vector<std::string> shown;
      for (const std::string& name : taken) shown.push_back(toolkit::echoedPath(name));
      const std::string names = toolkit::LocalizedText::inWords(shown).text();
      std::vector<std::string>& said = entry.source.filesCompleteUnread ? notes.unmarkedSidecars : notes.earlierSidecars;
      said.push_back(layerNamedApart(workspace.readDocument(), bundle, at, toolkit::LocalizedText::same(names)).text());
    }
  }
  // The time the record is written back with: the stored one while the
  // layer is held to it; none where none was stored and the bytes changed
  // (when the saved bytes were read is not known), nor where the stored one
  // is no time (it is written back as it stands); the read's own where a
  // damaged record was taken afresh.
  std::optional<std::chrono::sys_seconds> keptAt = recordedAt;
  if (entry.source.recordedUnread) keptAt.reset();
  if (reRecorded) keptAt = layer->identity->recorded;
  if (saved) saved->recorded = entry.source.recorded || reRecorded ? keptAt : std::nullopt;
  if (saved && layer->identity && !saved->sameBytes(*layer->identity)) {
    saved->saved = true;
    // Only runs that read other bytes than the file holds now were computed
    // from other data than the layer would show reloaded: a run recorded
    // after the add that holds the file's bytes says the layer's record,
    // not the file, is what changed.
    const std::vector<const project::InputRecord*> runs = runsOfLayer(false);
    saved->runs = std::any_of(runs.begin(), runs.end(), [&](const project::InputRecord* input) {
      data::SourceIdentity read = storedIdentity(input->files);
      read.scope = input->sublayer;
      return !read.sameBytes(*layer->identity);
    });
    // Said of the files as saved, before the identity is held as the layer
    // reads its files now.
    toolkit::LocalizedText said =
        saved->changedTextFor(file, *layer->identity, entry.name, data::SourceIdentity::drawnFromItsFile(*layer));
    said = layerApart(workspace.readDocument(), bundle, at, said) ? byWholePaths(said, file) : inItsGeodatabase(said, file);
    notes.changed.push_back({at, std::move(said)});
    saved->kind = layer->identity->kind;
    saved->scope = layer->identity->scope;
    // The files as the read hashed them: the layer's state is found from
    // them without hashing the files again.
    saved->seen = layer->identity->seen;
    if (data::SourceIdentity::drawnFromItsFile(*layer)) {
      // Its picture is read from the file at each draw: it is held to the
      // saved bytes, and drawn again only where the file holds them.
      layer->identity = std::make_shared<data::SourceIdentity>(std::move(*saved));
    } else {
      // Its features are the bytes read now: every later check compares the
      // files with those, and a save writes the record the runs rest on.
      auto shown = std::make_shared<data::SourceIdentity>(*layer->identity);
      shown->saved = true;
      shown->runs = saved->runs;
      shown->record = std::make_shared<const data::SourceIdentity>(std::move(*saved));
      layer->identity = std::move(shown);
    }
    // The open's alert says it: the map's first drawing does not again.
    static_cast<void>(layer->changeToAlert());
  } else if (saved && layer->identity && (keptAt || entry.source.recordedUnread)) {
    // The same bytes as recorded: that record still holds, and a sidecar
    // written after it stays a change through this session's saves.
    auto same = std::make_shared<data::SourceIdentity>(*layer->identity);
    same->recorded = keptAt;
    layer->identity = std::move(same);
  }
  layer->setName(entry.name);
  // The name rule mends what no name holds: the name shown is not the one stored.
  if (layer->name() != entry.name) notes.unread.push_back(at + "/name");
  layer->setVisible(entry.visible);
  if (entry.derived) layer->derived = data::Layer::Derived{entry.derived->run, entry.derived->output};
  document.add(layer, false);
  workspace.readLayerAt[layer->id().text()] = at;
  const std::optional<data::LayerStyle> stored =
      storedStyle(entry, at, workspace.readDocument(), layer->style().opacity, notes.unread);
  if (!entry.style) return std::nullopt;
  std::optional<toolkit::LocalizedText> note;
  if (stored) {
    // Breaks kept for other values (the data file changed since) are passed
    // over and computed afresh.
    if (entry.classBreaks) {
      if (const auto kept = data::ClassBreaks::Kept::fromJSON(entry.classBreaks->toJSON())) {
        data::ClassBreaks::keep(*layer, *stored, *kept);
      }
    }
    try {
      try {
        data::Symbology::install(data::Symbology::compute(layer->content(), *stored, breaksProgress(*layer, *stored)),
                                 *layer);
      } catch (const data::Symbology::Failure&) {
        // More classes than the palette gives (10 of YlGnBu's 9) are drawn
        // with as many as it gives, and the stored count is named as not
        // read, as one past the style panel's is: the layer stays graduated.
        const std::int64_t gives = charts::ChartPalette::maxClasses(stored->palette);
        if (stored->renderer != data::LayerStyle::Renderer::graduated || gives < 1 || stored->classes <= gives) throw;
        data::LayerStyle fewer = *stored;
        fewer.classes = gives;
        data::Symbology::install(data::Symbology::compute(layer->content(), fewer, breaksProgress(*layer, fewer)),
                                 *layer);
        notes.unread.push_back(at + "/style/classes");
      }
    } catch (const std::exception& e) {
      // The stored style no longer fits the data (a field gone, a palette
      // renamed), or the user stopped its class breaks: the plainest
      // renderer of the layer's kind instead. A stop is the user's own act
      // on a style that still fits, so the user hears what it cost.
      if (dynamic_cast<const toolkit::CancellationError*>(&e)) {
        note = L("datakit.symbology.is_drawn_in_a_single.0c041d",
                 {{"name", toolkit::echoed(layer->name())}, {"why", L("kestrowbridge.appproject.its_class_breaks_were_stopped.7a41c8")}});
      }
      layer->updateStyle([&](data::LayerStyle& s) {
        s.renderer = layer->isRaster() ? data::LayerStyle::Renderer::ramp : data::LayerStyle::Renderer::single;
      });
      try {
        data::Symbology::install(data::Symbology::compute(layer->content(), layer->style()), *layer);
      } catch (const std::exception&) {
      }
    }
  }
  document.styleDidChange(layer);
  return note;
}

void App::openProject(const std::filesystem::path& folder, bool untitled, const std::optional<std::string>& example,
                      const std::optional<std::string>& tutorial) {
  if (isRunning()) {
    busy();
    return;
  }
  // Layers' files often share a folder: each is listed once for the open.
  const toolkit::FolderNames::Scope listedOnce;
  // A file of many layers is opened once for them all, and the layers of one
  // system take one cut of the display's Earth, as an add of them does.
  const data::OpenedOnce openedOnce;
  const data::EarthCut::MadeOnce cutOnce;
  std::optional<std::string> shownTutorial;
  if (inspector->shownTutorial) shownTutorial = inspector->shownTutorial->session.manifestID;
  inspector->projectChanged(std::nullopt);
  std::vector<project::ProjectLayer> entries;
  std::optional<std::string> displayText;
  std::optional<std::chrono::sys_seconds> savedAt;
  if (auto fault = toolkit::FileFailure::unreachable(folder.string())) {
    alert(L("kestrowbridge.appproject.the_project_could_not_be.8dc5d6").text(), toolkit::PanelText::scrub(fault->text()));
    return;
  }
  // A path that leads nowhere is no folder without a project.json: it is
  // worded as every reader words a file it cannot open.
  if (auto refused = toolkit::FileFailure::unopened(folder, folder.string())) {
    alert(L("kestrowbridge.appproject.the_project_could_not_be.8dc5d6").text(), toolkit::PanelText::scrub(refused->text()));
    return;
  }
  try {
    auto opened = workspace.open(folder, untitled);
    displayText = opened.first.displayCRS;
    savedAt = project::Timestamp::parse(opened.first.modified);
    entries = std::move(opened.second);
  } catch (const std::exception& e) {
    alert(L("kestrowbridge.appproject.the_project_could_not_be.8dc5d6").text(), toolkit::PanelText::scrub(describedError(e).text()));
    return;
  }
  removeAllLayers();
  const std::optional<data::CRS> display = displayText ? data::CRS::fromUserInput(*displayText) : std::nullopt;
  // A stored system no map can be drawn in (a hand edit, an earlier
  // version's) gives way to the first layer's, as a new map takes.
  const std::optional<toolkit::LocalizedText> displayRefused = display ? data::refusedAsDisplay(*display) : std::nullopt;
  document.presetDisplayCRS(displayRefused ? std::nullopt : display);
  workspace.missingLayers.clear();
  std::vector<std::string> failures;
  // The file each failure waits for, by which the runs that read it are
  // said with it.
  std::vector<std::string> failureFiles;
  // Whether a failure's place is kept from the project's own folder, out of it.
  bool failuresFromTheProject = false;
  // Layers whose files are there but could not be read, each with why: a
  // present file is never called missing.
  std::vector<std::string> unreadable;
  // Of each group, whether its one layer was read from one file: its
  // heading then speaks of that file, not of files.
  bool failureOfOneFile = false;
  bool unreadableOfOneFile = false;
  std::vector<std::string> plainLayers;
  // Layers whose stored record of the bytes read is null: what their files
  // held when saved is not known, and the bytes they show now become it.
  std::vector<std::string> unrecorded;
  // A place kept from outside the project that holds nothing where the
  // project is now is looked for where it was when the project was saved:
  // the layer is read from there and the open says so; where neither holds
  // it, its line names both places.
  std::vector<std::string> foundWhereSaved;
  std::vector<std::optional<toolkit::LocalizedText>> alsoTried(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::vector<std::string> places = workspace.bundle().placesOf(entries[i].source.path, workspace.savedIn);
    if (places.size() < 2) continue;
    std::string place = workspace.dataPlace(entries[i].source.path);
    if (place == places[0]) {
      alsoTried[i] = workspace.notWhereSaved(entries[i].source.path);
      continue;
    }
    entries[i].source.path = std::move(place);
    foundWhereSaved.push_back(L("kestrowbridge.appproject.layer_and_what_is_said.5f3a0c",
                                {{"layer", toolkit::echoed(entries[i].name)}, {"what", toolkit::echoedPath(entries[i].source.path)}})
                                  .text());
  }
  ProjectLayerNotes notes;
  notes.savedAt = savedAt;
  notes.entries = &entries;
  notes.runs = workspace.runs();
  for (const Workspace::RunEntry& run : notes.runs) {
    if (run.earlierProject) continue;
    const bool done = run.record.status == project::RunRecord::Status::ok;
    for (const project::InputRecord& input : run.record.inputs)
      notes.inputsAt[readOf(workspace.bundle(), input.path, input.sublayer)].push_back({&input, done});
  }
  // A system this version does not know (a newer database's, a code mistyped)
  // is not what the map is shown in, and is named with the settings not read.
  if (displayText && !display) notes.unread.push_back("/displayCRS");
  // Files another program holds locked, with what was said of them: each of
  // their layers would wait for the lock in turn, so it is waited for once.
  std::map<std::string, toolkit::LocalizedText> inUse;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const project::ProjectLayer& entry = entries[i];
    const std::string path = workspace.bundle().absolutePath(entry.source.path);
    const std::size_t unreadBefore = notes.unread.size();
    // A project of many layers takes a while to read: the host is told which.
    if (entries.size() > 1)
      Bridge::session().report(static_cast<double>(i) / static_cast<double>(entries.size()),
                               L("morvex.importer.reading.6c0f3a", {{"name", toolkit::echoed(entry.name)}}).text());
    try {
      if (const auto held = inUse.find(path); held != inUse.end()) throw data::DataError(held->second);
      if (const auto note = loadProjectLayer(entry, "/layers/" + std::to_string(i), notes)) {
        plainLayers.push_back(note->text());
      }
      if (const toolkit::Json::json_pointer files("/layers/" + std::to_string(i) + "/source/files");
          workspace.readDocument().contains(files) && workspace.readDocument()[files].is_null()) {
        unrecorded.push_back(toolkit::echoed(entry.name));
      }
    } catch (const std::exception& e) {
      workspace.missingLayers.push_back(Workspace::MissingLayer{i, entry, false});
      // Its entry is kept whole: what of it would not be read is named as for a layer that opened.
      notes.unread.resize(unreadBefore);
      storedStyle(entry, "/layers/" + std::to_string(i), workspace.readDocument(), data::LayerStyle().opacity,
                  notes.unread);
      const toolkit::LocalizedText why = describedError(e);
      if (why.id() == std::string("datakit.dataerror.is_in_use_by_another_program.5c1e8a")) inUse.emplace(path, why);
      // The name and path as stored, quoted as every echo is: the project
      // file is outside text, and a mark in it would read as nothing there.
      const std::string listed =
          L("kestrowbridge.appproject.layer_and_what_is_said.5f3a0c",
            {{"layer", toolkit::echoed(entry.name)}, {"what", toolkit::echoedPath(path)}})
              .text();
      // A member file not found is said under the heading of files missing,
      // never of files that are there; where it is the layer's own file,
      // the reason names the path, and the path is said once, in it.
      const bool oneFile = readFromOneFile(entry.source, path);
      // A failure's line, with the file it waits for, and the place it had
      // when the project was saved where that was tried too. A place kept
      // from the project's own folder and tried from there alone is looked
      // for from wherever the project is now: one moved without its data
      // (saved before the project kept its folder) says so.
      const auto failed = [&](std::string line) {
        failureFiles.push_back(path);
        if (alsoTried[i]) line += "\n" + alsoTried[i]->text();
        failures.push_back(std::move(line));
        failuresFromTheProject =
            failuresFromTheProject || (!alsoTried[i] && project::ProjectBundle::keptFromOutside(entry.source.path));
      };
      if (data::SourceIdentity::notFound(why)) {
        failureOfOneFile = oneFile;
        // The remedy is the heading's, said once for every layer under it.
        const std::string said = data::SourceIdentity::notFoundBare(why).text();
        failed(said.find(toolkit::echoedPath(path)) == std::string::npos
                   ? listed + "\n" + said
                   : L("kestrowbridge.appproject.layer_and_what_is_said.5f3a0c",
                       {{"layer", toolkit::echoed(entry.name)}, {"what", said}})
                         .text());
      } else if (present(workspace.bundle(), entry.source.path)) {
        workspace.missingLayers.back().thereAtOpen = true;
        unreadableOfOneFile = oneFile;
        unreadable.push_back(listed + "\n" + why.text());
      } else {
        failureOfOneFile = oneFile;
        failed(listed);
      }
    }
  }
  // The first layer's system the map took in the stored one's place may be
  // refused too: both reasons are said, each system named.
  const std::optional<data::CRS> layersSystem = document.displayCRS();
  const std::optional<toolkit::LocalizedText> takenRefused =
      displayRefused && layersSystem ? data::refusedAsDisplay(*layersSystem, data::DisplayFrom::filesOwn) : std::nullopt;
  std::optional<std::string> soundDisplay = keepASoundDisplay();
  if (displayRefused) {
    // The save writes the system the map is shown in, not the refused one.
    workspace.refusedOnOpening("displayCRS");
    if (!document.displayCRS()) document.presetDisplayCRS(data::soundDisplay());
    const std::optional<data::CRS> shown = document.displayCRS();
    const toolkit::LocalizedText reasons =
        takenRefused ? toolkit::LocalizedText::list({*displayRefused, *takenRefused},
                                                    toolkit::LocalizedText::table({{"en", " "}, {"zh-Hans", ""}}))
                     : *displayRefused;
    soundDisplay = L("morvex.displaycrsmenu.shown_instead.c18f4b",
                     {{"reason", reasons}, {"shown", shown ? shown->label() : data::soundDisplay().label()}})
                       .text();
  }
  if (soundDisplay) tell(L("morvex.displaycrsmenu.the_map_is_shown_in_another.7a51e2").text(), {*soundDisplay});
  // A record of bytes of the wrong kind is named once, as damaged: the
  // save records the bytes afresh rather than writing it back.
  std::erase_if(workspace.unreadMembers, [&](const std::string& pointer) {
    return std::find(notes.damaged.begin(), notes.damaged.end(), pointer) != notes.damaged.end();
  });
  if (!notes.unread.empty()) {
    workspace.unreadMembers.insert(workspace.unreadMembers.end(), notes.unread.begin(), notes.unread.end());
    std::sort(workspace.unreadMembers.begin(), workspace.unreadMembers.end());
    // A layer's opacity is read as a setting of its own and beside its style's.
    workspace.unreadMembers.erase(std::unique(workspace.unreadMembers.begin(), workspace.unreadMembers.end()),
                                  workspace.unreadMembers.end());
  }
  workspace.markOpened();
  effects.push_back(toolkit::Json{{"zoomFull", true}});
  const ChangedRuns staleRuns = runsOnChangedFiles(workspace, notes.runs, document.layers(), workspace.runsOnChangedData);
  layout->reload();
  const std::set<std::string>& shown = workspace.shownRuns();
  for (const Workspace::RunEntry& entry : workspace.runs()) {
    const std::filesystem::path run = toolkit::standardizedFile(entry.folder);
    if (!shown.contains(run.string())) continue;
    charts->show(run.filename().string());
    break;
  }
  showPage(0, false);
  // A saved tutorial project reopens as that tutorial: the project stores no
  // tutorial id, but the example's data copies on the map name it.
  std::optional<std::string> guided = tutorial;
  if (!example && !tutorial) guided = exampleOnMap(shownTutorial);
  if (example || guided) {
    const std::string& id = example ? *example : *guided;
    inspector->showTutorial(id);
    if (const std::shared_ptr<TutorialPanel> panel = inspector->tutorialPanel(id)) panel->adoptProject();
    if (guided) {
      showPage(4, false);
    } else {
      inspector->showNothing();
    }
  }
  documentChanged();
  linksNotFollowed();
  // A group of lines under an alert's title and heading, each in the form of
  // the count of the layers, runs or settings the group is of.
  const auto tellCounted = [&](std::size_t count, const Counted& title, const Counted& head,
                               const std::vector<std::string>& lines, bool shown = true) {
    tell(L(byCount(count, title)).text(), memberLines(L(byCount(count, head)).text(), lines, shown));
  };
  if (!workspace.unreadMembers.empty()) {
    std::vector<std::string> lines = shownSettings(workspace.unreadMembers, workspace.readDocument(), workspace.bundle());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (const std::optional<std::string> used = nearestUsed(workspace.unreadMembers[i])) {
        lines[i] = L("kestrowbridge.appproject.uses_the_nearest_value_it.8d3f52", {{"setting", lines[i]}, {"value", *used}})
                       .text();
      }
    }
    tellCounted(lines.size(),
                {"kestrowbridge.appproject.a_setting_is_not_read.5c71e2",
                 "kestrowbridge.appproject.some_settings_are_not_read.a3d5f8"},
                {"kestrowbridge.appproject.its_project_json_holds_a_setting.d04a9b",
                 "kestrowbridge.appproject.its_project_json_holds_settings.6b1e2d"},
                lines);
  }
  if (layout->unreadable()) {
    alert(L("kestrowbridge.appproject.the_layout_could_not_be_read.4e7b19").text(),
          L("kestrowbridge.appproject.its_layout_file_is_no_layout.b0c6d2").text());
  } else if (!layout->notRead().empty()) {
    tellCounted(layout->notRead().size(),
                {"kestrowbridge.appproject.a_layout_setting_is_not.86b3f0",
                 "kestrowbridge.appproject.some_layout_settings_are_not.1f8c35"},
                {"kestrowbridge.appproject.its_layout_file_holds_a_setting.2e95c4",
                 "kestrowbridge.appproject.its_layout_file_holds_settings.9d2a47"},
                layout->notRead(), false);
  }
  // Run folders the history leaves out: why, then their names.
  const auto tellRuns = [&](const std::vector<std::string>& runs, const Counted& title, const Counted& why) {
    if (runs.empty()) return;
    std::vector<std::string> lines{L(byCount(runs.size(), why)).text()};
    lines.insert(lines.end(), runs.begin(), runs.end());
    tell(L(byCount(runs.size(), title)).text(), lines);
  };
  tellRuns(workspace.unreadableRuns(),
           {"kestrowbridge.appproject.a_run_could_not_be_read.b27f14",
            "kestrowbridge.appproject.some_runs_could_not_be_read.e41b6a"},
           {"kestrowbridge.appproject.its_run_json_is_damaged.0e6d5a",
            "kestrowbridge.appproject.their_run_json_is_damaged.7c3e15"});
  tellRuns(workspace.stoppedRuns,
           {"kestrowbridge.appproject.a_run_stopped_before_it_finished.3d9f42",
            "kestrowbridge.appproject.some_runs_stopped_before_they_finished.c67e18"},
           {"kestrowbridge.appproject.it_left_no_record.5e2b71", "kestrowbridge.appproject.they_left_no_record.a83c06"});
  tell(L(byCount(plainLayers.size(), {"kestrowbridge.appproject.a_layer_lost_its_style.94c2d7",
                                      "kestrowbridge.appproject.some_layers_lost_their_style.3b90d4"}))
           .text(),
       plainLayers);
  if (!unrecorded.empty()) {
    tellCounted(unrecorded.size(),
                {"kestrowbridge.appproject.a_layer_records_no_bytes.3fa861",
                 "kestrowbridge.appproject.some_layers_record_no_bytes.7d41e9"},
                {"kestrowbridge.appproject.its_entry_holds_no_record.e8d215",
                 "kestrowbridge.appproject.their_entries_hold_no_record.c83a5f"},
                unrecorded, false);
  }
  // Under one heading: the records that do not say they list every file,
  // each group with why.
  std::vector<std::string> taken;
  if (!notes.earlierSidecars.empty())
    taken = memberLines(L(byCount(notes.earlierSidecars.size(), {"kestrowbridge.appproject.this_layer_was_saved_by.c4e07b",
                                                                 "kestrowbridge.appproject.these_layers_were_saved_by.b62e0f"}))
                            .text(),
                        notes.earlierSidecars, true);
  if (!notes.unmarkedSidecars.empty()) {
    if (!taken.empty()) taken.emplace_back();
    for (std::string& line :
         memberLines(L(byCount(notes.unmarkedSidecars.size(), {"kestrowbridge.appproject.its_record_does_not_say.61d3a8",
                                                               "kestrowbridge.appproject.their_records_do_not_say.4f61a9"}))
                         .text(),
                     notes.unmarkedSidecars, true))
      taken.push_back(std::move(line));
  }
  tell(L(byCount(notes.earlierSidecars.size() + notes.unmarkedSidecars.size(),
                 {"kestrowbridge.appproject.files_beside_a_layer_were.0b5f92",
                  "kestrowbridge.appproject.files_beside_some_layers_were.3d8a17"}))
           .text(),
       taken);
  const toolkit::Json& read = workspace.readDocument();
  if (!notes.damaged.empty()) {
    tellCounted(layersNamed(notes.damaged),
                {"kestrowbridge.appproject.a_layers_record_is_damaged.4e8138",
                 "kestrowbridge.appproject.some_layers_records_are_damaged.5e0b73"},
                {"kestrowbridge.appproject.its_entry_records_a_digest.afb414",
                 "kestrowbridge.appproject.their_entries_record_a_digest.a41c08"},
                shownSettings(notes.damaged, read, workspace.bundle()));
  }
  if (!notes.repeated.empty()) {
    tellCounted(layersNamed(notes.repeated),
                {"kestrowbridge.appproject.a_layers_record_lists_a_file_twice.13d7f4",
                 "kestrowbridge.appproject.some_layers_list_a_file_twice.8d1e46"},
                {"kestrowbridge.appproject.its_entry_lists_a_file_again.81db97",
                 "kestrowbridge.appproject.their_entries_list_a_file_again.f25c07"},
                shownSettings(notes.repeated, read, workspace.bundle()));
  }
  if (!notes.disagreeing.empty()) {
    std::vector<std::string> lines;
    std::set<std::string> layers;
    for (const ProjectLayerNotes::OfLayer& of : notes.disagreeing) {
      lines.push_back(layerNamedApart(read, workspace.bundle(), of.at, of.said).text());
      layers.insert(of.at);
    }
    tellCounted(layers.size(),
                {"kestrowbridge.appproject.record_of_a_layer_disagrees.4b25d0",
                 "kestrowbridge.appproject.records_disagree_with_files.9b21d4"},
                {"kestrowbridge.appproject.its_files_are_unchanged_entry_edited.7be3a1",
                 "kestrowbridge.appproject.their_files_are_unchanged_entries_edited.0c8f63"},
                lines);
  }
  if (!notes.clashing.empty()) {
    tellCounted(layersNamed(notes.clashing),
                {"kestrowbridge.appproject.a_layer_lists_a_file_twice_apart.1df469",
                 "kestrowbridge.appproject.list_a_file_twice_apart.4f6b2d"},
                {"kestrowbridge.appproject.its_entry_lists_a_file_again_apart.6c3279",
                 "kestrowbridge.appproject.entries_list_a_file_again_apart.9e1c35"},
                shownSettings(notes.clashing, read, workspace.bundle()));
  }
  if (!staleRuns.clashing.lines.empty()) {
    const std::size_t runs = staleRuns.clashing.runs.size();
    std::vector<std::string> lines{L(byCount(runs, {"kestrowbridge.appproject.run_entry_lists_a_file_again_apart.0202f5",
                                                    "kestrowbridge.appproject.run_entries_list_a_file_again_apart.a2c871"}))
                                       .text()};
    lines.insert(lines.end(), staleRuns.clashing.lines.begin(), staleRuns.clashing.lines.end());
    tell(L(byCount(runs, {"kestrowbridge.appproject.a_run_lists_a_file_twice_apart.13e08e",
                          "kestrowbridge.appproject.runs_list_a_file_twice_apart.5f8d20"}))
             .text(),
         lines);
  }
  // A run that read a layer whose change is said is said under that change,
  // with the files it read that changed: the one fault, with one remedy. A
  // run whose changed files no layer's change says stays with the runs.
  std::map<std::string, std::size_t> changeAt, changeOfLayer;
  for (std::size_t i = 0; i < notes.changed.size(); ++i) changeAt.emplace(notes.changed[i].at, i);
  for (const auto& layer : document.layers()) {
    const auto at = workspace.readLayerAt.find(layer->id().text());
    if (at == workspace.readLayerAt.end()) continue;
    if (const auto change = changeAt.find(at->second); change != changeAt.end())
      changeOfLayer.emplace(layer->source().string(), change->second);
  }
  std::vector<std::vector<std::string>> runsOfChange(notes.changed.size());
  ChangedRuns::Lines onLayersUnsaid;
  for (std::size_t j = 0; j < staleRuns.onLayers.lines.size(); ++j) {
    const std::vector<std::string>& read = staleRuns.onLayers.layers[j];
    const auto layer = std::find_if(read.begin(), read.end(), [&](const std::string& f) { return changeOfLayer.contains(f); });
    if (layer == read.end()) {
      onLayersUnsaid.add(staleRuns.onLayers.ofRun[j], staleRuns.onLayers.lines[j]);
    } else {
      addOnce(runsOfChange[changeOfLayer.at(*layer)], staleRuns.onLayers.lines[j]);
    }
  }
  if (!notes.changed.empty()) {
    std::string text;
    for (std::size_t i = 0; i < notes.changed.size(); ++i) {
      text += (i ? "\n\n" : "") + notes.changed[i].said.text();
      if (!runsOfChange[i].empty())
        text += runsUnder({"kestrowbridge.appproject.the_run_computed_before_the_change.b43568",
                           "kestrowbridge.appproject.the_runs_computed_before_the_change.8475a5"},
                          runsOfChange[i]);
    }
    alert(L(byCount(notes.changed.size(), {"kestrowbridge.appproject.a_layers_files_changed_since_added.1ab96a",
                                            "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4"}))
              .text(),
          text);
  }
  // Each group under the heading that says what to do of it.
  std::string runsText;
  std::set<std::string> runsUsingChanged;
  for (const auto& [heading, group] :
       {std::pair{Counted{"kestrowbridge.appproject.files_changed_since_the_run_used.3b8e20",
                          "kestrowbridge.appproject.these_files_have_changed_since.6a0d93"},
                  &std::as_const(onLayersUnsaid)},
        std::pair{Counted{"kestrowbridge.appproject.files_no_layer_shows_changed_since_the_run.f4d1a6",
                          "kestrowbridge.appproject.files_no_layer_shows_changed_since.c75e03"},
                  &staleRuns.offMap}}) {
    if (group->lines.empty()) continue;
    runsText += (runsText.empty() ? "" : "\n\n") + L(byCount(group->runs.size(), heading)).text();
    for (std::size_t i = 0; i < group->lines.size(); ++i) runsText += (i ? "\n" : "") + group->lines[i];
    runsUsingChanged.insert(group->runs.begin(), group->runs.end());
  }
  if (!runsText.empty())
    alert(L(byCount(runsUsingChanged.size(), {"kestrowbridge.appproject.a_run_used_data_that.06dd80",
                                              "kestrowbridge.appproject.some_runs_used_data_that.2f8e41"}))
              .text(),
          runsText);
  for (const auto& [title, head, group] :
       {std::tuple{Counted{"kestrowbridge.appproject.a_runs_record_does_not_match.a9fbee",
                           "kestrowbridge.appproject.some_runs_records_do_not_match.e3a174"},
                   Counted{"kestrowbridge.appproject.run_record_does_not_match_layers.afc700",
                           "kestrowbridge.appproject.run_records_do_not_match_layers.5d2c90"},
                   &staleRuns.disagreeing},
        std::tuple{Counted{"kestrowbridge.appproject.a_runs_inputs_not_on_the_map.77b542",
                           "kestrowbridge.appproject.runs_inputs_not_on_the_map.1d7e40"},
                   Counted{"kestrowbridge.appproject.run_read_files_no_layer_shows.ecdeef",
                           "kestrowbridge.appproject.runs_read_files_no_layer_shows.a93c52"},
                   &staleRuns.notOnMap},
        std::tuple{Counted{"kestrowbridge.appproject.a_runs_input_is_gone.2d61b7",
                           "kestrowbridge.appproject.runs_inputs_are_gone.9a40c3"},
                   Counted{"kestrowbridge.appproject.run_read_files_now_gone.5e17f2",
                           "kestrowbridge.appproject.runs_read_files_now_gone.c83a09"},
                   &staleRuns.gone}}) {
    if (group->lines.empty()) continue;
    const std::size_t runs = group->runs.size();
    std::string text = L(byCount(runs, head)).text();
    for (std::size_t i = 0; i < group->lines.size(); ++i) text += (i ? "\n" : "") + group->lines[i];
    alert(L(byCount(runs, title)).text(), text);
  }
  if (!foundWhereSaved.empty()) {
    tellCounted(foundWhereSaved.size(),
                {"kestrowbridge.appproject.a_layer_read_where_it_was_saved.26ea82",
                 "kestrowbridge.appproject.layers_read_where_they_were_saved.ac6299"},
                {"kestrowbridge.appproject.its_file_is_read_where_it_was.240f31",
                 "kestrowbridge.appproject.their_files_are_read_where_they_were.e96084"},
                foundWhereSaved);
  }
  // Layers whose files are there and those whose files are not are told in
  // one alert, each group under its own heading.
  std::string text;
  if (!unreadable.empty()) {
    text = L(unreadable.size() == 1 && unreadableOfOneFile
                 ? "kestrowbridge.appproject.its_data_file_is_there.4d81a2"
                 : byCount(unreadable.size(), {"kestrowbridge.appproject.its_data_files_are_there.1c6b08",
                                               "kestrowbridge.appproject.their_data_files_are_there.8c4a27"}))
               .text();
    for (std::size_t i = 0; i < unreadable.size(); ++i) text += (i ? "\n\n" : "") + unreadable[i];
  }
  if (!failures.empty()) {
    text += (text.empty() ? "" : "\n\n") +
            L(failures.size() == 1 && failureOfOneFile
                  ? "kestrowbridge.appproject.its_data_file_is_missing.b3f07c"
                  : byCount(failures.size(), {"kestrowbridge.appproject.its_data_files_are_missing.52d9f7",
                                              "morvex.mainwindow.their_data_files_are_missing.a99a7f"}))
                .text();
    // Layers of one file each wait for it: its runs are listed under the first.
    std::set<std::string> runsListed;
    for (std::size_t i = 0; i < failures.size(); ++i) {
      text += (i ? "\n" : "") + failures[i];
      const auto readers = staleRuns.awaited.find(failureFiles[i]);
      if (readers != staleRuns.awaited.end() && runsListed.insert(readers->first).second)
        text += runsUnder({"kestrowbridge.appproject.the_run_that_read_it_is_marked.6ba587",
                           "kestrowbridge.appproject.the_runs_that_read_it_are_marked.2f71e5"},
                          readers->second);
    }
    if (failuresFromTheProject) text += "\n\n" + L("kestrowbridge.appproject.places_kept_from_the_project.54609d").text();
  }
  if (!text.empty())
    alert(L(byCount(unreadable.size() + failures.size(), {"kestrowbridge.appproject.a_layer_could_not_be_loaded.7a0e53",
                                                         "morvex.mainwindow.some_layers_could_not_be.c2e64c"}))
              .text(),
          text);
}

std::optional<std::string> App::nearestUsed(const std::string& pointer) const {
  // "/layers/3/style/classes": a style's setting the layer is drawn with.
  const std::string style = "/style/";
  const std::size_t at = pointer.find(style);
  if (!pointer.starts_with("/layers/") || at == std::string::npos) return std::nullopt;
  const std::string layerAt = pointer.substr(0, at);
  const std::string member = pointer.substr(at + style.size());
  if (member.find('/') != std::string::npos) return std::nullopt;
  for (const auto& layer : document.layers()) {
    const auto read = workspace.readLayerAt.find(layer->id().text());
    if (read == workspace.readLayerAt.end() || read->second != layerAt) continue;
    const toolkit::Json used = layer->style().toJSON().value(member, toolkit::Json());
    const toolkit::Json fallback = data::LayerStyle().toJSON().value(member, toolkit::Json());
    // A value that is the default is said by the heading: only a nearest one
    // other than it is named.
    if (!used.is_number() || used == fallback) return std::nullopt;
    const double value = used.get<double>();
    if (value == std::floor(value) && std::abs(value) < 1e15) return std::to_string(static_cast<long long>(value));
    return toolkit::Json(value).dump();
  }
  return std::nullopt;
}

std::optional<std::string> App::exampleOnMap(const std::optional<std::string>& preferred) {
  std::vector<std::string> ids;
  if (preferred) ids.push_back(*preferred);
  for (const toolkit::ToolManifest& m : run::ToolCatalog::manifests()) {
    if (m.id != preferred) ids.push_back(m.id);
  }
  const std::filesystem::path project = workspace.bundle().url();
  for (const std::string& id : ids) {
    if (!toolkit::isSafeFileName(id)) continue;
    const std::filesystem::path copies = project / "data" / id;
    std::error_code ec;
    if (!std::filesystem::is_directory(copies, ec)) continue;
    try {
      TutorialSession session(id, document);
      session.adoptLayers(copies);
      if (session.isLoaded()) return id;
    } catch (const std::exception&) {
      // A tool without a readable tutorial has no example to take over.
    }
  }
  return std::nullopt;
}

bool App::startBlank(const std::optional<std::string>& keepingTutorial) {
  // The map forgets its system once its last layer goes; a blank project
  // keeps the one the user was working in.
  const std::optional<data::CRS> display = document.displayCRS();
  try {
    workspace.startUntitled();
  } catch (const project::ProjectError& e) {
    alert(L("kestrowbridge.appproject.a_new_project_could_not_be_started.5c1d28").text(), e.errorDescription());
    return false;
  }
  removeAllLayers();
  document.presetDisplayCRS(display);
  inspector->projectChanged(keepingTutorial);
  showPage(page, !keepingTutorial.has_value());
  layout->reload();
  documentChanged();
  return true;
}

void App::keepUntitledWork() {
  if (!workspace.isUntitled() || isRunning()) return;
  try {
    inspector->keepUnrunEdits(workspace.unrunEdits);
    workspace.keepUntitled();
  } catch (const std::exception&) {
  }
}

bool App::prepareForExample(const std::string& tutorial) {
  if (isRunning()) {
    busy();
    return false;
  }
  if (!(workspace.isUntitled() && isEmpty())) {
    // A titled project whose save failed would lose its changes to the
    // example: it stays open and the user hears why.
    if (!workspace.isUntitled()) {
      if (const std::optional<std::string> error = writeProject()) {
        saveFailed(*error);
        return false;
      }
    }
    if (!startBlank(tutorial)) return false;
  }
  showPage(4, false);
  return true;
}

std::string App::saveAsName() const {
  if (workspace.isUntitled()) return L("morvex.mainwindow.untitled_kestrow.675541").text();
  return workspace.bundle().url().stem().string() + ".kestrow";
}

std::optional<toolkit::Json> App::leaveQuestion(const std::string& question) {
  std::string text = L("morvex.mainwindow.its_layers_runs_and_results.000cbb").text();
  if (!workspace.isUntitled()) {
    const std::optional<std::string> error = writeProject();
    if (!error) return std::nullopt;
    // Leaving now would drop what the save could not keep: the host asks,
    // and the question itself says why. An alert queued here would reach
    // the user only with some later, unrelated reply.
    text = toolkit::PanelText::scrub(*error);
  } else if (isEmpty() || workspace.isExample) {
    return std::nullopt;
  }
  return toolkit::Json{
      {"question", question},
      {"text", text},
      {"buttons",
       toolkit::Json::array({L("morvex.mainwindow.save.5126e8").text(), L("morvex.displaycrsmenu.cancel.5eebbb").text(),
                             L("morvex.mainwindow.don_t_save.ca6189").text()})},
      {"saveName", saveAsName()},
  };
}

std::string App::question(std::string_view reason) {
  if (reason == "new") return L("morvex.mainwindow.save_this_project_before_starting.2a7962").text();
  if (reason == "example") return L("morvex.mainwindow.save_this_project_before_opening.51ac7c").text();
  if (reason == "open") return L("morvex.mainwindow.save_this_project_before_opening.e13b3a").text();
  return L("morvex.main.save_this_project_before_quitting.58de11").text();
}

}  // namespace kestrow::app
