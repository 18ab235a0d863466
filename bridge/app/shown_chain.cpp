/*
 * Narrows the listed runs to the method's own, finds or inserts the shown run, then lets the
 * manifest pick the chosen runs and the outdated ones. `entries`, `history` and `place` share one
 * indexing, so any insertion must come before `history` is built.
 */
#include "app/shown_chain.h"

#include <algorithm>
#include <utility>

namespace kestrow::app {

ShownChain ShownChain::of(const toolkit::ToolManifest& method, Workspace::RunList listed, const Workspace::RunEntry* shown,
                          const std::function<bool(const Workspace::RunEntry&)>& keep) {
  ShownChain chain;
  // Moved in before the loop, because `entries` keeps addresses of this list's elements.
  chain.list = std::move(listed);
  for (const Workspace::RunEntry& e : chain.list) {
    if (method.runs(e.record.tool.id) && (!keep || keep(e))) chain.entries.push_back(&e);
  }
  chain.place = chain.entries.size();
  if (shown) {
    const auto at = std::find_if(chain.entries.begin(), chain.entries.end(),
                                 [&](const Workspace::RunEntry* e) { return e->isRun(shown->folder, shown->record); });
    if (at != chain.entries.end()) {
      chain.place = static_cast<std::size_t>(at - chain.entries.begin());
    } else {
      // A run just made, before the listing holds it, is the newest.
      chain.unlisted_ = std::make_shared<const Workspace::RunEntry>(*shown);
      // With A and B listed and C shown, this gives C, A, B and `place` 0.
      chain.entries.insert(chain.entries.begin(), chain.unlisted_.get());
      chain.place = 0;
    }
  }
  chain.history.reserve(chain.entries.size());
  for (const Workspace::RunEntry* e : chain.entries)
    chain.history.push_back({e->record.tool.id, e->record.status == project::RunRecord::Status::ok});
  const std::string tool = shown ? shown->record.tool.id : std::string();
  chain.chosen = method.shownWith(chain.history, tool, chain.place);
  chain.outOfDate = method.outOfDate(chain.history, chain.chosen);
  return chain;
}

}  // namespace kestrow::app
