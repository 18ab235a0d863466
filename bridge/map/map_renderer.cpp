#include "map/map_renderer.h"

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <numbers>
#include <variant>

#include "charts/chart_palette.h"
#include "data/brewer_palette.h"
#include "data/earth_cut.h"
#include "data/symbology.h"

namespace kestrow::map {

namespace {

CGColorRef colorOf(const data::RGB& c) { return CGColor::srgb(c.r, c.g, c.b, 1.0); }

// The feature's colour; an entry missing from a short list counts as absent.
const data::RGB* featureColor(const data::Rendering& r, std::size_t i) {
  const auto& colors = *r.featureColors;
  if (i >= colors.size() || !colors[i]) return nullptr;
  return &*colors[i];
}

double radiusOf(const data::Rendering& r, const data::LayerStyle& style, std::size_t i) {
  if (r.featureRadius && i < r.featureRadius->size()) return (*r.featureRadius)[i];
  return style.pointRadius;
}

// The largest symbol radius of a point layer drawn as symbols.
double largestRadius(const data::VectorData& data, const data::Layer& layer) {
  const data::LayerStyle& style = layer.style();
  const data::Rendering& rendering = layer.rendering();
  if (!rendering.featureRadius) return style.pointRadius;
  const auto& radii = *rendering.featureRadius;
  double grow = 0;
  for (double r : radii) grow = std::max(grow, r);
  // Features past the end of a short list take the style's radius.
  if (radii.size() < data.features().size()) grow = std::max(grow, style.pointRadius);
  return grow;
}

// The width of an area's edge drawn in its own fill colour, in points.
constexpr double kOwnEdge = 0.5;

CGRect square(CGPoint centre, double r) { return CGRect{centre.x - r, centre.y - r, 2 * r, 2 * r}; }

}  // namespace

const data::RGB& MapRenderer::highlight() {
  static const data::RGB colour = data::BrewerPalette::named("Set1")->colors(9).front();
  return colour;
}

CGAffineTransform MapRenderer::transform(const CGRect& rect, CGPoint center, double unitsPerPoint, bool geographic) {
  double k = 1.0;
  if (geographic) {
    k = std::cos(std::numbers::pi * center.y / 180.0);
    if (!(k >= 0.1)) k = 0.1;
  }
  CGAffineTransform t;
  t.a = k / unitsPerPoint;
  t.b = 0;
  t.c = 0;
  t.d = 1 / unitsPerPoint;
  t.tx = rect.midX() - center.x * t.a;
  t.ty = rect.midY() - center.y * t.d;
  return t;
}

void MapRenderer::drawLayers(const data::MapDocument& document, DrawingSurface& surface,
                             const CGAffineTransform& transform) {
  // A layer the display system has no place for is kept but not drawn.
  std::vector<std::shared_ptr<data::Layer>> placed;
  for (const auto& layer : document.layers())
    if (!layer->outside(document.displayCRS())) placed.push_back(layer);
  drawLayers(placed, surface, transform);
}

void MapRenderer::drawLayers(const std::vector<std::shared_ptr<data::Layer>>& layers, DrawingSurface& surface,
                             const CGAffineTransform& transform) {
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    const data::Layer& layer = **it;
    if (!layer.visible()) continue;
    surface.save();
    surface.setAlpha(layer.style().opacity);
    const auto* vector = std::get_if<std::shared_ptr<data::VectorData>>(&layer.content());
    if (vector && *vector) {
      draw(*vector, layer, surface, transform);
    } else if (const data::CGImageRef image = layer.drawableImage()) {
      for (const CGAffineTransform& at : turnsShown(transform)) {
        const CGRect drawn = applying(layer.extent, at);
        if (!carriedTurn || drawn.intersects(clip)) surface.image(*image, drawn);
      }
    }
    surface.restore();
    if (drawsHighlights && vector && *vector) drawHighlights(**vector, layer, surface, transform);
  }
}

double MapRenderer::symbolReach(const data::MapDocument& document) {
  double reach = 0;
  for (const auto& layer : document.layers()) {
    if (!layer->visible()) continue;
    const auto* vector = std::get_if<std::shared_ptr<data::VectorData>>(&layer->content());
    if (!vector || !*vector || (*vector)->kind() != data::GeometryKind::point || (*vector)->drawsCells(layer->style())) {
      continue;
    }
    // Half the 0.5-point outline lies outside the radius.
    const double r = largestRadius(**vector, *layer) + 0.25;
    if (std::isfinite(r)) reach = std::max(reach, r);
  }
  return reach;
}

void MapRenderer::prune(const std::set<data::UUID>& keeping) {
  std::erase_if(paths_, [&](const auto& e) { return !keeping.contains(e.first); });
  std::erase_if(featurePaths_, [&](const auto& e) { return !keeping.contains(e.first); });
  std::erase_if(pathsOf_, [&](const auto& e) { return !keeping.contains(e.first); });
}

namespace {

void addParts(CGMutablePath& path, const std::vector<std::vector<data::Point>>& parts, bool closed) {
  for (const auto& part : parts) {
    if (part.size() < 2) continue;
    path.move(part.front());
    for (std::size_t k = 1; k < part.size(); ++k) path.addLine(part[k]);
    if (closed) path.closeSubpath();
  }
}

void addOutline(CGMutablePath& path, const std::vector<std::vector<data::Point>>& lines) {
  for (const auto& line : lines) {
    if (line.size() < 2) continue;
    path.move(line.front());
    for (std::size_t k = 1; k < line.size(); ++k) path.addLine(line[k]);
    // A ring kept whole joins at its first point as a filled ring's outline does.
    if (line.size() > 2 && line.front() == line.back()) path.closeSubpath();
  }
}

bool anyOutlineApart(const data::Feature* first, std::size_t count) {
  return std::any_of(first, first + count, [](const data::Feature& f) { return f.outline.has_value(); });
}

}  // namespace

CGPathRef MapRenderer::outlinePath(const data::Feature* first, std::size_t count,
                                   const CGAffineTransform& transform) const {
  const CGRect visible = applying(clip, transform.inverted());
  auto path = CGMutablePath::make();
  for (std::size_t f = 0; f < count; ++f) {
    const data::Feature& feature = first[f];
    if (!carriedTurn) {
      if (feature.outline) {
        addOutline(*path, *feature.outline);
      } else {
        addParts(*path, feature.parts, true);
      }
    } else if (feature.outline) {
      addOutline(*path, data::carriedIntoView(*feature.outline, false, carriedTurn->centre, carriedTurn->width,
                                              visible.minX(), visible.maxX()));
    } else {
      addParts(*path,
               data::carriedIntoView(feature.parts, true, carriedTurn->centre, carriedTurn->width, visible.minX(),
                                     visible.maxX()),
               true);
    }
  }
  return path->copy(transform);
}

CGPathRef MapRenderer::makePath(const data::Feature* first, std::size_t count, bool closed) {
  ++pathBuilds_;
  auto path = CGMutablePath::make();
  for (std::size_t f = 0; f < count; ++f) addParts(*path, first[f].parts, closed);
  return path;
}

std::vector<CGAffineTransform> MapRenderer::turnsShown(const CGAffineTransform& transform) const {
  if (!carriedTurn) return {transform};
  return {transform, transform.translatedBy(carriedTurn->width, 0), transform.translatedBy(-carriedTurn->width, 0)};
}

CGPathRef MapRenderer::carriedPath(const data::Feature* first, std::size_t count, bool closed,
                                   const CGAffineTransform& transform) const {
  const CGRect visible = applying(clip, transform.inverted());
  auto path = CGMutablePath::make();
  for (std::size_t f = 0; f < count; ++f) {
    addParts(*path,
             data::carriedIntoView(first[f].parts, closed, carriedTurn->centre, carriedTurn->width, visible.minX(),
                                   visible.maxX()),
             closed);
  }
  return path->copy(transform);
}

const std::vector<CGPathRef>& MapRenderer::paths(const data::Layer& layer, const data::VectorData& data) {
  auto found = featurePaths_.find(layer.id());
  if (found != featurePaths_.end()) return found->second;
  const bool closed = data.kind() == data::GeometryKind::polygon;
  const auto& features = data.features();
  std::vector<CGPathRef> list;
  list.reserve(features.size());
  for (const auto& f : features) list.push_back(makePath(&f, 1, closed));
  return featurePaths_.emplace(layer.id(), std::move(list)).first->second;
}

void MapRenderer::draw(const std::shared_ptr<data::VectorData>& data, const data::Layer& layer,
                       DrawingSurface& surface, const CGAffineTransform& transform) {
  const data::UUID& id = layer.id();
  if (auto held = pathsOf_.find(id); held == pathsOf_.end() || held->second != data) {
    paths_.erase(id);
    featurePaths_.erase(id);
    pathsOf_[id] = data;
  }
  const data::LayerStyle& style = layer.style();
  const data::Rendering& rendering = layer.rendering();
  const data::GeometryKind kind = data->kind();

  if (kind == data::GeometryKind::point) {
    // Marks are culled to the view, so each turn shown draws only its own.
    for (const CGAffineTransform& at : turnsShown(transform)) {
      if (data->drawsCells(style)) {
        drawCells(*data->pointGrid, layer, surface, at);
      } else {
        drawPoints(*data, layer, surface, at);
      }
    }
    return;
  }

  const bool polygon = kind == data::GeometryKind::polygon;
  CGColorRef outline;
  if (style.stroke) {
    const bool black = style.stroke->r == 0 && style.stroke->g == 0 && style.stroke->b == 0;
    outline = colorOf(style.noFill && darkBackground && black ? data::RGB{1, 1, 1} : *style.stroke);
  }
  if (polygon && !style.noFill) {
    const std::optional<data::RGB> shown = data::Symbology::shownOutline(style, rendering);
    outline = shown ? colorOf(*shown) : nullptr;
  }
  const double lineStroke = std::max(1.0, style.lineWidth);

  // Each feature is filled on its own: one even-odd path of a whole layer
  // would make the ground two features share a hole in both.
  if (rendering.featureColors || (polygon && !style.noFill)) {
    const auto& list = paths(layer, *data);
    const CGRect visible = applying(clip, transform.inverted());
    const auto& features = data->features();
    for (std::size_t i = 0; i < features.size(); ++i) {
      if (!carriedTurn && !features[i].bbox.intersects(visible)) continue;
      const data::RGB* color = rendering.featureColors ? featureColor(rendering, i) : &style.fill;
      if (!color) continue;
      const CGPathRef mapped = carriedTurn ? carriedPath(&features[i], 1, polygon, transform) : list[i]->copy(transform);
      if (mapped->isEmpty()) continue;
      // Where no outline is drawn over a fill's edge, the edge is drawn in
      // the fill's own colour: two features filled apart would otherwise
      // leave a hairline of the page between them, as the engine smooths
      // each edge on its own.
      if (polygon && style.noFill) {
        if (outline && features[i].outline) {
          surface.stroke(*outlinePath(&features[i], 1, transform), outline, style.lineWidth);
        } else {
          surface.draw(*mapped, nullptr, true, outline, style.lineWidth);
        }
      } else if (polygon && outline && features[i].outline) {
        surface.draw(*mapped, colorOf(*color), true, colorOf(*color), style.lineWidth);
        surface.stroke(*outlinePath(&features[i], 1, transform), outline, style.lineWidth);
      } else if (polygon) {
        surface.draw(*mapped, colorOf(*color), true, outline ? outline : colorOf(*color),
                     outline ? style.lineWidth : kOwnEdge);
      } else {
        surface.stroke(*mapped, colorOf(*color), lineStroke);
      }
    }
    return;
  }

  // Lines, and areas drawn as outlines alone, are stroked as one path.
  const data::Feature* first = data->features().data();
  const std::size_t count = data->features().size();
  if (polygon && outline && anyOutlineApart(first, count)) {
    surface.stroke(*outlinePath(first, count, transform), outline, style.lineWidth);
    return;
  }
  CGPathRef mapped;
  if (carriedTurn) {
    mapped = carriedPath(first, count, polygon, transform);
  } else {
    auto whole = paths_.find(id);
    if (whole == paths_.end()) whole = paths_.emplace(id, makePath(first, count, polygon)).first;
    mapped = whole->second->copy(transform);
  }
  if (polygon) {
    surface.draw(*mapped, nullptr, true, outline, style.lineWidth);
  } else {
    surface.stroke(*mapped, colorOf(style.fill), lineStroke);
  }
}

void MapRenderer::drawPoints(const data::VectorData& data, const data::Layer& layer, DrawingSurface& surface,
                             const CGAffineTransform& transform) {
  const data::LayerStyle& style = layer.style();
  const data::Rendering& rendering = layer.rendering();
  const auto& features = data.features();

  const double grow = largestRadius(data, layer);
  const CGRect culling = clip.insetBy(-grow, -grow);
  const std::optional<data::RGB> stroke = data::Symbology::shownOutline(style, rendering);
  const CGColorRef outline = stroke ? colorOf(*stroke) : nullptr;
  const CGColorRef fill = colorOf(style.fill);

  // Features without a value (no class) are drawn first, beneath every
  // class: a missing-value colour drawn last would cover the classes.
  std::vector<std::size_t> order(features.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (rendering.featureColors && style.noData) {
    std::stable_partition(order.begin(), order.end(), [&](std::size_t i) {
      const data::RGB* c = featureColor(rendering, i);
      const bool classless = !rendering.classOf || i >= rendering.classOf->size() || !(*rendering.classOf)[i];
      return c && classless && *c == *style.noData;
    });
  }
  const double width = outlineWidth(features.size());
  for (const std::size_t i : order) {
    CGColorRef color = fill;
    if (rendering.featureColors) {
      const data::RGB* c = featureColor(rendering, i);
      if (!c) continue;
      color = colorOf(*c);
    }
    const double r = radiusOf(rendering, style, i);
    for (const auto& part : features[i].parts) {
      for (const auto& p : part) {
        const CGPoint q = applying(p, transform);
        if (!culling.contains(q)) continue;
        surface.ellipse(square(q, r), color, width > 0 ? outline : nullptr, width);
        if (symbolsDrawn) {
          const double reach = r + (width > 0 && outline ? 0.5 * width : 0);
          if (const CGRect box = square(q, reach); box.intersects(clip)) symbolsDrawn->push_back(box);
        }
      }
    }
  }
}

double MapRenderer::outlineWidth(std::size_t marks) { return charts::Ink::outlineWidth(0.5, marks); }

void MapRenderer::drawHighlights(const data::VectorData& data, const data::Layer& layer, DrawingSurface& surface,
                                 const CGAffineTransform& transform) {
  std::set<std::int64_t> marked = layer.selection();
  std::optional<std::int64_t> identifiedFeature;
  if (identified && identified->layer == layer.id()) {
    identifiedFeature = identified->feature;
    marked.insert(identified->feature);
  }
  if (marked.empty()) return;

  const CGColorRef color = colorOf(highlight());
  const bool points = data.kind() == data::GeometryKind::point;
  const bool polygon = data.kind() == data::GeometryKind::polygon;
  const std::vector<CGPathRef>* list = points || polygon ? nullptr : &paths(layer, data);
  const data::LayerStyle& style = layer.style();
  const data::Rendering& rendering = layer.rendering();
  const auto& features = data.features();
  const bool cells = data.drawsCells(style);

  for (std::int64_t index : marked) {
    // Selections come from the host: an index off either end is not drawn.
    if (index < 0 || index >= static_cast<std::int64_t>(features.size())) continue;
    const auto i = static_cast<std::size_t>(index);
    const double width = identifiedFeature && *identifiedFeature == index ? 3.0 : 1.6;
    if (cells && index < data.pointGrid->featureCount()) {
      if (const auto rings = data.pointGrid->rings(index); !rings.empty()) {
        auto path = CGMutablePath::make();
        for (const auto& ring : rings) {
          std::vector<CGPoint> mapped;
          // Its last point closes the ring, as the path's close does.
          for (std::size_t k = 0; k + 1 < ring.size(); ++k) mapped.push_back(applying(ring[k], transform));
          path->addLines(mapped);
          path->closeSubpath();
        }
        surface.stroke(*path, color, width);
        continue;
      }
    }
    if (polygon) {
      // Round the area as its outline goes: along no meridian the world is cut at.
      surface.stroke(*outlinePath(&features[i], 1, transform), color, width);
      continue;
    }
    if (!points) {
      surface.stroke(*(carriedTurn ? carriedPath(&features[i], 1, false, transform) : (*list)[i]->copy(transform)), color,
                     width);
      continue;
    }
    const double r = radiusOf(rendering, style, i) + 2.0;
    for (const auto& part : features[i].parts) {
      for (const auto& p : part) surface.ellipse(square(applying(p, transform), r), nullptr, color, width);
    }
  }
}

void MapRenderer::drawCells(const data::PointGrid& grid, const data::Layer& layer, DrawingSurface& surface,
                            const CGAffineTransform& transform) {
  const data::LayerStyle& style = layer.style();
  const data::Rendering& rendering = layer.rendering();
  const std::int64_t count = grid.featureCount();

  // A cell's rings on the page: its quadrilateral, or its pieces where the
  // display's seam or edge parts it; none off the panel.
  auto corners = [&](std::int64_t i) -> std::vector<std::vector<CGPoint>> {
    std::vector<std::vector<CGPoint>> out;
    data::Bounds box;
    for (const auto& ring : grid.rings(i)) {
      auto& mapped = out.emplace_back();
      mapped.reserve(ring.size());
      // A ring's last point closes it; the path closes it itself.
      for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
        mapped.push_back(applying(ring[k], transform));
        box.add(mapped.back().x, mapped.back().y);
      }
    }
    if (out.empty()) return out;
    const CGRect r{box.minX, box.minY, box.maxX - box.minX, box.maxY - box.minY};
    if (!clip.intersects(r)) out.clear();
    return out;
  };
  auto colored = [&](std::int64_t i) -> const data::RGB* {
    if (!rendering.featureColors) return &style.fill;
    return featureColor(rendering, static_cast<std::size_t>(i));
  };

  if (rendering.cellImage) {
    surface.image(*rendering.cellImage, applying(grid.bounds(), transform));
  } else {
    constexpr std::int64_t batch = 4096;
    struct Group {
      std::vector<std::shared_ptr<CGMutablePath>> paths;
      CGColorRef color;
      std::int64_t last = batch;
    };
    // Ordered by colour code, so the output never depends on hashing.
    std::map<std::uint32_t, Group> groups;
    for (std::int64_t i = 0; i < count; ++i) {
      const data::RGB* color = colored(i);
      if (!color) continue;
      const auto mapped = corners(i);
      if (mapped.empty()) continue;
      const auto bytes = color->bytes();
      const std::uint32_t code = (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
      auto [at, fresh] = groups.try_emplace(code);
      Group& group = at->second;
      if (fresh) group.color = colorOf(*color);
      if (group.last == batch) {
        group.paths.push_back(CGMutablePath::make());
        group.last = 0;
      }
      for (const auto& ring : mapped) {
        group.paths.back()->addLines(ring);
        group.paths.back()->closeSubpath();
      }
      ++group.last;
    }
    for (const auto& [code, group] : groups) {
      for (const auto& path : group.paths) surface.cells(*path, group.color);
    }
  }

  const std::optional<data::RGB> cellOutline = data::Symbology::shownCellOutline(style, rendering);
  if (!cellOutline) return;
  std::optional<CGRect> sample;
  for (std::int64_t i = 0; i < count && !sample; ++i) sample = grid.cellBounds(i);
  if (!sample) return;
  const CGRect shown = applying(*sample, transform);
  // Written so that a NaN extent also leaves the outlines out.
  if (!(shown.absWidth() >= 3.0 && shown.absHeight() >= 3.0)) return;
  auto outlines = CGMutablePath::make();
  // A grid's own outline goes round every cell; the grey one given for a
  // pale class goes only where such a cell meets the page (an edge no other
  // drawn cell shares): inside the grid its neighbours' colours show it, and
  // a line round every cell laid a lattice of no class's colour over it.
  const bool own = style.cellStroke && charts::Ink::showsOnWhite(*style.cellStroke);
  // The lattice's cells that are drawn: a cell's edge is shared where the
  // cell across it is one of them. Its corners run lower left, lower right,
  // upper right, upper left, so its edges face the row below, the next
  // column, the row above and the column before.
  std::vector<bool> drawn;
  if (!own) {
    drawn.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, grid.cols * grid.rows)), false);
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int32_t cell = grid.cellOf[static_cast<std::size_t>(i)];
      if (cell >= 0 && static_cast<std::size_t>(cell) < drawn.size() && colored(i) && !grid.rings(i).empty())
        drawn[static_cast<std::size_t>(cell)] = true;
    }
  }
  const auto sharedAcross = [&](std::int32_t cell, std::size_t edge) {
    constexpr std::array<std::array<std::int64_t, 2>, 4> kAcross{{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}};
    const std::int64_t col = cell % grid.cols + kAcross[edge][0], row = cell / grid.cols + kAcross[edge][1];
    return col >= 0 && col < grid.cols && row >= 0 && row < grid.rows &&
           drawn[static_cast<std::size_t>(row * grid.cols + col)];
  };
  for (std::int64_t i = 0; i < count; ++i) {
    if (rendering.featureColors && !featureColor(rendering, static_cast<std::size_t>(i))) continue;
    const auto mapped = corners(i);
    if (mapped.empty()) continue;
    if (grid.inPieces(i)) {
      // A piece's edge along the map's edge, where the seam parted the cell,
      // bounds no cell: it is left unoutlined, as an area's is.
      const data::RGB* c = colored(i);
      if (!own && (!c || charts::Ink::showsOnWhite(*c))) continue;
      for (const auto& line : grid.outline(i)) {
        std::vector<CGPoint> along;
        along.reserve(line.size());
        for (const auto& p : line) along.push_back(applying(p, transform));
        outlines->addLines(along);
      }
      continue;
    }
    const auto& quad = mapped.front();
    if (own) {
      outlines->addLines(quad);
      outlines->closeSubpath();
      continue;
    }
    const data::RGB* c = colored(i);
    if (!c || charts::Ink::showsOnWhite(*c)) continue;
    const std::int32_t cell = grid.cellOf[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < quad.size(); ++k) {
      if (sharedAcross(cell, k)) continue;
      outlines->addLines({quad[k], quad[(k + 1) % quad.size()]});
    }
  }
  if (outlines->isEmpty()) return;
  surface.stroke(*outlines, colorOf(*cellOutline), 0.5);
}

}  // namespace kestrow::map
