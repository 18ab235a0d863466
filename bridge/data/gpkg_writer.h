#pragma once
// The GeoPackage every data tool writes: one layer, fields added before the
// first feature, attributes copied from source features, all features in one
// transaction.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/data_tool_error.h"
#include "data/gdal_handles.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {

class SourceLayer;
class SourceFeature;

class GPKGWriter {
 public:
  // Pairs (source field index, output field index).
  using FieldMap = std::vector<std::pair<int, int>>;

  // A write the disk or the system refused, worded by its cause and naming
  // the file as the messages name it: a caller that words its own failures
  // keeps this one as it is.
  class Refused : public DataToolError {
   public:
    using DataToolError::DataToolError;
  };

  // The layer is created under layerName(layerName). The spatial reference is
  // only read. Throws DataToolError. `shownName` is the file's name in the
  // messages (the one the user chose, for a file written under another
  // first); its own name without one.
  GPKGWriter(const std::filesystem::path& url, const std::string& layerName, OGRSpatialReferenceH srs,
             OGRwkbGeometryType geometryType, const std::string& shownName = {});
  GPKGWriter(const GPKGWriter&) = delete;
  GPKGWriter& operator=(const GPKGWriter&) = delete;
  // Without a successful finish the file is closed uncommitted, at once:
  // nothing of it is kept, so none of the work a close would do for it (the
  // spatial index of every row written) is done.
  ~GPKGWriter();

  int addField(const std::string& name, OGRFieldType type);
  int addField(OGRFieldDefnH like, const std::string& name);
  // Every source field whose name is not canonically equivalent to one in
  // `dropping` (letter case matters), under its own name; a field named like
  // the output's own identifier or geometry column under a free name, each
  // such change told by `renamed()`.
  FieldMap copyFields(const SourceLayer& source, const std::set<std::string>& dropping);
  // `name`, else the first of `name_2`, `name_3`, ... that folds unlike the
  // output's columns and every name in `reserved` (folded).
  std::string freeName(const std::string& name, const std::set<std::string>& reserved = {}) const;
  // One note per field that copyFields renamed.
  const std::vector<toolkit::LocalizedText>& renamed() const { return renamed_; }

  // A new feature with the mapped attributes and no geometry; the caller owns it.
  FeatureHandle feature(const SourceFeature& source, const FieldMap& map) const;
  // The mapped attributes of `source` copied into a feature of this layer:
  // unset stays unset, null becomes null, equal types are copied raw.
  void copy(const SourceFeature& source, const FieldMap& map, OGRFeatureH into) const;
  void write(OGRFeatureH feature);
  // Commits and closes; the count of features written. Again: the same count.
  // `stopped` is asked while the file is committed and closed (its spatial
  // index is built then, a long step for millions of points) with the share
  // of that work done, counted in rows, never less than the last share
  // told; a stop throws toolkit::CancellationError.
  std::int64_t finish(const std::function<bool(double)>& stopped = {});

  // The table name under which every writer of the product stores a layer
  // called `wanted` in a GeoPackage: `wanted` itself where GDAL and SQLite
  // take it, else with "_" before a first character GDAL refuses (ASCII
  // punctuation: "(2020) meuse", "-x", "../x", "\\input{x}"), "layer_" before
  // a prefix GeoPackage or SQLite keep for themselves, "layer" for nothing.
  // The map keeps showing `wanted`; only the file holds this name.
  static std::string layerName(const std::string& wanted);

  // The layer's name in the file.
  const std::string& name() const { return name_; }

  // A column name as SQLite compares it: ASCII letters in lower case. Two
  // names that fold alike cannot both be columns of the output.
  static std::string folded(std::string_view name);

  OGRLayerH layer() const { return lyr_; }
  std::int64_t count() const { return count_; }
  // The features of a layer with shapes written without one (none or
  // empty), and the ids in the file of the first kShapelessNamed of them.
  static constexpr std::size_t kShapelessNamed = 5;
  std::int64_t shapeless() const { return shapeless_; }
  const std::vector<std::int64_t>& shapelessIds() const { return shapelessIds_; }

 private:
  int create(OGRFieldDefnH definition, const std::string& name);

  DatasetHandle ds_;
  OGRLayerH lyr_ = nullptr;
  bool started_ = false;
  std::int64_t count_ = 0;
  bool shaped_ = false;
  std::int64_t shapeless_ = 0;
  std::vector<std::int64_t> shapelessIds_;
  std::vector<toolkit::LocalizedText> renamed_;
  std::string name_;
  std::string shown_;
  // Every failure GDAL reported while writing this file, in its words: a
  // write the disk refused goes on failing at what it left undone ("no such
  // table"), so the last words may hide the cause the first ones name.
  std::string said_;
};

}  // namespace kestrow::data
