#include "app/layout_page.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/layer_titles.h"
#include "app/runner.h"
#include "app/shown_text.h"
#include "app/windows_fonts.h"
#include "data/layer.h"
#include "data/reprojector.h"
#include "charts/svg_renderer.h"
#include "project/document.h"
#include "project/project_paths.h"
#include "run/run_chart.h"
#include "toolkit/atomic_file.h"
#include "toolkit/file_failure.h"
#include "toolkit/panel_text.h"
#include "toolkit/paths.h"
#include "toolkit/save_path.h"
#include "toolkit/stored_json.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using data::Rect;
using map::Layout;
using toolkit::L;
using toolkit::Language;

namespace {

// Ill-formed UTF-8 becomes U+FFFD, one per maximal bad prefix, so the page
// always reaches the host as text.
std::string wellFormed(std::string bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n && s[i] < 0x80) ++i;
  if (i == n) return bytes;
  std::string out(bytes, 0, i);
  while (i < n) {
    const unsigned char c = s[i];
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    std::size_t good = length == 0 ? 0 : 1;
    for (std::size_t k = 1; good == k && k < length && i + k < n; ++k) {
      const unsigned char t = s[i + k];
      const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      if (t >= lo && t <= hi) ++good;
    }
    if (length != 0 && good == length) {
      out.append(bytes, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      i += std::max<std::size_t>(good, 1);
    }
  }
  return out;
}

// Both corners finite and both sides positive: anything else cannot be
// written to the layout file, or draws no map.
bool storable(const Rect& r) {
  const double values[] = {r.minX(), r.minY(), r.maxX(), r.maxY()};
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return r.maxX() > r.minX() && r.maxY() > r.minY();
}

// A stored extent as the same ground in the system the map is now drawn in:
// its edges and inside converted point by point, and none where a point
// does not convert or where two neighbours along an edge land far apart, as
// where the new map's seam runs through the ground it showed, which no one
// rectangle of the new map frames.
std::optional<Rect> sameGroundIn(const Rect& r, const data::CRS& from, const data::CRS& to) {
  if (from.wkt == to.wkt) return r;
  const std::unique_ptr<data::Reprojector> convert = data::Reprojector::make(from, to);
  if (!convert) return std::nullopt;
  constexpr int kSteps = 64;
  std::vector<double> xs, ys;
  xs.reserve(4 * kSteps + (kSteps + 1) * (kSteps + 1));
  ys.reserve(xs.capacity());
  const auto along = [&](double x0, double y0, double x1, double y1) {
    for (int i = 0; i < kSteps; ++i) {
      const double t = static_cast<double>(i) / kSteps;
      xs.push_back(x0 + t * (x1 - x0));
      ys.push_back(y0 + t * (y1 - y0));
    }
  };
  along(r.minX(), r.minY(), r.maxX(), r.minY());
  along(r.maxX(), r.minY(), r.maxX(), r.maxY());
  along(r.maxX(), r.maxY(), r.minX(), r.maxY());
  along(r.minX(), r.maxY(), r.minX(), r.minY());
  const std::size_t ring = xs.size();
  // Inside too: a pole or a curve's crest between the edges widens the frame.
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      xs.push_back(r.minX() + r.width * i / kSteps);
      ys.push_back(r.minY() + r.height * j / kSteps);
    }
  }
  convert->transform(xs, ys);
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (std::size_t k = 0; k < xs.size(); ++k) {
    if (!std::isfinite(xs[k]) || !std::isfinite(ys[k])) return std::nullopt;
    minX = std::min(minX, xs[k]);
    maxX = std::max(maxX, xs[k]);
    minY = std::min(minY, ys[k]);
    maxY = std::max(maxY, ys[k]);
  }
  const double span = std::max(maxX - minX, maxY - minY);
  for (std::size_t k = 0; k < ring; ++k) {
    const std::size_t next = (k + 1) % ring;
    if (std::hypot(xs[next] - xs[k], ys[next] - ys[k]) > 0.25 * span) return std::nullopt;
  }
  const Rect out{minX, minY, maxX - minX, maxY - minY};
  if (!storable(out)) return std::nullopt;
  return out;
}

bool isMap(const Layout& layout, std::int64_t panel) {
  return panel >= 0 && panel < static_cast<std::int64_t>(layout.panels.size()) &&
         layout.panels[static_cast<std::size_t>(panel)].kind == Layout::Panel::Kind::map;
}

}  // namespace

std::shared_ptr<LayoutController> LayoutController::make(data::MapDocument& document, Workspace& workspace) {
  std::shared_ptr<LayoutController> controller(new LayoutController(document, workspace));
  // The renderer is the controller's own, so its lookup must not keep the
  // controller alive.
  controller->renderer.chartURL = [self = std::weak_ptr<LayoutController>(controller)](const std::string& stored) {
    if (auto c = self.lock()) return c->chartFile(stored);
    return fs::path();
  };
  return controller;
}

LayoutController::LayoutController(data::MapDocument& document, Workspace& workspace)
    : document(document), workspace(workspace) {
  renderer.chartSVG = [&document](const fs::path& file, const std::optional<std::string>& tagPrefix)
      -> std::optional<map::LayoutRenderer::PanelChart> {
    if (file.empty()) return std::nullopt;
    try {
      charts::ChartSpec spec = run::RunChart::shown(run::RunChart::load(file), document.displayCRS());
      map::LayoutRenderer::PanelChart out;
      // Scaled with the chart into its panel, a figure's note shrinks past
      // reading: the page writes it at its own size.
      if (spec.caption) {
        out.note = spec.caption->render(Language::current());
        spec.caption.reset();
      }
      if (tagPrefix && spec.panels) spec.panelTagPrefix = tagPrefix;
      out.svg = charts::SVGRenderer::render(spec, Language::current());
      return out;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  // The page's legend says a raster left off it in the words the map does.
  renderer.map.undrawnWords = [&document](const data::Layer& layer) { return undrawnOfLayer(document.layers(), layer); };
}

fs::path LayoutController::chartFile(const std::string& stored) const {
  // The layout file comes with any project: a chart path that leaves the
  // project folder is never opened.
  const auto inside = project::ProjectPaths::inside(stored, workspace.bundle().url().string());
  return inside ? fs::path(*inside) : fs::path();
}

toolkit::Json LayoutController::page() {
  const map::CGSize size = layout.pageSize();
  std::string svg = wellFormed(renderer.svg(layout, document));
  drawnJustNow_ = true;
  const Layout::Frames frames = renderer.frames(layout, document, Rect{0, 0, size.width, size.height});
  toolkit::Json panels = toolkit::Json::array();
  for (const Rect& f : frames.panels) {
    panels.push_back(toolkit::Json::array({f.minX(), size.height - f.maxY(), std::abs(f.width), std::abs(f.height)}));
  }
  return toolkit::Json{{"svg", std::move(svg)},
                       {"width", size.width},
                       {"height", size.height},
                       {"panels", std::move(panels)},
                       {"selected", selected}};
}

std::optional<Rect> LayoutController::extent(std::int64_t panel) const {
  if (panel >= 0 && panel < static_cast<std::int64_t>(layout.panels.size())) {
    const auto& stored = layout.panels[static_cast<std::size_t>(panel)].extent;
    if (stored && stored->size() == 4) {
      const std::vector<double>& e = *stored;
      return Rect{e[0], e[1], e[2] - e[0], e[3] - e[1]};
    }
  }
  const Rect home = renderer.homeExtent(document);
  if (home.isNull()) return std::nullopt;
  return home;
}

void LayoutController::setExtent(std::int64_t panel, const Rect& rect) {
  if (panel < 0 || panel >= static_cast<std::int64_t>(layout.panels.size())) return;
  layout.panels[static_cast<std::size_t>(panel)].extent =
      std::vector<double>{rect.minX(), rect.minY(), rect.maxX(), rect.maxY()};
  save();
}

void LayoutController::zoom(std::int64_t panel, double steps) {
  if (!isMap(layout, panel)) return;
  const std::optional<Rect> r = extent(panel);
  if (!r) return;
  const double f = std::pow(0.9, steps);
  const double dx = r->width * (1 - f) / 2;
  const double dy = r->height * (1 - f) / 2;
  const Rect zoomed{r->x + dx, r->y + dy, r->width - 2 * dx, r->height - 2 * dy};
  // A huge step count shrinks the extent to a point or stretches it past the
  // doubles; stored, either would make the layout file unreadable.
  if (!storable(zoomed)) return;
  setExtent(panel, zoomed);
}

void LayoutController::drag(double dx, double dy) {
  if (!isMap(layout, selected)) return;
  const std::optional<Rect> r = extent(selected);
  if (!r) return;
  const map::CGSize size = layout.pageSize();
  const Layout::Frames frames = renderer.frames(layout, document, Rect{0, 0, size.width, size.height});
  if (selected >= static_cast<std::int64_t>(frames.panels.size())) return;
  const map::LayoutRenderer::Fit fit =
      map::LayoutRenderer::panelFit(document, *r, frames.panels[static_cast<std::size_t>(selected)]);
  const Rect moved{r->x - dx * fit.upp / fit.aspect, r->y - dy * fit.upp, r->width, r->height};
  if (!storable(moved)) return;
  setExtent(selected, moved);
}

void LayoutController::updateLayout(const std::function<void(Layout&)>& change) {
  drawnJustNow_ = false;
  Layout copy = layout;
  change(copy);
  // A field's note told of the value it held; once the value moves (the page
  // pop-up sets the width too), the note is of no value the page has.
  if (copy.widthMM != layout.widthMM) noteOf(NumberField::width).reset();
  if (copy.heightMM != layout.heightMM) noteOf(NumberField::height).reset();
  if (copy.fontSize != layout.fontSize) noteOf(NumberField::fontSize).reset();
  while (static_cast<std::int64_t>(copy.panels.size()) < copy.panelCount()) copy.panels.push_back(Layout::Panel{});
  layout = std::move(copy);
  selected = std::min(selected, layout.panelCount() - 1);
  save();
}

std::optional<toolkit::LocalizedText> LayoutController::displayCRSChanged(const std::optional<data::CRS>& from) {
  const bool stored = std::any_of(layout.panels.begin(), layout.panels.end(),
                                  [](const Layout::Panel& p) { return p.extent.has_value(); });
  if (!stored) return std::nullopt;
  const std::optional<data::CRS> to = document.displayCRS();
  std::vector<std::string> lost;
  updateLayout([&](Layout& l) {
    for (std::size_t i = 0; i < l.panels.size(); ++i) {
      Layout::Panel& p = l.panels[i];
      if (!p.extent) continue;
      std::optional<Rect> kept;
      if (from && to && p.extent->size() == 4) {
        const std::vector<double>& e = *p.extent;
        const Rect r{e[0], e[1], e[2] - e[0], e[3] - e[1]};
        if (storable(r)) kept = sameGroundIn(r, *from, *to);
      }
      if (kept) {
        p.extent = std::vector<double>{kept->minX(), kept->minY(), kept->maxX(), kept->maxY()};
        continue;
      }
      p.extent.reset();
      // Only a map the page shows was seen zoomed.
      if (static_cast<std::int64_t>(i) < l.panelCount() && p.kind == Layout::Panel::Kind::map)
        lost.push_back(std::string(1, static_cast<char>('a' + i)));
    }
  });
  if (lost.empty()) return std::nullopt;
  if (layout.templ == Layout::Template::single) return L("kestrowbridge.layoutpage.zoom_went_back_map.4c1e7a");
  if (lost.size() == 1) return L("kestrowbridge.layoutpage.zoom_went_back_panel.9b2d53", {{"panel", lost.front()}});
  const bool chinese = Language::current() == Language::zhHans();
  std::string panels;
  for (const std::string& letter : lost) panels += (panels.empty() ? "" : chinese ? "、" : ", ") + letter;
  return L("kestrowbridge.layoutpage.zoom_went_back_panels.e37f08", {{"panels", panels}});
}

void LayoutController::save() const {
  const fs::path folder = workspace.bundle().url() / "layouts";
  try {
    workspace.bundle().requireInside(folder);
  } catch (const std::exception& e) {
    // The layout stays in memory; the user hears why it is not kept.
    if (onEffect) {
      onEffect(Effect{{"alert",
                       {{"title", L("kestrowbridge.layoutpage.the_layout_could_not_be_saved.5d0c3e")(Language::current())},
                        {"text", toolkit::PanelText::scrub(describedError(e).text())}}}});
    }
    return;
  }
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  try {
    toolkit::Json written = layout.toJSON();
    if (written != opened_) workspace.layoutChanged = true;
    if (unreadBytes_) {
      if (written == opened_) {
        toolkit::writeFileAtomically(folder / "layout1.json", *unreadBytes_);
        return;
      }
      // Once the layout changed, the file is the layout shown.
      unreadBytes_.reset();
    }
    if (read_.is_object()) project::layOver(written, project::keptAsRead(project::withNumbersAsRead(read_, readNumbers_), opened_, written));
    project::writeDocument(folder / "layout1.json", written);
  } catch (const std::exception&) {
    // The layout stays in memory and the next change writes it again.
  }
}

namespace {

// The JSON pointers of the leaves of a kept tree.
void keptPointers(const toolkit::Json& kept, const std::string& at, std::vector<std::string>& out) {
  if (kept.is_object() && !kept.empty()) {
    for (const auto& [key, value] : kept.items()) keptPointers(value, toolkit::memberPointer(at, key), out);
  } else if (kept.is_array() && !kept.empty()) {
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (!kept[i].is_null()) keptPointers(kept[i], at + "/" + std::to_string(i), out);
    }
  } else {
    out.push_back(at);
  }
}

}  // namespace

void LayoutController::reload() {
  layout = Layout();
  selected = 0;
  fieldNotes = {};
  read_ = toolkit::Json();
  readNumbers_.clear();
  opened_ = layout.toJSON();
  unreadBytes_.reset();
  notRead_.clear();
  std::string bytes;
  try {
    bytes = project::readDocumentBytes(workspace.bundle().layoutPath("layouts/layout1.json"));
  } catch (const std::exception&) {
    return;
  }
  try {
    read_ = toolkit::parseStoredJsonDocument(bytes, 512, &readNumbers_);
  } catch (const std::exception&) {
  }
  if (!read_.is_object()) {
    read_ = toolkit::Json();
    unreadBytes_ = std::move(bytes);
    return;
  }
  try {
    layout = Layout::fromJSON(read_);
  } catch (const std::exception&) {
    // A layout that does not decode as a whole leaves the default.
  }
  opened_ = layout.toJSON();
  keptPointers(project::keptAsRead(read_, opened_, opened_), "", notRead_);
  if (notRead_.size() == 1 && notRead_[0].empty()) notRead_.clear();
  // A number is read whatever its text (297.00, 8 for 8.0): kept as it was
  // written, it is no setting the page does not show.
  std::erase_if(notRead_, [&](const std::string& pointer) {
    const toolkit::Json::json_pointer at(pointer);
    return read_.contains(at) && opened_.contains(at) && read_[at].is_number() && opened_[at].is_number() &&
           read_[at] == opened_[at];
  });
}

void LayoutController::export_(const std::string& format, double dpi, const std::string& path) {
  if (const auto refusal = toolkit::SavePath::refusal(path)) {
    if (onEffect) {
      onEffect(Effect{{"alert",
                       {{"title", L("kestrowbridge.layoutpage.the_layout_could_not_be.8945a1")(Language::current())},
                        {"text", toolkit::PanelText::scrub(refusal->text())}}}});
    }
    return;
  }
  // The export leaves out what the page leaves out, and says so as the map
  // does: once for a change, which the map's drawing may have said already.
  const auto sayLeftOut = [this] {
    if (!onEffect) return;
    for (const LeftOutRaster& left : rastersLeftOut(document.layers(), document.displayCRS()))
      if (left.layer->changeToAlert()) onEffect(Effect{{"alert", {{"title", left.title}, {"text", left.said.text()}}}});
  };
  if (format == "svg") {
    try {
      const std::string text = WindowsFonts::named(wellFormed(renderer.svg(layout, document)), Language::current());
      toolkit::writeFileAtomically(path, text);
      sayLeftOut();
    } catch (const std::exception& error) {
      if (!onEffect) return;
      onEffect(Effect{{"alert",
                       {{"title", L("kestrowbridge.layoutpage.the_layout_could_not_be.8945a1")(Language::current())},
                        {"text", toolkit::PanelText::scrub(toolkit::FileFailure::text(toolkit::FileUse::write, path, error).text())}}}});
    }
    return;
  }
  if (!onEffect) return;
  const map::CGSize size = layout.pageSize();
  onEffect(Effect{{"renderSVG",
                   {{"svg", wellFormed(renderer.svg(layout, document))},
                    {"path", path},
                    {"kind", format},
                    {"dpi", dpi},
                    {"widthPt", size.width},
                    {"heightPt", size.height}}}});
  sayLeftOut();
}

std::vector<std::pair<std::string, std::string>> LayoutController::charts() const {
  std::vector<std::pair<std::string, std::string>> out;
  const fs::path project = toolkit::resolvedFile(workspace.bundle().url());
  // Charts are offered by their tool's name and their own titles, as the
  // chart page lists them; a title met again (a second run of the tool) is
  // numbered, so that no two items read alike.
  std::map<std::string, int> seen;
  for (const Workspace::RunEntry& entry : workspace.runs()) {
    for (const project::OutputRecord& output : entry.record.outputs) {
      if (output.type != toolkit::OutputType::chart || !output.path) continue;
      // An output path that leaves its run folder is not offered.
      const auto file = project::ProjectBundle::runFile(entry.folder, *output.path);
      if (!file) continue;
      const fs::path resolved = toolkit::resolvedFile(*file);
      std::string label = RunLabels::tool(entry.record.tool.id) + " \u00B7 " + RunLabels::output(output.id, entry.record);
      if (const int n = ++seen[label]; n > 1)
        label += L("morvex.layoutpage.title_met_again.7c4e19", {{"n", std::to_string(n)}}).text();
      out.emplace_back(std::move(label), project::ProjectPaths::relative(resolved.string(), project.string()));
    }
  }
  return out;
}

std::shared_ptr<data::Layer> LayoutController::styleLayer() const {
  const auto& layers = document.layers();
  if (layers.empty()) return nullptr;
  if (styleLayerID) {
    for (const auto& layer : layers) {
      if (layer->id() == *styleLayerID) return layer;
    }
  }
  for (const auto& layer : layers) {
    if (layer->visible() && layer->style().renderer != data::LayerStyle::Renderer::single) return layer;
  }
  return layers.front();
}

StyleEditor& LayoutController::styleEditor() {
  if (!styleEditor_) styleEditor_ = StyleEditor::make(document);
  return *styleEditor_;
}

std::optional<toolkit::LocalizedText> LayoutController::largeMapNote() const {
  std::vector<std::string> texts;
  for (const Layout::Panel& panel : layout.panels) {
    if (!panel.chart || !renderer.chartURL) continue;
    const fs::path file = renderer.chartURL(*panel.chart);
    if (file.empty()) continue;
    try {
      texts.push_back(run::RunChart::readChart(file));
    } catch (const std::filesystem::filesystem_error&) {
    }
  }
  return run::RunChart::largeMapNote(texts);
}

}  // namespace kestrow::app
