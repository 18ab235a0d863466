/*
 * Opens a vector output of a finished run as a layer and ties the two together. The layer is
 * marked with the run folder's name and the output id, and the outcome's record gets the layer's
 * id in return.
 */
#include <algorithm>

#include "data/data_source.h"
#include "project/project_bundle.h"
#include "run/run_engine.h"

namespace kestrow::run {

std::shared_ptr<data::Layer> RunEngine::load(const Derived& derived, Outcome& of,
                                             const std::optional<data::CRS>& displayCRS) {
  // The output the run wrote, never a file a link in its place leads to.
  const std::string file = project::ProjectBundle::runFilePath(of.folder, derived.file.string());
  auto layer = data::DataSource::loadVector(file, derived.layerName, displayCRS, std::nullopt, {});
  layer->derived = data::Layer::Derived{of.folder.filename().string(), derived.output};
  auto& outputs = of.record.outputs;
  const auto it = std::find_if(outputs.begin(), outputs.end(),
                               [&](const project::OutputRecord& o) { return o.id == derived.output; });
  // An output id the record does not hold leaves the record as it was; the layer is still
  // returned.
  if (it != outputs.end()) it->layer = layer->idText();
  return layer;
}

}  // namespace kestrow::run
