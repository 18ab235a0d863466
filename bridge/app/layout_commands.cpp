// "layout_panel", "layout_drag" and "layout_zoom": the print layout page's
// panel choice, panning and zooming. Each answers with the application state.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/bridge.h"
#include "app/request_members.h"

namespace kestrow::app {
namespace {

// What a request that changes nothing for a member says of it, in the reply's
// one note.
void withNote(Json& extra, const std::vector<std::string>& notes) {
  // Chinese sentences follow one another without a space.
  const char* gap = toolkit::Language::current() == toolkit::Language::zhHans() ? "" : " ";
  std::string text;
  for (const std::string& n : notes) text += (text.empty() ? "" : gap) + n;
  if (!text.empty()) extra["note"] = std::move(text);
}

// The panel a request names among the `count` of the page, or why it names
// none of them, as every command reads a position; a panel left out is the
// first.
std::optional<std::int64_t> panelNamed(const Json& request, std::int64_t count, std::vector<std::string>& notes) {
  const RequestMembers::Position panel = RequestMembers::position(request, "panel", 0, 0, count - 1);
  if (panel.note) notes.push_back(panel.note->text());
  return panel.value;
}

// Fifty steps zoom in some two hundred times or out as far: past that a
// page shows a speck of one feature or a dot for the whole map.
constexpr double kZoomSteps = 50;


// A number a request gives for `key` within -`bound` to `bound`, or why it
// gives none: missing, of another kind, or beyond what the page can show.
std::optional<double> amount(const Json& request, std::string_view key, double bound,
                             std::vector<std::string>& notes) {
  if (!RequestMembers::member(request, key)) {
    notes.push_back(RequestMembers::lacking(key).text());
    return std::nullopt;
  }
  const std::optional<double> value = RequestMembers::number(request, key);
  if (!value) {
    // Said here, and so not again among the members the command could not use.
    RequestMembers::Reading::recordTyped(key);
    notes.push_back(RequestMembers::ofAnotherKind(key, RequestMembers::Kind::number, RequestMembers::member(request, key)).text());
    return std::nullopt;
  }
  if (!(std::fabs(*value) <= bound)) {
    notes.push_back(toolkit::L("kestrowbridge.layoutcommands.beyond_the_page.7c31d8",
                               {{"key", RequestMembers::echoed(key)},
                                {"value", RequestMembers::sentValue(*RequestMembers::member(request, key),
                                                                    toolkit::memberPointer("", std::string(key)))},
                                {"bound", std::to_string(std::llround(bound))}})
                        .text());
    return std::nullopt;
  }
  return value;
}

Json layoutPanelCommand(const Json& request, const Progress&) {
  App& app = Bridge::session().app();
  std::vector<std::string> notes;
  // A panel the template does not have keeps the choice as it was; the
  // reply says why, where it said only ok.
  if (const auto panel = panelNamed(request, app.layout->layout.panelCount(), notes)) app.layout->selected = *panel;
  Json extra = Json::object();
  withNote(extra, notes);
  app.showLayoutSettings();
  return Bridge::answer(request, extra);
}

Json layoutDragCommand(const Json& request, const Progress&) {
  std::vector<std::string> notes;
  LayoutController& layout = *Bridge::session().app().layout;
  // A drag past the page's own size leaves the map out of sight.
  const map::CGSize page = layout.layout.pageSize();
  const std::optional<double> dx = amount(request, "dx", page.width, notes);
  const std::optional<double> dy = amount(request, "dy", page.height, notes);
  if (dx && dy) layout.drag(*dx, *dy);
  Json extra = Json::object();
  withNote(extra, notes);
  return Bridge::answer(request, extra);
}

Json layoutZoomCommand(const Json& request, const Progress&) {
  App& app = Bridge::session().app();
  std::vector<std::string> notes;
  const auto panel = panelNamed(request, app.layout->layout.panelCount(), notes);
  const std::optional<double> steps = amount(request, "steps", kZoomSteps, notes);
  if (panel && steps) app.layout->zoom(*panel, *steps);
  Json extra = Json::object();
  withNote(extra, notes);
  return Bridge::answer(request, extra);
}

}  // namespace

CommandTable Bridge::layoutOps() {
  return {{"layout_drag", layoutDragCommand}, {"layout_panel", layoutPanelCommand}, {"layout_zoom", layoutZoomCommand}};
}

}  // namespace kestrow::app
