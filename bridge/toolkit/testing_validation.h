#pragma once
// Test support for tool validation and run plans (not part of the library):
// the wording of the validation keys in the test program's catalogue, the
// toolset fixture with its layers, and a flat view of issues for exact
// comparison in tables.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

inline nlohmann::json readJSON(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return nlohmann::json();
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  return doc.is_discarded() ? nlohmann::json() : doc;
}

inline void writeJSON(const fs::path& file, const nlohmann::json& doc) { std::ofstream(file) << doc.dump(2); }

// Adds the wording of `extra` ("en" / "zh-Hans" -> {"strings": ...}) to the
// catalogue files of `folder` for the keys they do not word yet.
inline void mergeInto(const fs::path& folder, const nlohmann::json& extra) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    nlohmann::json doc = readJSON(it->path());
    if (!doc.is_object() || !doc.contains("language") || !doc["language"].is_object()) continue;
    std::string code = doc["language"].value("code", "");
    if (code == "zh") code = "zh-Hans";
    if (!extra.contains(code) || !extra[code].contains("strings")) continue;
    nlohmann::json& strings = doc["strings"];
    if (!strings.is_object()) strings = nlohmann::json::object();
    for (const auto& [key, wording] : extra[code]["strings"].items()) {
      if (!strings.contains(key)) strings[key] = wording;
    }
    writeJSON(it->path(), doc);
  }
}

// Runs once every global environment is set up and before any test renders a
// text, so the shared catalogue is read with the validation wording in it.
class CatalogueListener : public ::testing::EmptyTestEventListener {
 public:
  void OnEnvironmentsSetUpEnd(const ::testing::UnitTest&) override {
    const nlohmann::json extra = readJSON(sourceDir() / "bridge/toolkit/validation-i18n.json");
    const char* env = std::getenv("MORVEX_I18N");
    std::error_code ec;
    if (env && fs::exists(fs::path(env) / "en.json", ec)) {
      if (extra.is_object()) mergeInto(env, extra);
      return;
    }
    std::string tmpl = (fs::temp_directory_path() / "validation-i18n-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    created_ = tmpl;
    for (const char* name : {"en.json", "zh-Hans.json"}) {
      fs::copy_file(sourceDir() / "Resources/i18n" / name, created_ / name, ec);
    }
    if (!fs::exists(created_ / "en.json", ec)) {
      writeJSON(created_ / "en.json", {{"language", {{"code", "en"}, {"name", "English"}, {"order", 1}}}, {"strings", nlohmann::json::object()}});
      writeJSON(created_ / "zh-Hans.json", {{"language", {{"code", "zh"}, {"name", "简体中文"}, {"order", 2}}}, {"strings", nlohmann::json::object()}});
    }
    if (extra.is_object()) mergeInto(created_, extra);
    setenv("MORVEX_I18N", created_.c_str(), 1);
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    std::error_code ec;
    if (!created_.empty()) fs::remove_all(created_, ec);
  }

 private:
  fs::path created_;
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

// Whether the running catalogue words the validation keys (so that the
// renderings in the tables can be compared).
inline bool catalogueWordsValidation() {
  return L("toolkitcore.validation.text.ae6fcc").en() != "toolkitcore.validation.text.ae6fcc";
}

}  // namespace kestrow::toolkit::testing
