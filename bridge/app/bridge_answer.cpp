#include "app/app.h"
#include "app/bridge.h"
#include "app/map_view_geometry.h"
#include "app/ui.h"

namespace kestrow::app {

Json Bridge::answer(const Json& request, const Json& extra) {
  Session& s = session();
  s.actions().removeAll();
  App& app = s.app();
  // Room for every member of a state: the history and the layers go in early.
  Json reply = toolkit::objectWithRoom(32);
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
