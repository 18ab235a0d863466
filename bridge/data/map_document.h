#pragma once
// The file kinds of the map document: which extensions open as tables and
// which as rasters (every other file opens as vector data). Lower case,
// without the dot; built once, never changed.

#include <set>
#include <string>

namespace kestrow::data::MapDocument {

const std::set<std::string>& tableExtensions();
const std::set<std::string>& rasterExtensions();

}  // namespace kestrow::data::MapDocument
