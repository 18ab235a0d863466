#include <cstddef>

#include "app/app.h"
#include "app/bridge.h"
#include "app/map_view_geometry.h"
#include "app/ui.h"

namespace kestrow::app {
namespace {

// The most members a state reply has of its own, with "effects" and "ok".
constexpr std::size_t kStateMembers = 26;

}  // namespace

Json Bridge::answer(const Json& request, const Json& extra) {
  Session& s = session();
  s.actions().removeAll();
  App& app = s.app();
  // Room for every member at once: the member list of an ordered object copies
  // what it holds when it grows, and a grown reply would copy the whole layer
  // list it holds.
  Json reply = toolkit::objectWithRoom(kStateMembers + extra.size());
  // The state first: building it may queue effects of its own.
  app.state(reply, UI{s.actions()}, view(request));
  reply["effects"] = Json(app.effects);
  app.effects.clear();
  if (extra.is_object()) {
    for (auto it = extra.begin(); it != extra.end(); ++it) reply[it.key()] = it.value();
  }
  return reply;
}

}  // namespace kestrow::app
