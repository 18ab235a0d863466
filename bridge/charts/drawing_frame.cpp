// The plot frame: margins from the texts that must fit, the square and
// equal-axes plots, the clip path, the axes with their ticks and labels, the
// figure titles and caption, and the plot outline.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "charts/distinct_cut.h"
#include "charts/drawing.h"
#include "core/charts_layout.h"
#include "toolkit/line_breaks.h"
#include "toolkit/unicode.h"

namespace kestrow::charts {

namespace {

using toolkit::opensNoLine;

constexpr std::string_view kBlack = "#000000";
constexpr std::string_view kGrey = "#737373";

// Numbers in attributes never leave the finite range the writer allows.
std::string num(double v) { return SVGDocument::coordinate(v).value_or("0"); }

void tickLine(SVGDocument& doc, double x1, double y1, double x2, double y2) {
  if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return;
  doc.element("line", {{"x1", num(x1)},
                       {"y1", num(y1)},
                       {"x2", num(x2)},
                       {"y2", num(y2)},
                       {"stroke", std::string(kBlack)},
                       {"stroke-width", "0.5"}});
}

// Closing punctuation, which must not begin a line: the break goes before
// the character it closes, so that character carries it along. (The ellipsis
// joins them: "……" is one mark and no line opens with it.)
bool isBreakPoint(std::string_view character) {
  return character == " " || TextMetrics::width(character, 1) == 1;
}

// For each character of `text`, whether it goes on one of `names` begun
// before it.
std::vector<char> nameContinues(std::string_view text, const std::vector<std::string_view>& chars,
                                const std::vector<std::string>& names) {
  std::vector<char> out(chars.size(), 0);
  if (names.empty()) return out;
  // The character that starts at each byte, where one does.
  std::vector<std::size_t> at(text.size() + 1, chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) at[static_cast<std::size_t>(chars[i].data() - text.data())] = i;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    for (std::size_t from = text.find(name); from != std::string_view::npos; from = text.find(name, from + 1)) {
      const std::size_t first = at[from], end = at[from + name.size()];
      if (first == chars.size() || (end == chars.size() && from + name.size() != text.size())) continue;
      for (std::size_t k = first + 1; k < std::min(end, chars.size()); ++k) out[k] = 1;
    }
  }
  return out;
}

std::string joined(const std::vector<std::string_view>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out.append(parts[i]);
  return out;
}

bool isLatinOrChinese(const Language& lang) { return lang == Language::en() || lang == Language::zhHans(); }

double widest(const std::vector<std::string>& labels, double size) {
  double w = 0;
  for (const auto& l : labels) w = std::max(w, TextMetrics::reach(l, size));
  return w;
}

// The room across their lines that labels of `size` need so that they do not
// touch: a level line's glyphs stand about 0.92 of the size high; a turned
// line's are read across its slant, where a whole size and a gap keep
// neighbours apart whatever their script, accents and descenders.
constexpr double kLineGap = 0.6;
double lineHeight(bool turned) { return turned ? 1.15 : 0.92; }
double lineRoom(double size, bool turned) { return lineHeight(turned) * size + kLineGap; }

// How many categories a label stands for so that labels `pitch` apart across
// their lines do not touch.
std::size_t labelStep(double pitch, double size, bool turned) {
  const double need = lineRoom(size, turned);
  if (!(pitch > 0)) return 1;
  return static_cast<std::size_t>(std::max(1.0, std::ceil(need / pitch - 1e-9)));
}

// The least size a band's label is set at, as a share of the font size: a
// name without ascenders then still stands over 2 pt tall at the figures'
// 8 pt, the least a reader reads.
constexpr double kLeastBandLabel = 0.48;
// Labels in tiers are set just over the least size a chart's text takes
// (4 pt at the figures' 8 pt), no larger: a taller label would reach past
// its own band's neighbours and read as theirs.
constexpr double kLeastTiered = 0.51;

// The size at which labels `pitch` apart across their lines all fit, none
// where that is below the least size.
std::optional<double> bandLabelSize(double pitch, double fs, bool turned) {
  if (labelStep(pitch, fs, turned) == 1) return fs;
  const double size = (pitch - kLineGap) / lineHeight(turned) - 1e-9;
  if (size >= kLeastBandLabel * fs) return size;
  return std::nullopt;
}

// How the labels of a band axis are set, one rule for every band axis,
// level or turned: each band keeps its label, set smaller where neighbours
// would touch, down to kLeastBandLabel of the font size. Turned labels stand
// `band` × sin 45° apart across their slant; where that is too close even
// at the least size they stand upright, a whole band apart. A band left
// without its name leaves the reader to guess which bar is which factor.
// Only bands too narrow for a label at the least size upright (hundreds of
// strata, where a name a band could not be read anyway) keep the font size
// and label every step-th band, turned.
using BandLabelling = Drawing::BandLabelling;
BandLabelling bandLabelling(double band, double fs, bool turned) {
  constexpr double kAcrossSlant = 0.70710678118654752;
  if (!turned) {
    if (const auto size = bandLabelSize(band, fs, false)) return {*size, 1};
    return {fs, labelStep(band, fs, false)};
  }
  if (const auto size = bandLabelSize(kAcrossSlant * band, fs, true)) return {*size, 1};
  // Upright, a line's glyphs stand across the band as a level line's stand
  // across its row.
  if (const auto size = bandLabelSize(band, fs, false)) return {*size, 1, true};
  return {fs, labelStep(kAcrossSlant * band, fs, true)};
}

// The labelling the margins were sized for where it still fits bands
// `band` wide; otherwise its size, every step-th band labelled, which stays
// within the margins where the font size would not.
BandLabelling sizedLabelling(const BandLabelling& sized, double band, bool turned) {
  constexpr double kAcrossSlant = 0.70710678118654752;
  const bool slanted = turned && !sized.upright;
  const double across = slanted ? kAcrossSlant * band : band;
  const std::size_t step = labelStep(static_cast<double>(sized.tiers) * across, sized.size, slanted);
  return {sized.size, step, sized.upright, step == 1 ? sized.tiers : 1};
}

// The room a band axis's labels take out from it, tier beside tier.
double tiersReach(const BandLabelling& set, double widestLabel, double fs) {
  return static_cast<double>(set.tiers) * widestLabel + static_cast<double>(set.tiers - 1) * 0.3 * fs;
}

// The room below a bare map, in sizes: it has no axis labels.
constexpr double kBareAxisRoom = 0.3;

// A panel's titles' room above and below what it draws.
std::pair<double, double> panelTitlesRoom(const PanelContext& panel, double fs) {
  return {panel.gap + 0.4 * fs + (panel.tag || panel.strip ? 1.8 * fs : 0), panel.caption ? 1.8 * fs : 0.3 * fs};
}

}  // namespace

std::pair<double, double> Drawing::bareMapFrameRoom(const PanelContext& panel, double fs) {
  const auto [top, bottom] = panelTitlesRoom(panel, fs);
  return {top, bottom + kBareAxisRoom * fs};
}

std::pair<double, double> Drawing::titles() {
  const Frame& r = region;
  if (panel) {
    if (panel->caption)
      doc.text(*panel->caption, r.x0 + 0.6 * fs, r.y1 - 0.6 * fs, 0.85 * fs, SVGDocument::Anchor::start, kGrey, 0,
               false);
    return panelTitlesRoom(*panel, fs);
  }
  doc.element("rect", {{"x", num(r.x0)},
                       {"y", num(r.y0)},
                       {"width", num(std::max(r.x1 - r.x0, 0.0))},
                       {"height", num(std::max(r.y1 - r.y0, 0.0))},
                       {"fill", "#FFFFFF"}});
  double top = 0.8 * fs;
  const double cx = (r.x0 + r.x1) / 2;
  if (spec.title) {
    const std::string t = spec.title->render(lang);
    const double w = TextMetrics::reach(t, 1.2 * fs);
    const double s = 1.08 * w <= 1 ? 1.2 * fs : std::min(1.2 * fs, (r.x1 - r.x0 - fs) * 1.2 * fs / (1.08 * w));
    doc.text(t, cx, r.y0 + top + 1.2 * fs, s, SVGDocument::Anchor::middle, kBlack, 0, true);
    top += 1.2 * fs + 0.5 * fs;
  }
  if (spec.subtitle) {
    const std::string t = spec.subtitle->render(lang);
    const double w = TextMetrics::reach(t, fs);
    const double s = 1.02 * w <= 1 ? fs : std::min(fs, (r.x1 - r.x0 - fs) * fs / (1.02 * w));
    doc.text(t, cx, r.y0 + top + fs, s, SVGDocument::Anchor::middle, kGrey, 0, false);
    top += fs + 0.5 * fs;
  }
  // Below their descent the titles leave room for the top of a tick label
  // that stands at the plot's upper edge, however wide they are drawn.
  if (spec.title || spec.subtitle) top += 0.4 * fs;
  const auto lines = captionLines();
  // In reading order, so that text taken from the picture reads as written.
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const double y = r.y1 - 0.6 * fs - 1.2 * fs * static_cast<double>(lines.size() - 1 - k);
    doc.text(lines[k], r.x0 + 0.6 * fs, y, 0.85 * fs, SVGDocument::Anchor::start, kGrey, 0, false);
  }
  return {top, 0.6 * fs + 1.2 * fs * static_cast<double>(lines.size())};
}

std::vector<std::string> Drawing::captionLines() const {
  if (!spec.caption) return {};
  std::vector<std::string> names;
  for (const auto& [full, shown] : spec.fieldCodes) names.push_back(shown);
  return wrapped(spec.caption->render(lang), region.x1 - region.x0 - 1.2 * fs, 0.85 * fs, names);
}

std::vector<std::string> Drawing::wrapped(std::string_view text, double limit, double size,
                                          const std::vector<std::string>& names) {
  const auto chars = toolkit::graphemeClusters(text);
  const auto spaceAt = [&](std::size_t i) { return chars[i] == " "; };
  // A name the text holds ("降水量年平均值毫米平滑字段第一版_004", a field's
  // code) is one word, never broken between its ideographs as Chinese prose is.
  const std::vector<char> inName = nameContinues(text, chars, names);
  // A line may end before chars[k] after a blank or a full-width character,
  // unless chars[k] is closing punctuation or goes on a name.
  const auto breaksBefore = [&](std::size_t k) {
    return k > 0 && k < chars.size() && !inName[k] && isBreakPoint(chars[k - 1]) &&
           !opensNoLine(toolkit::firstScalar(chars[k]));
  };
  // Whether the name that begins at chars[start] fits on a line by itself,
  // with the punctuation that closes it, which no line opens with.
  const auto nameFitsALine = [&](std::size_t start) {
    std::size_t end = start + 1;
    while (end < chars.size() && inName[end]) ++end;
    while (end < chars.size() && opensNoLine(toolkit::firstScalar(chars[end]))) ++end;
    return TextMetrics::reach(joined(chars, start, end), size) <= limit;
  };
  // Lines as [begin, end) of chars, so that a later look at a line and the
  // one before it can move their border.
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  // The current line's width is kept as characters join and leave it, so a
  // long text is wrapped in linear time.
  std::size_t begin = 0;
  double width = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const double cw = TextMetrics::reach(chars[i], size);
    if (begin == i || width + cw <= limit) {
      width += cw;
      continue;
    }
    std::size_t next = i;
    while (next > begin && !breaksBefore(next)) --next;
    // A break that would leave one character alone on its line is none,
    // unless what follows is a name that the line could not hold whole and a
    // line of its own can: a name no line holds is cut wherever it stands.
    if (next > begin && toolkit::lineCharacters(joined(chars, begin, next)) == 1 &&
        !(next + 1 < chars.size() && inName[next + 1] && nameFitsALine(next)))
      next = begin;
    if (next == begin) {
      // No place to break: the line is cut where it is full, still never
      // before closing punctuation.
      next = i;
      while (next > begin + 1 && opensNoLine(toolkit::firstScalar(chars[next]))) --next;
    }
    lines.emplace_back(begin, next);
    begin = next;
    width = TextMetrics::reach(joined(chars, begin, i), size);
    width += cw;
  }
  lines.emplace_back(begin, chars.size());
  // A character alone on its line takes the end of the line before along;
  // a word cut where its line was full gives its last character.
  toolkit::keepNoCharacterAlone(
      lines, {[&](std::size_t from, std::size_t to) { return toolkit::lineCharacters(joined(chars, from, to)); },
              [&](std::size_t k, std::size_t start) {
                const bool cut = !breaksBefore(start) && !spaceAt(start - 1);
                return breaksBefore(k) || (cut && !spaceAt(k - 1) && !opensNoLine(toolkit::firstScalar(chars[k])));
              },
              [&](std::size_t from, std::size_t to) {
                return TextMetrics::reach(toolkit::trimmedWhitespace(joined(chars, from, to)), size) <= limit;
              }});
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const std::string line = joined(chars, lines[j].first, lines[j].second);
    out.push_back(j + 1 < lines.size() ? toolkit::trimmedWhitespace(line) : line);
  }
  return out;
}

// A panel keeps its category labels to 10 fs, cut all at once as a lone
// chart's are, so that names differing only in their middle stay apart.
double Drawing::figureNames() const { return (panel ? panel->names : 10) * fs; }

std::vector<std::string> Drawing::tickShown(const std::vector<std::string>& labels) const {
  if (!panel || !panel->frameSide) return labels;
  // A field's code is not cut to the panels' share of names; the axis holds
  // it within its own bounds (`frame`).
  return distinctCut(labels, figureNames(), fs, spec.fieldCodesShown);
}

void Drawing::box(const Frame& f) {
  doc.element("rect", {{"x", num(f.x0)},
                       {"y", num(f.y0)},
                       {"width", num(std::max(f.x1 - f.x0, 0.0))},
                       {"height", num(std::max(f.y1 - f.y0, 0.0))},
                       {"fill", "none"},
                       {"stroke", std::string(kBlack)},
                       {"stroke-width", "0.6"}});
}

std::optional<std::string> Drawing::stripShown(const std::optional<std::string>& strip) const {
  if (!strip) return std::nullopt;
  if (!panel || !panel->frameSide) return strip;
  const double k = isLatinOrChinese(lang) ? 1 : 0.7;
  // A panel's title is most often a variable's name, told from its
  // neighbours' by its end: a cut keeps the end.
  const double size = fs;
  return tailCut(*strip, (*panel->frameSide + 12 * fs) / k,
                 [size](std::string_view t) { return TextMetrics::reach(t, size); }, panel->rivals);
}

Drawing::Framed Drawing::frame(const Scale& x, const Scale& y, const std::optional<Axis>& xAxis,
                               const std::optional<Axis>& yAxis, std::optional<std::string> xTitle,
                               std::optional<std::string> yTitle, const std::vector<LegendItem>& given,
                               const std::optional<ColorBar>& colorBar) {
  ReadablePlane plane = readablePlane(x, y, xAxis, yAxis, xTitle, yTitle, given, colorBar);
  if (plane.laid) {
    doc.append(std::move(plane.laid->second));
    return plane.laid->first;
  }
  return framePlane(plane.x, plane.y, y, xAxis, yAxis, std::move(xTitle), std::move(yTitle), given, colorBar);
}

// A map keeps one scale both ways, so a set far wider than tall (a strip, a
// line of points along a parallel) or far taller than wide would be drawn as
// a hairline however large its panel. Its plane is widened about the data
// along the short side until the drawn map is kMinMapHeight across, or fills
// its room where that is less: the scale, and with it the scale bar, stays
// true both ways. The room depends on the margins, and an axis' margin on its
// ticks, so the frame is tried on a scratch page until the map is wide enough.
// The trial that needs no widening is the frame itself and is kept: a bare
// map's frame places its north arrow and scale bar by looking at every
// sample, and a map of 50,000 samples laid out twice spent a fifth of its
// drawing on the second layout.
Drawing::ReadablePlane Drawing::readablePlane(const Scale& x, const Scale& y, const std::optional<Axis>& xAxis,
                                               const std::optional<Axis>& yAxis,
                                               const std::optional<std::string>& xTitle,
                                               const std::optional<std::string>& yTitle,
                                               const std::vector<LegendItem>& given,
                                               const std::optional<ColorBar>& colorBar) {
  ReadablePlane plane{x, y, std::nullopt};
  const auto plain = [](const Scale& s, const std::optional<Axis>& axis) {
    const auto* l = s.asLinear();
    return l && !l->log && l->lo < l->hi && std::isfinite(l->hi - l->lo) && !(axis && (axis->min || axis->max));
  };
  if (!equalAxes() || !plain(x, xAxis) || !plain(y, yAxis)) return plane;
  const bool degrees = spec.map && spec.map->units == MapStyle::Units::degrees;
  const double least = morvex::charts::kMinMapHeight * SVGDocument::ptPerMM;
  // Widened by `by` about its middle; latitudes stay on the Earth.
  const auto widened = [](const Scale& s, double by, bool latitude) {
    const auto& l = *s.asLinear();
    const double half = (l.hi - l.lo) / 2 * by;
    double lo = (l.lo + l.hi) / 2 - half, hi = (l.lo + l.hi) / 2 + half;
    if (latitude) {
      if (hi - lo >= 180) return Scale::linear(-90, 90, false);
      if (lo < -90) hi += -90 - lo, lo = -90;
      if (hi > 90) lo -= hi - 90, hi = 90;
    }
    return Scale::linear(lo, hi, false);
  };
  for (int pass = 0; pass < 4; ++pass) {
    SVGDocument kept = std::exchange(doc, doc.blank());
    std::optional<Framed> trial;
    try {
      trial = framePlane(plane.x, plane.y, y, xAxis, yAxis, xTitle, yTitle, given, colorBar);
    } catch (...) {
      doc = std::move(kept);
      throw;
    }
    SVGDocument laid = std::exchange(doc, std::move(kept));
    const auto [roomW, roomH] = laidOutRoom;
    const double fw = trial->frame.x1 - trial->frame.x0, fh = trial->frame.y1 - trial->frame.y0;
    const double wantW = std::min(roomW, least), wantH = std::min(roomH, least);
    bool wider = false;
    if (fh > 0 && fh < wantH * (1 - 1e-6)) {
      plane.y = widened(plane.y, wantH / fh, degrees);
      wider = true;
    } else if (fw > 0 && fw < wantW * (1 - 1e-6)) {
      plane.x = widened(plane.x, wantW / fw, false);
      wider = true;
    }
    if (!wider) {
      plane.laid.emplace(std::move(*trial), std::move(laid));
      break;
    }
  }
  return plane;
}

Drawing::Framed Drawing::framePlane(const Scale& x, const Scale& y, const Scale& own, const std::optional<Axis>& xAxis,
                                    const std::optional<Axis>& yAxis, std::optional<std::string> xTitle,
                                    std::optional<std::string> yTitle, const std::vector<LegendItem>& given,
                                    const std::optional<ColorBar>& colorBar) {
  const bool bare = bareMap();
  // Band labels set smaller than the font size are laid out again with
  // margins that hold them as drawn: the room names at the font size would
  // have taken goes to the plot, and so to the bands.
  const bool firstLayout = !bandLabelsSized && (x.isBand() || y.isBand()) && !bare;
  std::optional<SVGDocument> before;
  std::optional<std::string> givenXTitle, givenYTitle;
  if (firstLayout) {
    before = doc;
    givenXTitle = xTitle;
    givenYTitle = yTitle;
  }
  if (bare) {
    xTitle.reset();
    yTitle.reset();
  }
  const double* frameSide = panel && panel->frameSide ? &*panel->frameSide : nullptr;
  if (frameSide) {
    if (xTitle) xTitle = shortened(*xTitle, 4 * fs + *frameSide, fs);
    if (yTitle) yTitle = shortened(*yTitle, 4 * fs + *frameSide, fs);
  }
  auto [top, bottom] = titles();

  const double r0 = panel ? 0.6 * fs : 0.8 * fs;
  double right = r0;
  // Legend labels are cut like category labels, to 30 % of the width at most:
  // a key of long names never takes the plot's room or reaches the page's edge.
  // The words a key says of the grey marks are a sentence, not a name: a
  // key down the right side wraps them to that room and keeps them whole.
  std::vector<LegendItem> legend = given;
  {
    const double room = frameSide ? figureNames() : std::max(10 * fs, 0.3 * (region.x1 - region.x0));
    const bool down = !spec.legend || !spec.legend->position || *spec.legend->position == Legend::Position::right;
    std::vector<std::string> labels;
    labels.reserve(legend.size());
    for (const LegendItem& item : legend) labels.push_back(item.label);
    // Cut to the room the key is laid out in, as its text is drawn.
    labels = distinctCut(labels, room, [this](std::string_view t) { return TextMetrics::reach(t, fs); });
    for (std::size_t i = 0; i < legend.size(); ++i) {
      if (down && (legend[i].noValue || legend[i].phrase)) {
        const double wrapRoom = legend[i].phrase ? std::max(room, 8 * fs) : room;
        std::string lines;
        for (const std::string& line : wrapped(legend[i].label, wrapRoom, fs)) lines += (lines.empty() ? "" : "\n") + line;
        if (!lines.empty()) labels[i] = std::move(lines);
      }
      legend[i].label = std::move(labels[i]);
    }
  }
  const auto plan = legendPlan(legend, colorBar, top, bottom, right);
  laidOutLegend = {plan ? plan->title : std::nullopt, plan ? plan->position : Legend::Position::none, right - r0,
                   plan.has_value(), plan ? plan->columns : std::nullopt};

  const auto xt = ticks(x, xAxis);
  const auto yt = ticks(y, yAxis);
  const auto bandLabels = [&](const Scale& s, const std::optional<Axis>& axis) {
    std::vector<std::string> out;
    if (const auto* band = s.asBand()) {
      out.reserve(band->size());
      for (const auto& c : *band) {
        std::string shown = numberShown(c);
        if (axis && axis->categoryLabels) {
          if (const auto it = axis->categoryLabels->find(c); it != axis->categoryLabels->end()) {
            shown = it->second.render(lang);
          }
        }
        out.push_back(std::move(shown));
      }
    }
    return tickShown(out);
  };
  auto xl = bandLabels(x, xAxis);
  const double regionW = region.x1 - region.x0, regionH = region.y1 - region.y0;
  // Long category names are cut, never the plot: a y label keeps at most 30 %
  // of the width, a turned x label (below) at most 40 % of the height. A
  // field's code keeps up to 45 % of the width, 60 % of the height turned,
  // and is not cut to a panel's share of names: the margins grow to hold it.
  const double yRoom = std::max(10 * fs, 0.3 * regionW);
  const auto yl = distinctCut(bandLabels(y, yAxis), frameSide ? figureNames() : yRoom, fs, spec.fieldCodesShown,
                              std::max(yRoom, 0.45 * regionW));
  std::vector<std::string> xtLabels, ytLabels;
  for (const auto& t : xt) xtLabels.push_back(t.label);
  for (const auto& t : yt) ytLabels.push_back(t.label);
  const double ySize = bandLabelsSized && !yl.empty() ? bandLabelsSized->second.size : fs;
  const double wy = yl.empty() ? widest(ytLabels, fs)
                  : bandLabelsSized ? tiersReach(bandLabelsSized->second, widest(yl, ySize), fs)
                                    : widest(yl, fs);

  double left = 0.6 * fs + wy + 0.3 * fs + 0.35 * fs + (yTitle ? 1.4 * fs : 0);
  const bool verticalX = xAxis && xAxis->verticalLabels == true && !x.isBand();
  double axisRoom = verticalX ? (xtLabels.empty() ? fs : widest(xtLabels, fs)) + 0.35 * fs + 0.3 * fs + 0.2 * fs
                              : fs + 0.35 * fs + 0.3 * fs;
  if (xTitle) axisRoom += 1.4 * fs;
  if (bare) {
    left = 0.6 * fs;
    axisRoom = kBareAxisRoom * fs;
  }

  // The label of a band lower than a line reaches above its band's middle:
  // the plot starts low enough that the first one clears the titles.
  if (!yl.empty()) {
    const double pitch = (regionH - top - bottom) / static_cast<double>(yl.size());
    top += std::max(0.0, 0.4 * fs - pitch / 2);
  }
  const PanelFit* fit = panel && panel->fit ? &*panel->fit : nullptr;
  double topMargin = top;
  if (fit) {
    left = std::max(left, fit->left);
    right = std::max(right, fit->right);
    topMargin = std::max(top, fit->top);
  }
  const double extraTop = topMargin - top;
  const bool square = spec.square == true && !equalAxes();

  bool rotated = false;
  if (!xl.empty()) {
    // Labels turn and reach by a figure panel's own side, not by the room of
    // a cell still being fitted, whose width and height would otherwise each
    // turn on the other.
    const double side = figureSide();
    double available = side > 0 ? side : regionW - left - right;
    if (square) {
      const double below = fit ? std::max(bottom + axisRoom, fit->bottom) : bottom + axisRoom;
      available = std::min(available, regionH - topMargin - below);
    }
    double widestX = widest(xl, fs);
    const double n = static_cast<double>(xl.size());
    if (widestX > 0.9 * available / n) {
      rotated = true;
      const double xRoom = std::max(10 * fs, 0.4 * regionH / 0.71);
      xl = distinctCut(xl, xRoom, fs, spec.fieldCodesShown, std::max(xRoom, 0.6 * regionH / 0.71));
      // Turned labels reach left of their ticks and down by their slant;
      // upright ones only down, by their length.
      const BandLabelling set = bandLabelsSized ? bandLabelsSized->first : BandLabelling{fs, 1};
      widestX = widest(xl, set.size);
      const double z = regionW - right;
      if (set.upright) {
        axisRoom += tiersReach(set, widestX, fs) + 0.2 * fs - fs;
      } else {
        for (std::size_t i = 0; i < xl.size(); ++i) {
          const double t = (static_cast<double>(i) + 0.5) / n;
          const double reach = 0.3 * fs + 0.71 * (0.7 * set.size + TextMetrics::reach(xl[i], set.size));
          left = std::max(left, side > 0 ? reach - t * side : (reach - z * t) / (1 - t));
        }
        axisRoom += 0.71 * widestX - (fs - set.size);
      }
    }
  }

  const double extraBottom = fit && !bare ? std::max(0.0, fit->bottom - bottom - axisRoom) : 0.0;
  const double bottomMargin = axisRoom + extraBottom + bottom;

  const std::optional<std::string> strip = panel ? stripShown(panel->strip) : std::nullopt;
  if (frameSide && strip) {
    const double s = 0.6 * fs + (panel->tag ? TextMetrics::reach(*panel->tag, 1.1 * fs) : 0) + 0.5 * fs;
    const double side = equalAxes() ? std::max(*frameSide, regionW - right - s) : *frameSide;
    const double f = isLatinOrChinese(lang) ? 1 : 0.7;
    const double e = std::max((f * TextMetrics::reach(*strip, fs) - side) / 2, 0.0);
    left = std::max(left, s + e);
    right = std::max(right, 0.3 * fs + e);
  }

  // The last x tick label is centred on its tick, which may stand at the
  // axis' very end: the room right of the plot holds half of it and 0.4 of
  // the size beyond, so a font that sets it a little wider still keeps it
  // on the page. (Taken at the end whatever the plot's width, so a panel's
  // margins stay the same in every cell.)
  if (x.asLinear() && !verticalX && !bare && !xt.empty()) {
    right = std::max(right, TextMetrics::reach(xt.back().label, fs) / 2 + 0.4 * fs);
  }
  laidOutFit = PanelFit{left, right, topMargin, bottomMargin, std::nullopt};
  const double px0 = region.x0 + left, py0 = region.y0 + topMargin;
  const double w = region.x1 - right - px0, h = region.y1 - bottomMargin - py0;
  laidOutRoom = {w, h};
  if (!legendProbe && !(w > 3 * fs && h > 3 * fs)) throw tooSmall();

  double dx = 0, dy = 0, fw = w, fh = h;
  const auto* lx = x.asLinear();
  const auto* ly = y.asLinear();
  if (square) {
    const double side = std::min(w, h);
    dx = (w - side) / 2;
    dy = (h - side) / 2;
    fw = fh = side;
  } else if (equalAxes() && lx && ly && !lx->log && !ly->log && lx->lo < lx->hi && ly->lo < ly->hi) {
    const auto* data = own.asLinear();
    const double stretch = data && !data->log ? degreeStretch(data->lo, data->hi) : degreeStretch(ly->lo, ly->hi);
    double k = std::min(h / (ly->hi - ly->lo), w / (stretch * (lx->hi - lx->lo)));
    if (fit && fit->mapScale) k = std::min(k, *fit->mapScale);
    if (bare && mapData && spec.map && (spec.map->northArrow == true || spec.map->scaleBar == true)) {
      // Marks that would cover data and find no room below the plot get it
      // by a smaller map: the bottom margin grows by the missing room.
      const double tw = stretch * (lx->hi - lx->lo) * k, th = (ly->hi - ly->lo) * k;
      const Frame trial{px0, py0, px0 + tw, py0 + th};
      const auto plan = marksPlan(*mapData, trial, Placed{x, trial.x0, trial.x1}, Placed{y, trial.y1, trial.y0});
      if (plan && plan->score >= 1 && plan->cellRoom < 0) {
        const double c = plan->cellRoom;
        laidOutFit.bottom -= c;
        double k2 = std::min(w / (stretch * (lx->hi - lx->lo)), (h + c) / (ly->hi - ly->lo));
        if (fit && fit->mapScale) k2 = std::min(k2, *fit->mapScale);
        k = std::min(k2, std::max(th + c, th / 2) / (ly->hi - ly->lo));
      }
    }
    laidOutFit.mapScale = k;
    fw = stretch * (lx->hi - lx->lo) * k;
    fh = (ly->hi - ly->lo) * k;
    dx = (w - fw) / 2;
    dy = bare ? 0 : (h - fh) / 2;
  }
  const Frame plot{px0 + dx, py0 + dy, px0 + dx + fw, py0 + dy + fh};
  laidOut = LaidOut{legend, colorBar, x, y, plot, std::nullopt};
  if (firstLayout) {
    // Bands too narrow for neighbours' labels side by side at the least
    // size set them in two tiers, each band still named at its own tick;
    // only bands too narrow even for that (hundreds of strata) are
    // labelled every few.
    const auto reserved = [&](double band, bool turned) {
      const BandLabelling set = bandLabelling(band, fs, turned);
      if (set.step == 1) return set;
      const double size = std::max(kLeastBandLabel, kLeastTiered) * fs;
      return labelStep(2 * band, size, false) == 1 ? BandLabelling{size, 1, turned, 2} : set;
    };
    const BandLabelling bx =
        rotated ? reserved((plot.x1 - plot.x0) / static_cast<double>(xl.size()), true) : BandLabelling{fs, 1};
    const BandLabelling by =
        yl.empty() ? BandLabelling{fs, 1} : reserved((plot.y1 - plot.y0) / static_cast<double>(yl.size()), false);
    if (bx.size < fs || bx.upright || by.size < fs) {
      doc = std::move(*before);
      bandLabelsSized.emplace(bx, by);
      try {
        Framed again = framePlane(x, y, own, xAxis, yAxis, givenXTitle, givenYTitle, given, colorBar);
        bandLabelsSized.reset();
        return again;
      } catch (...) {
        bandLabelsSized.reset();
        throw;
      }
    }
  }
  const Placed px{x, plot.x0, plot.x1};
  const Placed py = y.isBand() ? Placed{y, plot.y0, plot.y1} : Placed{y, plot.y1, plot.y0};

  doc.def("<clipPath id=\"" + clipID + "\"><rect x=\"" + num(plot.x0) + "\" y=\"" + num(plot.y0) + "\" width=\"" +
          num(plot.x1 - plot.x0) + "\" height=\"" + num(plot.y1 - plot.y0) + "\"/></clipPath>");

  if (panel) {
    const double baseline = region.y0 + extraTop + dy + panel->gap + 0.4 * fs + fs;
    double tagEnd = region.x0;
    if (panel->tag) {
      const double tx = region.x0 + dx + 0.6 * fs;
      doc.text(*panel->tag, tx, baseline, 1.1 * fs, SVGDocument::Anchor::start, kBlack, 0, true);
      tagEnd = tx + TextMetrics::reach(*panel->tag, 1.1 * fs) + 0.4 * fs;
    }
    if (strip) {
      double centre = (plot.x0 + plot.x1) / 2;
      const double room = std::min(centre - tagEnd, region.x1 - centre);
      const double sw = TextMetrics::reach(*strip, fs);
      const double size = room < sw / 2 ? std::max(0.7 * fs, fs * room / (sw / 2)) : fs;
      // A strip wider, at its smallest, than the region beside the tag keeps
      // its start and its telling end; the report lists it with its full name.
      // (Measured 10 % wide: a viewer's fonts set a long name a little wider
      // than the measure, and it must still clear the tag.)
      constexpr double wide = 1.1;
      const double across = (region.x1 - tagEnd - 0.3 * fs) / wide;
      const std::string shown = TextMetrics::reach(*strip, size) > across
                                    ? tailCut(
                                          *strip, across,
                                          [size](std::string_view t) { return TextMetrics::reach(t, size); },
                                          panel->rivals)
                                    : *strip;
      // A strip that even at its smallest would reach the tag (a narrow map
      // under a long title) moves right, off the tag, as far as the region allows.
      const double half = wide * TextMetrics::reach(shown, size) / 2;
      if (centre - half < tagEnd) centre = std::max(centre, std::min(tagEnd + half, region.x1 - half));
      doc.text(shown, centre, baseline, size, SVGDocument::Anchor::middle, kBlack, 0, false);
    }
  }

  doc.open("g", {{"id", "axes" + idSuffix}, {"stroke-linecap", "square"}});
  if (!bare) {
    const double tick = 0.35 * fs;
    if (!xl.empty()) {
      // Where turned labels stand closer across their lines than a line
      // needs, they are set smaller, upright, or only every step-th is written.
      const double band = (plot.x1 - plot.x0) / static_cast<double>(xl.size());
      const auto [size, step, upright, tiers] = !rotated          ? BandLabelling{fs, 1}
                                                : bandLabelsSized ? sizedLabelling(bandLabelsSized->first, band, true)
                                                                  : bandLabelling(band, fs, true);
      // A label of an outer tier is reached by its tick, drawn out to it.
      const double tierDepth = widest(xl, size) + 0.3 * fs;
      laidOut.bandLabelY = rotated ? plot.y1 + tick + 0.9 * size : plot.y1 + tick + 0.3 * fs + 0.8 * fs;
      // Where only every step-th label is written, only its tick is drawn:
      // a tick a band on hundreds of bands merges into a black band.
      for (std::size_t i = 0; i < xl.size(); ++i) {
        if (i % step != 0) continue;
        const double cx = px.center(i);
        const double out = static_cast<double>(i % tiers) * tierDepth;
        tickLine(doc, cx, plot.y1, cx, plot.y1 + tick + out);
        if (upright) {
          // Read upwards, ending at its tick, its glyphs centred on it.
          doc.text(xl[i], cx + 0.35 * size, plot.y1 + tick + 0.3 * fs + out, size, SVGDocument::Anchor::end, kBlack,
                   -90, false);
        } else if (rotated) {
          doc.text(xl[i], cx, plot.y1 + tick + 0.9 * size, size, SVGDocument::Anchor::end, kBlack, -45, false);
        } else {
          doc.text(xl[i], cx, plot.y1 + tick + 0.3 * fs + 0.8 * fs, fs, SVGDocument::Anchor::middle, kBlack, 0,
                   false);
        }
      }
    } else {
      const std::size_t n = xt.size();
      std::vector<double> pos(n), at(n), width(n);
      for (std::size_t i = 0; i < n; ++i) {
        pos[i] = px.pos(xt[i].value);
        width[i] = TextMetrics::reach(xt[i].label, fs);
        // A label at the plot's end keeps inside the region: it moves in
        // from its tick rather than past the page's edge.
        at[i] = verticalX ? pos[i]
                          : std::max(std::min(pos[i], region.x1 - 0.3 * fs - width[i] / 2),
                                     region.x0 + 0.3 * fs + width[i] / 2);
      }
      const auto apart = [&](std::size_t a, std::size_t b) {
        return verticalX ? std::fabs(at[b] - at[a]) >= fs
                         : std::fabs(at[b] - at[a]) >= 0.2 * fs + width[a] / 2 + width[b] / 2;
      };
      // Labels too wide for every tick are written at every step-th one, the
      // least step at which none meets the next: a scale that skipped only
      // its wider numbers (800, then 1200) would read as uneven.
      std::size_t step = 1;
      const auto fits = [&](std::size_t k) {
        for (std::size_t i = 0; i + k < n; i += k)
          if (!apart(i, i + k)) return false;
        return true;
      };
      while (step < n && !fits(step)) ++step;
      for (std::size_t i = 0; i < n; ++i) {
        tickLine(doc, pos[i], plot.y1, pos[i], plot.y1 + tick);
        if (i % step != 0) continue;
        if (verticalX) {
          doc.text(xt[i].label, pos[i] + tick, plot.y1 + tick + 0.3 * fs, fs, SVGDocument::Anchor::end, kBlack, -90,
                   false);
        } else {
          doc.text(xt[i].label, at[i], plot.y1 + tick + 0.3 * fs + 0.8 * fs, fs, SVGDocument::Anchor::middle, kBlack,
                   0, false);
        }
      }
    }
    if (!yl.empty()) {
      const double pitch = (plot.y1 - plot.y0) / static_cast<double>(yl.size());
      const BandLabelling set =
          bandLabelsSized ? sizedLabelling(bandLabelsSized->second, pitch, false) : bandLabelling(pitch, fs, false);
      const double tierDepth = widest(yl, set.size) + 0.3 * fs;
      for (std::size_t i = 0; i < yl.size(); ++i) {
        if (i % set.step != 0) continue;
        const double cy = py.center(i);
        const double out = static_cast<double>(i % set.tiers) * tierDepth;
        tickLine(doc, plot.x0 - tick - out, cy, plot.x0, cy);
        doc.text(yl[i], plot.x0 - tick - 0.3 * fs - out, cy + 0.35 * set.size, set.size, SVGDocument::Anchor::end,
                 kBlack, 0, false);
      }
    } else {
      std::optional<double> lastPos;
      for (const auto& [value, label] : yt) {
        const double pos = py.pos(value);
        tickLine(doc, plot.x0 - tick, pos, plot.x0, pos);
        if (lastPos && !(std::fabs(pos - *lastPos) >= fs)) continue;
        doc.text(label, plot.x0 - 0.65 * fs, pos + tick, fs, SVGDocument::Anchor::end, kBlack, 0, false);
        lastPos = pos;
      }
    }
    // A title longer than its side of a small plot (a key beside maps) keeps
    // its size where the page has room for it: the x title moves in from the
    // region's edges, the y title reaches into the margins above and below
    // the plot that hold nothing in its column. Only beyond that room does it
    // shrink, to 0.7 of the size at the least.
    // It keeps 0.4 of the size from the edges, as the tick labels do, so a font
    // that sets it a little wider still keeps it whole; still too long at the
    // smallest size, it is cut as a long name is.
    if (xTitle) {
      const double t = TextMetrics::reach(*xTitle, fs);
      const double room = regionW - 0.8 * fs;
      const double size = t > room ? std::max(0.7 * fs, fs * room / t) : fs;
      const std::string shown = TextMetrics::reach(*xTitle, size) > room ? shortened(*xTitle, room, size) : *xTitle;
      const double half = TextMetrics::reach(shown, size) / 2;
      double cx = (plot.x0 + plot.x1) / 2;
      if (2 * half <= room) cx = std::clamp(cx, region.x0 + 0.4 * fs + half, region.x1 - 0.4 * fs - half);
      doc.text(shown, cx, plot.y1 + axisRoom - 0.2 * fs, size, SVGDocument::Anchor::middle, kBlack, 0, false);
    }
    if (yTitle) {
      const double t = TextMetrics::reach(*yTitle, fs);
      const double ph = plot.y1 - plot.y0;
      double size = fs, cy = (plot.y0 + plot.y1) / 2;
      std::string shown = *yTitle;
      if (t > ph) {
        // A long title may reach above the plot, but not into the titles' band.
        const double above = panel && (panel->tag || strip) ? 2.8 * fs : 0.6 * fs;
        double up = top > above ? std::max(0.0, (plot.y0 - region.y0) - top)
                                : std::max(0.5 * fs, (plot.y0 - region.y0) - above);
        // Nor onto the panel's letter, drawn in the same left margin: the
        // title starts clear below the letter's baseline.
        if (panel && panel->tag) {
          const double letter = region.y0 + extraTop + dy + panel->gap + 1.4 * fs;
          up = std::min(up, std::max(0.0, plot.y0 - (letter + 0.6 * fs)));
        }
        const double down =
            rotated ? 0.5 * fs : std::max(0.5 * fs, bottomMargin - bottom - extraBottom - (xTitle ? 1.6 * fs : 0.3 * fs));
        const double top = plot.y0 - up, low = plot.y1 + down;
        if (t > low - top) size = std::max(0.7 * fs, fs * (low - top) / t);
        // Still too long at the smallest size: cut, however short it is, so
        // that it never reaches into the titles above.
        if (TextMetrics::reach(shown, size) > low - top) {
          shown = endCut(shown, low - top, [size](std::string_view t) { return TextMetrics::reach(t, size); });
        }
        const double half = TextMetrics::reach(shown, size) / 2;
        cy = 2 * half <= low - top ? std::clamp(cy, top + half, low - half) : (top + low) / 2;
      }
      doc.text(shown, plot.x0 - tick - 0.3 * fs - wy - 0.6 * fs, cy, size, SVGDocument::Anchor::middle, kBlack, -90,
               false);
    }
  }
  doc.close("g");

  if (plan) {
    LegendPlan shifted = *plan;
    shifted.shift = (plan->position == Legend::Position::top ? extraTop : extraBottom) + dy;
    drawLegend(shifted, legend, colorBar, plot);
  }
  return {plot, px, py};
}

}  // namespace kestrow::charts
