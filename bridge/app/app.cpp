#include "app/app.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>

namespace kestrow::app {
namespace {

std::string described(const std::exception& e) {
  if (const auto* bilingual = dynamic_cast<const toolkit::BilingualError*>(&e)) return bilingual->message().text();
  return e.what();
}

}  // namespace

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

bool App::saveProject() {
  if (isRunning()) {
    busy();
    return false;
  }
  try {
    workspace.bundle().save(workspace.projectModel(), std::chrono::system_clock::now());
    return true;
  } catch (const std::exception& e) {
    alert(toolkit::L("kestrowbridge.appproject.the_project_could_not_be.a89135").text(), described(e));
    return false;
  }
}

bool App::saveProject(const std::filesystem::path& path) {
  if (isRunning()) {
    busy();
    return false;
  }
  std::filesystem::path folder = path;
  std::string extension = folder.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".kestrow") folder.replace_extension("kestrow");
  try {
    workspace.save(folder);
    return true;
  } catch (const std::exception& e) {
    alert(toolkit::L("kestrowbridge.appproject.the_project_could_not_be.a89135").text(), described(e));
    return false;
  }
}

}  // namespace kestrow::app
