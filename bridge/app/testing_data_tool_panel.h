#pragma once
// Test support of the data tools panel: an App of the test's own over fresh
// private and settings folders, the panel rendered through a real action
// registry, controls found in the rendered nodes by label or id and fired with
// the values a host sends.
// (Test support only: this header is not part of the library.)

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/data_tool_panel.h"
#include "app/testing_nodes.h"
#include "app/testing_app.h"
#include "app/ui.h"
#include "app/ui_actions.h"
#include "data/csv_import.h"
#include "data/data_source.h"
#include "project/testing_project.h"
#include "toolkit/localized_text.h"

namespace kestrow::app::testing {

namespace fs = std::filesystem;

inline fs::path dataFixture(const std::string& name) {
  return fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata" / name;
}

inline std::string panelText(const std::string& tail) { return text("morvex.datatoolpanel." + tail); }

class DataToolPanelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    useCheckoutCatalogue();
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    toolkit::Language::setCurrent(toolkit::Language::en());
    app_ = std::make_unique<App>(lock_, [](bool) {});
    fs::create_directories(files());
  }
  void TearDown() override {
    app_.reset();
    toolkit::Language::setCurrent(toolkit::Language::en());
  }

  App& app() { return *app_; }
  data::MapDocument& document() { return app_->document; }
  fs::path files() const { return home_.path() / "files"; }
  fs::path dataFolder() { return app_->workspace.bundle().url() / "data"; }

  std::shared_ptr<DataToolPanel> panel(DataToolPanel::Kind kind) {
    return DataToolPanel::make(kind, app_->document, app_->workspace);
  }

  // A copy of a shared fixture among the test's files.
  fs::path copied(const std::string& name) {
    const fs::path to = files() / name;
    fs::copy_file(dataFixture(name), to, fs::copy_options::overwrite_existing);
    return to;
  }

  std::shared_ptr<data::Layer> addVector(const fs::path& file, std::optional<std::string> sublayer = std::nullopt) {
    auto layer = data::DataSource::loadVector(file, sublayer, document().displayCRS());
    document().add(layer, false);
    return layer;
  }
  std::shared_ptr<data::Layer> addCSVPoints(const fs::path& file, const std::string& x, const std::string& y,
                                            const std::string& crs) {
    auto layer = data::CSVImport::load(file, x, y, data::CRS::fromUserInput(crs), document().displayCRS());
    layer->csv = toolkit::CSVPoints{x, y, crs};
    document().add(layer, false);
    return layer;
  }
  std::shared_ptr<data::Layer> addRaster(const fs::path& file) {
    auto layer = data::DataSource::loadRaster(file, document().displayCRS(), "viridis");
    document().add(layer, false);
    return layer;
  }

  // The nodes of one render, its actions the only ones registered.
  Node render(DataToolPanel& p) {
    actions_.removeAll();
    UI ui{actions_};
    Node out = Node::array();
    for (auto& n : p.describe(ui)) out.push_back(std::move(n));
    return out;
  }

  bool fire(const Node& control, const toolkit::JSONValue& value) {
    if (!control.is_object() || !control.contains("action")) {
      ADD_FAILURE() << "no action in " << control.dump();
      return false;
    }
    return actions_.fire(control["action"].get<std::string>(), value);
  }

  UIActions actions_;

 private:
  project::testing::TempFolder home_;
  std::mutex lock_;
  std::unique_ptr<App> app_;
};

// The control of the form row labelled `label` (a field's own row unwrapped),
// or null.
inline Node control(const Node& nodes, const std::string& label) {
  if (nodes.is_array()) {
    for (const auto& n : nodes) {
      Node found = control(n, label);
      if (!found.is_null()) return found;
    }
    return nullptr;
  }
  if (!nodes.is_object()) return nullptr;
  if (nodes.value("k", "") == "column" && nodes["items"].size() == 2 && nodes["items"][0].value("k", "") == "label" &&
      nodes["items"][0].value("text", "") == label) {
    Node c = nodes["items"][1];
    if (c.value("k", "") == "row") c = c["items"][0];
    return c;
  }
  if (nodes.contains("items") && nodes["items"].is_array() && nodes.value("k", "") != "popup") {
    return control(nodes["items"], label);
  }
  return nullptr;
}

// The first node whose member `key` holds `value`, searched depth first.
inline Node nodeWith(const Node& nodes, const std::string& key, const std::string& value) {
  if (nodes.is_array()) {
    for (const auto& n : nodes) {
      Node found = nodeWith(n, key, value);
      if (!found.is_null()) return found;
    }
    return nullptr;
  }
  if (!nodes.is_object()) return nullptr;
  if (nodes.contains(key) && nodes[key].is_string() && nodes[key].get<std::string>() == value) return nodes;
  if (nodes.contains("items") && nodes["items"].is_array() && nodes.value("k", "") != "popup") {
    return nodeWith(nodes["items"], key, value);
  }
  return nullptr;
}

inline std::vector<std::string> items(const Node& popup) { return popupTexts(popup); }

inline Node status(const Node& nodes) { return nodeWith(nodes, "id", "status"); }

}  // namespace kestrow::app::testing
