#include "project/project.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string_view>

#include "project/document.h"
#include "project/record_hashing.h"

namespace kestrow::project {

namespace coding = toolkit::coding;

namespace {

JSONValue readValue(const Json& j, const CodingPath& path) { return JSONValue::fromJSON(j, path); }

Page readPage(const Json& j, const CodingPath& path) {
  return coding::readEnum<Page>(j, path, Pages::fromRawValue, "Page");
}

// A setting stored as null or of the wrong kind reads as its default: the
// project opens, the member is named on opening (what is written at its
// place then differs from what was stored) and written back as stored until
// the user changes that setting. A setting that is not there at all is still
// refused where it is required.
template <class Fn>
auto setting(const Json& j, const coding::ObjectReader& r, std::string_view key, Fn&& read, bool required)
    -> std::optional<decltype(read(std::declval<const Json&>(), CodingPath{}))> {
  if (required && !(j.is_object() && j.contains(key))) (void)r.require(key);
  try {
    return r.optional(key, read);
  } catch (const toolkit::DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace

std::size_t hashCSVPoints(const CSVPoints& c) { return hashing::combine(c.x, c.y, c.crs); }

std::string_view Pages::rawValue(Page p) {
  switch (p) {
    case Page::map: return "map";
    case Page::layout: return "layout";
    case Page::table: return "table";
    case Page::chart: return "chart";
  }
  return "map";
}

std::optional<Page> Pages::fromRawValue(std::string_view text) {
  for (Page p : {Page::map, Page::layout, Page::table, Page::chart}) {
    if (rawValue(p) == text) return p;
  }
  return std::nullopt;
}

DerivedFrom DerivedFrom::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  return DerivedFrom(r.required("run", coding::readString), r.required("output", coding::readString));
}

Json DerivedFrom::toJSON() const {
  Json j = Json::object();
  j["run"] = run;
  j["output"] = output;
  return j;
}

std::size_t DerivedFrom::hashValue() const { return hashing::combine(run, output); }

LayerSource LayerSource::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  LayerSource s;
  s.path = r.required("path", coding::readString);
  s.sublayer = r.optional("sublayer", coding::readString);
  s.csv = r.optional("csv", coding::readRecord<CSVPoints>);
  // A file's record that is no record of bytes is no reason to refuse the
  // project: its path is what the layer cannot be read without.
  if (const auto at = j.find("files"); at != j.end() && at->is_array()) {
    s.files.emplace();
    for (std::size_t i = 0; i < at->size(); ++i) {
      const Json& record = (*at)[i];
      const CodingPath place = coding::appended(coding::appended(path, std::string("files")), i);
      try {
        s.files->push_back(FileFingerprint::fromJSON(record, place));
        continue;
      } catch (const std::exception&) {
        if (!record.is_object()) throw;
      }
      coding::ObjectReader f(record, place);
      FileFingerprint taken;
      taken.path = FileFingerprint::recordedPath(f.required("path", coding::readString));
      if (const auto digest = record.find("sha256"); digest != record.end() && digest->is_string())
        taken.sha256 = digest->get<std::string>();
      try {
        taken.bytes = FileFingerprint::fromJSON(Json{{"path", taken.path}, {"sha256", ""}, {"bytes", record.at("bytes")}}).bytes;
      } catch (const std::exception&) {
        s.damagedFiles.push_back(std::to_string(i) + "/bytes");
      }
      s.files->push_back(std::move(taken));
    }
  } else {
    s.files = r.optional("files", coding::readRecords<FileFingerprint>);
  }
  // A null is no time either, and stands as stored as any other.
  if (const auto at = j.find("recorded"); at != j.end()) {
    if (at->is_string() && Timestamp::parseRFC3339(at->get<std::string>())) {
      s.recorded = at->get<std::string>();
    } else {
      s.recordedUnread = true;
    }
  }
  if (const auto at = j.find("filesComplete"); at != j.end()) {
    s.filesComplete = at->is_boolean() && at->get<bool>();
    s.filesCompleteUnread = !s.filesComplete;
  }
  return s;
}

Json LayerSource::toJSON() const {
  Json j = Json::object();
  j["path"] = path;
  if (sublayer) j["sublayer"] = *sublayer;
  if (csv) j["csv"] = csv->toJSON();
  if (files) j["files"] = coding::recordsJSON(*files);
  if (recorded) j["recorded"] = *recorded;
  if (filesComplete) j["filesComplete"] = true;
  return j;
}

std::size_t LayerSource::hashValue() const {
  std::size_t csvHash = csv ? hashCSVPoints(*csv) + 1 : 0;
  return hashing::combine(path, sublayer, csvHash, files, recorded, filesComplete);
}

namespace {

// Counts (a style's classes and legend decimals, the classes and values
// counted of kept breaks) are integers, which the free value holds as
// doubles: written as integers, as the product makes them.
Json withCounts(const JSONValue& value, std::initializer_list<const char*> counts) {
  Json j = value.toJSON();
  if (!j.is_object()) return j;
  for (const char* key : counts) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_float()) continue;
    const double count = it->get<double>();
    if (std::trunc(count) == count && std::fabs(count) <= 9007199254740992.0) *it = static_cast<std::int64_t>(count);
  }
  return j;
}

}  // namespace

ProjectLayer ProjectLayer::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  ProjectLayer l;
  l.id = r.required("id", coding::readString);
  l.name = r.required("name", coding::readString);
  l.source = r.required("source", coding::readRecord<LayerSource>);
  l.visible = setting(j, r, "visible", coding::readBool, true).value_or(true);
  // Nearest the range a layer is drawn with: 2.5 is opaque.
  l.opacity = std::clamp(setting(j, r, "opacity", coding::readDouble, true).value_or(1.0), 0.0, 1.0);
  l.style = r.optional("style", readValue);
  l.derived = r.optional("derived", coding::readRecord<DerivedFrom>);
  l.classBreaks = r.optional("classBreaks", readValue);
  return l;
}

Json ProjectLayer::toJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = name;
  j["source"] = source.toJSON();
  j["visible"] = visible;
  j["opacity"] = opacity;
  if (style) j["style"] = withCounts(*style, {"classes", "decimals"});
  if (derived) j["derived"] = derived->toJSON();
  if (classBreaks) j["classBreaks"] = withCounts(*classBreaks, {"classes", "count"});
  return j;
}

std::size_t ProjectLayer::hashValue() const {
  return hashing::combine(id, name, source, visible, opacity, style, derived, classBreaks);
}

Project::Project(std::string name, Timestamp::Seconds date)
    : schema(schemaID), name(std::move(name)), created(Timestamp::iso8601(date)), modified(created) {}

Project Project::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  Project p;
  p.schema = r.required("schema", coding::readString);
  p.name = r.required("name", coding::readString);
  p.created = r.required("created", coding::readString);
  p.modified = r.required("modified", coding::readString);
  p.appVersion = r.optional("appVersion", coding::readString);
  p.displayCRS = setting(j, r, "displayCRS", coding::readString, false);
  p.recentDisplayCRS = setting(j, r, "recentDisplayCRS", coding::readStrings, false);
  p.page = setting(j, r, "page", readPage, false);
  p.layers = r.required("layers", coding::readRecords<ProjectLayer>);
  // Which of two layers an id names (a run's link, a derived layer's) is not
  // known, and renumbering one would break what points at it.
  std::set<std::string_view> ids;
  for (std::size_t i = 0; i < p.layers.size(); ++i) {
    if (!ids.insert(p.layers[i].id).second)
      coding::corrupted(coding::appended(coding::appended(coding::appended(path, "layers"), i), "id"),
                        "The layer id \"" + p.layers[i].id + "\" is given to more than one layer.");
  }
  p.layouts = r.optional("layouts", coding::readStrings);
  p.view = r.optional("view", readValue);
  p.panels = r.optional("panels", readValue);
  if (const auto at = j.find("savedIn"); at != j.end() && at->is_string()) p.savedIn = at->get<std::string>();
  return p;
}

Json Project::toJSON() const {
  Json j = Json::object();
  j["schema"] = schema;
  j["name"] = name;
  j["created"] = created;
  j["modified"] = modified;
  if (appVersion) j["appVersion"] = *appVersion;
  if (displayCRS) j["displayCRS"] = *displayCRS;
  if (recentDisplayCRS) j["recentDisplayCRS"] = *recentDisplayCRS;
  if (page) j["page"] = Pages::rawValue(*page);
  j["layers"] = coding::recordsJSON(layers);
  if (layouts) j["layouts"] = *layouts;
  if (view) j["view"] = view->toJSON();
  if (panels) j["panels"] = panels->toJSON();
  if (savedIn) j["savedIn"] = *savedIn;
  // `kept` is in the document's shape, its layers at the index they are
  // written at (null where nothing of a layer is kept).
  if (kept) layOver(j, *kept);
  return j;
}

std::size_t Project::hashValue() const {
  return hashing::combine(schema, name, created, modified, appVersion, displayCRS, recentDisplayCRS,
                          page ? static_cast<std::size_t>(*page) + 1 : 0, layers, layouts, view, panels, savedIn, kept);
}

}  // namespace kestrow::project
