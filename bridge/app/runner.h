#pragma once
// One tool run from a panel's values to output layers on the map and a run
// record in the project, with the cancel box the "run_cancel" command sets and
// a few look-ups over past runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workspace.h"
#include "data/layer.h"
#include "data/map_document.h"
#include "project/run_record.h"
#include "toolkit/defaults.h"
#include "toolkit/layer_info.h"
#include "toolkit/localized_text.h"
#include "toolkit/manifest.h"
#include "workerclient/bridge_result.h"

namespace kestrow::app {

// The cancel flag shared by the runner, the tool panel and the cancel
// command. Its lock is held for one read or write only, and never taken
// before the session lock.
class GenerationBox {
 public:
  explicit GenerationBox(std::int64_t gen) : gen(gen) {}
  const std::int64_t gen;
  bool cancelled() const {
    std::lock_guard<std::mutex> guard(lock_);
    return cancelled_;
  }
  void cancel() {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
  }

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;
};

class Runner {
 public:
  static constexpr std::string_view didFinish = "KestrowRunnerDidFinish";

  struct Outcome {
    std::filesystem::path folder;
    project::RunRecord record;
    std::optional<workerclient::BridgeResult> result;
    std::vector<std::shared_ptr<data::Layer>> addedLayers;
    std::vector<toolkit::LocalizedText> styleNotes;
  };
  using RunProgress = std::function<void(double fraction, const std::optional<std::string>& message)>;

  // `sessionLock` is the lock every call of `run` holds; it is given up while
  // the worker computes.
  Runner(Workspace& workspace, data::MapDocument& document, std::mutex& sessionLock)
      : workspace_(workspace), document_(document), sessionLock_(sessionLock) {}
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  std::shared_ptr<GenerationBox> cancelFlag;
  // Called with true when the worker starts computing and false once the
  // session lock is held again, each time under that lock.
  std::function<void(bool)> onComputing;
  // Takes a layer a run made again off the map as the application's own
  // removal does, which also forgets it as the selection and tells that the
  // map changed; the bare document's removal when none is set.
  std::function<void(const std::shared_ptr<data::Layer>&)> onRemoveLayer;
  // The worker program; Locations' worker when empty.
  std::string workerPath;

  // Progress reports reach `progress` on the calling thread while the session
  // lock is released. A cancelled or failed computation is no error: the
  // record carries the status.
  Outcome run(const toolkit::ToolManifest& tool, const toolkit::ParamValues& values,
              const std::vector<std::string>& randomSeeds, std::int32_t threads, const RunProgress& progress);

  // Styles a run's new layer by the first rule a new field matches; the notes
  // say what the drawing cannot: a style that could not be applied, a field
  // the rule names with no value at all, a drawn field of one value.
  static std::vector<toolkit::LocalizedText> applyStyle(const std::optional<std::vector<toolkit::FieldStyle>>& styles,
                                                        const std::vector<std::string>& newFields,
                                                        data::Layer& layer);
  std::optional<Workspace::RunEntry> lastRun(std::string_view tool) const;
  std::map<std::string, std::int64_t> recency(const std::vector<std::string>& tools) const;
  std::optional<Workspace::RunEntry> runOwning(std::string_view path) const;
  // A recorded run as a panel shows it again: no worker result, no layers
  // added. Each field output names the first layer of the map derived from it,
  // or none; with `onThisMap` false (a run of an earlier project, whose
  // layers belong to another map) every field output names none.
  Outcome recorded(const std::filesystem::path& folder, project::RunRecord record, bool onThisMap) const;
  // The non-empty names between "/" and "\\" separators, in order: stored
  // paths may come from either platform.
  static std::vector<std::string> pathPieces(std::string_view path);
  // The descriptions of the map's layers. Panels ask on every reply; the same
  // map comes back while no layer's description, the layers' order or the
  // computation system changed, so a holder may key on its address.
  std::shared_ptr<const toolkit::LayerMap> layerInfos(const std::optional<std::string>& computeCRS) const;
  Workspace& workspace() const { return workspace_; }
  data::MapDocument& document() const { return document_; }

 private:
  Workspace& workspace_;
  data::MapDocument& document_;
  std::mutex& sessionLock_;
  struct Described {
    std::optional<std::string> computeCRS;
    std::optional<data::CRS> crs;
    // Each layer's id, its text and its description serial, in map order.
    struct Entry {
      data::UUID id;
      std::string text;
      std::uint64_t serial = 0;
    };
    std::vector<Entry> layers;
    std::shared_ptr<const toolkit::LayerMap> infos;
    // The latest state number when `infos` was last brought up to date.
    std::uint64_t seen = 0;
  };
  mutable std::optional<Described> described_;
};

// Display labels of runs and their outputs.
struct RunLabels {
  static std::string tool(std::string_view id);
  static std::string tool(std::string_view id, const toolkit::Language& language);
  // The name a run of `id` is listed under in the history, which its title
  // starts with: a toolset's steps share their toolset's, and an id no
  // manifest knows is its own.
  static std::string listedUnder(std::string_view id);
  static std::string output(std::string_view id, const project::RunRecord& record);
};

}  // namespace kestrow::app
