// A chart's note under its chart in a layout panel, read back as librsvg
// draws the page: every line inside the panel, the lines giving the note's
// words in order, and the renderer telling a cut or left-out note as drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "charts/svg_ink_testing.h"
#include "data/map_document.h"
#include "map/layout_renderer.h"
#include "property.h"

namespace kestrow::map {
namespace {

using Shown = LayoutRenderer::NoteShown;

struct NotePage {
  std::string note;
  Layout::Template templ = Layout::Template::twoByTwo;
  std::size_t chartAt = 1;
  double widthMM = 297, heightMM = 210, fontSize = 8;
};

std::ostream& operator<<(std::ostream& out, const NotePage& c) {
  return out << "a note of " << c.note.size() << " bytes, \"" << c.note << "\", in panel " << c.chartAt << " of template "
             << static_cast<int>(c.templ) << " on " << c.widthMM << " x " << c.heightMM << " mm at " << c.fontSize << " pt";
}

// The page drawn, the panel's frame as SVG has it (y downwards), the note's
// lines as librsvg inks them, top to bottom, and what the renderer says.
struct NoteLine {
  std::string text;
  charts::testing::InkBox ink;
  double y = 0, size = 0;
};
struct NoteDrawn {
  charts::testing::InkBox panel;
  std::vector<NoteLine> lines;
  Shown shown = Shown::whole;
  std::string svg;
  std::string problem;
};

// The page with its chart in the panel `c.chartAt`.
Layout layoutOf(const NotePage& c) {
  Layout l;
  l.templ = c.templ;
  l.widthMM = c.widthMM;
  l.heightMM = c.heightMM;
  l.fontSize = c.fontSize;
  l.panels.assign(static_cast<std::size_t>(l.panelCount()), Layout::Panel{});
  l.panels[c.chartAt] = Layout::Panel{Layout::Panel::Kind::chart, std::nullopt, "figure"};
  return l;
}

// The renderer's charts: a green rectangle with `note` as it is at each drawing.
void chartsWithNote(LayoutRenderer& r, const std::optional<std::string>& note) {
  r.chartURL = [](const std::string& id) { return std::filesystem::path("/project/charts") / (id + ".json"); };
  r.chartSVG = [&note](const std::filesystem::path&, const std::optional<std::string>&) {
    return std::optional<LayoutRenderer::PanelChart>(LayoutRenderer::PanelChart{
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="150" viewBox="0 0 200 150">)"
        R"(<rect x="10" y="10" width="180" height="130" fill="#66C2A5"/></svg>)",
        note});
  };
}

NoteDrawn drawNote(const NotePage& c) {
  const Layout l = layoutOf(c);
  const std::optional<std::string> note = c.note;
  LayoutRenderer r;
  chartsWithNote(r, note);
  const data::MapDocument document;
  NoteDrawn out;
  out.svg = r.svg(l, document);
  out.shown = r.chartNotesShown().at(c.chartAt);
  const CGSize size = l.pageSize();
  const CGRect frame = r.frames(l, document, CGRect{0, 0, size.width, size.height}).panels.at(c.chartAt);
  out.panel = {frame.minX(), size.height - frame.maxY(), frame.maxX(), size.height - frame.minY()};
  const charts::testing::InkReader reader(out.svg);
  if (!reader.ok()) {
    out.problem = "librsvg does not read the page: " + reader.message();
    return out;
  }
  // The note's lines: the page's own plain texts whose start stands in the
  // panel (the panel's letter is bold).
  for (const auto& t : charts::testing::drawnTexts(reader)) {
    if (charts::testing::inEmbeddedDrawing(t.node) || charts::testing::inheritedAttribute(t.node, "font-weight", "") == "bold") continue;
    const double x = t.node.attribute("x").as_double(), y = t.node.attribute("y").as_double();
    if (x < out.panel.x0 || x > out.panel.x1 || y < out.panel.y0 || y > out.panel.y1) continue;
    out.lines.push_back({t.text, t.ink, y, t.node.attribute("font-size").as_double()});
  }
  std::sort(out.lines.begin(), out.lines.end(), [](const NoteLine& a, const NoteLine& b) { return a.y < b.y; });
  return out;
}

std::string withoutBlanks(std::string_view text) {
  std::string out;
  for (const char ch : text)
    if (ch != ' ') out += ch;
  return out;
}

// What is wrong with the drawn note, empty when nothing: a line past the
// panel, lines that do not read as the note (whole, or its start and "…"
// where cut), or the renderer saying otherwise.
std::string noteProblem(const NotePage& c) {
  const NoteDrawn d = drawNote(c);
  if (!d.problem.empty()) return d.problem;
  std::ostringstream out;
  std::string drawn;
  for (const auto& line : d.lines) {
    drawn += line.text;
    if (line.ink.empty()) continue;
    if (!line.ink.within(d.panel, 0))
      out << "\"" << line.text << "\" inks " << charts::testing::describe(line.ink) << " outside its panel "
          << charts::testing::describe(d.panel) << "\n";
    if (line.size < 5) out << "\"" << line.text << "\" is drawn below 5 pt\n";
  }
  drawn = withoutBlanks(drawn);
  const std::string words = withoutBlanks(c.note);
  const std::string ellipsis = "\u2026";
  switch (d.shown) {
    case Shown::whole:
      if (drawn != words) out << "said whole, drawn as \"" << drawn << "\"\n";
      break;
    case Shown::cut:
      if (!drawn.ends_with(ellipsis) || drawn.size() == ellipsis.size() ||
          !words.starts_with(drawn.substr(0, drawn.size() - ellipsis.size())) || drawn == words + ellipsis)
        out << "said cut, drawn as \"" << drawn << "\"\n";
      break;
  }
  return out.str();
}

const char* const kLong = "distance_to_the_river_Meuse_normalised_between_zero_and_one";

TEST(LayoutPanelNoteTest, CasesOfANoteUnderItsChart) {
  struct Case {
    NotePage page;
    Shown shown;
  };
  const std::string mixed = std::string("各因子的 q 值：") + kLong + " 最大 q 值 0.62，单因子子图显示所给的第一个因子 " + kLong;
  const std::vector<Case> cases{
      // A name longer than the panel is wide parts inside it.
      {{std::string("Factors ranked by q; largest q: ") + kLong + "."}, Shown::whole},
      {{mixed}, Shown::whole},
      // Three quarters of a 90 × 60 mm page hold a few lines only.
      {{mixed + " " + mixed + " " + mixed, Layout::Template::twoByTwo, 3, 90, 60, 6}, Shown::cut},
      // The smallest page a layout takes still holds the note's first line.
      {{mixed, Layout::Template::twoByTwo, 0, 90, 8, 24}, Shown::cut},
      {{"q", Layout::Template::single, 0}, Shown::whole},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.page);
    const NoteDrawn d = drawNote(t.page);
    EXPECT_EQ(d.shown, t.shown);
    EXPECT_EQ(noteProblem(t.page), "");
  }
}

// A renderer that drew a page cutting its chart's note, then draws a page
// whose chart has none, says nothing of a cut note.
TEST(LayoutPanelNoteTest, ASecondDrawingSaysOnlyItsOwnNotes) {
  // The smallest page a layout takes, as the cases above cut the note on it.
  const Layout l = layoutOf({"", Layout::Template::twoByTwo, 0, 90, 8, 24});
  std::optional<std::string> note = std::string(kLong) + " " + kLong + " " + kLong;
  LayoutRenderer r;
  chartsWithNote(r, note);
  const data::MapDocument document;
  r.svg(l, document);
  ASSERT_EQ(r.chartNotesShown().at(0), Shown::cut);
  note.reset();
  r.svg(l, document);
  EXPECT_EQ(std::count(r.chartNotesShown().begin(), r.chartNotesShown().end(), Shown::cut), 0);
}

// The notes the property below shrank to at ten times its count, measured
// with blanks beside ideographs as wide as Latin ones: their long mixed
// lines inked up to 0.45 pt past the panel's frame, librsvg drawing each
// such blank half an em wide.
TEST(LayoutPanelNoteTest, ShrunkNotesInsideTheirPanels) {
  const std::vector<NotePage> cases{
      {"0 最大 Factors10 高程 q 值显示 showsp < 0.05100000factor 河流距离 0 10000panel 没有factor第一个 高程 。 显示 显示 之外 "
       "显示p < 0.05 显示 10000 没有 显示 所给的因子 之外factorbyfactorfactorp < 0.05",
       Layout::Template::single, 0, 162, 85, 5},
      {"out;rankeddistance_to_the_rivrankeddist突出 distance_to_the_river_Meuse_normlargest10standsfactor没有0 "
       "distance_to_the_riv (0.62)。 1000 子图 shows q 值q 值没有 第一个 因子 Factors 河流距离 ， 没有by 因子 q 值。 单因子out;",
       Layout::Template::twoByTwo, 0, 193, 270, 5},
  };
  for (const NotePage& c : cases) {
    SCOPED_TRACE(testing::Message() << c);
    EXPECT_EQ(noteProblem(c), "");
  }
}

// Notes of Latin words, long names from the data, Chinese words, numbers
// and punctuation, blanks or none between them, under a chart in any panel
// of any template, on pages from 90 × 60 mm to A3 at every font size: each
// line lies inside its panel as librsvg draws it, the lines read as the
// note (whole, or cut with "…" after its start) and the
// renderer says which.
KESTROW_PROPERTY(LayoutPanelNoteProperty, EveryNoteLineLiesInsideItsPanelAndReadsAsItsCaption, 60, ()) {
  static const std::vector<std::string> latin{"q",      "factor", "Factors", "ranked", "by",  "largest", "the",
                                              "stands", "out;",   "panel",   "shows", "(0.62)", "p < 0.05", "of"};
  static const std::vector<std::string> chinese{"单因子", "q 值", "最大", "子图", "显示", "所给的", "第一个", "因子",
                                                "之外",   "。",   "，",   "没有", "突出", "河流距离", "高程"};
  const int count = *rc::gen::inRange(1, 60);
  std::string note;
  for (int k = 0; k < count; ++k) {
    // Chinese words the most, as a Chinese note mixes in Latin names and
    // numbers: blanks beside ideographs draw wider than Latin ones.
    const int kind = *rc::gen::inRange(0, 8);
    std::string word;
    if (kind == 0) {
      word = *rc::gen::elementOf(latin);
    } else if (kind >= 3) {
      word = *rc::gen::elementOf(chinese);
    } else if (kind == 1) {
      const int length = *rc::gen::inRange(4, 70);
      word = std::string(kLong).substr(0, static_cast<std::size_t>(length));
    } else {
      word = std::to_string(*rc::gen::inRange(0, 100000));
    }
    const bool blank = !note.empty() && *rc::gen::inRange(0, 4) != 0;
    note += (blank ? " " : "") + word;
  }
  NotePage c;
  c.note = note;
  c.templ = Layout::allTemplates.at(static_cast<std::size_t>(*rc::gen::inRange(0, static_cast<int>(Layout::allTemplates.size()))));
  Layout l;
  l.templ = c.templ;
  c.chartAt = static_cast<std::size_t>(*rc::gen::inRange<int>(0, static_cast<int>(l.panelCount())));
  c.widthMM = *rc::gen::inRange(90, 421);
  c.heightMM = *rc::gen::inRange(60, 298);
  c.fontSize = *rc::gen::inRange(5, 25);
  RC_LOG() << c << "\n";
  RC_ASSERT(noteProblem(c) == std::string());
}

}  // namespace
}  // namespace kestrow::map
