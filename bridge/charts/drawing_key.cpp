// The shared key of a multi-panel figure: its items, their sizes, and how they
// flow into lines.
#include <algorithm>

#include "charts/drawing.h"
#include "charts/map_scale.h"

namespace kestrow::charts {

namespace {

// The colour bar of a legend in a key, as tall as it is drawn where the key
// has room.
constexpr double kKeyBar = 9;
// The least a key's colour bar is cut to: room for its two ends' labels and
// one between.
constexpr double kLeastKeyBar = 3.5;

double legendHeight(const Drawing& d, double fs) {
  double h = 0.8 * fs;
  const auto& bar = d.laidOut.colorBar;
  if (bar) {
    h = 0.8 * fs + kKeyBar * fs + 0.6 * fs;
    if (bar->title) h += 0.6 * fs;
  }
  // A colour bar alone carries the legend's title beside its own.
  if (d.laidOutLegend.title && !(bar && d.laidOut.legend.empty())) h += 1.3 * fs;
  for (const LegendItem& item : d.laidOut.legend) {
    if (const auto* size = std::get_if<LegendItem::Size>(&item.swatch)) {
      h += std::max(1.3 * fs, 2 * size->radius + 0.3 * fs);
    } else if (std::get<LegendItem::Mark>(item.swatch) == LegendItem::Mark::heading) {
      h += 1.9 * fs;
    } else {
      h += 1.3 * fs;
    }
  }
  return h;
}

}  // namespace

std::vector<Drawing::KeyItem> Drawing::keyItems(const std::optional<PanelKey>& key,
                                                const std::vector<Drawing>& legends, bool hasMarks,
                                                const Language& language, double fs,
                                                std::optional<double> trueAt) {
  std::vector<KeyItem> items;
  if (!key) return items;
  // Built in place: GCC 12 misreads moves of the string inside the variant as uninitialised.
  items.reserve(legends.size() + 2);
  if (key->title) {
    KeyItem& heading = items.emplace_back();
    auto& text = heading.kind.emplace<KeyItem::Heading>().text;
    text = key->title->render(language);
    heading.w = TextMetrics::reach(text, fs);
    heading.h = 1.6 * fs;
  }
  for (std::size_t i = 0; i < legends.size(); ++i) {
    KeyItem& item = items.emplace_back();
    item.kind.emplace<KeyItem::Legend>().index = i;
    item.w = legends[i].laidOutLegend.width - fs;
    item.h = legendHeight(legends[i], fs);
    if (legends[i].laidOut.colorBar) item.bar = kKeyBar * fs;
  }
  if (hasMarks) {
    MapMarks marks;
    marks.arrow = key->northArrow.value_or(false);
    // A bar that states its latitude has a label as long as its bar or
    // longer ("200 km（北纬 52°处）"): the block is measured with the widest
    // length such a bar reads, a continent's scale varying too much for more.
    if (key->scaleBar.value_or(false))
      marks.bar = MapMarks::Bar{0, trueAt ? MapScale::barLabel("5000 km", *trueAt, language) : "", 9 * fs};
    marks.fs = fs;
    marks.angle = 0;
    const auto [w, h] = marks.size(false);
    KeyItem& item = items.emplace_back();
    item.kind.emplace<KeyItem::Marks>();
    item.w = w;
    item.h = h;
  }
  return items;
}

Drawing::KeyFlow Drawing::flowKey(const std::vector<KeyItem>& items, double width, double fs) {
  KeyFlow flow;
  double x = 0, y = 0, line = 0;
  for (const KeyItem& item : items) {
    // The first item of a line is placed even when it is wider than the line.
    if (x > 0 && x + item.w > width) {
      y += line + 0.8 * fs;
      x = 0;
      line = 0;
    }
    flow.places.emplace_back(x, y);
    line = std::max(line, item.h);
    if (std::holds_alternative<KeyItem::Heading>(item.kind)) {
      // The next line starts right under the heading, without the gap between lines.
      y += line;
      x = 0;
      line = 0;
    } else {
      x += item.w + 1.5 * fs;
    }
  }
  flow.height = y + line;
  return flow;
}

double Drawing::fitKeyBeside(std::vector<KeyItem>& items, double room, double most, double fs) {
  double widest = 0;
  for (const KeyItem& item : items) widest = std::max(widest, item.w);
  // The narrowest width that keeps the key within the room, up to `most`:
  // a line is as wide as some run of items side by side.
  std::vector<double> runs;
  for (std::size_t i = 0; i < items.size(); ++i) {
    double w = -1.5 * fs;
    for (std::size_t j = i; j < items.size(); ++j) {
      w += items[j].w + 1.5 * fs;
      if (w > widest && w <= most) runs.push_back(w);
    }
  }
  std::sort(runs.begin(), runs.end());
  double width = widest;
  for (const double run : runs) {
    if (flowKey(items, width, fs).height <= room) break;
    width = run;
  }
  const KeyFlow flow = fitKey(items, width, room, fs);
  // As wide as its widest line: a heading on a line of its own keeps no room.
  double used = widest;
  for (std::size_t i = 0; i < items.size(); ++i) used = std::max(used, flow.places[i].first + items[i].w);
  return used;
}

Drawing::KeyFlow Drawing::fitKey(std::vector<KeyItem>& items, double width, double room, double fs) {
  const KeyFlow flow = flowKey(items, width, fs);
  const double over = flow.height - room;
  if (!(over > 0)) return flow;
  for (KeyItem& item : items) {
    if (!(item.bar > 0)) continue;
    const double cut = std::min(over, item.bar - kLeastKeyBar * fs);
    if (!(cut > 0)) continue;
    item.bar -= cut;
    item.h -= cut;
  }
  return flowKey(items, width, fs);
}

}  // namespace kestrow::charts
