#pragma once
// Everything the bridge decides before a tool run reaches the worker: tool and
// engine, the parameter JSON the worker receives, the input tables to build
// with their fields, and the coordinate and geometry columns they carry.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/defaults.h"
#include "toolkit/manifest.h"
#include "toolkit/validation_issue.h"
#include "workerclient/bridge_table.h"

namespace kestrow::workerclient {

// The form of the x and y columns added to an input table.
enum class CoordinateForm { native, lonlat, projected, projectedKm };

struct CoordinateForms {
  // "native" "lonlat" "projected" "projected-km".
  static std::string_view rawValue(CoordinateForm f);
  static std::optional<CoordinateForm> fromRawValue(std::string_view text);
};

// x and y, one value per feature in table row order; NaN is a missing coordinate.
struct LayerCoordinates {
  std::vector<double> x;
  std::vector<double> y;
};

// Reads the coordinates of a layer without the run plan knowing the layer model.
class LayerCoordinateProvider {
 public:
  virtual ~LayerCoordinateProvider() = default;
  // Throws on failure.
  virtual LayerCoordinates coordinates(const std::string& layerID, CoordinateForm form) const = 0;
  // The two named numeric fields of the layer. This default knows no layer
  // and throws BridgeError.
  virtual LayerCoordinates values(const std::string& layerID, const std::string& x, const std::string& y) const;
};

// One geometry text per row, or nothing when the layer has no geometries.
using LayerGeometries = std::optional<std::vector<std::optional<std::string>>>;

class LayerGeometryProvider {
 public:
  virtual ~LayerGeometryProvider() = default;
  // Throws on failure.
  virtual LayerGeometries geometry(const std::string& layerID) const = 0;
  // The geometries brought into the coordinates of the layer `like` in the
  // given form. This default ignores `like` and `form`.
  virtual LayerGeometries geometry(const std::string& layerID, const std::string& like,
                                   std::optional<CoordinateForm> form) const;
};

struct RunPlan {
  struct CoordinateFields {
    std::string x;
    std::string y;
    friend bool operator==(const CoordinateFields&, const CoordinateFields&) = default;
  };

  struct Input {
    std::string table;    // the id of the layer parameter
    std::string layerID;  // the chosen layer
    std::vector<std::string> fields;
    std::optional<CoordinateForm> coordinates;
    bool geometry = false;
    std::optional<std::string> geometryLike;
    std::set<std::string> categorical;
    // For a plain table: the two fields holding x and y.
    std::optional<CoordinateFields> coordinateFields;

    // The table with ".x" and ".y" (replacing any earlier pair) appended last;
    // unchanged without `coordinates`. Throws; the given table is untouched.
    BridgeTable addingCoordinates(const BridgeTable& table, const LayerCoordinateProvider& provider) const;
    // The same with the coordinates read from two named fields of the layer.
    BridgeTable addingCoordinates(const BridgeTable& table, const std::string& x, const std::string& y,
                                  const LayerCoordinateProvider& provider) const;
    // The table with a ".geom" text column appended; unchanged without
    // `geometry` or when the layer has no geometries. Throws.
    BridgeTable addingGeometry(const BridgeTable& table, const LayerGeometryProvider& provider) const;

    std::size_t hashValue() const;
    friend bool operator==(const Input&, const Input&) = default;
  };

  std::string tool;
  toolkit::Engine engine;
  toolkit::ParamValues params;  // every value of the run, worker-bound or not
  std::string paramsJSON;       // the object the worker receives
  std::vector<Input> inputs;
  std::vector<toolkit::ValidationIssue> warnings;

  // Resolves, hides, resolves again, validates and plans the inputs. Throws
  // BridgeError (a toolset, validation errors, incomplete table coordinates)
  // or the number-list parser's error; never returns a partial plan.
  static RunPlan make(const toolkit::ToolManifest& tool, const toolkit::ParamValues& values,
                      const toolkit::LayerMap& layers, const toolkit::LastOutputLookup& lastOutput = {});

  // The entries the worker receives: without `whenGeographic` parameters and
  // without those whose `whenTable` is true.
  static toolkit::ParamValues engineOnly(const toolkit::ParamValues& values, const toolkit::ToolManifest& tool);

  std::size_t hashValue() const;
  friend bool operator==(const RunPlan&, const RunPlan&) = default;
};

}  // namespace kestrow::workerclient

template <>
struct std::hash<kestrow::workerclient::RunPlan> {
  std::size_t operator()(const kestrow::workerclient::RunPlan& p) const { return p.hashValue(); }
};
template <>
struct std::hash<kestrow::workerclient::RunPlan::Input> {
  std::size_t operator()(const kestrow::workerclient::RunPlan::Input& i) const { return i.hashValue(); }
};
