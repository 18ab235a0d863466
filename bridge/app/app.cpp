#include "app/app.h"

namespace kestrow::app {

App::App(std::mutex& sessionLock, std::function<void(bool)> onComputing)
    : workspace(document), runner(workspace, document, sessionLock) {
  runner.onComputing = std::move(onComputing);
}

void App::alert(const std::string& title, const std::string& text) {
  effects.push_back(toolkit::Json{{"alert", toolkit::Json{{"title", title}, {"text", text}}}});
}

void App::busy() {
  alert(toolkit::L("morvex.mainwindow.a_tool_is_running.0aceb8").text(),
        toolkit::L("morvex.mainwindow.wait_until_it_finishes_or.d5aae0").text());
}

}  // namespace kestrow::app
