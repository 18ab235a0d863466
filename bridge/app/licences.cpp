#include "app/licences.h"

#include <algorithm>
#include <system_error>

#include "app/about_text.h"
#include "app/bridge.h"
#include "run/locations.h"
#include "toolkit/source_checkout.h"

namespace kestrow::app {

namespace fs = std::filesystem;

std::optional<fs::path> Licences::root() {
  if (auto checkout = toolkit::SourceCheckout::root()) return checkout;
  if (const auto& contents = run::Locations::contents()) return contents;
  std::error_code ec;
  const fs::path folder = run::Locations::programFolder();
  if (fs::exists(folder / "LICENSE", ec)) return folder;
  return std::nullopt;
}

std::vector<Licences::Entry> Licences::entries(const fs::path& root) {
  std::vector<Entry> out;
  const std::pair<const char*, const char*> own[] = {
      {"LICENSE", "morvex.appwindows.kestrow_licence_gnu_gpl_3.0628d4"},
      {"NOTICE", "morvex.appwindows.kestrow_notice.95852e"},
  };
  for (const auto& [name, key] : own) {
    if (auto text = AboutText::readText(root / name)) {
      out.push_back(
          {{"file", std::string("Kestrow-") + name + ".txt"}, {"title", toolkit::L(key).text()}, {"text", *text}});
    }
  }
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(root / "licenses", ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (name == "THIRD_PARTY.md") continue;
    if (auto text = AboutText::readText(root / "licenses" / name)) {
      out.push_back({{"file", name}, {"title", fs::path(name).stem().string()}, {"text", *text}});
    }
  }
  return out;
}

toolkit::Json Bridge::licences() {
  toolkit::Json list = toolkit::Json::array();
  if (auto root = Licences::root()) {
    for (const auto& entry : Licences::entries(*root)) list.push_back(entry);
  }
  return list;
}

}  // namespace kestrow::app
