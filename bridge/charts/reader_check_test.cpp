// The reader's check of drawn charts, shown to catch each way a picture can
// look wrong to a reader and to pass sound ones: broken drawings written by
// hand, each with the one fault it carries, beside charts the renderer drew.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "charts/renderer_testing.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_renderer.h"

namespace kestrow::charts {
namespace {

using testing::readerProblems;
using toolkit::Language;

// A 100 by 60 mm page: a title, a plot frame with one bar, its axis labels
// and a legend to the right; `marks`, `axes`, `legend` and `extra` replace or
// add to its parts.
struct Page {
  // The bar runs from y 40 to 130, so it stands on the lower edge of the plot frame, and its fill
  // is the one the legend swatch shows. Cases that recolour the marks or the swatch break that
  // match.
  std::string marks = R"svg(<rect x="60" y="40" width="30" height="90" fill="#66C2A5" stroke="#000000" stroke-width="0.4"/>)svg";
  // The raw strings need the svg delimiter: url(#plot)" contains a bracket followed by a quote,
  // which would end a plain raw string early.
  std::string marksGroup = R"svg(<g id="marks" clip-path="url(#plot)">)svg";
  std::string axes = R"svg(<text x="75" y="142" font-size="8" text-anchor="middle">a</text>)svg"
                     R"svg(<text x="26" y="133" font-size="8" text-anchor="end">0</text>)svg";
  // Just the opening tag, so a case can put a transform, opacity or fill on the group. svg()
  // closes it with one </g>, so a replacement that opens more elements must balance them through
  // axes.
  std::string axesGroup = R"svg(<g id="axes" stroke-linecap="square">)svg";
  std::string legend = R"svg(<rect x="240" y="30" width="7.2" height="6.4" fill="#66C2A5"/>)svg"
                       R"svg(<text x="251" y="36" font-size="8">first</text>)svg";
  std::string title = R"svg(<text x="141" y="8" font-size="9.6" text-anchor="middle" font-weight="bold">A title</text>)svg";
  // Goes straight under the root after the legend group, so it is painted over everything else and
  // belongs to no group unless it brings its own.
  std::string extra;
  // The page is 100 mm or 283.46 pt wide and the viewBox is 283.46 units wide, so one unit is one
  // point and the numbers in the cases read as points. The parts are joined in painting order:
  // white ground, title, axes, marks, legend, extra.
  std::string svg() const {
    return R"svg(<?xml version="1.0" encoding="UTF-8"?>)svg"
           R"svg(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="100mm" height="60mm" viewBox="0 0 283.46 170.08">)svg"
           R"svg(<defs><clipPath id="plot"><rect x="30" y="12" width="200" height="118"/></clipPath></defs>)svg"
           R"svg(<rect x="0" y="0" width="283.46" height="170.08" fill="#FFFFFF"/>)svg" +
           title + axesGroup + axes + "</g>" + marksGroup + marks + "</g>" + R"svg(<g id="legend">)svg" + legend + "</g>" +
           extra + "</svg>";
  }
};

TEST(ReaderCheckTest, CatchesEveryBrokenPictureAndPassesSoundOnes) {
  const Page sound;
  // The unchanged page must give no problem at all; otherwise a case below could be reported for
  // something it did not change.
  EXPECT_EQ(readerProblems(sound.svg(), 1), std::vector<std::string>{});
  // A fixed key listing a class no mark falls in still describes the marks.
  Page fixedKey;
  // One of the two swatches still has the bar's colour. The later case whose sole swatch is red
  // beside a green bar must be reported, so the two together mark the border of that rule.
  fixedKey.legend += R"svg(<rect x="240" y="42" width="7.2" height="6.4" fill="#E41A1C"/><text x="251" y="48" font-size="8">second</text>)svg";
  EXPECT_EQ(readerProblems(fixedKey.svg(), 1), std::vector<std::string>{});
  // A number that fits its circle, and a label beside a line, read well.
  Page fitting;
  // In Helvetica widths 0.1712 takes about 3.06 em, or 22 pt at 7.2, and the circle is 32 pt
  // across. The circle keeps the swatch's green, so the legend still matches.
  fitting.marks = R"svg(<circle cx="100" cy="80" r="16" fill="#66C2A5"/><line x1="160" y1="40" x2="160" y2="120" stroke="#737373" stroke-width="0.8"/>)svg";
  // The second label starts at 163, while the line's stroke ends at 160.4: close, but clear of it.
  fitting.extra = R"svg(<g id="annotation-labels"><text x="100" y="82.5" font-size="7.2" text-anchor="middle">0.1712</text>)svg"
                  R"svg(<text x="163" y="80" font-size="7.2" fill="#737373">λ = 0.08</text></g>)svg";
  EXPECT_EQ(readerProblems(fitting.svg(), 1), std::vector<std::string>{});

  struct Case {
    const char* what;
    Page page;
    // Matched as a substring, so it must follow the wording of the check's messages.
    const char* found;  // a piece of the problem the check must report
  };
  std::vector<Case> cases;
  // Every case starts from a fresh sound Page and changes only what its lambda touches, so cases
  // do not depend on their order. The page is copied into the list; what and found are string
  // literals and outlive it.
  const auto add = [&](const char* what, const char* found, auto change) {
    Page p;
    change(p);
    cases.push_back({what, p, found});
  };
  // The label at x 75 lands at 475, far past the right edge at 283.46. Its own attributes look
  // sound, so the group's transform has to be applied.
  add("an axes group moved 400 pt off the page", "text past the page",
      [](Page& p) { p.axesGroup = R"svg(<g id="axes" transform="translate(400 0)">)svg"; });
  add("an axes group moved off the page inside a moved group", "text past the page", [](Page& p) {
    // Two groups are opened here: the </g> added to axes closes the inner one and svg() closes the
    // outer. The shift sits on the outer group, so transforms must be gathered from all ancestors:
    // y 142 becomes 442 on a page 170.08 high.
    p.axesGroup = R"svg(<g transform="translate(0, 300)"><g id="axes">)svg";
    p.axes += "</g>";
  });
  // A stroke is centred on the outline, so 0.2 pt of it reaches inwards from each side and covers
  // the 0.02 pt of fill completely.
  add("0.02 pt bars under their 0.4 pt stroke", "fills hidden under their strokes", [](Page& p) {
    p.marks.clear();
    for (int i = 0; i < 10; ++i) {
      p.marks += R"svg(<rect x=")svg" + std::to_string(40 + i) + R"svg(" y="40" width="0.02" height="90" fill="#66C2A5" stroke="#000000" stroke-width="0.4"/>)svg";
    }
  });
  add("a 0.1 pt path mark", "mark too small to see",
      [](Page& p) { p.marks = R"svg(<path d="M100 100 L100.1 100 L100.1 100.1 Z" fill="#E41A1C"/>)svg"; });
  // The tiles lie 20 pt apart across and 11 pt down, so none touches another to form a larger
  // patch of colour.
  add("0.62 pt tiles at scattered points", "mark too small to see", [](Page& p) {
    p.marks.clear();
    for (int i = 0; i < 8; ++i) {
      p.marks += R"svg(<rect x=")svg" + std::to_string(40 + 20 * i) + R"svg(" y=")svg" + std::to_string(30 + 11 * i) +
                 R"svg(" width="0.62" height="0.62" fill="#E41A1C"/>)svg";
    }
  });
  // The fill is not wholly covered here: the stroke takes 0.3 pt from each side, leaving 0.55 by
  // 0.26 pt of a 1.15 by 0.86 pt cell, about a seventh of its area.
  add("heat map cells under a 0.6 pt white stroke", "fills hidden under their strokes", [](Page& p) {
    p.marks.clear();
    for (int i = 0; i < 10; ++i) {
      p.marks += R"svg(<rect x=")svg" + std::to_string(40 + 1.15 * i) + R"svg(" y="40" width="1.15" height="0.86" fill="#BD0026" stroke="#FFFFFF" stroke-width="0.6"/>)svg";
    }
  });
  add("white text", "hardly differs", [](Page& p) {
    p.axes = R"svg(<text x="75" y="142" font-size="8" text-anchor="middle" fill="#FFFFFF">a</text>)svg";
  });
  add("text at opacity 0", "hardly differs", [](Page& p) {
    p.axesGroup = R"svg(<g id="axes" opacity="0">)svg";
  });
  add("0.5 pt text", "too small to read",
      [](Page& p) { p.axes = R"svg(<text x="75" y="142" font-size="0.5" text-anchor="middle">a</text>)svg"; });
  // The scale makes 8 pt text 0.4 pt high. The large coordinates undo the scale for the position
  // (1500 × 0.05 = 75, 2840 × 0.05 = 142), so the label stays in its usual place and only its size
  // is wrong.
  add("text shrunk by a scaled group", "too small to read", [](Page& p) {
    p.axesGroup = R"svg(<g id="axes" transform="scale(0.05)">)svg";
    p.axes = R"svg(<text x="1500" y="2840" font-size="8" text-anchor="middle">a</text>)svg";
  });
  // The second tile is one step per channel off white, so comparing for equality with the page
  // colour would not be enough.
  add("white tiles", "hardly differ from the page", [](Page& p) {
    p.marks = R"svg(<rect x="60" y="40" width="30" height="30" fill="#FFFFFF"/><rect x="90" y="40" width="30" height="30" fill="#FEFEFE"/>)svg";
  });
  add("marks at opacity 0", "hardly differ from the page",
      [](Page& p) { p.marksGroup = R"svg(<g id="marks" clip-path="url(#plot)" opacity="0">)svg"; });
  // The circle lies on the page but beyond the frame, which ends at x 230 and y 130, so the clip
  // path would hide it entirely.
  add("a mark outside its plot frame", "outside its plot frame",
      [](Page& p) { p.marks = R"svg(<circle cx="260" cy="150" r="3" fill="#E41A1C"/>)svg"; });
  add("a title over the legend", "texts over one another", [](Page& p) {
    p.title = R"svg(<text x="251" y="36" font-size="9.6" font-weight="bold">A title</text>)svg";
  });
  add("a legend over the plot", "text inside plot",
      [](Page& p) { p.legend = R"svg(<text x="120" y="60" font-size="8">first</text>)svg"; });
  // The page size is written inside svg() and no field reaches it, so the blank is only a
  // placeholder; the loop below recognises this case by its found text and changes the height
  // there.
  add("a page past A3", "larger than A3", [](Page& p) { p.extra = " "; });
  // Colours, sizes and places written as a browser also reads them.
  add("white text as a CSS colour word", "hardly differs", [](Page& p) {
    // whitesmoke is #F5F5F5, so the word has to be resolved to a colour that is near white rather
    // than equal to it.
    p.axes = R"svg(<text x="75" y="142" font-size="8" text-anchor="middle" fill="whitesmoke">a</text>)svg";
  });
  add("white text as #FFF", "hardly differs",
      [](Page& p) { p.axes = R"svg(<text x="75" y="142" font-size="8" text-anchor="middle" fill="#FFF">a</text>)svg"; });
  add("white text as rgb()", "hardly differs", [](Page& p) {
    p.axes = R"svg(<text x="75" y="142" font-size="8" text-anchor="middle" fill="rgb(255, 255, 255)">a</text>)svg";
  });
  add("white text in a style declaration", "hardly differs", [](Page& p) {
    // A style declaration overrides the presentation attribute, so the text is white although its
    // fill attribute says black.
    p.axes = R"svg(<text x="75" y="142" font-size="8" text-anchor="middle" fill="#000000" style="fill: #ffffff">a</text>)svg";
  });
  // The label has no fill of its own and inherits the group's, given here in percentages.
  add("white text by a group's fill", "hardly differs",
      [](Page& p) { p.axesGroup = R"svg(<g id="axes" fill="rgb(100%, 100%, 100%)">)svg"; });
  add("white tiles as rgb() and a keyword", "hardly differ from the page", [](Page& p) {
    p.marks = R"svg(<rect x="60" y="40" width="30" height="30" fill="rgb(255,255,255)"/><rect x="90" y="40" width="30" height="30" style="fill:white"/>)svg";
  });
  add("text drawn with fill none", "without ink", [](Page& p) {
    p.axes = R"svg(<text x="75" y="142" font-size="8" text-anchor="middle" fill="none">a</text>)svg";
  });
  add("a style font size of 2 px", "too small to read", [](Page& p) {
    // The style's 2 px wins over the attribute's 8.
    p.axes = R"svg(<text x="75" y="142" font-size="8" style="font-size:2px" text-anchor="middle">a</text>)svg";
  });
  add("a font size inherited from the group", "too small to read", [](Page& p) {
    p.axesGroup = R"svg(<g id="axes" font-size="1.5">)svg";
    p.axes = R"svg(<text x="75" y="142" text-anchor="middle">a</text>)svg";
  });
  // An em refers to the inherited size: 1.5 × 2 = 3 pt. That must still count as too small, while
  // the 7.2 pt labels of the fitting page must pass.
  add("a font size in em of a small group size", "too small to read", [](Page& p) {
    p.axesGroup = R"svg(<g id="axes" style="font-size:2px">)svg";
    p.axes = R"svg(<text x="75" y="142" font-size="1.5em" text-anchor="middle">a</text>)svg";
  });
  // The same drawing as the 0.5 pt case above, but here the size quoted in the message is tested.
  add("the smallest text size said truly", "(0.50 pt)",
      [](Page& p) { p.axes = R"svg(<text x="75" y="142" font-size="0.5" text-anchor="middle">a</text>)svg"; });
  add("a nested svg moved off the page", "text past the page", [](Page& p) {
    p.axesGroup = R"svg(<svg x="500" y="0" width="100" height="100" viewBox="0 0 100 100"><g id="axes">)svg";
    // Closes the inner group and the nested svg, then opens an empty group for the </g> that svg()
    // writes, which keeps the XML well formed.
    p.axes += "</g></svg><g>";
  });
  add("a nested svg shrinking its text", "too small to read", [](Page& p) {
    // The viewBox is ten times the viewport in both directions, so the 8 pt label is drawn at 0.8
    // pt, still on the page.
    p.axesGroup = R"svg(<svg x="0" y="0" width="28.35" height="17" viewBox="0 0 283.5 170"><g id="axes">)svg";
    p.axes += "</g></svg><g>";
  });
  // A skew moves x by y times the tangent of the angle: 75 + 142 × 5.67 is about 880.
  add("a skew moving the axis off the page", "text past the page",
      [](Page& p) { p.axesGroup = R"svg(<g id="axes" transform="skewX(80)">)svg"; });
  // The x on the tspan is an absolute position, so the second run stands at 600 while the text
  // element itself stays at 75.
  add("a tspan placed off the page", "text past the page", [](Page& p) {
    p.axes = R"svg(<text x="75" y="142" font-size="8" text-anchor="middle">a<tspan x="600" y="142">far</tspan></text>)svg";
  });
  add("white text in a tspan", "hardly differs", [](Page& p) {
    p.axes = R"svg(<text x="75" y="142" font-size="8" text-anchor="middle"><tspan fill="#FFF">a</tspan></text>)svg";
  });
  // Read from left to right the labels run 0, 20, 10, 30.
  add("ticks out of order", "out of order", [](Page& p) {
    p.axes = R"svg(<text x="30" y="142" font-size="8" text-anchor="middle">0</text><text x="80" y="142" font-size="8" text-anchor="middle">20</text>)svg"
             R"svg(<text x="130" y="142" font-size="8" text-anchor="middle">10</text><text x="180" y="142" font-size="8" text-anchor="middle">30</text>)svg";
  });
  add("a legend swatch no mark has", "legend swatch no mark uses", [](Page& p) {
    p.legend = R"svg(<rect x="240" y="30" width="7.2" height="6.4" fill="#E41A1C"/><text x="251" y="36" font-size="8">first</text>)svg";
  });
  add("marks hidden by visibility", "marks hidden",
      [](Page& p) { p.marksGroup = R"svg(<g id="marks" clip-path="url(#plot)" visibility="hidden">)svg"; });
  add("marks hidden by display none", "marks hidden",
      [](Page& p) { p.marksGroup = R"svg(<g id="marks" clip-path="url(#plot)" style="display:none">)svg"; });
  add("a hidden label", "text hidden", [](Page& p) {
    p.axes = R"svg(<text x="75" y="142" font-size="8" text-anchor="middle" visibility="hidden">a</text>)svg";
  });
  // rgb(102, 194, 165) is #66C2A5, the colour of the rectangle laid under the marks. The bar
  // stands out from the white page, so it has to be compared with what lies directly behind it.
  add("bars the colour of the plot's background", "hardly differ", [](Page& p) {
    p.marksGroup = R"svg(<rect x="30" y="12" width="200" height="118" fill="#66C2A5"/><g id="marks" clip-path="url(#plot)">)svg";
    p.marks = R"svg(<rect x="60" y="40" width="30" height="90" fill="rgb(102, 194, 165)"/>)svg";
  });
  add("a line series white on the page", "hardly differ", [](Page& p) {
    p.marks = R"svg(<polyline points="40,100 80,60 120,90" fill="none" stroke="#FFFFFF" stroke-width="1"/>)svg";
    // Drops the green swatch, since no mark of that colour is left and the legend would otherwise
    // be a second problem.
    p.legend = R"svg(<text x="251" y="36" font-size="8">first</text>)svg";
  });
  add("two page texts over one another", "over one another in the page", [](Page& p) {
    p.extra = R"svg(<text x="100" y="165" font-size="8">A note below</text><text x="104" y="166" font-size="8">Another note</text>)svg";
  });
  // The rectangle spans x 60 to 90 and y 134 to 146, around the label at 75, 142. It hides the
  // label only because extra is painted after the axes.
  add("a label covered by a later mark", "covered by a later rect", [](Page& p) {
    p.extra = R"svg(<rect x="60" y="134" width="30" height="12" fill="#66C2A5"/>)svg";
  });
  // The drawings a user trial found wrong, measured as they are drawn: a
  // text the renderer's estimate kept inside, that Helvetica or Arial set wider.
  add("a footnote reaching past the frame as drawn", "text past the page", [](Page& p) {
    // In Helvetica widths the line takes about 278 pt; starting at 10.8 it ends near 289, past
    // 283.46.
    p.extra = R"svg(<text x="10.8" y="166" font-size="6.8" fill="#737373">WOMEN AND MEN OF THE MASSACHUSETTS TOWNS IN THE BOSTON METRO AREA</text>)svg";
  });
  add("a colour key cut at the frame", "key past the page", [](Page& p) {
    // The bar of the key ends at 276 + 9.6 = 285.6, about 2 pt past the page, while its title
    // stays inside.
    p.legend = R"svg(<text x="240" y="30" font-size="8">F</text><rect x="276" y="34.8" width="9.6" height="80" fill="#FD8D3C" stroke="#000000" stroke-width="0.4"/>)svg";
    p.marks = R"svg(<rect x="60" y="40" width="30" height="90" fill="#FD8D3C"/>)svg";
  });
  add("a bold title in capitals cut at the frame", "text past the page", [](Page& p) {
    // About 295 pt wide in bold and centred on the page, so it runs over both edges by some 6 pt.
    p.title = R"svg(<text x="141.73" y="9" font-size="10" text-anchor="middle" font-weight="bold">Risk mean: WOMEN OF THE MASSACHUSETTS TOWNS NOW</text>)svg";
  });
  add("the first turned x label cut at the left", "text past the page", [](Page& p) {
    // The label is about 72 pt long and turned 45 degrees, so its baseline starts near x 0.4, just
    // inside. The height of the letters leans left from there and crosses the edge, so the turned
    // box must be measured, not the baseline.
    p.axes = R"svg(<text x="51" y="80" font-size="8" text-anchor="end" transform="rotate(-45 51 80)">WOMEN OF TOWN</text>)svg";
  });
  add("an interaction key's label cut at the frame", "text past the page", [](Page& p) {
    p.legend = R"svg(<text x="232" y="36" font-size="8">Enhance, MOW</text>)svg";
  });
  add("a key title touching its end label", "over one another in legend", [](Page& p) {
    // The baselines are 7.6 pt apart with 8 pt text, so the descender of the p comes down to the
    // top of ≥16.
    p.legend = R"svg(<text x="240" y="30" font-size="8">−log10 p</text><rect x="240" y="34.8" width="9.6" height="80" fill="#66C2A5"/>)svg"
               R"svg(<text x="252.8" y="37.6" font-size="8">≥16</text><text x="252.8" y="117.6" font-size="8">0</text>)svg";
  });
  add("a y title on capitals wider as drawn", "over one another in axes", [](Page& p) {
    // TOWN is about 24.4 pt wide and so begins near x 12.9, where the line box of the turned
    // title, with its baseline at 11.2, ends. The narrower RM alone would stay clear.
    p.axes = R"svg(<text x="37.34" y="50" font-size="8" text-anchor="end">RM</text><text x="37.34" y="72" font-size="8" text-anchor="end">TOWN</text>)svg"
             R"svg(<text x="11.2" y="61" font-size="8" text-anchor="middle" transform="rotate(-90 11.2 61)">Factor</text>)svg";
  });
  add("a y title inside the column of its tick labels", "axis title over the tick labels", [](Page& p) {
    // The title is centred at y 75, between labels at 20 and 130, and touches neither. Testing for
    // overlapping texts would not find it; its place within the labels' column, which ends at x
    // 120, has to be noticed.
    p.axes = R"svg(<text x="120" y="20" font-size="8" text-anchor="end">Boston South Boston</text>)svg"
             R"svg(<text x="120" y="130" font-size="8" text-anchor="end">Westwood</text>)svg"
             R"svg(<text x="100" y="75" font-size="8" text-anchor="middle" transform="rotate(-90 100 75)">Stratum</text>)svg";
  });
  // Labels and marks a reader finds over one another, and a tick cut at the edge.
  add("an end label on the dashed line beside it", "label over a mark", [](Page& p) {
    p.marks += R"svg(<line x1="110" y1="40" x2="110" y2="120" stroke="#737373" stroke-width="0.8" stroke-dasharray="3 2"/>)svg";
    p.extra = R"svg(<g id="annotation-labels"><text x="100" y="80" font-size="7.2" fill="#737373">θ₃ (1.003)</text></g>)svg";
  });
  add("a key label struck by a series line", "label over a mark", [](Page& p) {
    // Between its last two points the line passes x 150 at y 62.6, through letters that stand on a
    // baseline at 65.
    p.marks += R"svg(<polyline points="40,60 120,62 220,64" fill="none" stroke="#E41A1C" stroke-width="1"/>)svg";
    p.extra = R"svg(<g id="annotation-labels"><text x="150" y="65" font-size="7.2">largest</text></g>)svg";
  });
  add("a number too wide for the circle it stands in", "label spills out of its mark", [](Page& p) {
    // The 22 pt number of the fitting page, now on a circle only 16 pt across.
    p.marks = R"svg(<circle cx="100" cy="80" r="8" fill="#66C2A5"/>)svg";
    p.extra = R"svg(<g id="annotation-labels"><text x="100" y="82.5" font-size="7.2" text-anchor="middle">0.1712</text></g>)svg";
  });
  add("the last tick label at the page's edge", "tick label at the page's edge", [](Page& p) {
    // The label is about 11 pt wide and ends near 280.6, still on the page but within 3 pt of its
    // edge, so this is a separate problem from text past the page.
    p.axes += R"svg(<text x="275" y="142" font-size="8" text-anchor="middle">1.1</text>)svg";
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string svg = c.page.svg();
    if (std::string(c.found) == "larger than A3") {
      // 13 is the length of height="60mm". The new height of 600 mm exceeds A3's longer side of
      // 420 mm.
      svg.replace(svg.find(R"svg(height="60mm")svg"), 13, R"svg(height="600mm")svg");
    }
    const std::vector<std::string> problems = readerProblems(svg, 1);
    // One matching problem is enough: a broken page may rightly give others too, as the red path
    // mark also leaves the green swatch without a mark.
    const bool found = std::any_of(problems.begin(), problems.end(),
                                   [&](const std::string& p) { return p.find(c.found) != std::string::npos; });
    EXPECT_TRUE(found) << c.found << " not among: " << ::testing::PrintToString(problems);
  }
}

// A number set on a circle too small to hold it (the interaction detector's
// largest q on a small circle) stands above the circle instead, and the
// drawing reads as sound; on a circle large enough it stays in its middle.
TEST(ReaderCheckTest, ALabelThatDoesNotFitItsCircleStandsOutsideIt) {
  // The first number sizes the circle at p, u, where the annotation stands; the second sizes the
  // other two. The second case passes 0.9 and 0.1, so there the labelled circle is the largest.
  const auto chart = [](double small, double large) {
    return ChartSpec::decode(
        std::string(R"j({"schema":"kestrow.chart/1","kind":"scatter","size":{"width":110,"height":90},)j"
                    R"j("data":{"columns":[{"name":"a","strings":["p","p","q"]},{"name":"b","strings":["u","v","v"]},)j"
                    R"j({"name":"q","numbers":[)j") +
        std::to_string(small) + "," + std::to_string(large) + "," + std::to_string(large) +
        R"j(]}]},"series":[{"mark":"point","x":"a","y":"b","size":"q"}],)j"
        R"j("annotations":[{"type":"text","x":0,"y":0,"text":{"en":"0.1712","zh":"0.1712"},"pos":"center","strong":true}]})j");
  };
  struct Case {
    const char* what;
    double small, large;
    bool inside;
  } cases[] = {{"the labelled circle the smallest", 0.1712, 0.9, false}, {"the labelled circle the largest", 0.9, 0.1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string svg = SVGRenderer::render(chart(c.small, c.large), Language::en());
    // Holds in both cases: wherever the label ends up, the finished drawing must read as sound.
    EXPECT_EQ(readerProblems(svg, 1), std::vector<std::string>{});
    pugi::xml_document x;
    ASSERT_TRUE(x.load_string(svg.c_str()));
    const pugi::xml_node label = x.child("svg").find_child_by_attribute("g", "id", "annotation-labels").child("text");
    // An absent pugixml node gives 0 for its attributes, so without this stop the distances below
    // would be measured from a label that is not there.
    ASSERT_TRUE(label);
    // Centred, the baseline stands 0.35 of the label size (2.52) below a circle's middle.
    double nearest = 1e300;
    for (const auto& circle : x.child("svg").find_child_by_attribute("g", "id", "marks").children("circle")) {
      // Two circles, p, u and p, v, share the label's column. The comparison of x leaves out the
      // one at q, and the minimum then picks the nearer of the two.
      if (std::fabs(circle.attribute("cx").as_double() - label.attribute("x").as_double()) < 0.01) {
        nearest = std::min(nearest, std::fabs(label.attribute("y").as_double() - circle.attribute("cy").as_double()));
      }
    }
    // Inside is recognised by the baseline offset alone, 0.35 × 7.2 = 2.52. A label moved off its
    // circle has to give another distance.
    EXPECT_EQ(std::fabs(nearest - 2.52) < 0.01, c.inside) << nearest;
  }
}

// The renderer's own pictures of ordinary charts pass: the check does not
// cry wolf at a heat map's white labels on dark cells, an empty bin or a
// value of 0.
TEST(ReaderCheckTest, PassesTheRenderersOrdinaryCharts) {
  using Texts = std::vector<std::optional<std::string>>;
  // The value 0 gives a bar without height, which must not be reported as a mark too small to see.
  ChartSpec bars("bar", ChartSize(90, 70),
                 ChartData({Column("c", Texts{"a", "b", "c"}), Column("v", std::vector<double>{0, 2, 5})}), {});
  bars.series.push_back(Series(Series::Mark::bar, "c", std::string("v")));
  // Under the neglog10 transform set below, the p values become 9, about 0.7, about 1.4 and 0, so
  // one cell lies far from the rest on the colour scale and the labels stand on very different
  // fills.
  ChartSpec heat("heatmap", ChartSize(90, 70),
                 ChartData({Column("x", Texts{"a", "a", "b", "b"}), Column("y", Texts{"u", "v", "u", "v"}),
                            Column("p", std::vector<double>{1e-9, 0.2, 0.04, 1}), Column("t", Texts{"Y", "N", "Y", "N"})}),
                 {});
  Series tile(Series::Mark::tile, "x", std::string("y"));
  tile.fill = "p";
  tile.text = "t";
  heat.series.push_back(tile);
  heat.heatmap = HeatmapOptions(HeatmapOptions::Transform::neglog10);
  for (const ChartSpec& s : {bars, heat}) {
    // Each chart is drawn in both languages, since the texts, and with them the widths and places
    // the check measures, may differ.
    for (const Language& lang : {Language::en(), Language::zhHans()}) {
      SCOPED_TRACE(s.kind + " " + lang.code());
      EXPECT_EQ(readerProblems(SVGRenderer::render(s, lang), 1), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace kestrow::charts
