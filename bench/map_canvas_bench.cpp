// The PNG writer on noise (deflate's worst case) and on a 1600 × 1600 map
// picture of smooth colour runs, beside zlib's stored blocks and CRC on the
// same scanlines; wrapping a 100,000-character title and writing path data of
// 10^6 points.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "map/layout_renderer.h"
#include "map/png_writer.h"
#include "map/svg_surface.h"

namespace {

using namespace kestrow::map;

// Colour bytes never exceed their pixel's alpha, the premultiplied form. The fixed seed yields the
// same bytes on each call, so timings from separate runs stay comparable.
std::vector<std::uint8_t> pixels(std::size_t w, std::size_t h) {
  std::mt19937_64 rng(13);
  std::vector<std::uint8_t> p(4 * w * h);
  for (std::size_t i = 0; i < p.size(); i += 4) {
    const auto a = static_cast<std::uint8_t>(rng() % 3 == 0 ? 255 : rng() % 256);
    // The modulus a + 1 is never zero: alpha 0 leaves only 0, alpha 100 allows 0 to 100, and alpha
    // 255 allows the full byte.
    for (int k = 0; k < 3; ++k) p[i + k] = static_cast<std::uint8_t>(rng() % (a + 1u));
    p[i + 3] = a;
  }
  return p;
}

void BM_PNGWriter(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const kestrow::data::CGImage image(static_cast<std::int64_t>(n), static_cast<std::int64_t>(n), pixels(n, n));
  for (auto _ : state) benchmark::DoNotOptimize(PNGWriter::png(image));
  // The rate counts raw RGBA bytes, not the file's: 4,000,000 a pass at n = 1000.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(4 * n * n));
}

// A raster layer's picture at its largest: a ramp across, no data along a
// diagonal band.
void BM_PNGWriterMapPicture(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> p(4 * n * n);
  for (std::size_t y = 0; y < n; ++y) {
    for (std::size_t x = 0; x < n; ++x) {
      std::uint8_t* px = &p[4 * (y * n + x)];
      const bool empty = x + y > n / 2 && x + y < n;
      // Integer division comes first and makes 16 flat steps, not a smooth ramp. At n = 1600 a
      // step is 100 pixels wide: x = 99 gives 255, x = 100 gives 240 and x = 1599 gives 255 - 15 *
      // 15 = 30.
      px[0] = static_cast<std::uint8_t>(empty ? 0 : 255 - x * 16 / n * 15);
      px[1] = static_cast<std::uint8_t>(empty ? 0 : 60 + y * 16 / n * 10);
      px[2] = static_cast<std::uint8_t>(empty ? 0 : 120);
      px[3] = static_cast<std::uint8_t>(empty ? 0 : 255);
    }
  }
  const kestrow::data::CGImage image(static_cast<std::int64_t>(n), static_cast<std::int64_t>(n), std::move(p));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto file = PNGWriter::png(image);
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(4 * n * n));
}

// The reference: zlib's level-0 stream and its CRC over scanlines already made.
void BM_ZlibStoredAndCRC(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // Each row has one byte more than its pixels, for PNG's filter type: 4,001 bytes at n = 1000.
  const std::vector<std::uint8_t> scan((4 * n + 1) * n, 0x5A);
  std::vector<std::uint8_t> out(compressBound(scan.size()));
  for (auto _ : state) {
    // compress2 reads len as the room in out and overwrites it with the length written, so it must
    // be reset on each pass.
    uLongf len = out.size();
    compress2(out.data(), &len, scan.data(), scan.size(), 0);
    benchmark::DoNotOptimize(crc32(0, out.data(), static_cast<uInt>(len)));
  }
  // Filter bytes are left out, so the rate has the same base as BM_PNGWriter's.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(4 * n * n));
}

void BM_WrapTitle(benchmark::State& state) {
  std::string text;
  const char* words[] = {"stratified ", "heterogeneity ", "地理探测器 ", "q-statistic "};
  // size() counts UTF-8 bytes, so the Chinese word adds 16 for its 6 characters. Whole words are
  // added, and the text may end a few bytes past the limit.
  for (std::size_t i = 0; text.size() < static_cast<std::size_t>(state.range(0)); ++i) text += words[i % 4];
  const auto font = NSFont::systemFont(11);
  for (auto _ : state) benchmark::DoNotOptimize(LayoutRenderer::wrap(text, *font, 300));
}

void BM_PathData(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0, 800);
  auto path = CGMutablePath::make();
  path->move({u(rng), u(rng)});
  // Starting at 1 counts the move as the first point, so the path has n points in all.
  for (std::size_t i = 1; i < n; ++i) path->addLine({u(rng), u(rng)});
  path->closeSubpath();
  const auto fill = CGColor::srgb(0.2, 0.4, 0.6, 1);
  for (auto _ : state) {
    // A fresh surface for each pass keeps the body from growing with the number of iterations.
    SVGSurface s({800, 800}, "Helvetica");
    s.draw(*path, fill, true, nullptr, 0);
    benchmark::DoNotOptimize(s.document().body().size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

}  // namespace

BENCHMARK(BM_PNGWriter)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGWriterMapPicture)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibStoredAndCRC)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapTitle)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathData)->Arg(1000000)->Unit(benchmark::kMillisecond);
