// The titles a chooser of layers offers them by.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace kestrow::app
