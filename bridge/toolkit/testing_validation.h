#pragma once
// Test support for tool validation and run plans (not part of the library):
// the project's catalogue for test programs that have none, the toolset
// fixture with its layers, and a flat view of issues for exact comparison in
// tables.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/defaults.h"
#include "toolkit/layer_info.h"
#include "toolkit/localized_text.h"
#include "toolkit/manifest.h"
#include "toolkit/validation_issue.h"
#include "toolkit/validation_report.h"

namespace kestrow::toolkit::testing {

namespace validation_detail {

namespace fs = std::filesystem;

inline fs::path sourceDir() { return fs::path(KESTROW_SOURCE_DIR); }

// A test program without a catalogue of its own reads the project's, so that
// messages render in their wording. Runs once every global environment is
// set up and before any test renders a text.
class CatalogueListener : public ::testing::EmptyTestEventListener {
 public:
  void OnEnvironmentsSetUpEnd(const ::testing::UnitTest&) override {
    if (!std::getenv("MORVEX_I18N")) setenv("MORVEX_I18N", (sourceDir() / "Resources/i18n").c_str(), 1);
  }
};

inline bool installCatalogue() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new CatalogueListener);
  return true;
}

inline const bool kCatalogueInstalled = installCatalogue();

}  // namespace validation_detail

// The toolset of the validation tests: two tools, every parameter type, a
// three-step flow with a fill and a field list.
inline const ToolManifest& validationToolset() {
  static const ToolManifest m =
      ToolManifest::load(validation_detail::sourceDir() / "bridge/toolkit/testdata/validation_toolset.json");
  return m;
}

// The member that detects factors, as it runs.
inline const ToolManifest& detectTool() {
  static const ToolManifest m = validationToolset().runnableTools().at(1);
  return m;
}

inline LayerInfo layerInfo(std::string id, std::string name, GeometryKind geometry, std::vector<FieldInfo> fields,
                           bool geographic = false, std::optional<std::string> suggested = std::nullopt) {
  LayerInfo l;
  l.id = std::move(id);
  l.name = std::move(name);
  l.geometry = geometry;
  l.fields = std::move(fields);
  l.isGeographic = geographic;
  l.suggestedCRS = std::move(suggested);
  l.featureCount = 3;
  l.medianSpacing = 37;
  return l;
}

inline FieldInfo numericField(std::string name, std::int64_t na = 0, bool whole = false) {
  return FieldInfo{std::move(name), FieldInfo::Kind::numeric, na, whole};
}
inline FieldInfo categoricalField(std::string name) { return FieldInfo{std::move(name), FieldInfo::Kind::categorical, 0, false}; }

// Wells in UTM and in longitude/latitude, districts, a survey table, a DEM
// and a point layer with a real field named like a coordinate.
inline LayerMap validationLayers() {
  LayerMap m;
  auto add = [&](LayerInfo l) { m.emplace(l.id, std::move(l)); };
  add(layerInfo("wells", "Wells", GeometryKind::point,
                {numericField("elev"), categoricalField("landuse"), numericField("soil", 0, true), numericField("ph", 2),
                 categoricalField("district")}));
  add(layerInfo("wellsLL", "Wells (lon/lat)", GeometryKind::point,
                {numericField("elev"), categoricalField("landuse"), numericField("soil", 0, true)}, true, "EPSG:32650"));
  add(layerInfo("noSuggest", "Stations", GeometryKind::point, {numericField("elev"), categoricalField("landuse")}, true));
  add(layerInfo("districts", "Districts", GeometryKind::polygon,
                {categoricalField("district"), categoricalField("landuse")}));
  add(layerInfo("survey", "Survey", GeometryKind::table,
                {numericField("lon"), numericField("lat"), numericField("elev"), categoricalField("landuse")}));
  add(layerInfo("oddWells", "Odd wells", GeometryKind::point, {numericField(".x"), numericField("elev")}));
  add(layerInfo("dem", "DEM", GeometryKind::raster, {numericField("band1")}));
  return m;
}

// An issue as the tables write it. A message wrapped as "{name}: {m}" shows
// as "<wrapper> / <inner key>" with the wrapper's "name" and the inner
// text's arguments side by side.
struct IssueView {
  std::string severity;
  std::string code;
  std::string path;
  std::string key;
  std::map<std::string, std::string> args;  // English renderings
  std::string en;
  std::string zh;
  friend bool operator==(const IssueView&, const IssueView&) = default;
};

inline void PrintTo(const IssueView& v, std::ostream* os) {
  *os << "{" << v.severity << " " << v.code << " at " << v.path << " " << v.key << " {";
  for (const auto& [k, a] : v.args) *os << k << "=" << a << ";";
  *os << "} en=\"" << v.en << "\" zh=\"" << v.zh << "\"}";
}

inline std::map<std::string, std::string> argumentTexts(const LocalizedText& t) {
  std::map<std::string, std::string> out;
  if (const auto* args = t.arguments()) {
    for (const auto& [name, value] : *args) out[name] = value.en();
  }
  return out;
}

inline IssueView viewOf(const ValidationIssue& issue) {
  IssueView v{std::string(ValidationSeverities::rawValue(issue.severity)), issue.code, issue.path,
              issue.message.id().value_or("<" + issue.message.en() + ">"), argumentTexts(issue.message),
              issue.message.en(), issue.message.zh()};
  if (const auto* args = issue.message.arguments()) {
    auto m = args->find("m");
    if (v.key == "toolkitcore.validation.text.ae6fcc" && m != args->end() && m->second.id()) {
      v.key += " / " + *m->second.id();
      v.args.erase("m");
      for (const auto& [name, value] : argumentTexts(m->second)) v.args[name + "'"] = value;
    }
  }
  return v;
}

inline std::vector<IssueView> viewsOf(const std::vector<ValidationIssue>& issues) {
  std::vector<IssueView> out;
  for (const auto& i : issues) out.push_back(viewOf(i));
  return out;
}

}  // namespace kestrow::toolkit::testing
