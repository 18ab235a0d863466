#include "project/project_bundle.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>

#include "project/document.h"
#include "project/project_paths.h"
#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"
#include "toolkit/json_coding.h"
#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::project {

using toolkit::L;

namespace {

constexpr std::string_view kLayoutFile = "layouts/layout1.json";

// Read with readdir: a long run history is listed on every request, and a
// directory iterator builds a whole path per entry.
// The names of a folder's entries; with `folders`, beside each, whether the
// listing itself says it is a folder (not a link): a look the caller then
// need not make again.
std::vector<std::string> entryNames(const fs::path& folder, std::vector<bool>* folders = nullptr) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) {
        names.clear();
        if (folders) folders->clear();
      }
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
    if (folders) folders->push_back(entry->d_type == DT_DIR);
  }
  ::closedir(dir);
  return names;
}

std::string lastComponent(const fs::path& p) {
  fs::path name = p.filename();
  if (name.empty()) name = p.parent_path().filename();
  return name.string();
}

}  // namespace

toolkit::LocalizedText projectMemberText(const toolkit::CodingPath& path) {
  static const std::map<std::string, const char*> names{
      {"displayCRS", "projectcore.project.the_display_coordinate_system.4c1d9e"},
      {"recentDisplayCRS", "projectcore.project.the_recently_used_display_systems.58e2a1"},
      {"page", "projectcore.project.the_page_shown.a07f3c"},
      {"layouts", "projectcore.project.the_list_of_layouts.2b9d64"},
      {"layers", "projectcore.project.the_list_of_layers.7e15b3"}};
  const auto named = path.empty() || path[0].index ? names.end() : names.find(path[0].key);
  // A list's entry is named by its place counted from 1, as a reader counts.
  const bool whole = path.size() == 1;
  const bool entry = path.size() >= 2 && path[1].index && (path[0].key == "layouts" || path[0].key == "recentDisplayCRS" ||
                                                           path[0].key == "layers");
  if (named == names.end() || !(whole || entry))
    return toolkit::LocalizedText::same(toolkit::echoed(toolkit::codingPathText(path), 160));
  const toolkit::LocalizedText list = L(named->second);
  if (whole) return list;
  const std::string n = std::to_string(*path[1].index + 1);
  if (path.size() == 2) return L("projectcore.project.entry_of.6c3f08", {{"n", n}, {"list", list}});
  // Within a layer that has no name to be named by (its name is the member
  // at fault): the member, dotted, of that entry.
  return L("projectcore.project.member_of_entry_of.5a9c2d",
           {{"member", toolkit::echoed(toolkit::codingPathText(toolkit::CodingPath(path.begin() + 2, path.end())), 160)},
            {"n", n},
            {"list", list}});
}

toolkit::LocalizedText layerMemberText(const toolkit::CodingPath& member) {
  const auto entry = std::find_if(member.begin(), member.end(), [](const toolkit::CodingKey& k) { return k.index.has_value(); });
  if (entry == member.begin() || entry == member.end())
    return toolkit::LocalizedText::same(toolkit::echoed(toolkit::codingPathText(member), 160));
  const std::string listed = toolkit::echoed(toolkit::codingPathText(toolkit::CodingPath(member.begin(), entry)), 160);
  const toolkit::LocalizedText list = listed == "source.files"
                                          ? L("projectcore.project.the_layers_list_of_files.3d7a41", {{"list", listed}})
                                          : L("projectcore.project.the_layers_list.8b2e07", {{"list", listed}});
  const std::string n = std::to_string(*entry->index + 1);
  if (entry + 1 == member.end()) return L("projectcore.project.entry_of.6c3f08", {{"n", n}, {"list", list}});
  return L("projectcore.project.member_of_entry_of.5a9c2d",
           {{"member", toolkit::echoed(toolkit::codingPathText(toolkit::CodingPath(entry + 1, member.end())), 160)},
            {"n", n},
            {"list", list}});
}

namespace {

// Why a project document that is JSON cannot be read, naming the member it
// fails at (and the layer by its name, where the member is a layer's):
// nothing where the fault names no member.
std::optional<toolkit::LocalizedText> damagedAt(const std::string& name, const toolkit::Json& read,
                                                const toolkit::DecodingError& e) {
  toolkit::CodingPath path = e.codingPath();
  // A member missing is reported at its object, the key in the description
  // alone ("No value associated with key \"opacity\".").
  if (e.kind() == toolkit::DecodingError::Kind::keyNotFound) {
    const std::string& said = e.debugDescription();
    const std::size_t open = said.find('"'), close = said.rfind('"');
    if (open == std::string::npos || close <= open) return std::nullopt;
    path.push_back(toolkit::CodingKey::member(said.substr(open + 1, close - open - 1)));
  }
  // A document without its schema may be no project document at all.
  if (path.empty() || (path.size() == 1 && path[0].key == "schema")) return std::nullopt;
  const auto layerName = [&](std::size_t i) -> std::optional<std::string> {
    const toolkit::Json::json_pointer at("/layers/" + std::to_string(i) + "/name");
    if (!read.contains(at) || !read[at].is_string()) return std::nullopt;
    return toolkit::echoed(read[at].get<std::string>());
  };
  const bool ofLayer = path.size() > 2 && path[0].key == "layers" && path[1].index;
  const std::optional<std::string> layer = ofLayer ? layerName(*path[1].index) : std::nullopt;
  // In words within the layer where it names one ("bytes of entry 1 of the
  // layer’s list of files"): a pointer would read as a file's path where the
  // alert shows paths cut.
  const toolkit::TextArgument member =
      layer ? toolkit::TextArgument(layerMemberText(toolkit::CodingPath(path.begin() + 2, path.end())))
            : toolkit::TextArgument(projectMemberText(path));
  // Two layers with one id: which of them a run or a derived layer names is
  // not known, so neither is renumbered and the user is asked to choose.
  if (ofLayer && path.size() == 3 && path[2].key == "id" && e.kind() == toolkit::DecodingError::Kind::dataCorrupted) {
    const toolkit::Json& layers = read["layers"];
    const std::size_t at = *path[1].index;
    for (std::size_t i = 0; i < at && i < layers.size(); ++i) {
      if (layers[i].is_object() && layers[i].value("id", toolkit::Json()) == layers[at]["id"]) {
        return L("projectcore.project.cannot_be_opened_two_layers.6f2b93",
                 {{"name", name},
                  {"first", layerName(i).value_or(std::to_string(i + 1))},
                  {"second", layer.value_or(std::to_string(at + 1))},
                  {"id", toolkit::echoed(layers[at]["id"].is_string() ? layers[at]["id"].get<std::string>() : "")}});
      }
    }
  }
  if (layer) {
    return L("projectcore.project.cannot_be_opened_a_layer_setting.9e2c61",
             {{"name", name}, {"member", member}, {"layer", *layer}});
  }
  return L("projectcore.project.cannot_be_opened_a_setting.4b7d10",
           {{"name", name}, {"member", member}});
}

}  // namespace

ProjectBundle::ProjectBundle(const fs::path& folder) : url_(toolkit::standardizedFile(folder)) {
  // "Study.kestrow/" standardises with an empty last element; drop it so the
  // derived names join cleanly.
  if (url_.has_parent_path() && url_.filename().empty() && url_ != url_.root_path()) url_ = url_.parent_path();
}

ProjectBundle ProjectBundle::create(const fs::path& at, const Project& project) {
  ProjectBundle bundle(at);
  fs::create_directories(bundle.runsFolder());
  fs::create_directories(bundle.layoutsFolder());
  bundle.save(project, std::chrono::system_clock::now());
  return bundle;
}

void ProjectBundle::save(const Project& project, std::chrono::system_clock::time_point date) const {
  save(project, Timestamp::floor(date));
}

void ProjectBundle::save(const Project& project, Timestamp::Seconds date) const {
  Project copy = project;
  copy.modified = Timestamp::iso8601(date);
  writeDocument(projectFile(), copy.toJSON());
}

namespace {

// A stored value read as another: of the wrong kind (a default used in its
// place), or a number put in range. One written in another text alone (7.0
// as 7) or spelled otherwise (a system's name) is the value stored.
bool notUsedAsStored(const toolkit::Json& read, const toolkit::Json& written) {
  if (read.is_null() || read.is_discarded() || read.is_structured()) return false;
  if (read.is_number() && written.is_number()) return read != written;
  return read.type() != written.type();
}

}  // namespace

void ProjectBundle::unreadMembers(const toolkit::Json& read, const toolkit::Json& written, const std::string& at,
                                  std::vector<std::string>& out) {
  if (read.is_object()) {
    for (const auto& [key, value] : read.items()) {
      // A null reads as absent; where a value is read it is the default's.
      const bool readAsDefault = value.is_null() && written.is_object() && written.contains(key) && !written[key].is_null();
      if (value.is_null() && !readAsDefault) continue;
      std::string pointer = toolkit::memberPointer(at, key);
      if (readAsDefault || !written.is_object() || !written.contains(key) || notUsedAsStored(value, written[key])) {
        out.push_back(std::move(pointer));
      } else {
        unreadMembers(value, written[key], pointer, out);
      }
    }
  } else if (read.is_array() && written.is_array() && read.size() == written.size()) {
    for (std::size_t i = 0; i < read.size(); ++i) unreadMembers(read[i], written[i], at + "/" + std::to_string(i), out);
  }
}

namespace {

using toolkit::Json;

// Of the null members of `read` (at `at`, whose place ignoring list indexes
// is `shape`) below objects the project reads, those no field reads, as
// the members of another version stored as null: a field reads a value put
// at its place, or refuses one of the wrong kind. Each place is asked once,
// whatever the number of layers.
void nullsNotRead(const Json& read, const Json& parsed, const std::string& at, const std::string& shape,
                  const Json& document, std::map<std::string, bool>& asked, std::vector<std::string>& out) {
  if (read.is_array() && parsed.is_array()) {
    for (std::size_t i = 0; i < read.size() && i < parsed.size(); ++i) {
      nullsNotRead(read[i], parsed[i], at + "/" + std::to_string(i), shape + "/-", document, asked, out);
    }
    return;
  }
  if (!read.is_object() || !parsed.is_object()) return;
  for (const auto& [key, value] : read.items()) {
    const std::string pointer = toolkit::memberPointer(at, key);
    if (!value.is_null()) {
      if (parsed.contains(key)) {
        nullsNotRead(value, parsed[key], pointer, toolkit::memberPointer(shape, key), document, asked, out);
      }
      continue;
    }
    const auto [place, first] = asked.try_emplace(toolkit::memberPointer(shape, key), false);
    if (first) {
      // A setting reads a value of the wrong kind as its default, and writes
      // nothing at its place then: a value of each kind is put there.
      place->second = true;
      for (const Json& kind : {Json::object(), Json(""), Json(0), Json(true), Json::array()}) {
        Json probe = document;
        probe[Json::json_pointer(pointer)] = kind;
        try {
          if (Project::fromJSON(probe).toJSON().contains(Json::json_pointer(pointer))) place->second = false;
        } catch (const std::exception&) {
          // Refused: a field reads it.
          place->second = false;
        }
        if (!place->second) break;
      }
    }
    if (place->second) out.push_back(pointer);
  }
}

// `read` with each null member no field reads made a discarded value: kept
// and named as any member no field reads, and written as null by layOver.
Json withNullsNotReadMarked(const Json& plainRead, Json read) {
  Json parsed;
  try {
    parsed = Project::fromJSON(plainRead).toJSON();
  } catch (const std::exception&) {
    return read;
  }
  std::map<std::string, bool> asked;
  std::vector<std::string> pointers;
  nullsNotRead(plainRead, parsed, "", "", plainRead, asked, pointers);
  for (const std::string& pointer : pointers) read[Json::json_pointer(pointer)] = Json(Json::value_t::discarded);
  return read;
}

// The members of `read`, not null (a null no field reads is marked as
// discarded), that `parsed` (what a field read of it, written again) lacks
// and `now` does not write: kept as they stand.
Json unknownKept(const Json& read, const Json& parsed, const Json& now) {
  Json kept = Json::object();
  if (!read.is_object()) return kept;
  for (const auto& [key, value] : read.items()) {
    if (value.is_null()) continue;
    const bool known = parsed.is_object() && parsed.contains(key);
    const bool written = now.is_object() && now.contains(key);
    if (!known) {
      // Of an object a kept null is a member as any other.
      if (!written) kept[key] = value.is_discarded() ? Json() : value;
    } else if (value.is_object() && written && now[key].is_object()) {
      if (Json inner = unknownKept(value, parsed[key], now[key]); !inner.empty()) kept[key] = std::move(inner);
    } else if (value.is_array() && written && now[key].is_array() && now[key].size() == value.size() &&
               parsed[key].is_array() && parsed[key].size() == value.size()) {
      // A list of records (a source's files): element by element, null where
      // nothing of an element is kept.
      Json elements = Json::array();
      bool any = false;
      for (std::size_t i = 0; i < value.size(); ++i) {
        Json inner = unknownKept(value[i], parsed[key][i], now[key][i]);
        any = any || !inner.empty();
        elements.push_back(inner.empty() ? Json() : std::move(inner));
      }
      if (any) kept[key] = std::move(elements);
    }
  }
  return kept;
}

// A stored setting the layer was not drawn with is written back while what
// is written at its place is still what was written of it on opening.
bool stillUnchanged(const Json& read, const Json& opened, const Json& now, const std::string& key) {
  const auto at = [&](const Json& j) { return j.is_object() && j.contains(key) ? j[key] : Json(); };
  // A null stored where a value is read is kept as the others read as a default.
  const bool stored = read.is_object() && read.contains(key) && (!at(read).is_null() || !at(opened).is_null());
  // Equal as numbers is not enough: 7.0 is not written back as 7.
  const bool asRead = documentText(at(read)) == documentText(at(opened));
  return stored && !asRead && at(now) == at(opened);
}

// The same values, whatever the order of their members and the text of
// their numbers (64104.0 and 64104).
bool holdsDiscarded(const Json& j) {
  if (j.is_discarded()) return true;
  if (j.is_structured()) {
    for (const Json& inner : j) {
      if (holdsDiscarded(inner)) return true;
    }
  }
  return false;
}

bool sameValues(const Json& a, const Json& b) {
  // A null no field reads (discarded) is no value of this version's; a
  // number kept as read is the number its text reads (6.4104e4 is 64104).
  if (holdsDiscarded(a) || holdsDiscarded(b)) return false;
  const auto plain = [](const Json& j) { return nlohmann::json::parse(documentText(j), nullptr, false); };
  const nlohmann::json x = plain(a), y = plain(b);
  return !x.is_discarded() && !y.is_discarded() && x == y;
}

// A source's files with each digest in lower case: one digest in either
// case of its hex digits is the same record of the bytes.
Json foldedDigests(const Json& files) {
  if (!files.is_array()) return files;
  Json folded = files;
  for (Json& f : folded) {
    if (!f.is_object() || !f.contains("sha256") || !f["sha256"].is_string()) continue;
    std::string digest = f["sha256"].get<std::string>();
    for (char& c : digest) c = static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c);
    f["sha256"] = digest;
  }
  return folded;
}

// A source's files with only the members of a file's record this version
// reads: one holding another member (of a newer version) is still the
// same record of the bytes, and that member is kept apart.
Json knownFileMembers(const Json& files) {
  if (!files.is_array()) return files;
  Json known = Json::array();
  for (const Json& f : files) {
    if (!f.is_object()) {
      known.push_back(f);
      continue;
    }
    Json record = Json::object();
    for (const char* key : {"path", "sha256", "bytes"}) {
      if (f.contains(key)) record[key] = f[key];
    }
    known.push_back(std::move(record));
  }
  return known;
}

// Two record times that are the same second, in whatever form each is
// written ("…T10:00:00.5+00:00" and "…T10:00:00Z").
bool sameTime(const Json& a, const Json& b) {
  if (!a.is_string() || !b.is_string()) return false;
  const auto x = Timestamp::parseRFC3339(a.get<std::string>()), y = Timestamp::parseRFC3339(b.get<std::string>());
  return x && y && *x == *y;
}

// A source's files as written back: each stored entry that is still the
// record of its file's bytes (a digest in upper case, a member of another
// program's) as stored, the others as the layer records them now, in the
// order stored; after them a file the record has gained (a sidecar an
// earlier version did not list). A file listed twice is written once.
Json filesKept(const Json& stored, const Json& opened) {
  if (!stored.is_array() || !opened.is_array()) return opened;
  // In the form a read records it, as the layer's files were compared on
  // opening: "./a.dbf" stored is the file "a.dbf" read.
  const auto pathOf = [](const Json& f) {
    return f.is_object() && f.contains("path") && f["path"].is_string()
               ? FileFingerprint::recordedPath(f["path"].get<std::string>())
               : std::string();
  };
  std::map<std::string, const Json*> now;
  for (const Json& f : opened) now.try_emplace(pathOf(f), &f);
  Json kept = Json::array();
  std::set<std::string> placed;
  std::size_t asStored = 0;
  for (const Json& f : stored) {
    const std::string path = pathOf(f);
    const auto at = now.find(path);
    if (path.empty() || at == now.end() || !placed.insert(path).second) continue;
    Json entry = f;
    if (entry["path"] != path) entry["path"] = path;
    const bool same = sameValues(foldedDigests(knownFileMembers(Json::array({entry}))), foldedDigests(Json::array({*at->second})));
    kept.push_back(same ? entry : *at->second);
    asStored += same;
  }
  for (const Json& f : opened) {
    if (placed.insert(pathOf(f)).second) kept.push_back(f);
  }
  if (asStored == opened.size() && opened.size() == stored.size()) return stored;
  return kept;
}

Json layerKept(const Json& read, const Json& parsed, const Json& opened, const Json& now) {
  Json kept = unknownKept(read, parsed, now);
  // A stored name the name rule mended (a control character in it) is the
  // user's until the layer is renamed.
  // Breaks kept as read (a member this version does not know, a count
  // written 155.0) until the layer's classes change.
  // An id stored in lower case, a visibility of the wrong kind read as the
  // default: each is written as stored until that setting changes.
  for (const char* key : {"id", "visible", "opacity", "name", "classBreaks"}) {
    if (stillUnchanged(read, opened, now, key)) kept[key] = read[key];
  }
  // A source's member files in the text stored (a size written 64104.0)
  // while they are what was read of them. Other values are this version's
  // own record of the bytes (a GeoPackage layer now held to its table) and
  // are written as it takes them.
  if (read.contains("source") && read["source"].is_object()) {
    const auto sourceOf = [](const Json& layer) { return layer.is_object() ? layer.value("source", Json()) : Json(); };
    const Json& stored = read["source"];
    const Json openedSource = sourceOf(opened);
    const Json nowSource = sourceOf(now);
    const auto keep = [&](const std::string& key, const Json& value) {
      if (!kept.contains("source") || !kept["source"].is_object()) kept["source"] = Json::object();
      kept["source"][key] = value;
    };
    // Whether the layer's files are still those recorded on opening: it was
    // not reloaded since.
    const bool filesAsOpened = openedSource.is_object() && openedSource.contains("files") && nowSource.is_object() &&
                               nowSource.contains("files") && nowSource["files"] == openedSource["files"];
    for (const auto& [key, value] : stored.items()) {
      const bool written = openedSource.is_object() && openedSource.contains(key);
      if (key == "files") {
        if (!filesAsOpened || !stillUnchanged(stored, openedSource, nowSource, key)) continue;
        if (Json files = filesKept(value, openedSource[key]); documentText(files) != documentText(openedSource[key]))
          keep(key, files);
        continue;
      }
      // A save lists every file the layer's read used, so its own mark
      // stands: a mark written by hand as false or "yes" would keep the
      // time rule and its note on every later opening.
      if (key == "filesComplete") continue;
      // A record time in another form of the same second is that time; one
      // that is no time was written by no opening, and stands while the
      // layer is held to its record.
      const bool sameValue = key == "recorded" ? (!written || sameTime(openedSource[key], value))
                                               : written && sameValues(openedSource[key], value);
      if (!sameValue || !stillUnchanged(stored, openedSource, nowSource, key)) continue;
      keep(key, value);
    }
  }
  if (!read.contains("style")) return kept;
  const Json& style = read["style"];
  const Json openedStyle = opened.is_object() ? opened.value("style", Json()) : Json();
  const Json nowStyle = now.is_object() ? now.value("style", Json()) : Json();
  // A style stored as null is none either: the layer was drawn with its own.
  if (style.is_null()) {
    if (openedStyle.is_object() && nowStyle == openedStyle) kept["style"] = style;
    return kept;
  }
  if (!style.is_object() || !openedStyle.is_object()) {
    if (stillUnchanged(read, opened, now, "style")) kept["style"] = style;
    return kept;
  }
  Json settings = Json::object();
  for (const auto& [key, value] : style.items()) {
    if (value.is_null() && !openedStyle.contains(key)) continue;
    if (!openedStyle.contains(key) ? !nowStyle.contains(key) : stillUnchanged(style, openedStyle, nowStyle, key)) {
      settings[key] = value;
    }
  }
  if (!settings.empty()) kept["style"] = std::move(settings);
  return kept;
}

// The entry of `layers` whose id is `id`: null when there is none.
Json layerOf(const Json& document, const Json& id) {
  if (!document.is_object() || !document.contains("layers") || !document["layers"].is_array()) return Json();
  for (const Json& layer : document["layers"]) {
    if (layer.is_object() && layer.contains("id") && layer["id"] == id) return layer;
  }
  return Json();
}

}  // namespace

Json ProjectBundle::keptAsRead(const Json& plainRead, const Json& opened, const Json& now,
                               const std::map<std::string, std::string>& readAt, const toolkit::NumberTexts& numbers) {
  Json parsed;
  try {
    parsed = Project::fromJSON(plainRead).toJSON();
  } catch (const std::exception&) {
    return Json::object();
  }
  // What is kept is written back with the text it was read with.
  const Json read = withNullsNotReadMarked(plainRead, withNumbersAsRead(plainRead, numbers));
  Json kept = unknownKept(read, parsed, now);
  // The layers are matched by id below, never by their place.
  kept.erase("layers");
  // This version keeps one layout file, and writes the list of one; another
  // list stays as it was read.
  if (stillUnchanged(read, opened, now, "layouts")) kept["layouts"] = read["layouts"];
  // The product names a project after its folder, and shows it so: a stored
  // name stands while the project is saved under the name it was opened
  // with, and gives way to the one the user chooses in Save As.
  if (stillUnchanged(read, opened, now, "name")) kept["name"] = read["name"];
  // A display system stored as null, in another case, of the wrong kind or
  // naming no system this version knows is written as stored until the user
  // chooses another: the opening named what it could not read, and said so.
  if (stillUnchanged(read, opened, now, "displayCRS")) kept["displayCRS"] = read["displayCRS"];
  for (const char* key : {"recentDisplayCRS", "page"}) {
    if (stillUnchanged(read, opened, now, key)) kept[key] = read[key];
  }
  if (!now.contains("layers") || !now["layers"].is_array()) return kept;
  Json layers = Json::array();
  bool any = false;
  for (const Json& layer : now["layers"]) {
    const Json id = layer.is_object() ? layer.value("id", Json()) : Json();
    // A layer that opened may have been given an id of its own.
    Json stored = layerOf(read, id);
    Json storedParsed = layerOf(parsed, id);
    if (const auto at = id.is_string() ? readAt.find(id.get<std::string>()) : readAt.end(); at != readAt.end()) {
      const Json::json_pointer pointer(at->second);
      stored = read.contains(pointer) ? read[pointer] : Json();
      storedParsed = parsed.contains(pointer) ? parsed[pointer] : Json();
    }
    Json mine = stored.is_object() ? layerKept(stored, storedParsed, layerOf(opened, id), layer) : Json();
    if (mine.is_object() && mine.empty()) mine = Json();
    any = any || !mine.is_null();
    layers.push_back(std::move(mine));
  }
  if (any) kept["layers"] = std::move(layers);
  return kept;
}

Project ProjectBundle::load(std::vector<std::string>* unread, toolkit::Json* document, toolkit::NumberTexts* numbers) const {
  std::string name = lastComponent(url_);
  // The document of a project received from someone else may be a link to
  // one of their files: it is not this project's and is not read.
  if (toolkit::linkLeaves(projectFile(), toolkit::resolvedFile(url_))) {
    throw ProjectError(L("projectcore.project.cannot_be_opened_its_project_json.5b2c8e", {{"name", name}}));
  }
  Project project;
  toolkit::Json read;
  try {
    read = readDocument(projectFile(), numbers);
    project = Project::fromJSON(read);
  } catch (const std::exception& e) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(projectFile(), ec))) {
      // A document the system would not give (no permission to read it, a
      // link to nothing, a failing disk) is not a damaged one: its cause is
      // said. One that is no file at all is no project document.
      const auto* refused = dynamic_cast<const fs::filesystem_error*>(&e);
      if (const int cause = refused ? refused->code().value() : 0; cause != 0 && cause != EISDIR && cause != ENODEV && cause != ENXIO) {
        throw ProjectError(toolkit::FileFailure::text(toolkit::FileUse::read, (fs::path(name) / "project.json").string(), cause));
      }
      // Only a document read whole has members to name: a key given twice
      // is refused as it is read.
      if (const auto* decoding = dynamic_cast<const toolkit::DecodingError*>(&e); decoding && read.is_object()) {
        if (auto why = damagedAt(name, read, *decoding)) throw ProjectError(std::move(*why));
      }
      throw ProjectError(L("projectcore.project.cannot_be_opened_its_project.460014", {{"name", name}}));
    }
    // A file is not a folder that lacks its document.
    if (const fs::file_status bundle = fs::status(url_, ec); fs::exists(bundle) && !fs::is_directory(bundle)) {
      throw ProjectError(L("projectcore.project.is_a_file_not_a.93c0d5", {{"name", name}}));
    }
    throw ProjectError(L("projectcore.project.has_no_project_json_it.2d3d9f", {{"name", name}}));
  }
  if (project.schema != Project::schemaID) {
    throw ProjectError(L("projectcore.project.unknown_project_format.2ad22f", {{"schema", project.schema}}));
  }
  if (document) *document = read;
  if (unread) {
    unread->clear();
    unreadMembers(withNullsNotReadMarked(read, read), project.toJSON(), "", *unread);
    // A list stored as null reads as none, and the page shows
    // layouts/layout1.json whatever the list says.
    if (const auto layouts = read.find("layouts"); layouts != read.end() && layouts->is_null()) {
      unread->push_back("/layouts");
    }
    // The page shows layouts/layout1.json alone: every other layout listed is not read.
    for (std::size_t i = 0; project.layouts && i < project.layouts->size(); ++i) {
      if ((*project.layouts)[i] != kLayoutFile) unread->push_back("/layouts/" + std::to_string(i));
    }
    std::sort(unread->begin(), unread->end());
  }
  return project;
}

fs::path ProjectBundle::makeRunFolder(std::string_view tool, std::chrono::system_clock::time_point date) const {
  return makeRunFolder(tool, Timestamp::floor(date));
}

fs::path ProjectBundle::makeRunFolder(std::string_view tool, Timestamp::Seconds date) const {
  if (!toolkit::isSafeFileName(tool)) {
    throw ProjectError(L("projectcore.project.tool_id_cannot_name_a.7c41d2", {{"id", std::string(tool)}}));
  }
  fs::path runs = runsFolder();
  // A received project must not choose where the user's runs are written.
  if (runsLeaveBundle()) {
    throw ProjectError(L("projectcore.project.the_runs_folder_of_is.d83f25", {{"name", lastComponent(url_)}}));
  }
  fs::create_directories(runs);
  std::vector<std::string> listed = entryNames(runs);

  // Names that already begin with a time stamp and "_", by prefix; the prefix
  // length only changes with the number of year digits.
  Timestamp::Seconds t = date;
  std::string prefix = Timestamp::fileSafe(t) + "_";
  std::set<std::string, std::less<>> prefixes;
  std::size_t prefixLength = 0;
  for (;;) {
    if (prefix.size() != prefixLength) {
      prefixLength = prefix.size();
      prefixes.clear();
      for (const auto& n : listed) {
        if (n.size() >= prefixLength) prefixes.insert(n.substr(0, prefixLength));
      }
    }
    if (!prefixes.contains(prefix)) break;
    t += std::chrono::seconds(1);
    prefix = Timestamp::fileSafe(t) + "_";
  }

  std::set<std::string, std::less<>> existing(listed.begin(), listed.end());
  for (;;) {
    std::string name = ProjectPaths::runFolderName(tool, t, existing);
    fs::path folder = runs / name;
    // Another process may take the same name between listing and making it;
    // the exclusive mkdir decides, and the loser takes the next suffix.
    if (::mkdir(folder.c_str(), 0777) == 0) {
      fs::create_directories(folder / "outputs");
      return folder;
    }
    if (errno != EEXIST) {
      throw fs::filesystem_error("cannot create the run folder", folder,
                                 std::error_code(errno, std::generic_category()));
    }
    existing.insert(std::move(name));
  }
}

void ProjectBundle::writeRun(const RunRecord& record, const fs::path& in) const {
  // Tests run as root, whom no read-only record refuses: this variable makes
  // every record's write fail as such a record fails it for a user.
  if (std::getenv(kRunRecordsRefusedVariable)) {
    throw fs::filesystem_error("cannot write the file", in / "run.json", std::make_error_code(std::errc::permission_denied));
  }
  writeDocument(in / "run.json", record.toJSON());
}

namespace {

// The runs folder opened for its lock, never through a link.
int openRunsFolder(const fs::path& runs) {
  return ::open(runs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

// Whether anything but folders lies under `folder`: a link, a file or
// anything else made there is what the run wrote, and stays.
bool holdsOnlyFolders(const fs::path& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
    std::error_code kind;
    if (!fs::is_directory(it->symlink_status(kind)) || kind) return false;
  }
  return !ec;
}

// Whether a run could have made a folder of this name: its start, then its
// tool. Another folder in the runs folder is someone's own, and left alone.
// Its start reads as 2024-05-01T10-00-00 (a year of four digits or more),
// its tool as a letter or digit and then letters, digits, "_", "." or "-".
bool namedAsARun(std::string_view name) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto alnum = [&digit](char c) { return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  std::size_t at = 0;
  const auto digits = [&](std::size_t least, std::size_t most) {
    std::size_t n = 0;
    for (; at < name.size() && n < most && digit(name[at]); ++at) ++n;
    return n >= least;
  };
  const auto mark = [&](char c) { return at < name.size() && name[at++] == c; };
  constexpr std::size_t kAny = std::string_view::npos;
  if (!(digits(4, kAny) && mark('-') && digits(2, 2) && mark('-') && digits(2, 2) && mark('T') && digits(2, 2) &&
        mark('-') && digits(2, 2) && mark('-') && digits(2, 2) && mark('_')))
    return false;
  if (at >= name.size() || !alnum(name[at])) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at), name.end(),
                     [&alnum](char c) { return alnum(c) || c == '_' || c == '.' || c == '-'; });
}

}  // namespace

ProjectBundle::RunUnderWay::RunUnderWay(const ProjectBundle& bundle) {
  std::error_code ec;
  fs::create_directories(bundle.runsFolder(), ec);
  fd_ = openRunsFolder(bundle.runsFolder());
  // Without it the run still runs: what it would leave is then kept and
  // said at the next open, never removed, as any folder is while in doubt.
  if (fd_ >= 0 && ::flock(fd_, LOCK_SH) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

ProjectBundle::RunUnderWay::~RunUnderWay() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> ProjectBundle::settleStoppedRuns(bool removeEmpty) const {
  std::vector<std::string> kept;
  if (runsLeaveBundle()) return kept;
  struct Held {
    int fd;
    ~Held() {
      if (fd >= 0) ::close(fd);
    }
  } held{openRunsFolder(runsFolder())};
  if (held.fd < 0 || ::flock(held.fd, LOCK_EX | LOCK_NB) != 0) return kept;
  for (const RunFolder& entry : runFolderNames()) {
    if (!namedAsARun(entry.name)) continue;
    const fs::path folder = runsFolder() / entry.name;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // A record there, or one that cannot be looked for, is a run's.
    if (::lstat((folder / "run.json").c_str(), &st) == 0 || errno != ENOENT) continue;
    if (holdsOnlyFolders(folder)) {
      if (!removeEmpty) continue;
      std::error_code ec;
      fs::remove_all(folder, ec);
      if (!ec) continue;
    }
    kept.push_back(entry.name);
  }
  return kept;
}

RunRecord ProjectBundle::readRun(const fs::path& in) const { return RunRecord::fromJSON(readDocument(in / "run.json")); }

std::vector<std::string> ProjectBundle::runNames() const {
  fs::path runs = runsFolder();
  std::vector<std::string> kept;
  // A run reached through a link out of the bundle is someone else's folder:
  // none of its files is read as this project's.
  const fs::path real = toolkit::resolvedFile(url_);
  if (runsLeaveBundle()) return kept;
  for (auto& [name, folder] : runFolderNames()) {
    std::error_code ec;
    const fs::path record = runs / name / "run.json";
    if (toolkit::linkLeaves(runs / name, real) || toolkit::linkLeaves(record, real)) continue;
    if (fs::exists(record, ec)) kept.push_back(std::move(name));
  }
  return kept;
}

std::vector<ProjectBundle::RunFolder> ProjectBundle::runFolderNames() const {
  std::vector<bool> folders;
  std::vector<std::string> names = entryNames(runsFolder(), &folders);
  std::vector<RunFolder> out;
  out.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) out.push_back({std::move(names[i]), folders[i]});
  std::sort(out.begin(), out.end(), [](const RunFolder& a, const RunFolder& b) { return a.name < b.name; });
  return out;
}

std::string ProjectBundle::storedPath(std::string_view path) const { return ProjectPaths::relative(path, url_.string()); }

std::string ProjectBundle::absolutePath(std::string_view stored) const {
  return ProjectPaths::resolve(stored, url_.string());
}

bool ProjectBundle::keptFromOutside(std::string_view stored) {
  return !ProjectPaths::isAbsolute(stored) && ProjectPaths::leavesItsFolder(stored);
}

std::vector<std::string> ProjectBundle::placesOf(std::string_view stored, const std::optional<std::string>& savedIn) const {
  std::vector<std::string> places{absolutePath(stored)};
  if (!savedElsewhere(savedIn) || !keptFromOutside(stored) || !ProjectPaths::isPlainFilePath(stored)) return places;
  if (std::string then = ProjectPaths::resolve(stored, *savedIn); then != places.front()) places.push_back(std::move(then));
  return places;
}

bool ProjectBundle::savedElsewhere(const std::optional<std::string>& savedIn) const {
  return savedIn && ProjectPaths::isAbsolute(*savedIn) &&
         ProjectPaths::components(*savedIn) != ProjectPaths::components(toolkit::resolvedFile(url_).string());
}

std::string ProjectBundle::layoutPath(std::string_view stored) const {
  auto path = ProjectPaths::inside(stored, url_.string());
  if (!path) {
    throw ProjectError(L("projectcore.project.the_stored_path_leaves_its.91b0e5", {{"path", std::string(stored)}}));
  }
  return *path;
}

bool ProjectBundle::runsLeaveBundle() const { return toolkit::linkLeaves(runsFolder(), toolkit::resolvedFile(url_)); }

void ProjectBundle::requireInside(const fs::path& folder) const {
  const fs::path real = toolkit::resolvedFile(url_);
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(folder, ec);
  if (!ec && toolkit::within(resolved, real)) return;
  // The folder named as the user sees it in the project: "data", "layouts".
  const fs::path inside = toolkit::standardizedFile(folder).lexically_relative(url_);
  const std::string shown = inside.empty() || *inside.begin() == ".." ? folder.filename().string() : inside.generic_string();
  throw ProjectError(L("projectcore.project.the_folder_of_is_a.e4b7a0", {{"folder", shown}, {"name", lastComponent(url_)}}));
}

std::optional<std::string> ProjectBundle::runFile(const fs::path& runFolder, std::string_view stored) {
  fs::path run = toolkit::standardizedFile(runFolder);
  if (run.filename().empty() && run.has_parent_path()) run = run.parent_path();
  std::optional<std::string> file = ProjectPaths::inside(stored, run.string());
  if (!file) return std::nullopt;
  // `inside` takes the run folder as it really is; that place must itself
  // lie in the bundle, whose own links (a project opened through a link)
  // are the user's.
  std::error_code ec;
  const fs::path realBundle = fs::weakly_canonical(run.parent_path().parent_path(), ec);
  if (ec) return std::nullopt;
  const fs::path realRun = fs::weakly_canonical(run, ec);
  if (ec || realRun == realBundle || !toolkit::within(realRun, realBundle)) return std::nullopt;
  return file;
}

std::string ProjectBundle::runFilePath(const fs::path& runFolder, std::string_view stored) {
  auto path = runFile(runFolder, stored);
  if (!path) {
    throw ProjectError(L("projectcore.project.the_stored_path_leaves_its.91b0e5", {{"path", std::string(stored)}}));
  }
  return *path;
}

std::string ProjectBundle::dataSourcePath(std::string_view stored) const {
  if (!ProjectPaths::isPlainFilePath(stored)) {
    throw ProjectError(L("projectcore.project.the_data_source_is_not.4e8a17", {{"path", std::string(stored)}}));
  }
  std::string path = absolutePath(stored);
  // Data may lie anywhere, but a file named inside the bundle (a run's
  // derived layer, a tutorial's copy) is read only where it really lies
  // inside it, and a run's file only inside its run folder.
  const std::vector<std::string> base = ProjectPaths::components(url_.string());
  const std::vector<std::string> whole = ProjectPaths::components(path);
  if (whole.size() <= base.size() || !std::equal(base.begin(), base.end(), whole.begin())) return path;
  const auto rest = [&](std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < whole.size(); ++i) out += (out.empty() ? "" : "/") + whole[i];
    return out;
  };
  const std::size_t n = base.size();
  const bool inRun = whole.size() > n + 2 && whole[n] == "runs";
  const bool kept = inRun ? runFile(runsFolder() / whole[n + 1], rest(n + 2)).has_value()
                          : ProjectPaths::inside(rest(n), url_.string()).has_value();
  if (!kept) {
    throw ProjectError(L("projectcore.project.the_stored_path_leaves_its.91b0e5", {{"path", std::string(stored)}}));
  }
  return path;
}

}  // namespace kestrow::project
