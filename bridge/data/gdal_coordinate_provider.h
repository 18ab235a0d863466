#pragma once
// The run plan's source of coordinates, extra numeric columns and geometries:
// each read again from the layer's file in its own system, then converted.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "data/crs.h"
#include "data/layer.h"
#include "workerclient/run_plan.h"

namespace kestrow::data {

class GDALCoordinateProvider : public workerclient::LayerCoordinateProvider,
                               public workerclient::LayerGeometryProvider {
 public:
  GDALCoordinateProvider(std::map<std::string, std::shared_ptr<Layer>> layers, std::optional<CRS> computeCRS)
      : layers(std::move(layers)), computeCRS(std::move(computeCRS)) {}

  std::map<std::string, std::shared_ptr<Layer>> layers;  // by layer id text
  std::optional<CRS> computeCRS;

  workerclient::LayerCoordinates coordinates(const std::string& layerID, workerclient::CoordinateForm form) const override;
  workerclient::LayerCoordinates values(const std::string& layerID, const std::string& x,
                                        const std::string& y) const override;
  workerclient::LayerGeometries geometry(const std::string& layerID) const override;
  workerclient::LayerGeometries geometry(const std::string& layerID, const std::string& like,
                                         std::optional<workerclient::CoordinateForm> form) const override;

 private:
  const Layer& layer(const std::string& id) const;
};

}  // namespace kestrow::data
