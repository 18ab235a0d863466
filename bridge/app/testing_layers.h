#pragma once
// Test support for the layer views: an application in this process with real
// layers (meuse points, North Carolina counties, GeoTIFFs written with GDAL,
// small GeoJSON files) and lookups in the node trees its panels build.
// (Test support only: this header is not part of the library.)

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/testing_app.h"
#include "app/testing_nodes.h"
#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/layer.h"
#include "data/point_grid.h"
#include "data/testing_raster.h"
#include "project/testing_project.h"
#include "toolkit/localized_text.h"

namespace kestrow::app::testing {

namespace fs = std::filesystem;

// meuse.csv copied to `file` in a test's own folder and read as points in
// EPSG:28992, in no document yet.
inline std::shared_ptr<data::Layer> meuseCopy(const fs::path& file) {
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/meuse.csv", file,
                fs::copy_options::overwrite_existing);
  return data::CSVImport::load(file, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
}

// A layer "hand" of hand-made features and no fields, in `crs` (or none),
// its point grid detected when asked; in no document yet.
inline std::shared_ptr<data::Layer> handLayer(data::GeometryKind kind, std::vector<data::Feature> features,
                                              bool grid = false, std::optional<data::CRS> crs = std::nullopt) {
  const std::size_t n = features.size();
  auto data = std::make_shared<data::VectorData>(kind, std::vector<data::Field>{}, std::move(features),
                                                 std::vector<std::vector<std::string>>(n),
                                                 std::vector<std::optional<std::vector<double>>>{});
  if (grid) data->pointGrid = data::PointGrid::detect(data->features());
  data::Rect extent = data::Rect::null();
  for (const data::Feature& f : data->features()) extent = extent.united(f.bbox);
  return data::Layer::make("hand", "hand.geojson", std::nullopt, "GeoJSON", std::move(crs), data, extent);
}

// The first node of the tree, depth first, that the test accepts.
inline const Node* findNode(const Node& node, const std::function<bool(const Node&)>& test) {
  if (test(node)) return &node;
  if (node.is_object()) {
    if (auto items = node.find("items"); items != node.end() && items->is_array()) {
      for (const Node& child : *items) {
        if (child.is_object()) {
          if (const Node* found = findNode(child, test)) return found;
        }
      }
    }
  }
  return nullptr;
}

inline const Node* findNode(const std::vector<Node>& nodes, const std::function<bool(const Node&)>& test) {
  for (const Node& n : nodes) {
    if (const Node* found = findNode(n, test)) return found;
  }
  return nullptr;
}

// The control of the form row labelled `label`, out of the row that holds it
// beside a spacer.
inline const Node* formControl(const std::vector<Node>& nodes, const std::string& label) {
  const Node* column = findNode(nodes, [&](const Node& n) {
    return n.value("k", "") == "column" && n.contains("items") && n["items"].size() == 2 &&
           n["items"][0].value("k", "") == "label" && n["items"][0].value("text", "") == label &&
           n["items"][0].value("style", "") == "note";
  });
  if (!column) return nullptr;
  const Node* control = &(*column)["items"][1];
  if (control->value("k", "") == "row" && (*control)["items"].size() == 2 &&
      (*control)["items"][1].value("k", "") == "spacer") {
    control = &(*control)["items"][0];
  }
  return control;
}

inline const Node* nodeWithText(const std::vector<Node>& nodes, const std::string& kind, const std::string& text) {
  return findNode(nodes, [&](const Node& n) { return n.value("k", "") == kind && n.value("text", "") == text; });
}

inline std::vector<std::string> items(const Node& popup) { return popupTexts(popup); }

class LayerViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useTestHome(home_.path());
    app_ = std::make_unique<App>(lock_, nullptr);
  }
  void TearDown() override { toolkit::Language::setCurrent(toolkit::Language::en()); }

  Inspector& inspector() { return *app_->inspector; }
  StyleEditor& editor() { return *app_->inspector->styleEditor; }

  // The inspector's nodes under a fresh registry, as a reply builds them.
  std::vector<Node> build() {
    actions.removeAll();
    return inspector().describe(UI{actions});
  }
  std::vector<Node> buildEditor(const std::shared_ptr<data::Layer>& layer) {
    editor().show(layer);
    actions.removeAll();
    return editor().describe(UI{actions});
  }
  bool fire(const Node& control, const toolkit::JSONValue& value) {
    return actions.fire(control["action"].get<std::string>(), value);
  }
  // Builds the editor of the layer and fires the control of a labelled row.
  void act(const std::shared_ptr<data::Layer>& layer, const std::string& label, const toolkit::JSONValue& value) {
    const std::vector<Node> nodes = buildEditor(layer);
    const Node* control = formControl(nodes, text(label));
    ASSERT_NE(control, nullptr) << label;
    fire(*control, value);
  }

  std::shared_ptr<data::Layer> addMeuse(const std::string& name = "meuse") {
    auto layer = meuseCopy(home_.path() / (name + ".csv"));
    layer->setName(name);
    app_->document.add(layer, false);
    return layer;
  }
  std::shared_ptr<data::Layer> addNC() {
    const fs::path file = home_.path() / "nc.gpkg";
    fs::copy_file(kData / "nc.gpkg", file, fs::copy_options::overwrite_existing);
    auto layer = data::DataSource::loadVector(file, data::DataSource::inspect(file).at(0).name);
    app_->document.add(layer, false);
    return layer;
  }
  std::shared_ptr<data::Layer> addRaster(const std::string& name, int bands,
                                         const std::function<double(int, int, int)>& values) {
    data::testing::RasterSpec spec;
    spec.bands = bands;
    if (bands == 3) {
      spec.type = GDT_Byte;
      spec.redFirst = true;
    }
    const fs::path file = data::testing::writeTiff(home_.path() / (name + ".tif"), spec, values);
    auto layer = data::DataSource::loadRaster(file, std::nullopt, "YlGnBu");
    app_->document.add(layer, false);
    return layer;
  }
  // A GeoJSON file of points written here, read by GDAL.
  std::shared_ptr<data::Layer> addGeoJSON(const std::string& name, const std::string& features) {
    const fs::path file = home_.path() / (name + ".geojson");
    std::ofstream(file) << R"({"type":"FeatureCollection","features":[)" << features << "]}";
    auto layer = data::DataSource::loadVector(file);
    app_->document.add(layer, false);
    return layer;
  }

  const fs::path kData = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata";
  project::testing::TempFolder home_;
  std::mutex lock_;
  std::unique_ptr<App> app_;
  UIActions actions;
};

}  // namespace kestrow::app::testing
