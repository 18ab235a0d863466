// The inspector's views of data: a layer with its style and information
// tabs, and the identified feature or raster cell. Their nodes are built from
// the layer each time the inspector is described, so they show its current state.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

#include "app/inspector.h"
#include "app/layer_titles.h"
#include "data/data_source.h"
#include "data/field_codes.h"
#include "data/source_identity.h"
#include "data/stored_extent.h"
#include "run/run_chart.h"
#include "data/raster_view.h"
#include "map/features_counted.h"
#include "toolkit/echoed.h"
#include "toolkit/localized_text.h"
#include "toolkit/num.h"
#include "toolkit/unicode.h"

namespace kestrow::app {

using data::Layer;
using toolkit::L;

namespace {

std::string text(std::string key, const toolkit::TextArguments& arguments = {}) {
  return L(std::move(key), arguments).text();
}

Node group(const UI& ui, const std::string& title) { return ui.label(toolkit::uppercased(title), "group"); }

std::string lastComponent(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.empty() ? path.string() : name;
}

// Field names as shown: each field's code, in field order.
std::vector<std::string> shownNames(const data::Layer& layer, const data::VectorData& data) {
  const std::map<std::string, std::string> codes = run::RunChart::layerFieldCodes(layer);
  std::vector<std::string> names;
  for (const data::Field& f : data.fields()) names.push_back(data::fieldCode(codes, f.name));
  return names;
}

std::string range(const std::pair<double, double>& r) {
  return Inspector::num(r.first) + " \u2026 " + Inspector::num(r.second);
}

}  // namespace

std::string Inspector::num(double x) {
  if (std::isnan(x) || std::fabs(x) < 1000) return toolkit::Num::general(x, 4);
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 0);
  return std::string(buf, r.ptr);
}

std::optional<std::string> Inspector::extentText(const data::Rect& e) {
  if (!e.isFinite()) return std::nullopt;
  return "x " + range({e.minX(), e.maxX()}) + "\ny " + range({e.minY(), e.maxY()});
}

std::optional<std::pair<std::string, std::string>> Inspector::stretchEnds(const data::Layer& layer) {
  const auto raster = layer.raster();
  if (!raster || !raster->stretch) return std::nullopt;
  if (const auto& ramp = layer.rendering().ramp; ramp && !ramp->lowText.empty() && !ramp->highText.empty()) {
    return std::pair{ramp->lowText, ramp->highText};
  }
  return std::pair{num(raster->stretch->first), num(raster->stretch->second)};
}

std::string Inspector::kindName(data::Field::Kind kind) {
  switch (kind) {
    case data::Field::Kind::integer: return text("morvex.inspector.integer.ddb0c7");
    case data::Field::Kind::real: return text("morvex.inspector.real.5a9f0c");
    case data::Field::Kind::string: return text("morvex.inspector.text.68867b");
    case data::Field::Kind::date: return text("morvex.inspector.date.00e19e");
    case data::Field::Kind::other: break;
  }
  return text("morvex.inspector.other.b67f92");
}

std::string Inspector::geometryName(data::GeometryKind kind) {
  switch (kind) {
    case data::GeometryKind::point: return text("morvex.inspector.point.830e79");
    case data::GeometryKind::line: return text("morvex.inspector.line.14ec21");
    case data::GeometryKind::polygon: return text("morvex.inspector.polygon.28710a");
    case data::GeometryKind::none: break;
  }
  return text("morvex.inspector.none_table.9181dc");
}

Node Inspector::row(const UI& ui, const std::string& key, const std::string& value,
                    const std::optional<std::string>& tip) {
  Node keyLabel = ui.label(key, "key");
  keyLabel["width"] = 92;
  if (tip && !tip->empty()) keyLabel["tip"] = *tip;
  return UI::row({std::move(keyLabel), ui.label(value, "value")}, 8);
}

void Inspector::show(const std::shared_ptr<Layer>& layer, std::optional<data::CRS> shownCRS) {
  if (!layer) return showNothing();
  reset(false);
  shownLayer = layer;
  panelKind = Panel::layer;
  displayCRS = std::move(shownCRS);
  title = toolkit::LocalizedText::same(toolkit::shownName(layer->name()));
  content = [self = weak_from_this(), layer](const UI& ui) {
    auto inspector = self.lock();
    if (!inspector) return std::vector<Node>{};
    return inspector->layerView(ui, layer);
  };
}

std::vector<Node> Inspector::layerView(const UI& ui, const std::shared_ptr<Layer>& layer) {
  Node tabs = ui.popup({text("morvex.inspector.style.69a420"), text("morvex.inspector.info.a2cd8d")}, tab,
                       std::nullopt, true, "inspector-tab", [self = weak_from_this()](std::int64_t index) {
                         if (auto inspector = self.lock()) inspector->tab = index;
                       });
  std::vector<Node> nodes{UI::row({std::move(tabs), UI::spacer()}, 8)};
  std::vector<Node> rest;
  if (tab == 0) {
    styleEditor->show(layer);
    rest = styleEditor->describe(ui);
  } else {
    rest = info(ui, *layer);
  }
  for (Node& n : rest) nodes.push_back(std::move(n));
  return nodes;
}

std::vector<Node> Inspector::info(const UI& ui, const Layer& layer) const {
  std::vector<Node> nodes;
  nodes.push_back(group(ui, text("morvex.inspector.source.15600a")));
  nodes.push_back(row(ui, text("morvex.inspector.file.ddfcc1"), lastComponent(layer.source())));
  if (layer.sublayer()) nodes.push_back(row(ui, text("morvex.datatoolpanel.layer.ae5e58"), *layer.sublayer()));
  nodes.push_back(row(ui, text("morvex.inspector.format.cea1b1"), layer.driver()));
  // Asked as every read of the layer asks it, in the words its alert gives.
  const std::optional<toolkit::LocalizedText> changed = changedOfLayer(document.layers(), layer);
  if (changed) nodes.push_back(row(ui, text("morvex.inspector.file_now.a71c3e"), changed->text()));

  nodes.push_back(group(ui, text("morvex.inspector.coordinates.3dca95")));
  // A system with +over is named as the one without it: its text tells them apart.
  std::string system = layer.crs() ? layer.crs()->label() : text("morvex.datatoolpanel.none.5b7048");
  if (const std::optional<std::string> over = layer.crs() ? data::pastTheEdgeText(*layer.crs()) : std::nullopt)
    system += "\n" + *over;
  nodes.push_back(row(ui, "CRS", system));
  // A layer the display system has no place for is kept in its own system.
  const bool kept = layer.outside(displayCRS);
  if (kept) {
    // Why, as the alert that kept it said: no room, or room for cells that
    // are all no data.
    nodes.push_back(row(ui, text("morvex.inspector.shown_in.e517d9"),
                        text(layer.noDataInsideOf ? "morvex.inspector.not_shown_no_data_there.8e2f47"
                                                  : "morvex.inspector.not_shown_in.5c81e4",
                             {{"crs", displayCRS->label()}})));
  } else if (displayCRS && layer.crs() && !displayCRS->isSame(*layer.crs())) {
    nodes.push_back(row(ui, text("morvex.inspector.shown_in.e517d9"),
                        displayCRS->label() + text("morvex.inspector.reprojected.873d5a")));
  }
  // The extent is the file's, whatever the map is shown in (a globe over
  // 0 … 360° keeps its longitudes from 0).
  const auto [e, own] = data::storedExtent(layer);
  const std::optional<std::string> shown = extentText(e);
  // A table has no extent, which the row says as the geometry row does.
  const auto shapes = layer.vector();
  std::string extent = shown                                                    ? *shown
                       : shapes && shapes->kind() == data::GeometryKind::none ? geometryName(data::GeometryKind::none)
                                                                                : text("morvex.datatoolpanel.none.5b7048");
  if (const std::optional<data::CRS>& in = own ? layer.crs() : layer.shownCRS; shown && in) {
    extent += "\n" + text("morvex.inspector.in_the_coordinates_of.6c0e4d", {{"crs", in->label()}});
  }
  // Of a layer whose file no longer holds its bytes, the extent and size
  // are not the file's now: they are said to be the layer's as read, or, of
  // a layer a reopen read afresh, the file's as it was then.
  std::string asRead;
  if (changed && layer.identity && shown) {
    asRead = "\n" + text(layer.identity->saved ? "morvex.inspector.as_read_when_opened.8c2f51"
                                                : "morvex.inspector.as_read_when_added.e4a7d3");
  }
  nodes.push_back(row(ui, text("morvex.datatoolpanel.extent.a428bb"), extent + asRead));
  // A degree raster whose rows run past a pole is drawn only up to it: the
  // sheet says what was left out, as its extent no longer shows it.
  if (const auto raster = layer.raster(); raster && raster->view) {
    const auto [north, south] = raster->view->pastThePoles();
    // Counted in cells, as Raster to grid counts those it leaves out, with
    // the rows beside where whole rows are.
    const std::string height = toolkit::Num::grouped(raster->height);
    const std::string total = toolkit::Num::grouped(std::int64_t{raster->width} * raster->height);
    std::vector<std::string> cuts;
    for (const auto& [past, pole] : {std::pair{north, "north"}, std::pair{south, "south"}}) {
      const bool northern = std::string_view(pole) == "north";
      const toolkit::TextArguments counts{{"cells", toolkit::Num::grouped(past.cells)},
                                          {"total", total},
                                          {"rows", toolkit::Num::grouped(past.rows)},
                                          {"height", height}};
      if (past.cells == 1) {
        cuts.push_back(text(northern ? "morvex.inspector.pole_north_cell_beyond.a4c2e8" : "morvex.inspector.pole_south_cell_beyond.e93b51",
                            counts));
      } else if (past.cells > 0 && past.rows == 1) {
        cuts.push_back(text(northern ? "morvex.inspector.pole_north_row_beyond.5d1e27" : "morvex.inspector.pole_south_row_beyond.0b6a94",
                            counts));
      } else if (past.cells > 0 && past.rows > 1) {
        cuts.push_back(text(northern ? "morvex.inspector.pole_north_rows_beyond.3e81a7" : "morvex.inspector.pole_south_rows_beyond.c4f219",
                            counts));
      } else if (past.cells > 0) {
        cuts.push_back(text(northern ? "morvex.inspector.pole_north_cells_beyond.6b07d3" : "morvex.inspector.pole_south_cells_beyond.d15f4a",
                            counts));
      } else if (past.crossed) {
        cuts.push_back(text(northern ? "morvex.inspector.pole_north_row_crosses.9d0c52" : "morvex.inspector.pole_south_row_crosses.62b8e0"));
      }
    }
    std::string said;
    for (const std::string& cut : cuts) said += (said.empty() ? "" : "\n") + cut;
    if (!said.empty()) nodes.push_back(row(ui, text("morvex.inspector.pole_cut.7a05d3"), said));
    // A degree raster wider than a turn draws a cell over any other a
    // whole turn on: the sheet counts those hidden, as Raster to grid
    // counts those it leaves out, in every display system.
    if (const data::RasterView::UnderATurn under = raster->view->underATurn(); under.cells > 0) {
      const toolkit::TextArguments counts{{"cells", toolkit::Num::grouped(under.cells)},
                                          {"total", total},
                                          {"columns", toolkit::Num::grouped(under.columns)},
                                          {"width", toolkit::Num::grouped(raster->width)}};
      const char* key = under.cells == 1      ? "morvex.inspector.turn_cell_under.5c2e71"
                        : under.columns == 1  ? "morvex.inspector.turn_column_under.8d13f0"
                        : under.columns > 1   ? "morvex.inspector.turn_columns_under.2b97a4"
                                              : "morvex.inspector.turn_cells_under.e46c58";
      nodes.push_back(row(ui, text("morvex.inspector.turn_cut.a7f3b2"), text(key, counts)));
    }
    // A warp the display system's area cuts is drawn and found only within
    // it: the sheet says which part, in the coordinates of its extent, as
    // the extent itself still gives the whole file, and the area as the
    // register states it, widened or not, so that a user comparing the two
    // finds no figure from nowhere.
    if (const std::optional<data::RasterView::AreaCut> part =
            kept || !displayCRS ? std::nullopt : raster->view->cutByTheArea()) {
      std::string xs;
      for (const auto& [west, east] : part->spans) {
        const std::string span = num(west) + " \u2026 " + num(east);
        xs = xs.empty() ? span : text("morvex.inspector.spans_and.2f8d41", {{"first", xs}, {"second", span}});
      }
      toolkit::TextArguments said{{"x", xs}, {"south", num(part->south)}, {"north", num(part->north)}, {"crs", displayCRS->label()}};
      const std::optional<data::AreaInDegrees> stated = data::statedAreaInDegrees(*displayCRS);
      const bool widened = stated && data::usedPastItsArea(*stated);
      if (stated) {
        // Each bound on its own: an area across 180° runs west > east.
        const auto degrees = [](double lon, double lat) {
          return data::DataSource::placeInDegrees(data::Rect{lon, lat, 0, 0});
        };
        // A whole turn runs from 180° W to 180° E, not from 180° to itself.
        const bool round = stated->east - stated->west >= 360 - 0.005;
        said.emplace_back("areaWest", round ? text("morvex.importer.degrees_west.9e27b3", {{"d", "180"}}) : degrees(stated->west, 0).west);
        said.emplace_back("areaEast", round ? text("morvex.importer.degrees_east.4c1f8a", {{"d", "180"}}) : degrees(stated->east, 0).west);
        said.emplace_back("areaSouth", degrees(0, stated->south).south);
        said.emplace_back("areaNorth", degrees(0, stated->north).south);
        said.emplace_back("margin", num(data::kRegionalMargin));
      }
      // A range that only bounds the part (a turned grid's) is said to.
      const char* key = part->bounding ? (widened  ? "morvex.inspector.part_within_the_widened_area_bounded.6f2a93"
                                          : stated ? "morvex.inspector.part_within_the_area_as_stated_bounded.b4c07e"
                                                   : "morvex.inspector.part_within_the_area_bounded.1d8e40")
                                       : (widened  ? "morvex.inspector.only_part_within_the_widened_area.b6e3d1"
                                          : stated ? "morvex.inspector.only_part_within_the_area_as_stated.7c20e5"
                                                   : "morvex.inspector.only_part_within_the_area.c3e06a");
      nodes.push_back(row(ui, text("morvex.inspector.area_cut.4b19e7"), text(key, said)));
    }
  }

  if (auto vector = layer.vector()) {
    nodes.push_back(group(ui, text("morvex.inspector.features.8ff7d6")));
    nodes.push_back(row(ui, text("morvex.inspector.geometry.cbc42d"), geometryName(vector->kind())));
    nodes.push_back(row(ui, text("morvex.inspector.count.83f64b"), std::to_string(vector->features().size()) + asRead));
    // The file's edges longer than 180° could mean the long way round; the
    // map reads them across 180°, and the sheet says so as the legend does.
    if (vector->readAcross180 > 0) {
      nodes.push_back(row(ui, text("morvex.inspector.across_180.5b9e0c"),
                          map::saidOfFeatures(map::Unshown::across180, vector->readAcross180, vector->features().size(), true)
                              .text()));
    }
    nodes.push_back(group(ui, text("morvex.datatoolpanel.fields.566604") + " (" +
                                  std::to_string(vector->fields().size()) + ")"));
    const std::vector<std::string> shown = shownNames(layer, *vector);
    for (std::size_t i = 0; i < vector->fields().size(); ++i) {
      const data::Field& field = vector->fields()[i];
      std::string kind = kindName(field.kind);
      const auto& kept = layer.keptAsText;
      if (std::find(kept.begin(), kept.end(), field.name) != kept.end()) {
        kind = text("morvex.inspector.text_kept_as_text_as.5b1e07");
      }
      if (field.kind == data::Field::Kind::string) {
        const auto& rows = vector->attributes();
        const auto na = std::count_if(rows.begin(), rows.end(), [i](const auto& r) { return r[i] == "NA"; });
        if (na > 0) kind += "\n" + text("morvex.inspector.cells_hold_na_read_as.9c2f40", {{"count", std::to_string(na)}});
      }
      nodes.push_back(row(ui, shown[i], kind, field.name));
    }
  } else if (auto raster = layer.raster()) {
    nodes.push_back(group(ui, text("morvex.inspector.raster.57d738")));
    nodes.push_back(row(ui, text("morvex.inspector.size.f43ef0"),
                        toolkit::Num::grouped(raster->width) + " \u00d7 " + toolkit::Num::grouped(raster->height) + asRead));
    nodes.push_back(row(ui, text("morvex.inspector.bands.1433f6"), std::to_string(raster->bandCount)));
    nodes.push_back(row(ui, text("morvex.inspector.data_type.e5d326"), raster->dataType));
    // GDAL's complex types (CInt16 … CFloat64) are read by their real part.
    if (raster->dataType.starts_with("C")) {
      nodes.push_back(row(ui, text("morvex.inspector.complex_values.7c31d0"), text("morvex.inspector.only_the_real_part_is.4a9e12")));
    }
    const auto& bands = raster->bandsNoData;
    const auto rangeText = [&](const std::pair<double, double>& r, const data::BandValues* told) {
      // In the numbers identify tells its cells by.
      return told ? told->number(r.first) + " \u2026 " + told->number(r.second) : range(r);
    };
    // A band of many is named as identify names it: by its description,
    // else by its number.
    const auto ofBand = [&](std::size_t b, const char* numbered, const char* named) {
      return bands[b].name.empty() ? text(numbered, {{"b", std::to_string(b + 1)}})
                                   : text(named, {{"band", toolkit::shownName(bands[b].name)}});
    };
    // The codes a band's categories name, as identify tells its cells by
    // those names; a long list ends where the sheet stops.
    const auto categoriesOf = [](const data::BandValues* told) {
      std::string said;
      constexpr std::size_t kMost = 24;
      const auto named = told ? told->categories() : std::vector<std::pair<std::int64_t, std::string>>{};
      for (std::size_t i = 0; i < named.size() && i <= kMost; ++i) {
        said += (said.empty() ? "" : "\n") +
                (i == kMost ? std::string("\u2026") : std::to_string(named[i].first) + " " + toolkit::shownName(named[i].second));
      }
      return said;
    };
    // The ranges and the stretch are those of bytes the file no longer
    // holds, and nothing is drawn with them: the sheet gives none as the
    // layer's own.
    if (bands.size() <= 1 && raster->range && !changed) {
      nodes.push_back(row(ui, text("morvex.inspector.min_max.c20ab2"), rangeText(*raster->range, raster->band.get())));
    }
    if (const std::string said = categoriesOf(bands.size() == 1 ? bands[0].told.get() : nullptr); !said.empty()) {
      nodes.push_back(row(ui, text("morvex.inspector.categories.5e07b2"), said));
    }
    // Each band its own range and categories, as identify lists the bands.
    for (std::size_t b = 0; bands.size() > 1 && b < bands.size(); ++b) {
      if (bands[b].range && !changed) {
        nodes.push_back(row(ui, ofBand(b, "morvex.inspector.min_max_band.61f0a2", "morvex.inspector.min_max_named.7d2e5b"),
                            rangeText(*bands[b].range, bands[b].told.get())));
      }
      if (const std::string said = categoriesOf(bands[b].told.get()); !said.empty()) {
        nodes.push_back(row(ui, ofBand(b, "morvex.inspector.categories_band.b3d1f8", "morvex.inspector.categories_named.0c6e2a"), said));
      }
    }
    if (!raster->isRGB) {
      // The no-data value is a code the file stores, not a value a cell
      // holds: a scaled band's is told as stored, and said to be so, where
      // scaling it would give a number no cell means.
      const auto told = [](const data::RasterData::BandNoData* band, const std::optional<double>& value) {
        if (band && band->stored && band->told && band->told->scaled()) {
          return text("morvex.inspector.no_data_as_stored.e3b61c",
                      {{"value", toolkit::Num::short_(toolkit::Num::significant(*band->stored, 15))}});
        }
        return value ? toolkit::Num::short_(toolkit::Num::significant(*value, 15)) : text("morvex.datatoolpanel.none.5b7048");
      };
      if (bands.size() <= 1) {
        nodes.push_back(row(ui, text("morvex.inspector.no_data_value.4be21f"), told(bands.empty() ? nullptr : &bands[0], raster->noData)));
        if (!bands.empty() && bands[0].masked) {
          nodes.push_back(row(ui, text("morvex.inspector.mask.8d41c7"), text("morvex.inspector.cells_its_mask_band_leaves.b3e95a")));
        }
      }
      // Each band its own, as identify lists them.
      for (std::size_t b = 0; bands.size() > 1 && b < bands.size(); ++b) {
        nodes.push_back(row(ui, ofBand(b, "morvex.inspector.no_data_value_band.52c9e4", "morvex.inspector.no_data_value_named.2f8a1c"),
                            told(&bands[b], bands[b].value)));
        if (bands[b].masked) {
          nodes.push_back(row(ui, ofBand(b, "morvex.inspector.mask_band.e07a36", "morvex.inspector.mask_named.91c4d0"),
                              text("morvex.inspector.cells_its_mask_band_leaves.b3e95a")));
        }
      }
    }
    // A layer the display system shows nothing of has no stretch there.
    if (const auto ends = changed ? std::nullopt : stretchEnds(layer)) {
      nodes.push_back(row(ui, text("morvex.inspector.stretch.d2b513"),
                          kept ? text("morvex.inspector.stretch_none_drawn.6a2f19", {{"crs", displayCRS->label()}})
                               : ends->first + " \u2026 " + ends->second));
    }
    if (!raster->isRGB) {
      nodes.push_back(row(ui, text("morvex.inspector.palette.dcb39d"), "RColorBrewer " + layer.style().palette));
    }
  }
  return nodes;
}

void Inspector::showIdentified(const std::shared_ptr<Layer>& layer, std::int64_t feature) {
  const std::shared_ptr<data::VectorData> data = layer ? layer->vector() : nullptr;
  // The index comes from the host's hit test: one outside the layer is no feature.
  if (!data || feature < 0 || static_cast<std::uint64_t>(feature) >= data->features().size()) return;
  reset(true);
  panelKind = Panel::identify;
  title = L("morvex.inspector.identify.ee369b");
  content = [self = weak_from_this(), layer, feature, data](const UI& ui) {
    std::vector<Node> nodes;
    if (!self.lock()) return nodes;
    const auto i = static_cast<std::size_t>(feature);
    nodes.push_back(ui.label(
        text("morvex.inspector.feature.7cec66", {{"name", toolkit::shownName(layer->name())}, {"feature", std::to_string(feature + 1)}}),
        "secondary"));
    nodes.push_back(group(ui, text("morvex.inspector.attributes.ee6607")));
    const std::vector<std::string> shown = shownNames(*layer, *data);
    for (std::size_t f = 0; f < data->fields().size(); ++f) {
      // Shown as the class row below shows it: blanks and control characters
      // by their signs.
      std::string value = toolkit::echoedPath(data->text(i, f));
      if (value.empty()) value = "NA";
      nodes.push_back(row(ui, shown[f], value, data->fields()[f].name));
    }
    const data::Rendering& rendering = layer->rendering();
    // A class list shorter than the features has no class for the rest.
    if (rendering.classOf && i < rendering.classOf->size()) {
      const std::optional<std::int64_t> c = (*rendering.classOf)[i];
      if (c && *c >= 0 && static_cast<std::uint64_t>(*c) < rendering.legend.size()) {
        const data::LayerStyle& style = layer->style();
        nodes.push_back(group(ui, text("morvex.inspector.class.41f8c0")));
        nodes.push_back(row(ui, style.legendTitle.value_or(style.field.value_or("")),
                            rendering.legend[static_cast<std::size_t>(*c)].shownLabel()));
      }
    }
    return nodes;
  };
}

void Inspector::showIdentified(const std::shared_ptr<Layer>& raster, std::int64_t col, std::int64_t rowIndex,
                               std::vector<double> values, std::vector<std::string> names,
                               std::vector<std::string> texts) {
  reset(true);
  panelKind = Panel::identify;
  title = L("morvex.inspector.identify.ee369b");
  content = [raster, col, rowIndex, values = std::move(values), names = std::move(names),
             texts = std::move(texts)](const UI& ui) {
    std::vector<Node> nodes{ui.label(text("morvex.inspector.column_row.b82555", {{"name", toolkit::shownName(raster->name())},
                                                                                  {"col", std::to_string(col + 1)},
                                                                                  {"r", std::to_string(rowIndex + 1)}}),
                                     "secondary"),
                            group(ui, text("morvex.inspector.bands.1433f6"))};
    for (std::size_t b = 0; b < values.size(); ++b) {
      std::string value;
      if (std::isnan(values[b])) {
        value = text("morvex.inspector.no_data.957efb");
      } else if (b < texts.size() && !texts[b].empty()) {
        value = toolkit::shownName(texts[b]);
      } else {
        value = toolkit::Num::short_(values[b]);
      }
      const bool named = b < names.size() && !names[b].empty();
      nodes.push_back(
          row(ui, named ? toolkit::shownName(names[b]) : text("morvex.inspector.band.306f0e") + " " + std::to_string(b + 1), value));
    }
    return nodes;
  };
}

void Inspector::showNothingIdentified(std::optional<toolkit::LocalizedText> why) {
  reset(true);
  panelKind = Panel::identify;
  title = L("morvex.inspector.identify.ee369b");
  // Said in the language the panel is shown in, as the language may change
  // while it stays open; `why` is said as its alert says it, with whole
  // paths where same-named layers need them.
  content = [why = std::move(why)](const UI& ui) {
    return std::vector<Node>{ui.label(why ? why->text() : text("morvex.inspector.no_feature_here_click_a.3922d2"),
                                      "secondary")};
  };
}

}  // namespace kestrow::app
