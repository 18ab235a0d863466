#include "app/tool_panel.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "core/first_step_naming.h"
#include "data/crs_advice.h"
#include "run/field_catalog.h"
#include "toolkit/localized_text.h"
#include "toolkit/panel_text.h"
#include "toolkit/paths.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using toolkit::JSONValue;
using toolkit::L;
using toolkit::Param;
using toolkit::ParamType;

ToolPanel::FileShown ToolPanel::fileText(const Param&, const JSONValue& value) const {
  const std::string* path = value.string();
  if (!path || path->empty()) return {L("morvex.toolpanel.no_file.2da6f6").text(), std::nullopt};
  if (method) {
    if (auto entry = runner.runOwning(*path)) {
      if (auto k = method->flowStepRunning(entry->record.tool.id)) {
        const std::string at = std::to_string(*k + 1);
        // The run's layer is gone: its file offers nothing here, and a count
        // of its variables would say otherwise.
        if (buildChainLost_ && buildChainLost_->step == static_cast<std::int64_t>(*k))
          return {L("morvex.toolpanel.from_step_layer_gone.d250bc", {{"at", at}, {"name", buildChainLost_->name}}).text(),
                  buildChainLost_->why};
        // What the step passed on, not what it wrote: the variables it left
        // out of the later steps are counted apart, and the tip says why in
        // the words the later steps' runs use.
        const auto names = catalogueVariables(*path);
        std::array<std::size_t, morvex::first_step_naming::kReasonCount> byReason{};
        std::size_t left = 0;
        if (names && catalogueRead)
          for (std::size_t i = 0; i < catalogueRead->table->rowCount(); ++i) {
            const auto feature = catalogueRead->table->cell(i, "feature");
            if (!feature || !names->contains(std::string(*feature)) || !catalogueRead->leftOut.contains(std::string(*feature)))
              continue;
            const auto why = catalogueRead->table->cell(i, "left_out");
            ++byReason[static_cast<std::size_t>(morvex::first_step_naming::reasonOf(why.value_or("")))];
            ++left;
          }
        const std::string n = std::to_string(names ? names->size() - left : 0);
        if (left == 0) return {L("morvex.toolpanel.from_step_variables.220601", {{"at", at}, {"n", n}}).text(), std::nullopt};
        const std::string family = run::generatedFamily(*catalogueRead->table);
        const auto said = morvex::first_step_naming::left_out_sentence(family, static_cast<std::int64_t>(names->size()),
                                                                       byReason);
        return {L("morvex.toolpanel.from_step_variables_left_out.7c4e21", {{"at", at}, {"n", n}, {"left", std::to_string(left)}})
                    .text(),
                toolkit::LocalizedText::pair(said.en, said.zh).text()};
      }
    }
  }
  return {fs::path(*path).filename().string(), std::nullopt};
}

Node ToolPanel::fileControl(const Param& param, const JSONValue& value) {
  std::vector<Node> items;
  const FileShown shown = fileText(param, value);
  Node label = builder().label(shown.text, "body");
  // The first step's left-out sentence is the later step's warning too:
  // where that step's results list it, the line keeps only its count.
  if (shown.tip && std::find(buildNotes_.begin(), buildNotes_.end(), toolkit::PanelText::scrub(*shown.tip)) == buildNotes_.end())
    label["tip"] = *shown.tip;
  items.push_back(std::move(label));
  items.push_back(builder().fileButton(L("morvex.toolpanel.choose_file.13182d").text(), false, std::nullopt, {}, false,
                                       [self = weak_from_this(), id = param.id](const std::string& chosen) {
                                         auto panel = self.lock();
                                         if (!panel) return;
                                         panel->set(id, JSONValue(toolkit::standardizedFile(chosen).string()));
                                       }));
  const auto own = allValues.find(tool.id);
  const bool userSet = own != allValues.end() && own->second.count(param.id) > 0;
  const std::string* path = value.string();
  const bool runFile = static_cast<bool>(runner.runOwning(path ? *path : std::string()));
  if (userSet && !runFile && param.default_ && param.default_->isFunction()) {
    items.push_back(builder().button(L("morvex.toolpanel.use_the_default.69ea04").text(), "small", true, false,
                                     std::nullopt, std::nullopt, [self = weak_from_this(), id = param.id] {
                                       if (auto panel = self.lock()) panel->set(id, std::nullopt);
                                     }));
  }
  return UI::column(std::move(items), 2.0);
}

void ToolPanel::addCRSHelp(const Param& param, const ParamValues& values) {
  view.push_back(builder().label(param.help ? param.help->text() : std::string(), "note"));
  const std::shared_ptr<const LayerMap> described = layerInfos();
  const LayerMap& layers = *described;
  std::optional<std::string> suggestion;
  bool geographic = false;
  if (tool.params) {
    for (const Param& p : *tool.params) {
      if (p.type != ParamType::layer || p.geometryIn) continue;
      auto v = values.find(p.id);
      if (v == values.end() || !v->second.string()) continue;
      auto layer = layers.find(*v->second.string());
      if (layer == layers.end()) continue;
      if (!suggestion && layer->second.suggestedCRS) suggestion = layer->second.suggestedCRS;
      geographic = geographic || layer->second.isGeographic;
    }
  }
  if (suggestion) {
    auto held = values.find(param.id);
    if (held != values.end() && held->second.string() && *held->second.string() == *suggestion) return;
    const std::string text =
        L("morvex.toolpanel.use.8dcce1", {{"centredLabel", data::CRSAdvice::centredLabel()}}).text();
    Node button = builder().button(text, "small", true, false, std::nullopt, std::nullopt,
                                   [self = weak_from_this(), id = param.id, s = *suggestion] {
                                     if (auto panel = self.lock()) panel->set(id, JSONValue(s));
                                   });
    view.push_back(UI::row({std::move(button), UI::spacer()}, 8.0));
  } else if (geographic) {
    view.push_back(builder().label(L("morvex.toolpanel.no_albers_is_suggested_the.d65e4a").text(), "note"));
  }
}

}  // namespace kestrow::app
