#pragma once
// Worker output tables written as CSV files and as derived GeoPackage layers
// that repeat an input layer's features with the table's columns added.

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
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
  // a new GeoPackage whose layer is named GPKGWriter::layerName(layerName); a
  // file already at `to` stays until the new one is whole.
  static std::vector<Renamed> writeDerived(const Layer& from, const workerclient::BridgeTable& adding,
                                           const std::filesystem::path& to, const std::string& layerName);

  enum class LayerFormat { geopackage, shapefile, geojson, csv, geotiff };
  static std::string_view rawValue(LayerFormat f);
  static std::optional<LayerFormat> formatFromRawValue(std::string_view text);
  static std::string fileExtension(LayerFormat f);
  static toolkit::LocalizedText title(LayerFormat f);

  static std::vector<LayerFormat> exportFormats(const Layer& layer);
  static LayerFormat defaultExportFormat(const Layer& layer);
  static std::vector<toolkit::LocalizedText> exportNotes(const Layer& layer, LayerFormat format);
  // The layer read again from its source and saved in the format. The files
  // at the destination are replaced only once the new ones are whole; a
  // failed export leaves them as they were. Throws.
  // With `nulled`, each field whose infinite values the format cannot hold
  // (GeoJSON: JSON has no such number) and were written as missing values.
  struct Nulled {
    std::string field;
    std::size_t count = 0;
    friend bool operator==(const Nulled&, const Nulled&) = default;
  };
  static std::vector<Renamed> exportLayer(const Layer& layer, LayerFormat format, const std::filesystem::path& destination,
                                          std::vector<Nulled>* nulled = nullptr);

  // Width and decimals of a DBF real column holding the values. Throws.
  static std::pair<int, int> dbfRealWidth(const std::vector<double>& values, const std::string& field);
  // Digits before and after the point of x >= 0 (whole, decimals).
  static std::pair<int, int> decimalPlaces(double x);
  // The longest prefix of whole characters within `maxBytes` bytes of UTF-8.
  static std::string bytePrefix(const std::string& text, std::size_t maxBytes);

  // Test seam: the rename that moves files into place (default ::rename).
  static int (*renameFile)(const char* from, const char* to);
};

}  // namespace kestrow::data
