#pragma once
// The tutorial document "tutorial/tutorial.json" of a tool: its guide files,
// the data files it loads, example runs, step notes and the reference results
// a run is compared with; its checks against the tool's manifest and the place
// of a step in the tool's flow.
//
// Every file name of a document is resolved against the tutorial folder, so
// decoding refuses any name that could leave that folder (see
// Tutorial::isContainedFileName); every reader decodes through here, so a
// decoded document only names files inside its folder (readers join a name to
// the folder with ProjectPaths::inside). "displayCRS" and the
// data files' "csv" "crs" stay texts: readers parse them with the limited CRS
// parser of the data layers (no file, no network).
//
// JSON form: keys are the member names; an absent optional member is left out
// on writing and a missing or null one reads as absent; unknown members are
// ignored; texts are written as their English and Chinese renderings.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/csv_points.h"
#include "toolkit/defaults.h"
#include "toolkit/json_coding.h"
#include "toolkit/json_value.h"
#include "toolkit/localized_text.h"
#include "toolkit/manifest.h"
#include "toolkit/validation_issue.h"
#include "project/project_error.h"

namespace kestrow::project {

using toolkit::CodingPath;
using toolkit::CSVPoints;
using toolkit::Json;
using toolkit::JSONValue;
using toolkit::Language;
using toolkit::LocalizedText;
using toolkit::ToolManifest;
using toolkit::ValidationIssue;

// A file name of a tutorial that could leave its folder. Decoding raises it as
// a dataCorrupted error at the name's member; `load` turns it into a
// `TutorialFileRefusal` that names the file as the document wrote it.
class TutorialFileNameError : public toolkit::DecodingError {
 public:
  TutorialFileNameError(CodingPath path, std::string name);
  const std::string& name() const noexcept { return name_; }

 private:
  std::string name_;
};

// Panels show its name unshortened: it is the document's own text, not a
// path of this machine.
class TutorialFileRefusal : public ProjectError {
 public:
  using ProjectError::ProjectError;
};

struct Tutorial {
  static constexpr std::string_view schemaID = "kestrow.tutorial/1";
  static constexpr std::string_view centredDisplay = "centred";

  struct Guide {
    std::string en;
    std::string zh;

    // The guide files to try for `language`, most preferred first.
    std::vector<std::string> files(const Language& language) const;

    static Guide fromJSON(const Json& j, const CodingPath& path = {});
    Json toJSON() const;
    friend bool operator==(const Guide&, const Guide&) = default;
    std::size_t hashValue() const;
  };

  struct DataFile {
    std::string id;
    std::string path;
    std::optional<LocalizedText> title;
    std::optional<CSVPoints> csv;
    std::optional<bool> outline;

    static DataFile fromJSON(const Json& j, const CodingPath& path = {});
    Json toJSON() const;
    friend bool operator==(const DataFile&, const DataFile&) = default;
    std::size_t hashValue() const;
  };

  struct Run {
    std::string tool;
    toolkit::ParamValues params;  // compares as a map, whatever the member order

    static Run fromJSON(const Json& j, const CodingPath& path = {});
    Json toJSON() const;
    friend bool operator==(const Run&, const Run&) = default;
    std::size_t hashValue() const;
  };

  struct Step {
    LocalizedText text;
    std::optional<std::string> highlight;
    std::optional<std::string> tool;

    static Step fromJSON(const Json& j, const CodingPath& path = {});
    Json toJSON() const;
    friend bool operator==(const Step&, const Step&) = default;
    std::size_t hashValue() const;
  };

  struct Tolerance {
    double relative = 0;

    static Tolerance fromJSON(const Json& j, const CodingPath& path = {});
    Json toJSON() const;
    friend bool operator==(const Tolerance&, const Tolerance&) = default;
    std::size_t hashValue() const;
  };

  struct Expected {
    std::optional<std::string> tool;
    std::string output;
    std::string path;
    std::optional<std::vector<std::string>> columns;
    std::optional<std::vector<std::string>> key;
    std::optional<Tolerance> tolerance;

    static Expected fromJSON(const Json& j, const CodingPath& path = {});
    Json toJSON() const;
    friend bool operator==(const Expected&, const Expected&) = default;
    std::size_t hashValue() const;
  };

  // Where a step belongs in a tool's flow. Not part of the JSON form.
  struct Place {
    // Declaration order; hashing starts with the position.
    enum class Kind { beforeLoad, note, result };
    Kind kind = Kind::beforeLoad;
    std::int64_t flowStep = 0;          // note and result
    std::optional<std::string> output;  // result only

    static Place beforeLoad() { return {}; }
    static Place note(std::int64_t flowStep) { return {Kind::note, flowStep, std::nullopt}; }
    static Place result(std::int64_t flowStep, std::optional<std::string> output) {
      return {Kind::result, flowStep, std::move(output)};
    }
    friend bool operator==(const Place&, const Place&) = default;
    std::size_t hashValue() const;
  };

  std::string schema;
  std::string tool;
  LocalizedText title;
  std::optional<LocalizedText> summary;
  double estimatedSeconds = 0;
  Guide guide;
  std::optional<std::string> cover;
  std::optional<std::string> displayCRS;
  std::vector<DataFile> data;
  std::vector<Run> runs;
  std::vector<Step> steps;
  std::vector<Expected> expected;
  Tolerance tolerance;

  // Reading. toolkit::DecodingError with the key path of the first failing
  // member; a file name that could leave the tutorial folder is a
  // TutorialFileNameError at its member. load fails with a ProjectError that
  // names the file and the cause: not a readable regular file of a sensible
  // size, not a tutorial, or a TutorialFileRefusal.
  static Tutorial decode(std::string_view bytes);
  static Tutorial load(const std::filesystem::path& file);
  static Tutorial fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  std::string encode() const;

  // A name that stays inside the folder it is resolved against: relative, no
  // ".." piece ("/" and "\" both separate), no GDAL virtual-file prefix, no
  // URL scheme or drive, no NUL. The one stored-path check of the project
  // store decides all but the NUL.
  static bool isContainedFileName(std::string_view name);

  // The document checked against its tool's manifest; every issue is an error.
  std::vector<ValidationIssue> validate(const ToolManifest& manifest) const;
  // The place of `step` in the manifest's flow, or nothing.
  std::optional<Place> place(const Step& step, const ToolManifest& manifest) const;

  friend bool operator==(const Tutorial&, const Tutorial&) = default;
  std::size_t hashValue() const;
};

}  // namespace kestrow::project

template <>
struct std::hash<kestrow::project::Tutorial> {
  std::size_t operator()(const kestrow::project::Tutorial& t) const { return t.hashValue(); }
};
template <>
struct std::hash<kestrow::project::Tutorial::Place> {
  std::size_t operator()(const kestrow::project::Tutorial::Place& p) const { return p.hashValue(); }
};
