// The host windows' text work at the sizes it meets: the CJK font joined into
// the font lists of a 10 MB exported SVG, and a component list of 5000 rows
// rendered for the about window.
#include <benchmark/benchmark.h>

#include <string>

#include "app/about_text.h"
#include "app/windows_fonts.h"

namespace {

const std::string& bigSVG() {
  static const std::string svg = [] {
    std::string s = "<svg>";
    for (int i = 0; s.size() < (10u << 20); ++i) {
      s += R"(<text x=")" + std::to_string(i % 800) + R"(" font-family="Helvetica, Arial, sans-serif">)" +
           std::to_string(i) + "</text>";
    }
    return s + "</svg>";
  }();
  return svg;
}

void BM_WindowsFontsNamed(benchmark::State& state) {
  const std::string& svg = bigSVG();
  for (auto _ : state)
    benchmark::DoNotOptimize(kestrow::app::WindowsFonts::named(svg, kestrow::toolkit::Language("ja")));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * svg.size()));
}
BENCHMARK(BM_WindowsFontsNamed)->Unit(benchmark::kMillisecond);

void BM_ComponentList(benchmark::State& state) {
  std::string list =
      "<!-- generated -->\n# Third-party software\n\nComponents and their `licences`.\n\n"
      "| Component | Version | Licence | Source |\n|---|---|---|---|\n";
  for (int i = 0; i < 5000; ++i) {
    list += "| lib_" + std::to_string(i) + " | 1." + std::to_string(i) + " | MIT \\| Apache-2.0 | https://x.example/" +
            std::to_string(i) + " |\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(kestrow::app::AboutText::components(list));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_ComponentList)->Unit(benchmark::kMillisecond);

}  // namespace
