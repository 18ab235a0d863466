// The display coordinate system: the switch, and the menu the map, the chart
// page and the print layout show for it.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/breaks_progress.h"
#include "app/bridge.h"
#include "app/layer_titles.h"
#include "data/crs_advice.h"
#include "data/earth_cut.h"
#include "data/gdal_handles.h"
#include "data/opened_once.h"
#include "map/features_counted.h"
#include "toolkit/cancellation.h"
#include "toolkit/echoed.h"
#include "toolkit/num.h"

namespace kestrow::app {
namespace {

using toolkit::L;

const char* const kNotSwitched = "morvex.mainwindow.the_coordinate_system_was_not.e4b4e3";
const char* const kNoSystem = "morvex.displaycrsmenu.no_coordinate_system.2a737b";

// One system under its texts: the same by GDAL's comparison, or an entry's
// projection under a datum of its own (its PROJ text with a shift to WGS 84),
// which is used where the entry is and keeps the same layers off the map.
bool oneSystem(const data::CRS& a, const data::CRS& b) {
  if (a.isSame(b)) return true;
  const auto entry = [](const data::CRS& c) { return c.epsg ? c.epsg : data::sameProjectionEntry(c); };
  const std::optional<std::int64_t> ea = entry(a), eb = entry(b);
  return ea && eb && *ea == *eb;
}

}  // namespace

void App::setDisplayCRS(const std::string& text) {
  if (isRunning()) {
    busy();
    return;
  }
  const std::optional<data::CRS> crs = data::CRS::fromUserInput(text);
  if (!crs) {
    alert(L(kNotSwitched).text(), L("morvex.importer.unknown_coordinate_system.1a9886", {{"text", toolkit::echoed(text)}}).text());
    return;
  }
  setDisplayCRS(*crs);
}

void App::setDisplayCRS(const data::CRS& chosen) {
  if (isRunning()) {
    busy();
    return;
  }
  const std::optional<data::CRS> crs = chosen;
  if (const std::optional<toolkit::LocalizedText> refused = data::refusedAsDisplay(*crs)) {
    alert(L(kNotSwitched).text(), refused->text());
    return;
  }
  // Chosen before any layer is added, the system is kept for the first one.
  if (document.layers().empty()) document.presetDisplayCRS(*crs);
  const std::optional<data::CRS> previous = document.displayCRS();
  displayChanging = true;
  // A large raster is read again with the progress and stop of a run, told
  // every half per cent.
  bool readingStopped = false;
  double told = -1;
  const auto reading = [&readingStopped, &told](const data::Layer& layer, double done) {
    if (told >= 0 && done - told < 0.005 && done < 1) return false;
    told = done;
    const bool stop = Bridge::session().report(
        done, L("morvex.displaycrsmenu.reading_in_the_new_system.5f83c2", {{"name", toolkit::echoed(layer.name())}}).text());
    readingStopped = readingStopped || stop;
    return stop;
  };
  try {
    // Every layer of one system read into the new one takes one cut.
    const data::EarthCut::MadeOnce cutOnce;
    const data::OpenedOnce openedOnce;
    document.setDisplayCRSNow(*crs, breaksProgress, reading);
  } catch (const toolkit::CancellationError&) {
    alert(L(kNotSwitched).text(), L(readingStopped ? "morvex.mainwindow.the_change_was_stopped_the.b61d07"
                                                   : "morvex.mainwindow.the_class_breaks_were_stopped.4b7d21")
                                      .text());
    displayChanging = false;
    return;
  } catch (const std::exception& e) {
    alert(L(kNotSwitched).text(),
          L("morvex.mainwindow.the_map_stays_as_it.da2c77",
            {{"localizedDescription", saidOfError(document.layers(), e)}})
              .text());
    displayChanging = false;
    return;
  }
  // The sheet of the layer picked compares it with the system it is now shown in.
  if (inspector->panelKind == Inspector::Panel::layer) inspector->displayCRS = document.displayCRS();
  // The same text is no change; another text of the same system is, for the
  // names the map and its layout show.
  if (previous && *previous == *crs) {
    displayChanging = false;
    return;
  }
  const std::string fresh = crs->userInput();
  std::vector<std::string>& recent = workspace.recentDisplayCRS;
  if (previous) {
    const std::string old = previous->userInput();
    std::vector<std::string> next = {old};
    for (const std::string& c : recent) {
      if (c != old && c != fresh) next.push_back(c);
    }
    if (next.size() > 5) next.resize(5);
    recent = std::move(next);
  }
  std::erase(recent, fresh);
  // The same system under another text keeps what it keeps off the map, and
  // that was said when the system was chosen or the layer added.
  const bool sameSystem = previous && oneSystem(*previous, *crs);
  if (!sameSystem) {
    // The layers it has no place for are kept, and said so.
    std::string kept;
    for (const auto& layer : document.layersOutsideTheSystem()) kept += (kept.empty() ? "" : "\n") + keptNotDrawn(*layer);
    // So are the features of a layer that lie beyond what the system shows.
    for (const auto& layer : document.layers()) {
      if (const auto off = featuresOffTheEarth(*layer)) kept += (kept.empty() ? "" : "\n") + *off;
    }
    if (!kept.empty()) alert(L("morvex.chartpage.display_coordinate_system.448629").text(), kept, true);
  }
  identified.reset();
  // The same system under another text shows the map where the user left it.
  if (!sameSystem) effects.push_back(toolkit::Json{{"zoomFull", true}});
  if (const auto back = layout->displayCRSChanged(previous))
    alert(L("morvex.chartpage.display_coordinate_system.448629").text(), back->text(), true);
  displayChanging = false;
}

std::optional<std::string> App::keepASoundDisplay() {
  const std::optional<data::CRS> crs = document.displayCRS();
  // Only a first layer's own system reaches the map unasked: the menu and
  // an open refuse a text before it is taken.
  const std::optional<toolkit::LocalizedText> refused =
      crs ? data::refusedAsDisplay(*crs, data::DisplayFrom::filesOwn) : std::nullopt;
  if (!refused) return std::nullopt;
  const data::CRS sound = data::soundDisplay();
  try {
    document.setDisplayCRSNow(sound);
  } catch (const std::exception& e) {
    return L("morvex.mainwindow.the_map_stays_as_it.da2c77", {{"localizedDescription", saidOfError(document.layers(), e)}})
        .text();
  }
  identified.reset();
  layout->displayCRSChanged();
  return L("morvex.displaycrsmenu.shown_instead.c18f4b", {{"reason", *refused}, {"shown", sound.label()}}).text();
}

std::string App::keptNotDrawn(const data::Layer& layer) const {
  const std::optional<data::CRS> crs = document.displayCRS();
  const std::string shown = crs ? crs->label() : std::string();
  if (layer.noDataInsideOf) {
    return L("morvex.importer.is_kept_on_the_list_no_data_there.d5f0a3", {{"name", toolkit::echoed(layer.name())}, {"crs", shown}})
        .text();
  }
  // Where it lies, in degrees: its own system's units mean nothing on a map
  // in another.
  if (const std::optional<data::Rect> r = layer.lonLatRect(); r && r->isFinite()) {
    const data::DataSource::PlaceInDegrees at = data::DataSource::placeInDegrees(*r);
    if (at.allLongitudes) {
      return L("morvex.importer.is_kept_on_the_list_all_longitudes.c3a7e5",
               {{"name", toolkit::echoed(layer.name())}, {"crs", shown}, {"south", at.south}, {"north", at.north}})
          .text();
    }
    return L("morvex.importer.is_kept_on_the_list_lies_over.b17e4d",
             {{"name", toolkit::echoed(layer.name())}, {"crs", shown}, {"west", at.west}, {"east", at.east}, {"south", at.south}, {"north", at.north}})
        .text();
  }
  return L("morvex.importer.is_kept_on_the_list_not_drawn.b4e9d1", {{"name", toolkit::echoed(layer.name())}, {"crs", shown}}).text();
}

std::optional<std::string> App::featuresOffTheEarth(const data::Layer& layer) const {
  if (const auto off = app::featuresOffTheEarth(layer, document.displayCRS())) return off->text();
  return std::nullopt;
}

std::optional<toolkit::LocalizedText> noFeatureShown(const data::Layer& layer) {
  const auto vector = layer.vector();
  if (!vector || vector->features().empty() || vector->offTheEarth < vector->features().size()) return std::nullopt;
  const std::size_t total = vector->features().size();
  return L("mapcanvas.maprenderer.layer_said.e7695f",
           {{"name", toolkit::echoed(layer.name())}, {"said", map::saidOfFeatures(map::Unshown::noneShown, total, total, false)}});
}

std::optional<toolkit::LocalizedText> featuresOffTheEarth(const data::Layer& layer, const std::optional<data::CRS>& display) {
  const auto vector = layer.vector();
  if (!vector || (vector->offTheEarth == 0 && vector->cutAtTheEdge == 0) || !layer.drawnIn(display)) return std::nullopt;
  const std::size_t total = vector->features().size(), off = vector->offTheEarth, cut = vector->cutAtTheEdge;
  const auto named = [&](toolkit::LocalizedText said) {
    return L("mapcanvas.maprenderer.layer_said.e7695f", {{"name", toolkit::echoed(layer.name())}, {"said", std::move(said)}});
  };
  // A layer none of whose features the system shows stays on the list, as
  // a raster with no cell there does, and is said to.
  if (auto none = noFeatureShown(layer)) return none;
  const bool points = vector->losesPointsPastTheEdge();
  if (off == 0) return named(map::saidOfFeatures(points ? map::Unshown::pointsOutside : map::Unshown::cut, cut, total, false));
  toolkit::LocalizedText said = named(map::saidOfFeatures(map::Unshown::outside, off, total, false));
  if (cut == 0) return said;
  const char* more = points ? (cut == 1 ? "morvex.importer.one_more_some_points_outside.e47323"
                                        : "morvex.importer.more_some_points_outside.208470")
                            : (cut == 1 ? "morvex.importer.one_more_drawn_cut.2182c7" : "morvex.importer.more_drawn_cut.94f359");
  return toolkit::LocalizedText::list({std::move(said), L(more, {{"n", toolkit::Num::grouped(static_cast<std::int64_t>(cut))}})},
                                      toolkit::LocalizedText::table({{"en", " "}, {"zh-Hans", ""}}));
}

void App::updateStatus() {
  if (displayChanging || isRunning()) return;
  // Whatever added the layer whose system the map took.
  if (const std::optional<std::string> sound = keepASoundDisplay())
    alert(L("morvex.displaycrsmenu.the_map_is_shown_in_another.7a51e2").text(), *sound, true);
  const std::optional<data::CRS> crs = document.displayCRS();
  if (!crs || document.layersInAnotherCRS().empty()) return;
  setDisplayCRS(*crs);
}

bool App::DisplayFacts::operator==(const DisplayFacts& other) const {
  // Every part of a system an entry shows or compares: its WKT, and the
  // number, code and name of its label.
  const auto sameSystem = [](const std::optional<data::CRS>& a, const std::optional<data::CRS>& b) {
    if (!a || !b) return !a && !b;
    return a->wkt == b->wkt && a->name == b->name && a->epsg == b->epsg && a->authorityCode == b->authorityCode;
  };
  // The rectangle's bits: the advice is made from them.
  const auto sameExtent = [](const std::optional<data::MapDocument::LonLatExtent>& a,
                             const std::optional<data::MapDocument::LonLatExtent>& b) {
    if (!a || !b) return !a && !b;
    const auto bits = [](const data::MapDocument::LonLatExtent& e) {
      return std::array{std::bit_cast<std::uint64_t>(e.lonMin), std::bit_cast<std::uint64_t>(e.lonMax),
                        std::bit_cast<std::uint64_t>(e.latMin), std::bit_cast<std::uint64_t>(e.latMax)};
    };
    return bits(*a) == bits(*b);
  };
  return language == other.language && recent == other.recent && sameExtent(lonLat, other.lonLat) &&
         sameSystem(shown, other.shown);
}

std::vector<App::DisplayItem> App::displayItems() const {
  DisplayFacts facts{document.displayCRS(), std::nullopt, workspace.recentDisplayCRS,
                     toolkit::Language::current().code()};
  if (facts.shown) facts.lonLat = document.lonLatExtent();
  if (displayMenu_ && displayMenu_->facts == facts) return displayMenu_->items;
  std::vector<DisplayItem> items = displayItems(facts);
  displayMenu_ = DisplayMenu{std::move(facts), items};
  return items;
}

std::vector<App::DisplayItem> App::displayItems(const DisplayFacts& facts) const {
  const std::optional<data::CRS>& shown = facts.shown;
  if (!shown) return {DisplayItem{L(kNoSystem).text(), std::nullopt, false, false}};
  std::vector<DisplayItem> items;
  items.push_back(DisplayItem{L("morvex.displaycrsmenu.longitude_latitude_wgs_84.43fd49").text(), "EPSG:4326",
                              shown->epsg == 4326, true});
  std::optional<data::CRSAdvice::Recommendation> advice;
  if (const std::optional<data::MapDocument::LonLatExtent>& lonLat = facts.lonLat) {
    advice = data::CRSAdvice::recommended(lonLat->lonMin, lonLat->lonMax, lonLat->latMin, lonLat->latMax);
    if (advice) {
      const bool on = shown->isSame(advice->crs);
      std::string title = advice->crs.label();
      if (!on && shown->label() == title) title = data::CRSAdvice::recentredLabel().text();
      items.push_back(DisplayItem{std::move(title), advice->crs.userInput(), on, true});
    } else {
      items.push_back(DisplayItem{L("morvex.displaycrsmenu.albers_centred_not_for_layers.404b55").text(),
                                  std::nullopt, false, false});
    }
  }
  if (std::none_of(items.begin(), items.end(), [](const DisplayItem& i) { return i.isOn; })) {
    items.push_back(DisplayItem{shown->label(), shown->userInput(), true, true});
  }
  std::vector<data::CRS> added;
  for (const std::string& stored : facts.recent) {
    const std::optional<data::CRS> crs = data::CRS::fromUserInput(stored);
    if (!crs || crs->epsg == 4326) continue;
    if (advice && (crs->isSame(advice->crs) || crs->label() == advice->crs.label())) continue;
    if (crs->isSame(*shown)) continue;
    if (std::any_of(added.begin(), added.end(), [&](const data::CRS& a) { return crs->isSame(a); })) continue;
    items.push_back(DisplayItem{crs->label(), stored, false, true});
    added.push_back(*crs);
  }
  items.push_back(DisplayItem{L("morvex.displaycrsmenu.choose.2ee41e").text(), std::nullopt, false, true});
  return items;
}

std::string App::displayTitle() const {
  if (displayChanging) return L("morvex.displaycrsmenu.reprojecting.dcd775").text();
  if (const std::optional<data::CRS> crs = document.displayCRS()) return crs->label() + " \u25BE";
  return L(kNoSystem).text();
}

std::string App::displayTip() const {
  if (document.displayCRS()) return L("morvex.displaycrsmenu.the_coordinate_system_of_the.b2d8cb").text();
  return L("morvex.displaycrsmenu.these_data_have_no_coordinate.ef1671").text();
}

Node App::displayControl(const UI& ui) {
  std::vector<DisplayItem> items = displayItems();
  Node titles = Node::array(), enabled = Node::array();
  std::int64_t on = -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    titles.push_back(items[i].title);
    enabled.push_back(items[i].isEnabled);
    if (items[i].isOn) on = static_cast<std::int64_t>(i);
  }
  const std::int64_t chooser = static_cast<std::int64_t>(items.size()) - 1;
  const std::weak_ptr<App> self = alive_;
  // The entries as the host was shown them, not as they are when it answers.
  const std::string action = ui.actions.add([self, items = std::move(items)](const UIValue::Value& value) {
    const auto app = self.lock();
    if (!app) return;
    if (const std::string* text = value ? value->string() : nullptr) {
      app->setDisplayCRS(*text);
      return;
    }
    const std::optional<std::int64_t> index = UIValue::index(value, items.size());
    if (!index) return;
    const DisplayItem& item = items[static_cast<std::size_t>(*index)];
    if (item.crs) {
      if (!item.isOn) app->setDisplayCRS(*item.crs);
    } else if (item.isEnabled) {
      app->effects.push_back(toolkit::Json{{"crsChooser", true}});
    }
  });
  return Node{{"k", "crsmenu"},
              {"text", displayTitle()},
              {"enabled", document.displayCRS().has_value() && !displayChanging},
              {"tip", displayTip()},
              {"items", std::move(titles)},
              {"itemEnabled", std::move(enabled)},
              {"on", on},
              {"action", action},
              {"chooser", chooser}};
}

}  // namespace kestrow::app
