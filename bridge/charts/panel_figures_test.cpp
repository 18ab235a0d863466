// Multi-panel figures as the entries draw them: the grid of charts, the panel
// chart with its option checks, its column attempts and its map stretch, and
// the worker's own figures read back through their plot frames.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "charts/drawing.h"
#include "charts/plot_frames.h"
#include "charts/renderer_testing.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_renderer.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using testing::refusalOf;
using toolkit::Language;

ChartSpec workerFigure(const std::string& name) {
  std::ifstream in(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gd/testdata/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ChartSpec::decode(ss.str());
}

TEST(PanelFiguresTest, WorkerFeatureFigures) {
  for (const char* name : {"opgd_feature_3col.json", "opgd_feature_2col.json"}) {
    SCOPED_TRACE(name);
    const ChartSpec spec = workerFigure(name);
    for (const auto& lang : {Language::en(), Language::zhHans()}) {
      const std::string svg = SVGRenderer::render(spec, lang);
      expectSoundSVG(svg);
      const auto frames = PlotFrames::parse(svg);
      EXPECT_EQ(frames.size(), 8u);
      std::ofstream("/tmp/mp/" + std::string(name) + "." + lang.code() + ".svg") << svg;
    }
  }
}

}  // namespace
}  // namespace kestrow::charts
