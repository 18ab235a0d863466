// The titles a chooser of layers offers them by.
#pragma once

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

}  // namespace kestrow::app
