#include "app/tool_panel.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "toolkit/localized_text.h"

namespace kestrow::app {

using toolkit::JSONValue;
using toolkit::L;
using toolkit::Param;

Node ToolPanel::seedControl(const Param& param, const JSONValue& value) {
  const std::string key = tool.id + "." + param.id;
  const bool random = randomSeeds.count(key) > 0;
  // Built here rather than by the pop-up builder: its two items are the
  // panel's own words, not a list of texts.
  Node popup = Node::object();
  popup["k"] = "popup";
  popup["items"] = {L("morvex.toolpanel.fixed.c1ccef").text(), L("morvex.toolpanel.random.7bbbd4").text()};
  popup["selected"] = random ? 1 : 0;
  popup["enabled"] = true;
  popup["tips"] = Node::array();
  popup["action"] = builder().actions.add([self = weak_from_this(), id = param.id](const UIValue::Value& v) {
    auto index = UIValue::index(v, 2);
    auto panel = self.lock();
    if (index && panel) panel->setSeedMode(id, *index == 1);
  });
  if (random) {
    std::string text = L("morvex.toolpanel.drawn_when_run_is_pressed.d2298c").text();
    if (auto drawn = lastDrawn.find(key); drawn != lastDrawn.end()) {
      text += L("morvex.toolpanel.last.f22e5b", {{"value", std::to_string(drawn->second)}}).text();
    }
    return UI::column({UI::row({std::move(popup), UI::spacer()}, 8.0), builder().label(text, "note")}, 2.0);
  }
  Node box = builder().text(typedText(value), 90.0, std::nullopt, "param:" + param.id, false,
                            [self = weak_from_this(), id = param.id](const std::string& t) {
                              if (auto panel = self.lock()) panel->set(id, typedValue(t));
                            });
  return UI::row({std::move(popup), std::move(box), UI::spacer()}, 6.0);
}

void ToolPanel::setSeedMode(const std::string& id, bool random) {
  for (const std::string& t : targets()) {
    auto manifest = tools.find(t);
    if (manifest == tools.end() || !manifest->second.param(id)) continue;
    const std::string key = t + "." + id;
    if (random) {
      randomSeeds.insert(key);
      continue;
    }
    randomSeeds.erase(key);
    // Back to fixed keeps the seed the last run drew, so that run can be
    // repeated.
    if (auto drawn = lastDrawn.find(key); drawn != lastDrawn.end()) {
      allValues[t].insert_or_assign(id, JSONValue(drawn->second));
    }
  }
  statusText.clear();
}

std::int64_t ToolPanel::drawSeed() {
  for (;;) {
    std::uint32_t r = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&r);
    std::size_t got = 0;
    while (got < sizeof r) {
      const ssize_t n = ::getrandom(bytes + got, sizeof r - got, 0);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        // The kernel's source is always there on the systems we run on;
        // without it no seed can be drawn fairly.
        throw std::system_error(errno, std::generic_category(), "getrandom");
      }
    }
    // 31 uniform bits give 0...2^31-1; refusing 0 leaves 1...2^31-1 uniform.
    const std::uint32_t v = r & 0x7FFFFFFFu;
    if (v != 0) return static_cast<std::int64_t>(v);
  }
}

}  // namespace kestrow::app
