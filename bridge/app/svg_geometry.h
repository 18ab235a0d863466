#pragma once
// What the hit tests need of a drawn chart, read back from its SVG text: the
// labels with their points, the painted rectangles and the view box, all in
// the SVG's own user units. No transform or style sheet is applied.

#include <string>
#include <string_view>
#include <vector>

namespace kestrow::app {

struct SVGGeometry {
  struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };
  struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
  };
  struct Label {
    std::string text;
    Point point;
    friend bool operator==(const Label&, const Label&) = default;
  };

  std::vector<Label> labels;
  std::vector<Rect> rects;
  // The zero rectangle when the SVG has no usable view box.
  Rect viewBox;

  // Never fails: a malformed document gives what was read before the fault.
  // No DTD is read, so no entity beyond the predefined ones and character
  // references is expanded and no file or URL is opened.
  static SVGGeometry read(std::string_view svg);
};

}  // namespace kestrow::app
