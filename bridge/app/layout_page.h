#pragma once
// The print layout page: the page as SVG with its panel frames for the host,
// panning and zooming of the maps in map panels, the layout kept in the
// project folder as layouts/layout1.json, its settings panel and the exports
// of the page. Its actions and the renderer's chart lookup hold the controller
// weakly, so a controller is owned through `make`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/style_editor.h"
#include "toolkit/stored_json.h"
#include "app/ui.h"
#include "app/workspace.h"
#include "data/geometry.h"
#include "data/layer.h"
#include "data/map_document.h"
#include "data/uuid.h"
#include "map/layout.h"
#include "map/layout_renderer.h"
#include "toolkit/json_coding.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

class LayoutController : public std::enable_shared_from_this<LayoutController> {
 public:
  using Effect = toolkit::Json;

  static std::shared_ptr<LayoutController> make(data::MapDocument& document, Workspace& workspace);
  LayoutController(const LayoutController&) = delete;
  LayoutController& operator=(const LayoutController&) = delete;

  data::MapDocument& document;
  Workspace& workspace;
  map::LayoutRenderer renderer;
  map::Layout layout;
  std::int64_t selected = 0;
  std::function<void(const Effect&)> onEffect;
  std::function<Node(const UI&)> displayControl;
  // The part of the map the main map view shows, in display units.
  std::optional<data::Rect> currentMapExtent;
  std::optional<data::UUID> styleLayerID;
  // The page's number fields, each with what the page said of the value last
  // typed into it (beyond its range, or no number): a note stays until its
  // own field changes, whatever else the reader sets meanwhile.
  enum class NumberField : std::size_t { width, height, fontSize };
  std::array<std::optional<toolkit::LocalizedText>, 3> fieldNotes;

  // {"svg", "width", "height", "panels", "selected"}: frames as [left, top,
  // width, height] in points with the origin at the top left of the page.
  toolkit::Json page();
  // Pans the map of the selected panel by a pointer move in points (y up).
  void drag(double dx, double dy);
  // Zooms the map of a panel about its centre by 0.9 to the power `steps`.
  void zoom(std::int64_t panel, double steps);
  // Writes the layout into the project folder; a failure leaves the file as
  // it was and is not reported.
  void save() const;
  // After the display system changed from `from`, each stored map extent
  // becomes the same ground in the new system where one rectangle of it
  // frames that ground; the others are forgotten, and what the user is told
  // of a map panel that so went back to the whole map is returned. Without
  // `from` every extent is forgotten.
  std::optional<toolkit::LocalizedText> displayCRSChanged(const std::optional<data::CRS>& from = std::nullopt);
  // "svg" is written here; any other format goes to the host as "renderSVG".
  void export_(const std::string& format, double dpi, const std::string& path);
  std::vector<Node> settings(const UI& ui);
  // The default layout with the first panel selected, then the project's
  // layout file read over it; a missing or undecodable file keeps the default.
  // What the file holds and the page does not show is written back by every
  // save as it was read, until the user changes that setting.
  void reload();
  // The members of the layout file the page was not read with (of another
  // version, of the wrong kind, or of a file that reads as a whole as no
  // layout), as JSON pointers; empty when it read whole or there is none.
  const std::vector<std::string>& notRead() const { return notRead_; }
  // Whether the layout file is there but is no JSON document (cut short, a
  // key repeated): its bytes are written back until the layout changes.
  bool unreadable() const { return unreadBytes_.has_value(); }

  // The panel's stored extent when it holds exactly four numbers, else the
  // document's full extent; nothing without layers.
  std::optional<data::Rect> extent(std::int64_t panel) const;
  // The panel's extent stored as [minX, minY, maxX, maxY] and saved.
  void setExtent(std::int64_t panel, const data::Rect& rect);
  // One change applied to a copy, panels padded up to the template's count,
  // `selected` clamped, then saved.
  void updateLayout(const std::function<void(map::Layout&)>& change);

  // A chart panel's stored path as the file it names: only a path that stays
  // inside the project folder names one; anything else gives an empty path.
  std::filesystem::path chartFile(const std::string& stored) const;
  // (title, path relative to the project folder) for every chart output of
  // every run of the project, in run and record order.
  std::vector<std::pair<std::string, std::string>> charts() const;
  std::shared_ptr<data::Layer> styleLayer() const;
  StyleEditor& styleEditor();
  std::optional<toolkit::LocalizedText> largeMapNote() const;

 private:
  LayoutController(data::MapDocument& document, Workspace& workspace);

  // An edit the settings panel makes, run only while the controller lives.
  template <typename... Args>
  std::function<void(Args...)> weakly(std::type_identity_t<std::function<void(LayoutController&, Args...)>> action) {
    return [self = weak_from_this(), action = std::move(action)](Args... args) {
      if (auto controller = self.lock()) action(*controller, args...);
    };
  }
  Node number(const UI& ui, NumberField field, double value, double low, double high,
              std::function<void(map::Layout&, double)> setter);
  std::optional<toolkit::LocalizedText>& noteOf(NumberField field) {
    return fieldNotes[static_cast<std::size_t>(field)];
  }

  std::shared_ptr<StyleEditor> styleEditor_;
  // The layout file as it was read, and the layout as it was written on
  // reading it; its bytes when they are no document.
  toolkit::Json read_;
  toolkit::NumberTexts readNumbers_;
  toolkit::Json opened_;
  mutable std::optional<std::string> unreadBytes_;
  std::vector<std::string> notRead_;
  // `page` has just drawn the layout as it is: the settings described next
  // read what that drawing found rather than draw it again.
  bool drawnJustNow_ = false;
};

}  // namespace kestrow::app
