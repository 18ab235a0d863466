#pragma once
// Worker output tables written as CSV files and as derived GeoPackage layers
// that repeat an input layer's features with the table's columns added.

#include <filesystem>
#include <string>
#include <vector>

#include "data/layer.h"

namespace kestrow::workerclient {
class BridgeTable;
}

namespace kestrow::data {

struct ResultWriter {
  struct Renamed {
    std::string from;
    std::string to;
    friend bool operator==(const Renamed&, const Renamed&) = default;
  };

  // UTF-8, every text quoted, numbers as "%.17g", R's NA; written atomically.
  static void writeCSV(const workerclient::BridgeTable& table, const std::filesystem::path& path);
  static void writeCSV(const VectorData& data, const std::vector<std::size_t>& rows, const std::filesystem::path& path);
  // The source layer's features and fields with the table's columns added, as
  // a new GeoPackage; a file already at `to` stays until the new one is whole.
  static std::vector<Renamed> writeDerived(const Layer& from, const workerclient::BridgeTable& adding,
                                           const std::filesystem::path& to, const std::string& layerName);
  // Names GeoPackage reserves get the prefix "layer_".
  static std::string safeLayerName(const std::string& name);
};

}  // namespace kestrow::data
