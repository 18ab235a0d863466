#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/bridge.h"
#include "app/map_view_geometry.h"
#include "app/ui.h"

namespace kestrow::app {
namespace {

// The most members a state reply has of its own, with "effects" and "ok".
constexpr std::size_t kStateMembers = 26;

// Alerts a reply shows one by one: a request naming 20,000 missing files
// would otherwise come back as 20,000 alerts, however short each is cut.
constexpr std::size_t kAlertsShown = 20;

// The effects as a reply carries them: alerts past the first kAlertsShown
// are counted in one more, the other effects kept. One alert past them is
// shown itself: a count of one would take its place and say less.
Json effectsShown(std::vector<Json>& effects) {
  Json out = Json::array();
  const auto all = static_cast<std::size_t>(
      std::count_if(effects.begin(), effects.end(), [](const Json& e) { return e.contains("alert"); }));
  const std::size_t room = all == kAlertsShown + 1 ? all : kAlertsShown;
  std::size_t alerts = 0;
  std::size_t unshown = 0;
  std::string unshownTitle;
  for (Json& effect : effects) {
    if (effect.contains("alert") && alerts++ >= room) {
      if (unshown++ == 0) unshownTitle = effect["alert"].value("title", "");
      continue;
    }
    out.push_back(std::move(effect));
  }
  if (unshown > 0) {
    out.push_back(Json{{"alert",
                        {{"title", std::move(unshownTitle)},
                         {"text", toolkit::L("kestrowbridge.bridgeanswer.more_alerts_not_shown.4e8a21",
                                             {{"n", std::to_string(unshown)}})
                                      .text()},
                         {"info", true}}}});
  }
  return out;
}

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
  reply["effects"] = effectsShown(app.effects);
  app.effects.clear();
  if (extra.is_object()) {
    for (auto it = extra.begin(); it != extra.end(); ++it) reply[it.key()] = it.value();
  }
  return reply;
}

Json Bridge::busyAnswer(const Json& request, const Json& extra) {
  session().app().busy();
  Json members = extra;
  members["blocked"] = true;
  return answer(request, members);
}

Json Bridge::answerNoting(const Json& request, const toolkit::LocalizedText& why) {
  return answer(request, Json{{"note", why.text()}});
}

}  // namespace kestrow::app
