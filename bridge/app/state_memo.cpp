#include "app/state_memo.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <ctime>
#include <optional>
#include <set>
#include <variant>

#include "app/app.h"
#include "app/local_time.h"
#include "app/reply.h"
#include "app/runner.h"
#include "data/source_identity.h"
#include "toolkit/paths.h"
#include "toolkit/echoed.h"

namespace kestrow::app {
namespace {

using toolkit::Json;

// A done run computed from data that has changed since is marked apart
// from one whose inputs still hold the bytes it read.
const char* statusMark(project::RunRecord::Status status, bool onChangedData) {
  switch (status) {
    case project::RunRecord::Status::ok:
      return onChangedData ? "\u26A0" : "\u2713";
    case project::RunRecord::Status::failed:
      return "\u2717";
    case project::RunRecord::Status::cancelled:
      break;
  }
  return "\u2013";
}

}  // namespace

const Json& StateMemo::textOf(Json& entry, Json& text, std::initializer_list<const char*> flags, unsigned variant) {
  if (text.is_null()) {
    unsigned bit = 1;
    for (const char* flag : flags) {
      entry[flag] = (variant & bit) != 0;
      bit <<= 1;
    }
    text = writtenValue(entry);
    for (const char* flag : flags) entry[flag] = false;
  }
  return text;
}

const Json& StateMemo::layerEntry(LayerPiece& piece, const data::Layer& layer, bool selected, const std::string& files) {
  if (piece.seen != reply_) ++layersSeen_;
  piece.seen = reply_;
  if (piece.entry.is_null() || piece.state != layer.stateSerial() || piece.source != files) {
    Json entry{{"id", layer.idText()},
               {"name", toolkit::shownName(layer.name())},
               {"visible", layer.visible()},
               {"key", App::drawKey(layer, files)},
               {"selected", false},
               {"raster", layer.isRaster()},
               {"swatch", App::swatch(layer)}};
    if (!layer.selection().empty()) entry["selection"] = Json(layer.selection());
    if (const std::shared_ptr<data::VectorData> vector = layer.vector()) {
      entry["fields"] = vector->fields().size();
      entry["kind"] = std::string(data::GeometryKinds::rawValue(vector->kind()));
    }
    piece.state = layer.stateSerial();
    piece.source = files;
    piece.entry = std::move(entry);
    piece.written = {};
  }
  return textOf(piece.entry, piece.written[selected], {"selected"}, selected);
}

const Json& StateMemo::layerList(const data::MapDocument& document, const std::optional<data::UUID>& selected) {
  // Taken before any layer is read: a change made meanwhile leaves the
  // counter past it, and the next reply looks again.
  const std::uint64_t latest = data::StateSerial::latest();
  std::optional<LayerListPiece>& list = layerList_;
  const std::vector<std::shared_ptr<data::Layer>>& layers = document.layers();
  // A layer's files are looked at on every reply, once: another program
  // changes them without any change here. A file several layers' checks
  // look at (their folder, a source that is its own member) is looked at
  // once for all of them.
  std::vector<std::string> files;
  files.reserve(layers.size());
  {
    const data::SourceIdentity::StampOnce looked;
    for (const std::shared_ptr<data::Layer>& layer : layers) files.push_back(layer->sourceState());
  }
  const auto filesAsBefore = [&](const LayerListPiece& written) {
    if (written.pieces.size() != layers.size()) return false;
    for (std::size_t i = 0; i < layers.size(); ++i) {
      if (written.pieces[i].first != layers[i].get() || written.pieces[i].second->source != files[i]) return false;
    }
    return true;
  };
  if (list && list->latest == latest && list->listRevision == document.layerListRevision() &&
      list->selected == selected && filesAsBefore(*list)) {
    layersAsWritten_ = true;
    return list->written;
  }
  std::vector<std::pair<const data::Layer*, LayerPiece*>> pieces;
  pieces.reserve(layers.size());
  std::vector<const Json*> entries;
  entries.reserve(layers.size());
  bool asWritten = list && list->selected == selected && list->pieces.size() == layers.size();
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const data::Layer* layer = layers[i].get();
    const bool inPlace = list && i < list->pieces.size() && list->pieces[i].first == layer;
    LayerPiece& piece = inPlace ? *list->pieces[i].second : layers_[layer];
    asWritten = asWritten && inPlace && !piece.entry.is_null() && piece.state == layer->stateSerial() &&
                piece.source == files[i];
    entries.push_back(&layerEntry(piece, *layer, selected == layer->id(), files[i]));
    pieces.emplace_back(layer, &piece);
  }
  if (asWritten) {
    list->latest = latest;
    list->listRevision = document.layerListRevision();
    return list->written;
  }
  list = LayerListPiece{latest, document.layerListRevision(), selected, std::move(pieces), writtenArray(entries)};
  return list->written;
}

StateMemo::RunFacts StateMemo::factsOf(const project::RunRecord& record) const {
  return RunFacts{record.status, record.tool.id, record.started, std::bit_cast<std::uint64_t>(record.elapsedSeconds),
                  language_, zone_};
}

bool StateMemo::shows(const RunFacts& facts, const project::RunRecord& record) const {
  return facts.status == record.status && facts.seconds == std::bit_cast<std::uint64_t>(record.elapsedSeconds) &&
         facts.tool == record.tool.id && facts.started == record.started && facts.language == language_ &&
         facts.zone == zone_;
}

void StateMemo::startReply() {
  language_ = toolkit::Language::current().code();
  zone_ = zoneName();
}

const Json& StateMemo::runEntry(const std::filesystem::path& folder, const project::RunRecord& record,
                                const Shown& shown, bool selected) {
  swept_ = false;
  return runEntry(pieceOf(folder), folder, record, shown, selected);
}

StateMemo::RunPiece& StateMemo::pieceOf(const std::filesystem::path& folder) {
  auto found = runs_.find(folder.native());
  if (found == runs_.end()) found = runs_.emplace(folder.native(), RunPiece{}).first;
  return found->second;
}

const Json& StateMemo::runEntry(RunPiece& piece, const std::filesystem::path& folder, const project::RunRecord& record,
                                const Shown& shown, bool selected) {
  piece.seen = reply_;
  const bool onChangedData = shown.workspace && shown.workspace->runsOnChangedData.contains(folder.native());
  if (piece.entry.is_null() || !shows(piece.facts, record) || piece.facts.onChangedData != onChangedData) {
    piece.standardized = toolkit::standardizedText(folder);
    piece.entry = Json{{"folder", folder.string()},
                       {"title", std::string(statusMark(record.status, onChangedData)) + " " + RunLabels::tool(record.tool.id)},
                       {"date", startText(record.started) + " \u00B7 " + project::durationText(record.elapsedSeconds).text()},
                       {"checked", false},
                       {"enabled", record.status == project::RunRecord::Status::ok},
                       {"selected", false}};
    if (onChangedData) piece.entry["changedData"] = true;
    piece.facts = factsOf(record);
    piece.facts.onChangedData = onChangedData;
    piece.written = {};
    piece.checkedAt.reset();
  }
  // Looking each folder up among hundreds of long paths was a good part of a reply.
  if (piece.checkedAt != shown.version) {
    piece.checked = shown.runs.contains(piece.standardized);
    piece.checkedAt = shown.version;
  }
  const unsigned variant = (piece.checked ? 1u : 0u) | (selected ? 2u : 0u);
  return textOf(piece.entry, piece.written[variant], {"checked", "selected"}, variant);
}

const Json& StateMemo::runList(const Workspace::RunList& runs, const Shown& shown, const std::string* selected) {
  if (lists_.empty()) lists_.emplace_back();
  return listOf(lists_[0], &runs, runs.entries(), 0, shown, selected);
}

const Json& StateMemo::earlierList(const std::vector<Workspace::RunEntry>& runs, std::uint64_t earlierVersion,
                                   std::size_t group, const Shown& shown, const std::string* selected) {
  if (lists_.size() < group + 2) lists_.resize(group + 2);
  return listOf(lists_[group + 1], nullptr, runs, earlierVersion, shown, selected);
}

const Json& StateMemo::listOf(std::optional<RunListPiece>& slot, const Workspace::RunList* held,
                              const std::vector<Workspace::RunEntry>& runs, std::uint64_t earlierVersion,
                              const Shown& shown, const std::string* selected) {
  const std::optional<std::string> selection = selected ? std::optional<std::string>(*selected) : std::nullopt;
  // Held here, the listing cannot leave its address to another one.
  static const std::set<std::string> kNone;
  const std::set<std::string>& onChangedData = shown.workspace ? shown.workspace->runsOnChangedData : kNone;
  const bool sameListing = slot && slot->entries == &runs && slot->earlierVersion == earlierVersion &&
                           slot->language == language_ && slot->zone == zone_ && slot->onChangedData == onChangedData;
  if (sameListing && slot->shownVersion == shown.version && slot->selected == selection) {
    // Its pieces count as seen; the sweep marks them only when it has to
    // tell them from others.
    slot->seen = reply_;
    return slot->written;
  }
  // The same listing with a few boxes ticked since: only the entries of
  // those folders look at the shown runs again, and a list that holds none
  // of them stays as it was written.
  std::optional<std::vector<std::string>> changed;
  if (sameListing && shown.workspace) changed = shown.workspace->shownChangesSince(slot->shownVersion);
  if (changed && slot->selected == selection) {
    std::vector<std::uint32_t> places;
    for (const std::string& folder : *changed) {
      const auto at = std::lower_bound(
          slot->byFolder.begin(), slot->byFolder.end(), folder,
          [&](std::uint32_t place, const std::string& f) { return slot->pieces[place]->standardized < f; });
      if (at != slot->byFolder.end() && slot->pieces[*at]->standardized == folder) places.push_back(*at);
    }
    if (places.empty()) {
      slot->shownVersion = shown.version;
      slot->seen = reply_;
      return slot->written;
    }
    if (spliced(*slot, places, runs, shown)) return slot->written;
  }
  // The same listing keeps its pieces by place, so only another one may
  // leave pieces behind.
  if (!sameListing) swept_ = false;
  std::vector<RunPiece*> pieces;
  pieces.reserve(runs.size());
  std::vector<const Json*> entries;
  entries.reserve(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Workspace::RunEntry& entry = runs[i];
    RunPiece* piece = sameListing ? slot->pieces[i] : &pieceOf(entry.folder);
    if (changed && piece->checkedAt == slot->shownVersion &&
        std::find(changed->begin(), changed->end(), piece->standardized) == changed->end()) {
      piece->checkedAt = shown.version;
    }
    pieces.push_back(piece);
    entries.push_back(&runEntry(*piece, entry.folder, entry.record, shown, selection == entry.folder.native()));
  }
  std::vector<std::uint32_t> byFolder;
  if (sameListing) {
    byFolder = std::move(slot->byFolder);
  } else {
    byFolder.resize(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) byFolder[i] = static_cast<std::uint32_t>(i);
    std::sort(byFolder.begin(), byFolder.end(), [&](std::uint32_t a, std::uint32_t b) {
      return pieces[a]->standardized < pieces[b]->standardized;
    });
  }
  std::vector<std::size_t> ends;
  ends.reserve(entries.size());
  std::size_t end = 1;
  for (const Json* entry : entries) {
    if (!entry->is_binary()) {
      ends.clear();
      break;
    }
    end += entry->get_binary().size() + (ends.empty() ? 0 : 1);
    ends.push_back(end);
  }
  slot = RunListPiece{held ? *held : Workspace::RunList(),
                      &runs,
                      earlierVersion,
                      std::move(pieces),
                      std::move(byFolder),
                      std::move(ends),
                      shown.version,
                      selection,
                      language_,
                      zone_,
                      writtenArray(entries),
                      reply_,
                      onChangedData};
  return slot->written;
}

bool StateMemo::spliced(RunListPiece& list, std::vector<std::uint32_t>& places,
                        const std::vector<Workspace::RunEntry>& runs, const Shown& shown) {
  if (list.ends.size() != runs.size() || !list.written.is_binary()) return false;
  std::sort(places.begin(), places.end());
  Json::binary_t& text = list.written.get_binary();
  for (const std::uint32_t place : places) {
    const Workspace::RunEntry& entry = runs[place];
    const Json& fresh = runEntry(*list.pieces[place], entry.folder, entry.record, shown,
                                 list.selected == entry.folder.native());
    if (!fresh.is_binary()) return false;
    const std::size_t start = place == 0 ? 1 : list.ends[place - 1] + 1;
    const std::size_t end = list.ends[place];
    const auto& bytes = fresh.get_binary();
    const auto at = text.begin() + static_cast<std::ptrdiff_t>(start);
    if (bytes.size() == end - start) {
      std::copy(bytes.begin(), bytes.end(), at);
    } else {
      text.erase(at, text.begin() + static_cast<std::ptrdiff_t>(end));
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin(), bytes.end());
      const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(bytes.size()) - static_cast<std::ptrdiff_t>(end - start);
      for (std::size_t i = place; i < list.ends.size(); ++i) {
        list.ends[i] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(list.ends[i]) + shift);
      }
    }
  }
  list.shownVersion = shown.version;
  list.seen = reply_;
  return true;
}

StateMemo::Held StateMemo::held() const {
  Held held{layers_.size(), runs_.size(), 0};
  for (const auto& list : lists_) held.lists += list ? 1 : 0;
  return held;
}

void StateMemo::sweep() {
  // A reply that asked for every kept entry leaves nothing to forget, and
  // most replies do: only a removal walks the entries.
  if (!layersAsWritten_ && layersSeen_ != layers_.size()) {
    std::erase_if(layers_, [&](const auto& item) { return item.second.seen != reply_; });
  }
  // Lists this reply did not ask for are gone, and their pieces with them
  // unless another list holds them.
  while (!lists_.empty() && (!lists_.back() || lists_.back()->seen != reply_)) {
    if (lists_.back()) swept_ = false;
    lists_.pop_back();
  }
  for (auto& list : lists_) {
    if (list && list->seen != reply_) {
      list.reset();
      swept_ = false;
    }
  }
  if (!swept_) {
    for (const auto& list : lists_) {
      if (!list) continue;
      for (RunPiece* piece : list->pieces) piece->seen = reply_;
    }
    std::erase_if(runs_, [&](const auto& item) { return item.second.seen != reply_; });
  }
  swept_ = true;
  layersAsWritten_ = false;
  layersSeen_ = 0;
  ++reply_;
}

}  // namespace kestrow::app
