// The canvas's shared instances and the PNG writer's CRC table, first reached
// from eight threads at once (each CTest case runs in a fresh process).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "map/color.h"
#include "map/font.h"
#include "map/map_renderer.h"
#include "map/png_writer.h"

namespace kestrow::map {
namespace {

struct Seen {
  const void* space = nullptr;
  const void* manager = nullptr;
  const void* black = nullptr;
  const void* label = nullptr;
  const void* separator = nullptr;
  const void* background = nullptr;
  const void* fontKey = nullptr;
  const void* colorKey = nullptr;
  const void* highlight = nullptr;
  std::vector<std::uint8_t> png;
};

TEST(ConcurrencyMapCanvas, SharedInstancesAndTheCRCTableAreMadeOnce) {
  std::vector<Seen> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&seen, t] {
      Seen& s = seen[t];
      s.png = PNGWriter::png(data::CGImage(2, 1, {0x40, 0x20, 0x00, 0x80, 1, 2, 3, 255}));
      s.space = NSColorSpace::sRGB().get();
      s.manager = &NSFontManager::shared();
      s.black = NSColor::black().get();
      s.label = NSColor::labelColor().get();
      s.separator = NSColor::separatorColor().get();
      s.background = NSColor::textBackgroundColor().get();
      s.fontKey = &AttributeKey::font();
      s.colorKey = &AttributeKey::foregroundColor();
      s.highlight = &MapRenderer::highlight();
    });
  }
  for (auto& th : threads) th.join();
  for (const Seen& s : seen) {
    EXPECT_EQ(s.space, seen[0].space);
    EXPECT_EQ(s.manager, seen[0].manager);
    EXPECT_EQ(s.black, seen[0].black);
    EXPECT_EQ(s.label, seen[0].label);
    EXPECT_EQ(s.separator, seen[0].separator);
    EXPECT_EQ(s.background, seen[0].background);
    EXPECT_EQ(s.fontKey, seen[0].fontKey);
    EXPECT_EQ(s.colorKey, seen[0].colorKey);
    EXPECT_EQ(s.png, seen[0].png);
    EXPECT_EQ(s.highlight, seen[0].highlight);
  }
  EXPECT_EQ(MapRenderer::highlight().hex(), "#E41A1C");
  EXPECT_EQ(PNGWriter::crc32(std::vector<std::uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);
  EXPECT_NE(seen[0].black, seen[0].label);
}

}  // namespace
}  // namespace kestrow::map
