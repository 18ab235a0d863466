#pragma once
// The data side of one guided tutorial: its document, the example's data files
// copied into the project and loaded as map layers, the example's runs as
// parameter values for the tool panel, and the check of a run's outputs
// against the tutorial's reference tables.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/runner.h"
#include "data/map_document.h"
#include "project/tutorial.h"
#include "toolkit/defaults.h"
#include "toolkit/manifest.h"

namespace kestrow::app {

namespace TutorialCheck {
struct Line {
  bool ok = false;
  // What the line says of the output, as a sentence for the user.
  toolkit::LocalizedText text;
  friend bool operator==(const Line&, const Line&) = default;
};
}  // namespace TutorialCheck

class TutorialSession {
 public:
  // The tutorial of a catalogue tool; the document's read or decode error
  // passes unchanged.
  TutorialSession(const std::string& toolID, data::MapDocument& document);
  // The tutorial held in `folder` (its "tutorial" folder).
  TutorialSession(std::string toolID, std::filesystem::path folder, data::MapDocument& document);

  const std::string manifestID;
  const std::filesystem::path folder;
  const project::Tutorial tutorial;
  // Data id -> the upper-case id of the map layer standing for it.
  std::map<std::string, std::string> ids;
  data::MapDocument& document;

  bool isLoaded() const;
  // The project's copy folder for this tutorial's data, "data/<tool id>";
  // nothing when the id could not be a folder name as it is.
  std::optional<std::filesystem::path> copyFolder(const std::filesystem::path& project) const;
  // Loads every data file not mapped yet, first copied into `copyTo` when
  // given; the first failure is thrown, the files loaded before it stay.
  void loadData(const std::optional<std::filesystem::path>& copyTo);
  // Maps the data files to the copies already on the map.
  void adoptLayers(const std::filesystem::path& in);
  std::optional<std::pair<toolkit::ToolManifest, toolkit::ParamValues>> values(std::size_t run) const;
  void ran(std::size_t run, const Runner::Outcome& outcome);
  bool usesExampleSettings(const Runner::Outcome& outcome) const;
  std::vector<TutorialCheck::Line> check(const std::string& tool, const Runner::Outcome& outcome) const;

  // Copies `source` (with a shapefile's companions) into `to`; never
  // overwrites and never writes through a link. The copy's path.
  static std::filesystem::path copy(const std::filesystem::path& source, const std::filesystem::path& to);
};

}  // namespace kestrow::app
