#pragma once
// The layer and run entries of the state document, kept from one state reply
// to the next. Every state reply lists every layer and every run of the
// history: with hundreds of runs, each leaving its layer on the map, building
// those entries afresh (a style written and hashed for each drawing key, a
// start time parsed and formatted for each run) was most of what a reply
// cost, while almost none of them changes between two replies. An entry is
// reused only while everything it is made of is unchanged; the members that
// follow the application's selections are set as the caller asks.
//
// An entry is kept written (`writtenValue`) for each way its selection
// members are set: writing hundreds of entries into every reply had become
// most of what a reply cost, and copying a text is far cheaper.

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/workspace.h"
#include "data/layer.h"
#include "data/map_document.h"
#include "project/run_record.h"
#include "toolkit/json_coding.h"

namespace kestrow::app {

class StateMemo {
 public:
  // Takes the interface language and time zone the run entries of this
  // reply are shown in; called before the reply asks for any.
  void startReply();
  // The written list of the entries of the document's layers
  // (`writtenArray`), "selected" for the layer whose id is `selected`. A
  // layer reports every change of what its entry is made of by a new state
  // serial, and the document every change of its list: while no number of
  // that counter was handed out since the list was written and the selection
  // is the same, the list is the one written last, without a look at any
  // layer. Otherwise the entries are found by place, each made again only
  // where its layer's state moved.
  const toolkit::Json& layerList(const data::MapDocument& document, const std::optional<data::UUID>& selected);
  // The runs shown, and the version of that set, which changes whenever it does.
  // `workspace`, when given, tells which runs changed between two versions.
  struct Shown {
    const std::set<std::string>& runs;
    std::uint64_t version;
    const Workspace* workspace = nullptr;
  };
  // The run entry, written in the language and time zone `startReply` took,
  // "checked" when the shown runs hold the folder's standardised text; kept
  // until the next sweep.
  const toolkit::Json& runEntry(const std::filesystem::path& folder, const project::RunRecord& record,
                                const Shown& shown, bool selected);

  // The written list of the entries of `runs` (`writtenArray`), each as
  // `runEntry` gives it, "selected" for the folder whose native text is
  // `selected`. A listing is never changed, only replaced: while the same
  // one is asked for with the same shown runs, selection, language and time
  // zone, its list is the one written last, and when only those changed its
  // entries are found by place, not looked up among hundreds of long paths.
  const toolkit::Json& runList(const Workspace::RunList& runs, const Shown& shown, const std::string* selected);
  // The same for the runs of the earlier project at `group` of the
  // workspace's earlier projects, whose listing `earlierVersion` names.
  const toolkit::Json& earlierList(const std::vector<Workspace::RunEntry>& runs, std::uint64_t earlierVersion,
                                   std::size_t group, const Shown& shown, const std::string* selected);

  // Forgets the entries not asked for since the last sweep: removed layers
  // and runs leave nothing behind. Called once a reply has asked for all it
  // shows.
  void sweep();

  // How many entries and lists are kept: after a sweep, those of the reply
  // just made and nothing else.
  struct Held {
    std::size_t layers = 0;
    std::size_t runs = 0;
    std::size_t lists = 0;
  };
  Held held() const;

 private:
  struct LayerPiece {
    // The layer's state serial the entry was made at: no other layer, nor
    // this one in another state, ever has it, so a layer made at a removed
    // one's address never matches.
    std::uint64_t state = 0;
    // What the identity check said of the layer's files then: a file that
    // changed or went changes the drawing key without any change of state.
    std::string source;
    std::uint64_t seen = 0;
    // The entry with "selected" false, and its texts, by "selected".
    toolkit::Json entry;
    std::array<toolkit::Json, 2> written;
  };
  // The layer list written last, with what it was written from: the newest
  // number of the serial counter then, and its pieces by place.
  struct LayerListPiece {
    std::uint64_t latest = 0;
    std::uint64_t listRevision = 0;
    std::optional<data::UUID> selected;
    std::vector<std::pair<const data::Layer*, LayerPiece*>> pieces;
    toolkit::Json written;
  };
  // What a run entry is made of: the record's shown facts, and the language
  // and time zone they are shown in.
  struct RunFacts {
    project::RunRecord::Status status = project::RunRecord::Status::ok;
    std::string tool;
    std::string started;
    std::uint64_t seconds = 0;  // the bits: -0.0 and 0.0 print apart
    std::string language;
    std::string zone;
    bool onChangedData = false;
  };
  struct RunPiece {
    RunFacts facts;
    std::string standardized;
    // Whether the shown runs held it, and at which of their versions.
    bool checked = false;
    std::optional<std::uint64_t> checkedAt;
    std::uint64_t seen = 0;
    // The entry with "checked" and "selected" false, and its texts, by
    // "checked" and "selected" as two bits.
    toolkit::Json entry;
    std::array<toolkit::Json, 4> written;
  };

  // A list written last, with what it was written from; its pieces by place
  // in the listing. A listing is named by its entries' address, which the
  // held listing keeps for the open project's runs, and by the earlier
  // projects' version for theirs.
  struct RunListPiece {
    Workspace::RunList listing;
    const std::vector<Workspace::RunEntry>* entries = nullptr;
    std::uint64_t earlierVersion = 0;
    std::vector<RunPiece*> pieces;
    // The places of the pieces in the order of their standardized folders,
    // to tell whether a changed box is one of this list's and where.
    std::vector<std::uint32_t> byFolder;
    // Where each entry's text ends in `written`, when every entry was
    // written as text: a tick rewrites the entries of its boxes alone and
    // moves the others' bytes.
    std::vector<std::size_t> ends;
    std::uint64_t shownVersion = 0;
    std::optional<std::string> selected;
    std::string language;
    std::string zone;
    toolkit::Json written;
    std::uint64_t seen = 0;
    // The runs marked as computed from data changed since, as listed.
    std::set<std::string> onChangedData;
  };

  // The piece kept for the folder, made empty when there is none.
  RunPiece& pieceOf(const std::filesystem::path& folder);
  // The entry of `piece` for `record`, made again when the record or the
  // language or zone changed.
  const toolkit::Json& runEntry(RunPiece& piece, const std::filesystem::path& folder,
                                const project::RunRecord& record, const Shown& shown, bool selected);
  // The written list of `slot` for `runs`, made again where it changed.
  const toolkit::Json& listOf(std::optional<RunListPiece>& slot, const Workspace::RunList* held,
                              const std::vector<Workspace::RunEntry>& runs, std::uint64_t earlierVersion,
                              const Shown& shown, const std::string* selected);
  // The ticked entries at `places` of the listing written again into
  // `list`'s text in place; false, with the list to be written anew, where
  // its entries' places in the text are not known.
  bool spliced(RunListPiece& list, std::vector<std::uint32_t>& places, const std::vector<Workspace::RunEntry>& runs,
               const Shown& shown);

  // The entry of `layer` kept in `piece`, made again when the layer's
  // state serial or what its identity check says of its files (`files`)
  // moved; marked seen in this reply.
  const toolkit::Json& layerEntry(LayerPiece& piece, const data::Layer& layer, bool selected, const std::string& files);
  RunFacts factsOf(const project::RunRecord& record) const;
  bool shows(const RunFacts& facts, const project::RunRecord& record) const;

  // The entry's text with its selection members `flags` set by the bits of
  // `variant` (the first flag the lowest), written on first need into `text`.
  static const toolkit::Json& textOf(toolkit::Json& entry, toolkit::Json& text, std::initializer_list<const char*> flags,
                              unsigned variant);

  std::uint64_t reply_ = 1;
  // The entries marked seen in this reply, each counted once.
  std::size_t layersSeen_ = 0;
  std::string language_;
  std::string zone_;
  std::unordered_map<const data::Layer*, LayerPiece> layers_;
  std::optional<LayerListPiece> layerList_;
  // Whether this reply served the layer list written last, which asked for
  // no entry: the entries kept are then exactly the ones it lists.
  bool layersAsWritten_ = false;
  std::unordered_map<std::string, RunPiece> runs_;
  // The open project's list first, then one for each earlier project.
  std::vector<std::optional<RunListPiece>> lists_;
  // Whether an entry may have been made or left unasked since the last
  // sweep: a reply that served every list as it was written has nothing to
  // forget and walks no entry.
  bool swept_ = true;
};

}  // namespace kestrow::app
