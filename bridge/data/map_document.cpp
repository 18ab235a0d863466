#include "data/map_document.h"

namespace kestrow::data::MapDocument {

const std::set<std::string>& tableExtensions() {
  static const std::set<std::string> extensions{"csv"};
  return extensions;
}

const std::set<std::string>& rasterExtensions() {
  static const std::set<std::string> extensions{"tif", "tiff"};
  return extensions;
}

}  // namespace kestrow::data::MapDocument
