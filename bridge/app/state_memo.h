#pragma once
// The layer and run entries of the state document, kept from one state reply
// to the next. Every state reply lists every layer and every run of the
// history: with hundreds of runs, each leaving its layer on the map, building
// those entries afresh (a style written and hashed for each drawing key, a
// start time parsed and formatted for each run) was most of what a reply
// cost, while almost none of them changes between two replies. An entry is
// reused only while everything it is made of is unchanged; the members that
// follow the application's selections are left to the caller, who sets them
// on the entry it is handed.
//
// A reply does not copy the entries: they are lent to it, and come back once
// the reply is written (`takeBack`), their selection members false again.
// Copying hundreds of entries into the reply and freeing them after it had
// become most of what a reply cost. An entry that does not come back (the
// reply failed, or another one was built meanwhile) is built again when next
// asked for.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/layer.h"
#include "project/run_record.h"
#include "toolkit/json_coding.h"

namespace kestrow::app {

class StateMemo {
 public:
  // Takes the interface language and time zone the run entries of this
  // reply are shown in; called before the reply asks for any.
  void startReply();
  // The layer entry with "selected" false, lent to the reply's "layers",
  // where it must go in the order it was asked for.
  toolkit::Json layerEntry(const std::shared_ptr<data::Layer>& layer);

  struct Run {
    // "checked" and "selected" false, lent to the reply's history, where the
    // runs of its groups must hold the entries in the order they were asked for.
    toolkit::Json entry;
    // The folder's standardised text, which "checked" looks up.
    const std::string& standardized;
  };
  // The run entry in the language and time zone `startReply` took.
  Run runEntry(const std::filesystem::path& folder, const project::RunRecord& record);

  // Forgets the entries not asked for since the last sweep: removed layers
  // and runs leave nothing behind. Called once a reply has asked for all it
  // shows.
  void sweep();

  // The entries lent to the reply built last come back from it, written and
  // about to be thrown away; what the reply holds at the places they were
  // lent to is theirs only if it is the very object lent.
  void takeBack(toolkit::Json& reply);

 private:
  // What a layer entry is made of, apart from the layer itself.
  struct LayerFacts {
    std::int64_t revision = 0;
    std::string name;
    // The content object: replacing the content puts another one there.
    std::weak_ptr<const void> content;
    std::uint64_t image = 0;
    bool rgb = false;
    bool pointGrid = false;
  };
  struct LayerPiece {
    std::weak_ptr<const data::Layer> layer;
    LayerFacts facts;
    std::uint64_t seen = 0;
    toolkit::Json entry;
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
  };
  struct RunPiece {
    RunFacts facts;
    std::string standardized;
    std::uint64_t seen = 0;
    toolkit::Json entry;
  };

  static LayerFacts factsOf(const data::Layer& layer);
  static bool shows(const LayerFacts& facts, const data::Layer& layer);
  RunFacts factsOf(const project::RunRecord& record) const;
  bool shows(const RunFacts& facts, const project::RunRecord& record) const;

  // An entry lent to the reply, the object it went out as, and what it held
  // then: its member count and its first member's text (the layer's id, the
  // run's folder). The address alone could name an object the reply made in
  // the place of a lent one it let go.
  template <class Piece>
  struct Lent {
    Piece* piece;
    const toolkit::Json::object_t* object;
    std::size_t members;
    std::string first;
  };
  template <class Piece>
  static toolkit::Json lend(Piece& piece, std::vector<Lent<Piece>>& lent);

  std::uint64_t reply_ = 1;
  std::vector<Lent<LayerPiece>> lentLayers_;
  std::vector<Lent<RunPiece>> lentRuns_;
  std::string language_;
  std::string zone_;
  std::unordered_map<const data::Layer*, LayerPiece> layers_;
  std::unordered_map<std::string, RunPiece> runs_;
};

}  // namespace kestrow::app
