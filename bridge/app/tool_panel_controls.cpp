#include "app/tool_panel.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/layer_titles.h"
#include "app/reply.h"
#include "data/field_codes.h"
#include "run/run_chart.h"
#include "data/layer.h"
#include "toolkit/echoed.h"
#include "toolkit/localized_text.h"
#include "toolkit/value_checks.h"

namespace kestrow::app {

using toolkit::FieldInfo;
using toolkit::JSONValue;
using toolkit::L;
using toolkit::LayerInfo;
using toolkit::Param;
using toolkit::ParamType;

namespace {

std::string trimmed(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t from = 0, to = text.size();
  while (from < to && blank(text[from])) ++from;
  while (to > from && blank(text[to - 1])) --to;
  return text.substr(from, to - from);
}

JSONValue strings(const std::vector<std::string>& names) {
  JSONValue::Array a;
  a.reserve(names.size());
  for (const auto& n : names) a.emplace_back(n);
  return JSONValue(std::move(a));
}

}  // namespace

void ToolPanel::add(const Param& param, const ParamValues& values) {
  // A step's field list stands for both of its parameters.
  if (!flow.empty() && stepIndex >= 0 && static_cast<std::size_t>(stepIndex) < flow.size()) {
    if (const auto& list = flow[static_cast<std::size_t>(stepIndex)].fieldList) {
      if (param.id == list->generated) return;
      if (param.id == list->original) return addFieldList(*list, values);
    }
  }
  auto found = values.find(param.id);
  JSONValue current = found == values.end() ? JSONValue() : found->second;
  if (param.type == ParamType::field || param.type == ParamType::fields) current = withoutLeftOut(param, values, current);

  Node control;
  switch (param.type) {
    case ParamType::layer:
      control = layerPopup(param, current);
      break;
    case ParamType::field:
      control = fieldPopup(param, current, values);
      break;
    case ParamType::fields:
      control = fieldBoxes(param, current, values);
      break;
    case ParamType::number:
    case ParamType::int_:
      control = numberBox(param, current, 80.0, unitText(param, values));
      break;
    case ParamType::intRange:
      control = rangeBoxes(param, current);
      break;
    case ParamType::numberList: {
      std::string text;
      if (const std::string* s = current.string()) {
        text = *s;
      } else if (auto numbers = current.numbers(); numbers && current.array()) {
        for (std::size_t i = 0; i < numbers->size(); ++i) text += (i ? ", " : "") + num((*numbers)[i]);
      }
      const std::vector<std::string> tools = targets();
      const bool given = std::any_of(tools.begin(), tools.end(), [&](const std::string& t) {
        const auto own = allValues.find(t);
        return own != allValues.end() && own->second.contains(param.id);
      });
      control = textBox(param, text, 160.0, !given && !text.empty());
      if (std::string unit = unitText(param, values); !unit.empty())
        control = UI::row({std::move(control), label(unit), UI::spacer()}, 8.0);
      break;
    }
    case ParamType::choice:
      control = choicePopup(param, current);
      break;
    case ParamType::multichoice:
      control = choiceBoxes(param, current);
      break;
    case ParamType::bool_:
      control = builder().checkbox("", current.bool_().value_or(false), std::nullopt, true,
                                   [self = weak_from_this(), id = param.id](bool on) {
                                     if (auto panel = self.lock()) panel->set(id, JSONValue(on));
                                   });
      break;
    case ParamType::crs: {
      const std::string* s = current.string();
      control = UI::row({textBox(param, s ? *s : std::string(), 180.0), UI::spacer()}, 8.0);
      break;
    }
    case ParamType::seed:
      control = param.randomizable.value_or(false) && !guide.lock() ? seedControl(param, current)
                                                                    : numberBox(param, current, 80.0, {});
      break;
    case ParamType::file:
      control = fileControl(param, current);
      break;
  }

  if (param.type == ParamType::field || param.type == ParamType::fields) {
    control = withLeftOutNotes(std::move(control), param, fieldLayer(param, values));
  }

  const std::string labelText = listLabel(param);
  const std::string help = param.help ? param.help->text() : std::string();
  addLabelled(labelText, help, std::move(control), {param.id});
  if (param.whenGeographic.value_or(false)) addCRSHelp(param, values);
  addNoLengthInDegrees(param, values);
}

JSONValue ToolPanel::withoutLeftOut(const Param& param, const ParamValues& values, const JSONValue& current) {
  const LayerInfo* layer = readsLostLayer(param) ? nullptr : fieldLayer(param, values);
  if (!layer || current.isNull()) return current;
  std::set<std::string> leftOut;
  for (const auto& [f, reason] : layer->offer(param, placesFeatures()).leftOut) leftOut.insert(f.name);
  // A choice saved before (a project's form, a layer read again since) of a
  // field its list now leaves out: a box the form does not show would still
  // be run. The choice loses it, and the form says so until the next edit.
  std::vector<std::string> dropped;
  JSONValue kept = current;
  if (const std::string* name = current.string(); name && leftOut.contains(*name)) {
    dropped.push_back(*name);
    kept = JSONValue();
  } else if (auto names = current.strings(); names && current.array()) {
    std::vector<std::string> stay;
    for (std::string& n : *names) (leftOut.contains(n) ? dropped : stay).push_back(std::move(n));
    kept = strings(stay);
  }
  if (dropped.empty()) return current;
  for (const std::string& t : targets()) {
    auto manifest = tools.find(t);
    if (manifest == tools.end() || !manifest->second.param(param.id)) continue;
    if (kept.isNull()) {
      allValues[t].erase(param.id);
    } else {
      allValues[t].insert_or_assign(param.id, kept);
    }
  }
  std::vector<toolkit::LocalizedText> quoted;
  for (const std::string& n : dropped) quoted.push_back(toolkit::LocalizedText::same("\u201c" + toolkit::echoed(n) + "\u201d"));
  statusText = L(dropped.size() == 1 ? "morvex.toolpanel.choice_no_longer_offered_one.d4f8ea"
                                     : "morvex.toolpanel.choice_no_longer_offered.b83e27",
                 {{"label", listLabelText(param)}, {"names", toolkit::LocalizedText::inWords(quoted)}});
  statusStyle = "note";
  statusStep = stepIndex;
  return kept;
}

void ToolPanel::addNoLengthInDegrees(const Param& param, const ParamValues& values) {
  // A tool that measures in the layers' own unit offers no length from
  // longitudes and latitudes, and refuses them at Run: the empty box whose
  // default reads the layer says why and what to do, not only that it is
  // required (the defaults made from it are empty for the same reason).
  const auto* call = param.default_ ? param.default_->functionCall() : nullptr;
  if (!param.unitOf || !call || !call->args.contains("layer") || tool.coords != toolkit::CoordsRequirement::native ||
      values.contains(param.id))
    return;
  Param layerParam;
  layerParam.of = param.unitOf;
  const LayerInfo* layer = fieldLayer(layerParam, values);
  if (!layer || !layer->isGeographic) return;
  view.push_back(builder().label(
      L("morvex.toolpanel.no_length_in_degrees.0023ea", {{"name", toolkit::shownName(layer->name)}}).text(), "note"));
}

namespace {
constexpr const char* kFieldsClearedKey = "morvex.toolpanel.layer_changed_fields_cleared.7d21c4";
}  // namespace

void ToolPanel::set(const std::string& id, const std::optional<JSONValue>& value) {
  std::optional<toolkit::LocalizedText> dropped;
  for (const std::string& t : targets()) {
    auto manifest = tools.find(t);
    if (manifest == tools.end()) continue;
    const Param* p = manifest->second.param(id);
    const bool layerChoice = p && p->type == ParamType::layer && manifest->second.params;
    // The layer in force before, a fill or a default included: choosing it
    // again changes nothing the field choices name.
    bool sameLayer = false;
    if (layerChoice && value) {
      const ParamValues before = resolved(manifest->second);
      const auto it = before.find(id);
      sameLayer = it != before.end() && it->second == *value;
    }
    ParamValues& values = allValues[t];
    if (value) {
      values.insert_or_assign(id, *value);
    } else {
      values.erase(id);
    }
    if (!layerChoice || sameLayer) continue;
    // Field choices belong to the layer they were made on; another layer
    // drops them, and the user hears so rather than find the ticks gone.
    for (const Param& dependent : *manifest->second.params) {
      if (dependent.of != id) continue;
      const auto it = values.find(dependent.id);
      if (it == values.end()) continue;
      const std::string* name = it->second.string();
      const std::optional<std::vector<std::string>> names = it->second.strings();
      if ((name && !name->empty()) || (names && !names->empty())) {
        dropped = L(kFieldsClearedKey, {{"label", p->label}});
      }
      values.erase(it);
    }
  }
  // An edit makes the last run's message old: no red line without a text.
  // The note of cleared fields belongs to the choice that cleared them: the
  // next edit takes its line away with it.
  const bool clearedNote = statusText.text().id() == std::optional<std::string>(kFieldsClearedKey);
  statusText.clear();
  statusStyle = "note";
  if (clearedNote && !dropped) statusStep.reset();
  if (dropped) {
    statusText = *dropped;
    statusStep = stepIndex;
  }
}

void ToolPanel::addLabelled(const std::string& labelText, const std::string& help, Node control,
                            const std::vector<std::string>& params) {
  Node head = builder().label(labelText, "note", false,
                              help.empty() ? std::nullopt : std::optional<std::string>(help));
  // Moved in one by one: an initializer list would copy a control of
  // thousands of boxes.
  std::vector<Node> items;
  items.reserve(2);
  items.push_back(std::move(head));
  items.push_back(std::move(control));
  Node block = UI::column(std::move(items), 3.0);
  bool hit = false;
  for (const auto& id : params) {
    if (framed.count(id)) {
      framedShown.push_back(id);
      hit = true;
    }
  }
  if (hit) {
    std::vector<Node> framedItems;
    framedItems.push_back(std::move(block));
    block = UI::box(std::move(framedItems), "framed");
  }
  view.push_back(std::move(block));
}

Node ToolPanel::label(const std::string& text) {
  Node n = Node::object();
  n["k"] = "label";
  n["text"] = text;
  n["style"] = "tertiary";
  return n;
}

void ToolPanel::cutNames(const LayerInfo* layer) {
  fullFieldNames.clear();
  if (layer && buildLayers_) {
    if (auto known = buildNames_.find(layer->id); known != buildNames_.end()) {
      cutFieldNames = known->second;
      return;
    }
  }
  cutFieldNames.clear();
  if (layer) {
    // Coded over the layer's own fields, dates and all, as the layer table
    // codes them: the description leaves out fields no tool reads.
    std::shared_ptr<const data::Layer> held;
    if (const auto own = buildChainRead_.find(layer->id); own != buildChainRead_.end() && own->second->vector()) {
      held = own->second;
    } else {
      for (const auto& shown : runner.document().layers()) {
        if (shown->idText() == layer->id && shown->vector()) held = shown;
      }
    }
    if (held) {
      cutFieldNames = run::RunChart::layerFieldCodes(*held);
    } else {
      std::vector<std::string> names;
      names.reserve(layer->fields.size());
      for (const FieldInfo& f : layer->fields) names.push_back(f.name);
      cutFieldNames = data::fieldCodes(names);
    }
  }
  if (layer && buildLayers_) buildNames_.emplace(layer->id, cutFieldNames);
}

std::string ToolPanel::fieldTitle(const FieldInfo& field) {
  const std::string& name = field.name;
  const bool coordinate = toolkit::CoordinateColumns::isCoordinate(name);
  std::string title;
  if (coordinate) {
    title = toolkit::CoordinateColumns::label(name).text();
  } else {
    // Every form shows a field's name through here, so none shows a
    // character one cannot see, or one that turns the text, as it is.
    auto cut = cutFieldNames.find(name);
    title = toolkit::shownName(cut == cutFieldNames.end() ? name : cut->second);
  }
  if (field.naCount >= 1) {
    title += L("morvex.toolpanel.missing.41b7a7", {{"naCount", std::to_string(field.naCount)}}).text();
  }
  // The tip shows what the title leaves out of a name, as a quote would:
  // a name from the data may be as long as its file allows.
  if (title != name && !coordinate) fullFieldNames[title] = toolkit::echoed(name);
  return title;
}

toolkit::JSONValue ToolPanel::typedValue(const std::string& text) {
  const std::string t = trimmed(text);
  if (t.empty()) return JSONValue(nullptr);
  if (auto x = decimal(t)) return JSONValue(*x);
  return JSONValue(t);
}

std::string ToolPanel::typedText(const JSONValue& value) {
  if (auto x = value.number()) return num(*x);
  const std::string* typed = value.string();
  return typed ? *typed : std::string();
}

std::string ToolPanel::unitText(const Param& param, const ParamValues& values) const {
  if (param.unitOf) {
    // A length in a layer's coordinates is in its system's unit, named as
    // soon as the layer is chosen: words about where the unit comes from
    // leave a user to find it out.
    const auto chosen = values.find(*param.unitOf);
    if (const std::string* id = chosen == values.end() ? nullptr : chosen->second.string())
      for (const auto& layer : runner.document().layers())
        if (layer->idText() == *id && layer->crs())
          if (auto unit = layer->crs()->lengthUnit()) return *unit;
  }
  return param.unit ? param.unit->text() : std::string();
}

Node ToolPanel::numberBox(const Param& param, const JSONValue& current, double width, const std::string& unit) {
  Node box = builder().text(typedText(current), width, std::nullopt, "param:" + param.id, false,
                            [self = weak_from_this(), id = param.id](const std::string& t) {
                              if (auto panel = self.lock()) panel->set(id, typedValue(t));
                            });
  std::vector<Node> items{std::move(box)};
  if (!unit.empty()) items.push_back(label(unit));
  items.push_back(UI::spacer());
  return UI::row(std::move(items), 8.0);
}

Node ToolPanel::layerPopup(const Param& param, const JSONValue& current) {
  const std::shared_ptr<const LayerMap> layers = layerInfos();
  // The runner gives another map whenever a layer, its description or the
  // layers' order changes: until then the sorted choices stand.
  PopupChoices& kept = popupChoices_[param.id];
  if (kept.layers != layers || kept.accepts != param.accepts) {
    std::vector<const LayerInfo*> sorted;
    for (const auto& [id, info] : *layers) {
      if (info.isAccepted(param.accepts)) sorted.push_back(&info);
    }
    // By code point (UTF-8 byte order is code-point order); equal names keep
    // document order, so the pop-up is the same on every reply.
    std::map<std::string, std::size_t, std::less<>> position;
    for (const auto& layer : runner.document().layers()) position.emplace(layer->idText(), position.size());
    const auto place = [&position](const LayerInfo* l) {
      auto it = position.find(l->id);
      return it == position.end() ? position.size() : it->second;
    };
    std::sort(sorted.begin(), sorted.end(), [&place](const LayerInfo* a, const LayerInfo* b) {
      if (a->name != b->name) return a->name < b->name;
      return place(a) < place(b);
    });
    auto ids = std::make_shared<std::vector<std::string>>();
    ids->reserve(sorted.size());
    for (const LayerInfo* l : sorted) ids->push_back(l->id);
    kept = PopupChoices{layers, param.accepts, std::move(sorted), std::move(ids), {}, Node()};
  }
  const std::vector<const LayerInfo*>& candidates = kept.sorted;
  // The first item, and the words that tell same-named layers apart, are of
  // the catalogue: the language may have changed since the choices were
  // sorted.
  if (std::string first = L("morvex.datatoolpanel.choose.9d0be9").text();
      kept.written.is_null() || kept.items.empty() || kept.items.front() != first) {
    std::map<std::string, const data::Layer*, std::less<>> byID;
    for (const auto& layer : runner.document().layers()) byID.emplace(layer->idText(), layer.get());
    std::vector<const data::Layer*> offered;
    offered.reserve(candidates.size());
    for (const LayerInfo* l : candidates) {
      const auto found = byID.find(l->id);
      offered.push_back(found == byID.end() ? nullptr : found->second);
    }
    std::vector<std::string> titles = layerTitlesApart(offered);
    kept.items = {std::move(first)};
    for (std::size_t i = 0; i < candidates.size(); ++i)
      kept.items.push_back(offered[i] ? std::move(titles[i]) : toolkit::shownName(candidates[i]->name));
    Node items = Node::array();
    for (const std::string& item : kept.items) items.push_back(item);
    kept.written = writtenValue(items);
  }
  std::int64_t selected = 0;
  // The chain shown lost the layer this pop-up chose: the map's layer of its
  // id (or name) is another run's, so none stands chosen in its place.
  const bool lost = buildChainLost_ && buildChainLost_->param == param.id;
  if (const std::string* chosen = lost ? nullptr : current.string()) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (candidates[i]->id == *chosen) {
        selected = static_cast<std::int64_t>(i) + 1;
        break;
      }
    }
  }
  const std::shared_ptr<const std::vector<std::string>> ids = kept.ids;
  // Its first item names the gone layer, whose tip says what is gone and
  // what to do, as the problem line does: "Choose…" would read as though
  // nothing had been chosen.
  Node items = kept.written;
  std::optional<std::vector<std::optional<std::string>>> tips;
  if (lost) {
    items = Node::array();
    items.push_back(
        L("morvex.toolpanel.layer_gone_item.5c2e8a", {{"name", toolkit::shownName(buildChainLost_->name)}}).text());
    for (std::size_t i = 1; i < kept.items.size(); ++i) items.push_back(kept.items[i]);
    tips.emplace(kept.items.size());
    tips->front() = buildChainLost_->why;
  }
  Node popup = builder().listPopup(std::move(items), kept.items.size(), selected, std::move(tips), true,
                                   "param:" + param.id,
                               [self = weak_from_this(), id = param.id, ids](std::int64_t n) {
                                 auto panel = self.lock();
                                 if (!panel) return;
                                 if (n == 0) {
                                   panel->set(id, std::nullopt);
                                 } else if (n >= 1 && static_cast<std::size_t>(n) <= ids->size()) {
                                   panel->set(id, JSONValue((*ids)[static_cast<std::size_t>(n) - 1]));
                                 }
                               });
  // An empty grid list would leave a user wondering why the samples on the
  // map are not offered, and how to get a grid.
  const bool wantsGrid = param.accepts && std::find(param.accepts->begin(), param.accepts->end(),
                                                    toolkit::GeometryKind::pointGrid) != param.accepts->end();
  if (!candidates.empty() || !wantsGrid) return popup;
  Node note = builder().label(L("morvex.toolpanel.no_layer_on_the_map.aaf646").text(), "note");
  return UI::column({std::move(popup), std::move(note)}, 4.0);
}

std::vector<ToolPanel::LeftOutGroup> ToolPanel::leftOutGroups(const Param& param, const LayerInfo& layer) const {
  constexpr std::size_t reasons = static_cast<std::size_t>(toolkit::LeftOut::namesFeatures) + 1;
  std::array<std::vector<toolkit::LocalizedText>, reasons> names;
  std::array<std::vector<std::string>, reasons> fields;
  const toolkit::FieldOffer offer = layer.offer(param, placesFeatures());
  for (const auto& [f, reason] : offer.leftOut) {
    const std::string name = toolkit::echoed(f.name);
    const std::int64_t texts = f.textCells(layer.featureCount);
    fields[static_cast<std::size_t>(reason)].push_back(f.name);
    names[static_cast<std::size_t>(reason)].push_back(
        reason != toolkit::LeftOut::textAmongNumbers
            ? toolkit::LocalizedText::same("\u201c" + name + "\u201d")
        : texts == 1 ? L("morvex.toolpanel.text_in_one_cell.5d0b3f", {{"f", name}})
                     : L("morvex.toolpanel.text_in_cells.9b2e10", {{"f", name}, {"count", std::to_string(texts)}}));
  }
  std::vector<LeftOutGroup> out;
  for (std::size_t r = 0; r < reasons; ++r) {
    if (!names[r].empty()) out.push_back({r, std::move(names[r]), std::move(fields[r])});
  }
  return out;
}

std::string ToolPanel::leftOutKey(std::size_t reason, const toolkit::LocalizedText& name) {
  return std::to_string(reason) + '\x1f' + name.text();
}

std::string ToolPanel::listLabel(const Param& param) const { return listLabelText(param).text(); }

toolkit::LocalizedText ToolPanel::listLabelText(const Param& param) const {
  if (!flow.empty() && stepIndex >= 0 && static_cast<std::size_t>(stepIndex) < flow.size()) {
    const auto& list = flow[static_cast<std::size_t>(stepIndex)].fieldList;
    if (list && param.id == list->original) return toolkit::FlowFieldList::title();
  }
  // Only a conditional label reads the values: resolving them costs a walk
  // over every parameter's default.
  return param.labelIf ? tool.label(param, resolved(tool)) : param.label;
}

void ToolPanel::collectLeftOut(const std::vector<const Param*>& params, const ParamValues& values) {
  buildLeftOutLists_.clear();
  buildLeftOutLayers_.clear();
  const auto* list = !flow.empty() && stepIndex >= 0 && static_cast<std::size_t>(stepIndex) < flow.size()
                         ? &flow[static_cast<std::size_t>(stepIndex)].fieldList
                         : nullptr;
  for (const Param* p : params) {
    if (p->type != ParamType::field && p->type != ParamType::fields) continue;
    if (p->isAdvanced() && !showAdvanced) continue;
    // A step's field list shows its generated variables under the original
    // list's label and notes.
    if (list && *list && p->id == (*list)->generated) continue;
    if (list && *list && p->id == (*list)->original && readsLostLayer(*p)) continue;
    const LayerInfo* layer = fieldLayer(*p, values);
    if (!layer) continue;
    const LeftOutList at{listLabel(*p), layer->id, toolkit::shownName(layer->name)};
    for (const LeftOutGroup& group : leftOutGroups(*p, *layer)) {
      for (std::size_t i = 0; i < group.names.size(); ++i) {
        std::vector<LeftOutList>& lists = buildLeftOutLists_[leftOutKey(group.reason, group.names[i])];
        if (std::find(lists.begin(), lists.end(), at) == lists.end()) lists.push_back(at);
        buildLeftOutLayers_[group.fields[i]].insert(layer->id);
      }
    }
  }
}

// Why a list leaves out fields a user may look for, one sentence per reason,
// naming every list of the form that leaves out the same fields for it.
std::vector<std::string> ToolPanel::notOffered(const Param& param, const LayerInfo* layer) const {
  if (!layer) return {};
  // The one field's key and the several fields' key of each reason.
  static constexpr std::array<std::pair<const char*, const char*>, 6> keys = {{
      {"morvex.toolpanel.not_offered_in_numbers_as_text_one.b0aa98", "morvex.toolpanel.not_offered_in_numbers_as_text.027524"},
      {"morvex.toolpanel.not_offered_in_text_among_numbers_one.0ad1a1",
       "morvex.toolpanel.not_offered_in_text_among_numbers.6dfa3f"},
      {"morvex.toolpanel.not_offered_in_text_one.860a24", "morvex.toolpanel.not_offered_in_text.560de9"},
      {"morvex.toolpanel.not_offered_in_no_values_one.efc58d", "morvex.toolpanel.not_offered_in_no_values.3f191a"},
      {"morvex.toolpanel.not_offered_in_coordinates_one.0451f1", "morvex.toolpanel.not_offered_in_coordinates.37ce55"},
      {"morvex.toolpanel.not_offered_in_record_numbers_one.a614ab",
       "morvex.toolpanel.not_offered_in_record_numbers.3006bb"},
  }};
  static_assert(keys.size() == static_cast<std::size_t>(toolkit::LeftOut::namesFeatures) + 1);
  std::vector<std::string> out;
  for (LeftOutGroup& group : leftOutGroups(param, *layer)) {
    // The fields left out by the same lists share a sentence, which each of
    // those lists would say alike: every field is named once in the form.
    // A field of one name that the lists of two layers leave out is one
    // field to a reader unless each list says which layer it lists.
    std::vector<std::pair<std::vector<std::string>, std::vector<toolkit::LocalizedText>>> parts;
    for (std::size_t i = 0; i < group.names.size(); ++i) {
      const auto lists = buildLeftOutLists_.find(leftOutKey(group.reason, group.names[i]));
      const std::vector<LeftOutList> leaving =
          lists == buildLeftOutLists_.end()
              ? std::vector<LeftOutList>{{listLabel(param), layer->id, toolkit::shownName(layer->name)}}
              : lists->second;
      const auto layers = buildLeftOutLayers_.find(group.fields[i]);
      const bool twoLayers = layers != buildLeftOutLayers_.end() && layers->second.size() > 1;
      std::vector<std::string> quoted;
      for (const LeftOutList& list : leaving)
        quoted.push_back(twoLayers ? L("morvex.toolpanel.list_of_layer.d47c1e",
                                       {{"list", list.label}, {"layer", list.layerName}})
                                         .text()
                                   : "\u201c" + list.label + "\u201d");
      auto part = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == quoted; });
      if (part == parts.end()) part = parts.insert(parts.end(), {std::move(quoted), {}});
      part->second.push_back(std::move(group.names[i]));
    }
    for (auto& [quoted, names] : parts) {
      const std::string count = std::to_string(names.size());
      const char* key = names.size() == 1 ? keys[group.reason].first : keys[group.reason].second;
      out.push_back(L(key, {{"count", count},
                            {"lists", toolkit::LocalizedText::inWords(quoted)},
                            {"names", toolkit::LocalizedText::list(std::move(names), toolkit::listSeparator())}})
                        .text());
    }
  }
  return out;
}

std::vector<Node> ToolPanel::leftOutNotes(const Param& param, const LayerInfo* layer) {
  std::vector<Node> out;
  for (std::string& sentence : notOffered(param, layer)) {
    // Said once in a form: a second number list of the same layer leaves
    // out the same fields for the same reasons.
    if (buildLeftOut_.insert(sentence).second) out.push_back(builder().label(std::move(sentence), "note"));
  }
  return out;
}

Node ToolPanel::withLeftOutNotes(Node control, const Param& param, const LayerInfo* layer) {
  std::vector<Node> items = leftOutNotes(param, layer);
  if (items.empty()) return control;
  items.insert(items.begin(), std::move(control));
  return UI::column(std::move(items), 4.0);
}

bool ToolPanel::placesFeatures() const {
  // A tool places its features by the layer's locations when it asks for a
  // kind of coordinates its computation reads, or by the fields its
  // coordinate lists name.
  const toolkit::ToolManifest& head = method ? *method : tool;
  if (head.coords && *head.coords != toolkit::CoordsRequirement::none && !head.coordsForMapsOnly.value_or(false))
    return true;
  return tool.params && std::any_of(tool.params->begin(), tool.params->end(),
                                    [](const Param& p) { return p.coordinate.has_value(); });
}

std::vector<FieldInfo> ToolPanel::offeredFields(const Param& param, const LayerInfo& layer) const {
  return layer.offer(param, placesFeatures()).offered;
}

const LayerInfo* ToolPanel::fieldLayer(const Param& param, const ParamValues& values) const {
  if (!param.of || !buildLayers_) return nullptr;
  auto chosen = values.find(*param.of);
  if (chosen == values.end() || !chosen->second.string()) return nullptr;
  auto layer = buildLayers_->find(*chosen->second.string());
  return layer == buildLayers_->end() ? nullptr : &layer->second;
}

Node ToolPanel::fieldPopup(const Param& param, const JSONValue& current, const ParamValues& values) {
  const LayerInfo* layer = fieldLayer(param, values);
  std::vector<FieldInfo> fields = layer ? offeredFields(param, *layer) : std::vector<FieldInfo>{};
  // The response of a step whose field list is on the same layer is a
  // measure of the samples: never a variable the field step wrote beside
  // them, nor its copy of a grid covariate.
  if (!flow.empty() && stepIndex >= 0 && static_cast<std::size_t>(stepIndex) < flow.size()) {
    const auto& list = flow[static_cast<std::size_t>(stepIndex)].fieldList;
    const Param* original = list ? tool.param(list->original) : nullptr;
    if (list && list->response == param.id && list->catalog && original && original->of == param.of) {
      if (auto path = values.find(*list->catalog); path != values.end() && path->second.string()) {
        const auto variables = catalogueVariables(*path->second.string());
        const auto covariates = catalogueCovariates(*path->second.string());
        std::erase_if(fields, [&](const FieldInfo& f) {
          return (variables && variables->contains(f.name)) || (covariates && covariates->contains(f.name));
        });
      }
    }
  }
  cutNames(layer);
  const bool none = param.isOptional() && !param.whenTable.value_or(false);
  std::vector<std::string> items{none ? L("morvex.styleeditor.none.5e01cf").text()
                                      : L("morvex.datatoolpanel.choose.9d0be9").text()};
  auto names = std::make_shared<std::vector<std::string>>();
  std::int64_t selected = 0;
  const std::string* chosen = current.string();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    items.push_back(fieldTitle(fields[i]));
    names->push_back(fields[i].name);
    if (chosen && selected == 0 && fields[i].name == *chosen) selected = static_cast<std::int64_t>(i) + 1;
  }
  std::vector<std::optional<std::string>> tips;
  tips.reserve(items.size());
  for (const auto& item : items) {
    auto full = fullFieldNames.find(item);
    tips.emplace_back(full == fullFieldNames.end() ? std::string() : full->second);
  }
  return builder().popup(items, selected, tips, true, "param:" + param.id,
                         [self = weak_from_this(), id = param.id, names](std::int64_t n) {
                           auto panel = self.lock();
                           if (!panel) return;
                           if (n == 0) {
                             panel->set(id, std::nullopt);
                           } else if (n >= 1 && static_cast<std::size_t>(n) <= names->size()) {
                             panel->set(id, JSONValue((*names)[static_cast<std::size_t>(n) - 1]));
                           }
                         });
}

Node ToolPanel::fieldBoxes(const Param& param, const JSONValue& current, const ParamValues& values) {
  const LayerInfo* layer = fieldLayer(param, values);
  const std::vector<FieldInfo> fields = layer ? offeredFields(param, *layer) : std::vector<FieldInfo>{};
  std::unordered_set<std::string> ticked;
  if (auto list = current.strings()) ticked.insert(list->begin(), list->end());
  cutNames(layer);
  // One list of the offered names shared by every box of the build, so that
  // a layer of many fields costs memory linear in its fields.
  auto offered = std::make_shared<std::vector<std::string>>();
  offered->reserve(fields.size());
  for (const FieldInfo& f : fields) offered->push_back(f.name);

  std::vector<Node> boxes;
  boxes.reserve(fields.size() + 1);
  for (const FieldInfo& f : fields) {
    const std::string title = fieldTitle(f);
    auto full = fullFieldNames.find(title);
    std::optional<std::string> tip;
    if (full != fullFieldNames.end() && !full->second.empty()) tip = full->second;
    boxes.push_back(builder().checkbox(
        title, ticked.count(f.name) > 0, tip, true,
        [self = weak_from_this(), id = param.id, name = f.name, offered](bool on) {
          auto panel = self.lock();
          if (!panel) return;
          std::unordered_set<std::string> chosen;
          if (auto list = panel->resolved(panel->tool)[id].strings()) chosen.insert(list->begin(), list->end());
          chosen.erase(name);
          if (on) chosen.insert(name);
          std::vector<std::string> stored;
          for (const auto& n : *offered) {
            if (chosen.count(n)) stored.push_back(n);
          }
          panel->set(id, strings(stored));
        }));
  }
  if (boxes.empty()) return label(L("morvex.toolpanel.choose_a_layer_first.261578").text());
  if (boxes.size() < 9) return UI::column(std::move(boxes), 2.0);
  Node all = builder().button(L("morvex.toolpanel.all.bec895").text(), "small", true, false, std::nullopt,
                              std::nullopt, [self = weak_from_this(), id = param.id, offered] {
                                if (auto panel = self.lock()) panel->set(id, strings(*offered));
                              });
  Node none = builder().button(L("morvex.toolpanel.none.ef12b4").text(), "small", true, false, std::nullopt,
                               std::nullopt, [self = weak_from_this(), id = param.id] {
                                 if (auto panel = self.lock()) panel->set(id, JSONValue(JSONValue::Array{}));
                               });
  boxes.insert(boxes.begin(), UI::row({std::move(all), std::move(none), UI::spacer()}, 6.0));
  return UI::column(std::move(boxes), 2.0);
}

Node ToolPanel::rangeBoxes(const Param& param, const JSONValue& current) {
  std::string lo, hi;
  if (const auto* a = current.array(); a && !a->empty()) {
    lo = typedText(a->front());
    hi = typedText(a->back());
  }
  const auto edit = [self = weak_from_this(), id = param.id](const std::string& low, const std::string& high) {
    auto panel = self.lock();
    if (!panel) return;
    // An end that does not read is kept as typed, as a single box keeps it:
    // dropping it would run the tool with the old value unsaid.
    panel->set(id, JSONValue(JSONValue::Array{typedValue(low), typedValue(high)}));
  };
  Node low = builder().text(lo, 50.0, std::nullopt, "param:" + param.id + ".lo", false,
                            [edit, hi](const std::string& t) { edit(t, hi); });
  Node high = builder().text(hi, 50.0, std::nullopt, "param:" + param.id + ".hi", false,
                             [edit, lo](const std::string& t) { edit(lo, t); });
  Node to = Node::object();
  to["k"] = "label";
  to["text"] = L("morvex.toolpanel.to.508cf4").text();
  to["style"] = "body";
  return UI::row({std::move(low), std::move(to), std::move(high), UI::spacer()}, 8.0);
}

Node ToolPanel::textBox(const Param& param, const std::string& text, double width, bool shownIsDefault) {
  return builder().text(
      text, width, std::nullopt, "param:" + param.id, false,
      [self = weak_from_this(), id = param.id](const std::string& t) {
        auto panel = self.lock();
        if (!panel) return;
        if (t.empty()) {
          panel->set(id, std::nullopt);
        } else {
          panel->set(id, JSONValue(t));
        }
      },
      shownIsDefault);
}

Node ToolPanel::choicePopup(const Param& param, const JSONValue& current) {
  auto shownValues = std::make_shared<std::vector<JSONValue>>();
  std::vector<std::string> items;
  std::int64_t selected = -1;
  const toolkit::Language language = toolkit::Language::current();
  if (param.choices) {
    for (const auto& c : *param.choices) {
      if (c.hidden.value_or(false) && !(c.value == current)) continue;
      if (selected < 0 && c.value == current) selected = static_cast<std::int64_t>(items.size());
      items.push_back(c.text(language));
      shownValues->push_back(c.value);
    }
  }
  // A choice without a default that nobody has made shows so: showing its
  // first item would read as chosen while Run refuses it as missing.
  const std::int64_t lead = selected < 0 ? 1 : 0;
  if (lead) {
    items.insert(items.begin(), L("morvex.datatoolpanel.choose.9d0be9").text());
    selected = 0;
  }
  return builder().popup(items, selected, std::nullopt, true, "param:" + param.id,
                         [self = weak_from_this(), id = param.id, shownValues, lead](std::int64_t n) {
                           auto panel = self.lock();
                           const std::int64_t at = n - lead;
                           if (panel && at >= 0 && static_cast<std::size_t>(at) < shownValues->size()) {
                             panel->set(id, (*shownValues)[static_cast<std::size_t>(at)]);
                           }
                         });
}

Node ToolPanel::choiceBoxes(const Param& param, const JSONValue& current) {
  const JSONValue::Array* stored = current.array();
  auto values = std::make_shared<std::vector<JSONValue>>();
  std::vector<Node> boxes;
  const toolkit::Language language = toolkit::Language::current();
  if (param.choices) {
    for (const auto& c : *param.choices) values->push_back(c.value);
    for (const auto& c : *param.choices) {
      const bool on = stored && std::find(stored->begin(), stored->end(), c.value) != stored->end();
      boxes.push_back(builder().checkbox(c.text(language), on, std::nullopt, true,
                                         [self = weak_from_this(), id = param.id, value = c.value, values](bool on) {
                                           auto panel = self.lock();
                                           if (!panel) return;
                                           const JSONValue base = panel->resolved(panel->tool)[id];
                                           const JSONValue::Array* held = base.array();
                                           JSONValue::Array next;
                                           for (const JSONValue& v : *values) {
                                             const bool keep =
                                                 v == value ? on
                                                            : held && std::find(held->begin(), held->end(), v) !=
                                                                          held->end();
                                             if (keep) next.push_back(v);
                                           }
                                           panel->set(id, JSONValue(std::move(next)));
                                         }));
    }
  }
  return UI::column(std::move(boxes), 2.0);
}

}  // namespace kestrow::app
