// The titles a chooser of layers offers them by.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/crs.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {
class Layer;
}

namespace kestrow::app {

// Each layer of `offered` by its name, shown as every list shows a name;
// where another of them has that name, with the words that tell it apart:
// its file's name (and table) where theirs differ, else its file's whole
// path, else its place among them. A chooser listing "cols, cols, cols"
// leaves the user to guess which a run will read. A null entry is named by
// nothing but itself and tells no other apart.
std::vector<std::string> layerTitlesApart(const std::vector<const data::Layer*>& offered);

// A layer among those of its name, by its file's whole path (empty where it
// has none) and its table (empty where none).
struct LayerPlace {
  std::string path, table;
};
// What tells the one at `at` of `alike` (layers of one name) apart: its
// file's name and table where no other's is the same, else its whole path
// and table, else nothing, when only its place among them does. The one
// rule of the choosers and of the alerts that name layers.
std::optional<std::string> fileApart(const std::vector<LayerPlace>& alike, std::size_t at);

// Where another of `layers` has the name of `layer`, the title an alert
// gives it: as a chooser offers it, told apart from the others of its name.
// Nothing where its name is its own.
std::optional<std::string> titleApart(const std::vector<std::shared_ptr<data::Layer>>& layers, const data::Layer& layer);

// The one walk over a text's arguments that names its files otherwise:
// `said` with each argument `rewrite` gives words for (it is asked with the
// argument's name and text, wherever it stands among its arguments' own) in
// those words; each other argument as it is or, with `scrub`, its paths cut
// to their names, as a panel shows a text.
using ArgumentRewrite =
    std::function<std::optional<toolkit::LocalizedText>(const std::string& name, const toolkit::LocalizedText& argument)>;
toolkit::LocalizedText argumentsRewritten(const toolkit::LocalizedText& said, const ArgumentRewrite& rewrite,
                                          bool scrub = false);

// A sentence of an alert that names a layer and its files by their names
// alone ("“cols.zip” has changed since the layer “cols” was added"), each
// file given instead by its whole path, as a file of the layer read from
// `source` (inside it where it is a folder): where other layers have the
// layer's name, its path tells it apart, and the sentence still names the
// layer once and reads as one.
toolkit::LocalizedText byWholePaths(const toolkit::LocalizedText& said, const std::filesystem::path& source);

// The same sentence with each file of a layer read from the file
// geodatabase `source` named inside it ("“x.gdb/a00000009.gdbtable”"): its
// tables' files are numbered, and by their names alone no one finds them.
// Of any other source, `said` as it is. With `scrub`, every other path it
// holds is cut to its name, as a panel shows a text.
toolkit::LocalizedText inItsGeodatabase(const toolkit::LocalizedText& said, const std::filesystem::path& source,
                                        bool scrub = false);

// Whether more than one of `layers` has the name `name`.
bool nameShared(const std::vector<std::shared_ptr<data::Layer>>& layers, const std::string& name);

// What an alert says of the layer `name` of `layers`, read from `source`:
// where another of them has its name, each file by its whole path, as the
// choosers and a reopen tell them apart; else as every panel shows a text,
// its paths cut to their names.
toolkit::LocalizedText saidOfLayer(const std::vector<std::shared_ptr<data::Layer>>& layers, const std::string& name,
                                   const std::filesystem::path& source, const toolkit::LocalizedText& said);
// Of `layer` among `layers`, whether its files still hold the bytes it was
// read from (`Layer::sourceSaid`) and, where not, what every alert,
// panel and drawing says of it: one rule, so that the sheet, the table, the
// drawing and identify name its file alike.
std::optional<toolkit::LocalizedText> changedOfLayer(const std::vector<std::shared_ptr<data::Layer>>& layers,
                                                     const data::Layer& layer);
// The same of `said`, an answer the layer gave: an alert's text and title
// come from one answer, so that a file gone or changed between two asks
// never gives a text of one beside a title of the other.
toolkit::LocalizedText changedOfLayer(const std::vector<std::shared_ptr<data::Layer>>& layers,
                                      const data::Layer& layer, const toolkit::LocalizedText& said);
// The title of the alert that says, once, that `layer`'s files no longer
// hold the bytes it shows, by `said`, the layer's answer (`sourceSaid` or
// `undrawnBecause`) as it gave it: a change is titled as the reopen titles
// it, one fault under one title wherever it is found; a file gone, by the
// layer told apart, as the text names only the file.
std::string changeAlertTitle(const std::vector<std::shared_ptr<data::Layer>>& layers, const data::Layer& layer,
                             const toolkit::LocalizedText& said);
// The same of a layer left undrawn for it (`Layer::undrawnBecause`): the
// words every text gives why nothing of a raster is drawn.
std::optional<toolkit::LocalizedText> undrawnOfLayer(const std::vector<std::shared_ptr<data::Layer>>& layers,
                                                     const data::Layer& layer);
// The rasters of `layers` drawn in `display` whose pictures are left out
// because their files no longer hold the bytes shown, each with the title
// and the sentence the map's alert gives it: the print page and its exports
// say them in the same words.
struct LeftOutRaster {
  std::string title;
  toolkit::LocalizedText said;
  std::shared_ptr<data::Layer> layer;
};
std::vector<LeftOutRaster> rastersLeftOut(const std::vector<std::shared_ptr<data::Layer>>& layers,
                                          const std::optional<data::CRS>& display);
// The same of an error a read met: the files of a layer that no longer hold
// its bytes are said of that layer; any other error as every panel says it.
toolkit::LocalizedText saidOfError(const std::vector<std::shared_ptr<data::Layer>>& layers, const std::exception& error);

}  // namespace kestrow::app
