#pragma once
// The project document: name and times, the map's layers with their sources
// and styles, the display coordinate system and the page layouts.
//
// JSON form: keys are the field names; an absent optional field is left out,
// never written as null (a present style or view holding null is written as
// null and reads back as absent); unknown keys are ignored on reading.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "project/file_fingerprint.h"
#include "project/timestamp.h"
#include "toolkit/json_coding.h"
#include "toolkit/json_value.h"
#include "toolkit/validation_issue.h"

namespace kestrow::project {

using toolkit::CodingPath;
using toolkit::CSVPoints;
using toolkit::Json;
using toolkit::JSONValue;

enum class Page { map, layout, table, chart };

struct Pages {
  static std::string_view rawValue(Page p);
  static std::optional<Page> fromRawValue(std::string_view text);
};

struct DerivedFrom {
  std::string run;     // the run folder's name under runs
  std::string output;  // the id of the run output

  DerivedFrom() = default;
  DerivedFrom(std::string run, std::string output) : run(std::move(run)), output(std::move(output)) {}
  static DerivedFrom fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const DerivedFrom&, const DerivedFrom&) = default;
  std::size_t hashValue() const;
};

struct LayerSource {
  std::string path;  // stored form (relative to the bundle where possible)
  std::optional<std::string> sublayer;
  std::optional<CSVPoints> csv;
  // The files the layer was read from as it showed them when saved, so that
  // a reopen tells a file changed since from one read as it was. Absent in
  // projects written before they were kept.
  std::optional<std::vector<FileFingerprint>> files;
  // Whether `files` lists every file the layer's read used, its sidecars
  // among them: then a file beside it that `files` does not name is a
  // change, however old. Projects written before list only some, and go by
  // the time of their record.
  bool filesComplete = false;
  // Whether a mark was stored that is not `true` (false, "yes"): no version
  // writes one, so the record is not said to be an earlier version's. Never
  // written.
  bool filesCompleteUnread = false;
  // When that record was made (the layer added, or its bytes read): a
  // sidecar no record lists is a change when written after it. Absent in
  // projects written before it was kept, which go by `modified`; one that
  // is no time is not read, and goes by `modified` too.
  std::optional<std::string> recorded;
  // The members of `files` that are no record of bytes (a size that is text
  // or negative, or none), by their place below it ("0/bytes"): read as
  // none, so that the layer opens and a save records the bytes afresh. Never
  // written.
  std::vector<std::string> damagedFiles;
  // Whether a `recorded` was stored that is no time: it is written back as
  // stored while the layer is held to that record. Never written.
  bool recordedUnread = false;

  LayerSource() = default;
  LayerSource(std::string path, std::optional<std::string> sublayer, std::optional<CSVPoints> csv)
      : path(std::move(path)), sublayer(std::move(sublayer)), csv(std::move(csv)) {}
  static LayerSource fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const LayerSource&, const LayerSource&) = default;
  std::size_t hashValue() const;
};

struct ProjectLayer {
  std::string id;
  std::string name;
  LayerSource source;
  bool visible = true;
  double opacity = 1;
  std::optional<JSONValue> style;
  std::optional<DerivedFrom> derived;
  // The class breaks the style's rendering computed, kept so that opening
  // the project again need not compute them (the data layers read it).
  std::optional<JSONValue> classBreaks;

  ProjectLayer() = default;
  ProjectLayer(std::string id, std::string name, LayerSource source, bool visible, double opacity)
      : id(std::move(id)), name(std::move(name)), source(std::move(source)), visible(visible), opacity(opacity) {}
  static ProjectLayer fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const ProjectLayer&, const ProjectLayer&) = default;
  std::size_t hashValue() const;
};

struct Project {
  static constexpr std::string_view schemaID = "kestrow.project/1";

  std::string schema;
  std::string name;
  std::string created;
  std::string modified;
  std::optional<std::string> appVersion;
  std::optional<std::string> displayCRS;
  std::optional<std::vector<std::string>> recentDisplayCRS;
  std::optional<Page> page;
  std::vector<ProjectLayer> layers;
  std::optional<std::vector<std::string>> layouts;
  std::optional<JSONValue> view;
  // The form values of tools changed after their last run and not run
  // since, by tool id, so that the steps they mark stale stay stale.
  std::optional<JSONValue> panels;
  // The bundle folder the project was last saved in, with its links
  // resolved: a place kept from the bundle that holds nothing after the
  // project was moved alone is also looked for where it was then. Absent in
  // projects written before it was kept; one that is no text reads as absent.
  std::optional<std::string> savedIn;
  // Members of the document as it was read that this version does not read,
  // or did not draw with, in the document's own shape (a layer at the index
  // it is written at): written back over what is written, so that a save
  // never drops what was read. A document value, not a JSONValue: its
  // numbers are written back as they were read (an integer stays one, exact).
  std::optional<Json> kept;

  Project() = default;
  // A new project: current schema, both times from `date`, no layers.
  Project(std::string name, Timestamp::Seconds date);
  Project(std::string name, std::chrono::system_clock::time_point date) : Project(std::move(name), Timestamp::floor(date)) {}

  static Project fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const Project&, const Project&) = default;
  std::size_t hashValue() const;
};

// Hash of a CSVPoints, which the shared base compares but does not hash.
std::size_t hashCSVPoints(const CSVPoints& c);

}  // namespace kestrow::project

template <>
struct std::hash<kestrow::project::Project> {
  std::size_t operator()(const kestrow::project::Project& p) const { return p.hashValue(); }
};
template <>
struct std::hash<kestrow::project::ProjectLayer> {
  std::size_t operator()(const kestrow::project::ProjectLayer& p) const { return p.hashValue(); }
};
template <>
struct std::hash<kestrow::project::LayerSource> {
  std::size_t operator()(const kestrow::project::LayerSource& p) const { return p.hashValue(); }
};
template <>
struct std::hash<kestrow::project::DerivedFrom> {
  std::size_t operator()(const kestrow::project::DerivedFrom& p) const { return p.hashValue(); }
};
