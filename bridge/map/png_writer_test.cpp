// PNG bytes against the hand-worked framing, Python's zlib and libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "data/testing_data.h"
#include "map/png_writer.h"
#include "geotiff_fixture.h"

namespace kestrow::map {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes png(std::int64_t w, std::int64_t h, Bytes pixels) { return PNGWriter::png(data::CGImage(w, h, std::move(pixels))); }

// The straight-alpha pixels the writer should put in its scanlines, by the
// rounding rule worked independently of the writer's own loop.
Bytes straight(const Bytes& premultiplied) {
  Bytes out = premultiplied;
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    const int a = out[i + 3];
    if (a == 0 || a == 255) continue;
    for (int k = 0; k < 3; ++k) {
      const double v = std::floor((premultiplied[i + k] * 255.0 + std::floor(a / 2.0)) / a);
      out[i + k] = static_cast<std::uint8_t>(std::min(v, 255.0));
    }
  }
  return out;
}

// Decoded by libpng's simplified reader into straight 8-bit RGBA.
std::optional<Bytes> libpngDecode(const Bytes& file, std::uint32_t& w, std::uint32_t& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Bytes out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  w = image.width;
  h = image.height;
  return out;
}

// The committed Python decoder agrees (its exit status and message).
void expectPythonReads(const Bytes& file, const Bytes& pixels, const std::string& name) {
  data::testing::TempDir dir;
  const fs::path p = dir / (name + ".png"), e = dir / (name + ".rgba");
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::ofstream(e, std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  const std::string cmd = std::string(PYTHON3_PATH) + " " KESTROW_SOURCE_DIR "/bridge/map/testdata/png_check.py '" +
                          p.string() + "' '" + e.string() + "' 2>&1";
  std::string out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(pipe);
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << name << ": " << out;
}

TEST(PNGWriterTest, ChecksumsOfKnownTexts) {
  EXPECT_EQ(PNGWriter::crc32(bytesOf("123456789")), 0xCBF43926u);
  EXPECT_EQ(PNGWriter::adler32(bytesOf("Wikipedia")), 0x11E60398u);
  EXPECT_EQ(PNGWriter::crc32({}), 0u);
  EXPECT_EQ(PNGWriter::adler32({}), 1u);
  // Past one 5552-byte run of 0xFF the reduced sums still equal the per-byte rule.
  Bytes ff(20000, 0xFF);
  std::uint32_t s1 = 1, s2 = 0;
  for (auto b : ff) s1 = (s1 + b) % 65521, s2 = (s2 + s1) % 65521;
  EXPECT_EQ(PNGWriter::adler32(ff), (s2 << 16) | s1);
}

// The chunks of a file in order: type and data; every CRC checked.
std::vector<std::pair<std::string, Bytes>> chunksOf(const Bytes& file) {
  std::vector<std::pair<std::string, Bytes>> out;
  EXPECT_GE(file.size(), 8u);
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t len = (std::uint32_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    if (at + 12 + len > file.size()) break;
    const Bytes covered(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8 + len));
    const std::size_t c = at + 8 + len;
    const std::uint32_t crc = (std::uint32_t{file[c]} << 24) | (file[c + 1] << 16) | (file[c + 2] << 8) | file[c + 3];
    EXPECT_EQ(::crc32(0, covered.data(), static_cast<uInt>(covered.size())), crc);
    out.emplace_back(std::string(covered.begin(), covered.begin() + 4), Bytes(covered.begin() + 4, covered.end()));
    at = c + 4;
  }
  EXPECT_EQ(at, file.size());
  return out;
}

// The scanlines of a file, inflated by zlib from its one IDAT chunk.
Bytes scanlinesOf(const Bytes& file, std::size_t size) {
  const auto chunks = chunksOf(file);
  EXPECT_EQ(chunks.size(), 3u);
  if (chunks.size() != 3) return {};
  EXPECT_EQ(chunks[1].first, "IDAT");
  Bytes out(size + 1);
  uLongf got = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &got, chunks[1].second.data(), static_cast<uLong>(chunks[1].second.size())), Z_OK);
  out.resize(got);
  return out;
}

TEST(PNGWriterTest, OneRedPixelIsSignatureHeaderDeflatedScanlineAndEnd) {
  // The chunk CRCs agree with Python: zlib.crc32(b"IHDR" + ...) == 0x1F15C489.
  const Bytes file = png(1, 1, {0xFF, 0x00, 0x00, 0xFF});
  const Bytes head = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
                      0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F,
                      0x15, 0xC4, 0x89};
  ASSERT_GT(file.size(), head.size() + 24);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
  const Bytes end = {0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  EXPECT_EQ(Bytes(file.end() - 12, file.end()), end);
  EXPECT_EQ(scanlinesOf(file, 5), (Bytes{0x00, 0xFF, 0x00, 0x00, 0xFF}));
}

TEST(PNGWriterTest, PremultipliedPixelsBecomeStraight) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{0x40, 0x20, 0x00, 0x80}, {0x80, 0x40, 0x00, 0x80}},
      {{0x0A, 0x14, 0x1E, 0x00}, {0x0A, 0x14, 0x1E, 0x00}},  // alpha 0 unchanged
      {{0xC8, 0x00, 0x00, 0x64}, {0xFF, 0x00, 0x00, 0x64}},  // colour above alpha caps at 255
      {{0x01, 0x02, 0x03, 0xFF}, {0x01, 0x02, 0x03, 0xFF}},
      {{0x01, 0x00, 0x01, 0x03}, {0x55, 0x00, 0x55, 0x03}},  // (255 + 1) / 3
  };
  for (const Case& c : cases) {
    Bytes want{0x00};
    want.insert(want.end(), c.out.begin(), c.out.end());
    EXPECT_EQ(scanlinesOf(png(1, 1, c.in), 5), want);
  }
}

// A map picture is mostly runs of one colour: a 1600 × 1600 picture of four
// flat bands (10.2 MB of scanlines) is a small file, and even noise decodes.
TEST(PNGWriterTest, PicturesAreDeflated) {
  const std::int64_t side = 1600;
  Bytes bands(static_cast<std::size_t>(4 * side * side));
  for (std::size_t i = 0; i < bands.size(); i += 4) {
    const std::size_t row = i / 4 / static_cast<std::size_t>(side);
    const std::uint8_t v = static_cast<std::uint8_t>(60 * (row / 400));
    bands[i] = v;
    bands[i + 1] = static_cast<std::uint8_t>(255 - v);
    bands[i + 2] = 128;
    bands[i + 3] = row % 400 < 20 ? 0 : 255;
  }
  const Bytes file = png(side, side, bands);
  EXPECT_LT(file.size(), 200000u);
  EXPECT_EQ(scanlinesOf(file, static_cast<std::size_t>((4 * side + 1) * side)).size(),
            static_cast<std::size_t>((4 * side + 1) * side));
  // Height 0: the IDAT data are the zlib stream of nothing.
  const Bytes empty = png(3, 0, {});
  EXPECT_TRUE(scanlinesOf(empty, 0).empty());
}

TEST(PNGWriterTest, ImagesOutsideTheBoundsGiveNoFile) {
  struct Case {
    const char* what;
    std::int64_t w, h;
    std::size_t bytes;
  } cases[] = {
      {"negative width", -1, 1, 16},
      {"negative height", 1, -1, 16},
      {"width past 32 bits", std::int64_t{1} << 32, 1, 16},
      {"height past 32 bits", 1, std::int64_t{1} << 32, 16},
      {"short pixel list", 2, 2, 15},
      {"empty list for one pixel", 1, 1, 0},
      // 4 × w × h wraps around 64 bits to 0 here: no overflow may let it pass.
      {"huge sides, tiny list", std::int64_t{1} << 31, std::int64_t{1} << 31, 8},
      {"largest sides", 0xFFFFFFFF, 0xFFFFFFFF, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(png(c.w, c.h, Bytes(c.bytes, 9)).empty());
  }
  // A longer list than needed is fine; the rest is not read.
  EXPECT_EQ(png(1, 1, {0xFF, 0, 0, 0xFF, 1, 2, 3}), png(1, 1, {0xFF, 0, 0, 0xFF}));
}

TEST(PNGWriterTest, RandomImagesDecodeToTheirStraightPixels) {
  std::mt19937_64 rng(76);
  struct Size {
    std::int64_t w, h;
  } sizes[] = {{1, 1}, {3, 7}, {17, 1}, {1, 70000}, {257, 300}, {2, 40000}};
  for (const Size& s : sizes) {
    Bytes pixels(static_cast<std::size_t>(4 * s.w * s.h));
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      // Every kind of alpha: 0, 255 and in between, colours at or under alpha.
      const std::uint8_t a = static_cast<std::uint8_t>(rng() % 4 == 0 ? 255 : rng() % 4 == 0 ? 0 : rng() % 256);
      for (int k = 0; k < 3; ++k) pixels[i + k] = static_cast<std::uint8_t>(a ? rng() % (a + 1u) : rng() % 256);
      pixels[i + 3] = a;
    }
    const Bytes file = png(s.w, s.h, pixels);
    const Bytes want = straight(pixels);
    std::uint32_t w = 0, h = 0;
    const auto decoded = libpngDecode(file, w, h);
    ASSERT_TRUE(decoded) << s.w << "x" << s.h;
    EXPECT_EQ(w, s.w);
    EXPECT_EQ(h, s.h);
    EXPECT_TRUE(*decoded == want) << s.w << "x" << s.h;
    expectPythonReads(file, want, "random" + std::to_string(s.w) + "x" + std::to_string(s.h));
  }
}

TEST(PNGWriterTest, RasterImageOfAGeoTIFFDecodes) {
  data::GDALEnv::setUp();
  data::testing::TempDir dir;
  const fs::path path = dir / "rgba.tif";
  {
    data::DatasetHandle ds(fixtures::geoTIFF(path, {.width = 37, .height = 23, .bands = 4, .type = GDT_Byte,
                                                   .transform = {500000, 30, 0, 4000000, 0, -30}, .epsg = 32631,
                                                   .options = {"PHOTOMETRIC=RGB", "ALPHA=UNASSOCIATED"}}));
    ASSERT_TRUE(ds);
    for (int b = 1; b <= 4; ++b) {
      std::vector<std::uint8_t> v(37 * 23);
      for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = b == 4 ? static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : 128)
                      : static_cast<std::uint8_t>((i * (7 + b)) % 129);
      }
      ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds.get(), b), GF_Write, 0, 0, 37, 23, v.data(), 37, 23, GDT_Byte, 0, 0),
                CE_None);
    }
  }
  const auto layer = data::DataSource::loadRaster(path, std::nullopt, "viridis");
  ASSERT_TRUE(layer->raster() && layer->raster()->image);
  const data::CGImage& image = *layer->raster()->image;
  const Bytes file = PNGWriter::png(image);
  const Bytes want = straight(image.premultipliedRGBA());
  std::uint32_t w = 0, h = 0;
  const auto decoded = libpngDecode(file, w, h);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(w, image.width());
  EXPECT_EQ(h, image.height());
  EXPECT_TRUE(*decoded == want);
  expectPythonReads(file, want, "geotiff");
}

TEST(PNGWriterTest, LibpngRefusesTheHeightZeroFile) {
  // Kept as the rule writes it; this is why the SVG surface writes no element for it.
  std::uint32_t w = 0, h = 0;
  EXPECT_FALSE(libpngDecode(png(3, 0, {}), w, h));
}

}  // namespace
}  // namespace kestrow::map
