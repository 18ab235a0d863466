#include <sys/stat.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/tool_panel.h"
#include "toolkit/echoed.h"
#include "run/csv_table.h"
#include "run/field_catalog.h"
#include "toolkit/localized_text.h"
#include "toolkit/num.h"

namespace kestrow::app {

using toolkit::FieldInfo;
using toolkit::FieldListModel;
using toolkit::FlowFieldList;
using toolkit::JSONValue;
using toolkit::L;
using toolkit::Param;
using toolkit::ParamType;

namespace {

JSONValue strings(const std::vector<std::string>& names) {
  JSONValue::Array a;
  a.reserve(names.size());
  for (const auto& n : names) a.emplace_back(n);
  return JSONValue(std::move(a));
}

std::vector<std::string> stringsOf(const ToolPanel::ParamValues& values, const std::string& id) {
  auto it = values.find(id);
  if (it == values.end()) return {};
  return it->second.strings().value_or(std::vector<std::string>{});
}

// A section heading: its title and how many of its fields are ticked.
std::string count(const toolkit::LocalizedText& title, std::size_t on, std::size_t of) {
  return L("morvex.toolpanel.of_selected.4f14a3",
           {{"title", title.text()}, {"on", std::to_string(on)}, {"of", std::to_string(of)}})
      .text();
}

}  // namespace

bool ToolPanel::readsLostLayer(const Param& param) const {
  return buildChainLost_ && param.of && *param.of == buildChainLost_->param && buildChainLost_->step >= 0 &&
         static_cast<std::size_t>(buildChainLost_->step) < flow.size();
}

void ToolPanel::addFieldList(const FlowFieldList& list, const ParamValues& values) {
  const Param* orig = tool.param(list.original);
  const Param* gen = tool.param(list.generated);
  if (!orig || !gen) return;
  std::string help;
  for (const Param* p : {orig, gen}) {
    if (!p->help) continue;
    if (!help.empty()) help += "\n";
    help += p->help->text();
  }
  // The chain shown lost the layer the list reads: the map's layer of that
  // id is another run's, whose fields are none of the chain's, so none is
  // offered, and the ticks the chain ran with stay as they were.
  if (readsLostLayer(*orig)) {
    const toolkit::LocalizedText none =
        L("morvex.toolpanel.no_fields_chain_layer_gone.6b20d4",
          {{"name", buildChainLost_->name},
           {"at", std::to_string(buildChainLost_->step + 1)},
           {"title", flow[static_cast<std::size_t>(buildChainLost_->step)].title}});
    addLabelled(FlowFieldList::title().text(), help, label(none.text()), {list.original, list.generated});
    return;
  }

  const toolkit::LayerInfo* layer = fieldLayer(*orig, values);
  const std::vector<FieldInfo> infos = layer ? offeredFields(*orig, *layer) : std::vector<FieldInfo>{};
  cutNames(layer);
  std::map<std::string, const FieldInfo*> byName;
  for (const FieldInfo& f : infos) byName.emplace(f.name, &f);

  std::optional<std::string> response;
  if (list.response) {
    if (auto it = values.find(*list.response); it != values.end() && it->second.string()) {
      response = *it->second.string();
    }
  }
  std::optional<std::set<std::string>> catalogue, covariates;
  std::set<std::string> fieldStepLeftOut;
  if (list.catalog) {
    if (auto it = values.find(*list.catalog); it != values.end() && it->second.string()) {
      catalogue = catalogueVariables(*it->second.string());
      covariates = catalogueCovariates(*it->second.string());
      if (catalogue) fieldStepLeftOut = catalogueRead->leftOut;
    }
  }
  // A step that carries its raw covariates on from the run that wrote the
  // catalogue offers only those that run kept: one it left out is not
  // offered, though the layer still holds the field.
  bool carried = false;
  if (method && stepIndex >= 0 && static_cast<std::size_t>(stepIndex) < flow.size()) {
    const auto& fill = flow[static_cast<std::size_t>(stepIndex)].fill;
    if (fill && fill->carry) {
      carried = std::find(fill->carry->begin(), fill->carry->end(), list.original) != fill->carry->end();
    }
  }
  // What the field step left out is never a candidate: a step offered it
  // would select what the next one must drop.
  const auto offered = [&](const std::string& name) {
    if (fieldStepLeftOut.contains(name)) return false;
    return !carried || !covariates || covariates->empty() || covariates->contains(name) ||
           (catalogue && catalogue->contains(name));
  };
  std::vector<std::string> ticksO = stringsOf(values, list.original);
  const bool notOfferedTicked = std::erase_if(ticksO, [&](const std::string& name) { return !offered(name); }) > 0;
  std::vector<std::string> ticksG = stringsOf(values, list.generated);
  const bool leftOutTicked = std::erase_if(ticksG, [&](const std::string& name) { return fieldStepLeftOut.contains(name); }) > 0;
  std::vector<std::string> names;
  names.reserve(infos.size());
  for (const FieldInfo& f : infos) {
    if (offered(f.name)) names.push_back(f.name);
  }
  const FieldListModel model(std::move(names), catalogue, ticksO, ticksG, response);

  if (notOfferedTicked || leftOutTicked ||
      (response && (std::find(ticksO.begin(), ticksO.end(), *response) != ticksO.end() ||
                    std::find(ticksG.begin(), ticksG.end(), *response) != ticksG.end()))) {
    const std::vector<std::string> ids =
        method && stepIndex >= 0 && static_cast<std::size_t>(stepIndex) < flow.size()
            ? method->toolsOf(flow[static_cast<std::size_t>(stepIndex)])
            : std::vector<std::string>{tool.id};
    for (const std::string& t : ids) {
      allValues[t].insert_or_assign(list.original, strings(model.original));
      allValues[t].insert_or_assign(list.generated, strings(model.generated));
    }
  }

  const std::string title = FlowFieldList::title().text();
  const std::vector<std::string> ids{list.original, list.generated};
  if (infos.empty()) {
    addLabelled(title, help, withLeftOutNotes(label(L("morvex.toolpanel.choose_a_layer_first.261578").text()), *orig, layer),
                ids);
    return;
  }

  // Every action works on a copy of the model this build showed; the boxes
  // share that model rather than each holding thousands of names.
  const auto built = std::make_shared<const FieldListModel>(model);
  const auto shownList = std::make_shared<const FlowFieldList>(list);
  const auto change = [self = weak_from_this(), shownList, built](auto operation) {
    return [self, shownList, built, operation](auto... args) {
      auto panel = self.lock();
      if (!panel) return;
      FieldListModel changed = *built;
      operation(changed, args...);
      panel->setList(*shownList, *built, changed);
    };
  };
  const auto boxes = [&](const std::vector<std::string>& section, const std::vector<std::string>& ticked) {
    const std::set<std::string> on(ticked.begin(), ticked.end());
    std::vector<Node> out;
    out.reserve(section.size());
    for (const std::string& n : section) {
      auto info = byName.find(n);
      const std::string shown = info == byName.end() ? toolkit::shownName(n) : fieldTitle(*info->second);
      std::optional<std::string> tip;
      if (auto full = fullFieldNames.find(shown); full != fullFieldNames.end() && !full->second.empty()) {
        tip = full->second;
      }
      out.push_back(builder().checkbox(
          shown, on.contains(n), tip, true,
          change([n](FieldListModel& m, bool state) { m.tick(n, state); })));
    }
    return out;
  };
  const auto allNone = [&](bool generated) {
    Node all = builder().button(L("morvex.toolpanel.all.bec895").text(), "small", true, false, std::nullopt,
                                std::nullopt, change([generated](FieldListModel& m) { m.setSection(generated, true); }));
    Node none = builder().button(L("morvex.toolpanel.none.ef12b4").text(), "small", true, false, std::nullopt,
                                 std::nullopt,
                                 change([generated](FieldListModel& m) { m.setSection(generated, false); }));
    return UI::row({std::move(all), std::move(none), UI::spacer()}, 6.0);
  };
  const auto scroll = [](std::size_t n) { return n >= 17 ? std::optional<double>(260.0) : std::nullopt; };
  const auto withTip = [](Node node, const Param& p) {
    if (p.help) {
      const std::string text = p.help->text();
      if (!text.empty()) node["tip"] = text;
    }
    return node;
  };

  const std::vector<std::string> originalSection = model.originalSection();
  const std::vector<std::string> generatedSection = model.generatedSection();
  // Step 1 ran, but the layer chosen is not the one it made: the variables
  // it generated are that layer's fields, so the list names it rather than
  // asking for a run already made.
  std::optional<std::string> lacking;
  if (generatedSection.empty() && catalogue && !catalogue->empty() && !model.catalogueApplies() &&
      !allGeneratedLeftOut(list, values))
    if (const auto made = catalogueLayer(list, values); made && made->idText() != layer->id) lacking = made->name();
  std::vector<Node> rows;
  rows.push_back(withTip(builder().label(count(FlowFieldList::originalTitle(), model.originalTicked(),
                                               originalSection.size()),
                                         "head"),
                         *orig));
  if (originalSection.size() >= 9) rows.push_back(allNone(false));
  if (!originalSection.empty()) {
    rows.push_back(UI::column(boxes(originalSection, model.original), 2.0, scroll(originalSection.size())));
  }
  if (!generatedSection.empty()) {
    const std::string arrow = generatedOpen ? "\u25BE " : "\u25B8 ";
    Node fold = builder().button(
        arrow + count(FlowFieldList::generatedTitle(), model.generatedTicked(), generatedSection.size()), "fold", true,
        false, std::nullopt, std::nullopt, [self = weak_from_this()] {
          if (auto panel = self.lock()) panel->generatedOpen = !panel->generatedOpen;
        });
    rows.push_back(withTip(std::move(fold), *gen));
    rows.push_back(allNone(true));
    if (generatedOpen) {
      rows.push_back(UI::column(boxes(generatedSection, model.generated), 2.0, scroll(generatedSection.size())));
    }
  } else {
    std::string none = L(lacking ? "morvex.toolpanel.none_in_this_layer.3b71e2" : "morvex.toolpanel.none_yet.4d0cce").text();
    // The count of those left out is the catalogue's line to say, once.
    if (allGeneratedLeftOut(list, values) && method && stepIndex >= 0 && static_cast<std::size_t>(stepIndex) < flow.size())
      if (const auto& fill = flow[static_cast<std::size_t>(stepIndex)].fill)
        if (auto k = method->flowStepRunning(fill->run))
          none = L("morvex.toolpanel.none_all_left_out.d56662", {{"at", std::to_string(*k + 1)}}).text();
    rows.push_back(withTip(builder().label(FlowFieldList::generatedTitle().text() + none, "head"), *gen));
  }

  for (Node& note : leftOutNotes(*orig, layer)) rows.push_back(std::move(note));

  std::set<std::string> taken;
  if (tool.params) {
    for (const Param& p : *tool.params) {
      if (p.type != ParamType::field || p.of != orig->of) continue;
      if (auto it = values.find(p.id); it != values.end() && it->second.string()) taken.insert(*it->second.string());
    }
  }
  if (!model.catalogueApplies()) {
    if (generatedSection.empty() && !allGeneratedLeftOut(list, values) && method && stepIndex >= 0 && static_cast<std::size_t>(stepIndex) < flow.size()) {
      if (const auto& fill = flow[static_cast<std::size_t>(stepIndex)].fill) {
        if (auto k = method->flowStepRunning(fill->run)) {
          const std::string at = std::to_string(*k + 1);
          rows.push_back(builder().label(
              (lacking ? L("morvex.toolpanel.layer_lacks_step_variables.9c40d5",
                           {{"name", layer->name}, {"at", at}, {"made", *lacking}})
                       : L("morvex.toolpanel.run_step_or_choose_a.19a8fa", {{"at", at}}))
                  .text(),
              "note"));
        }
      }
    }
    if (!model.markable(taken).empty()) {
      Node mark = builder().button(L("morvex.toolpanel.mark_unticked_as_generated.52fa9c").text(), "small", true, false,
                                   std::nullopt, std::nullopt,
                                   change([taken](FieldListModel& m) { m.markUnticked(taken); }));
      rows.push_back(UI::row({std::move(mark), UI::spacer()}, 8.0));
    }
  }
  addLabelled(title, help, UI::column(std::move(rows), 4.0), ids);
}

void ToolPanel::setList(const FlowFieldList& list, const FieldListModel& from, const FieldListModel& to) {
  const std::vector<std::string> ids =
      method && stepIndex >= 0 && static_cast<std::size_t>(stepIndex) < flow.size()
          ? method->toolsOf(flow[static_cast<std::size_t>(stepIndex)])
          : std::vector<std::string>{tool.id};
  for (const std::string& t : ids) {
    if (to.original != from.original) allValues[t].insert_or_assign(list.original, strings(to.original));
    if (to.generated != from.generated) allValues[t].insert_or_assign(list.generated, strings(to.generated));
  }
  // An edit makes the last run's message old: no red line without a text.
  statusText.clear();
  statusStyle = "note";
}

std::optional<std::string> ToolPanel::topCountNote(const FlowFieldList& list, const ParamValues& values) const {
  const Param* top = tool.param("ktop");
  const auto value = values.find("ktop");
  if (!top || value == values.end() || !value->second.number()) return std::nullopt;
  const double k = *value->second.number();
  const std::size_t n = stringsOf(values, list.generated).size();
  if (n == 0 || k < static_cast<double>(n)) return std::nullopt;
  return L("morvex.toolpanel.top_count_marks_every_variable.c41d7e",
           {{"label", top->label.text()}, {"k", toolkit::Num::short_(k)}, {"n", std::to_string(n)}})
      .text();
}

std::optional<std::set<std::string>> ToolPanel::catalogueVariables(const std::string& path) const {
  // The path comes from the form: only a regular file is read, so a FIFO or
  // a device named there can never block the reply.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::error_code ec;
  std::optional<std::filesystem::file_time_type> date = std::filesystem::last_write_time(path, ec);
  if (ec) date.reset();
  if (catalogueRead && catalogueRead->path == path && catalogueRead->date == date) return catalogueRead->names;
  auto table = std::make_shared<run::CSVTable>();
  try {
    // The table reader opens the file read-only and refuses anything but a
    // regular file of bounded size.
    *table = run::CSVTable(std::filesystem::path(path));
  } catch (const std::exception&) {
    table = std::make_shared<run::CSVTable>();
  }
  const std::vector<std::string> read = catalogVariables(*table), raw = catalogVariables(*table, true);
  std::set<std::string> names(read.begin(), read.end());
  catalogueRead = CatalogueRead{path, date, names, std::set<std::string>(raw.begin(), raw.end()), catalogLeftOut(*table),
                                std::move(table)};
  return names;
}

std::optional<std::set<std::string>> ToolPanel::catalogueCovariates(const std::string& path) const {
  if (!catalogueVariables(path)) return std::nullopt;
  return catalogueRead->covariates;
}

std::set<std::string> ToolPanel::catalogLeftOut(const std::filesystem::path& location) {
  try {
    return catalogLeftOut(run::CSVTable(location));
  } catch (const std::exception&) {
    return {};
  }
}

std::set<std::string> ToolPanel::catalogLeftOut(const run::CSVTable& table) {
  std::set<std::string> out;
  for (std::size_t i = 0; i < table.rowCount(); ++i)
    if (run::leftOutAt(table, i))
      if (const auto f = table.cell(i, "feature")) out.emplace(*f);
  return out;
}

bool ToolPanel::allGeneratedLeftOut(const FlowFieldList& list, const ParamValues& values) const {
  if (!list.catalog) return false;
  const auto it = values.find(*list.catalog);
  if (it == values.end() || !it->second.string() || it->second.string()->empty()) return false;
  if (!catalogueVariables(*it->second.string())) return false;
  // Judged over the covariates ticked, as the run is: a covariate unticked
  // takes its kept variables out of the candidates with it.
  return run::everyGeneratedLeftOut(*catalogueRead->table, stringsOf(values, list.original)).has_value();
}

std::vector<std::string> ToolPanel::catalogVariables(const std::filesystem::path& location, bool covariates) {
  try {
    return catalogVariables(run::CSVTable(location), covariates);
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::string> ToolPanel::catalogVariables(const run::CSVTable& table, bool covariates) {
  std::vector<std::string> out;
  const auto category = table.column("category");
  const auto feature = table.column("feature");
  if (!feature) return out;
  for (std::size_t i = 0; i < table.rowCount(); ++i) {
    const run::CSVTable::Row row = table.row(i);
    bool raw = false;
    if (category && *category < row.size()) {
      if (auto c = row[*category]; c && *c == "X") raw = true;
    }
    if (raw != covariates) continue;
    if (*feature >= row.size()) continue;
    if (auto f = row[*feature]) out.emplace_back(*f);
  }
  return out;
}

}  // namespace kestrow::app
