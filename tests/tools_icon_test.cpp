// qvicon: pixel art scaled by whole multiples only, centred, colour 0 of
// indexed art transparent; the icons the build makes from it.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pngio.h"
#include "support/harness.h"
#include "support/process.h"

namespace {

struct Rgba {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  const std::uint8_t* at(int x, int y) const { return &pixels[(y * width + x) * 4]; }
};

Rgba readrgba(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Rgba image;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    ADD_FAILURE() << path << ": " << png.message;
    return image;
  }
  png.format = PNG_FORMAT_RGBA;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  EXPECT_TRUE(png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) << path;
  return image;
}

int qvicon(const std::string& args) {
  return qvproc::shell("'" + qvtest::built("qvicon") + "' " + args + " 2>/dev/null");
}

// A 3 x 2 indexed picture: colour 0 in the top left corner.
constexpr std::uint8_t kArt[] = {0, 1, 2, 3, 4, 5};

TEST(ToolsIcon, ScalesByTheLargestWholeFactorCentredWithColourZeroTransparent) {
  qvtest::Scratch dir(false);
  qvtools::Pal6 pal{};
  for (int i = 0; i < 6; ++i) pal[i * 3] = static_cast<std::uint8_t>(10 * i);
  std::string error;
  ASSERT_TRUE(qvtools::writeindexed(dir.file("art.png"), 3, 2, kArt, pal, error)) << error;

  // 11 x 9 holds the picture three times over (9 x 6), one column and one
  // row of margin before it.
  ASSERT_EQ(qvicon("'" + dir.file("art.png") + "' '" + dir.file("out.png") + "' 11x9"), 0);
  const Rgba out = readrgba(dir.file("out.png"));
  ASSERT_EQ(out.width, 11);
  ASSERT_EQ(out.height, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x) {
      const int sx = (x - 1) / 3, sy = (y - 1) / 3;
      const bool inside = x >= 1 && x < 10 && y >= 1 && y < 7;
      const int index = inside ? kArt[sy * 3 + sx] : 0;
      const std::uint8_t* p = out.at(x, y);
      EXPECT_EQ(p[3], index ? 255 : 0) << x << "," << y;
      if (index) {
        EXPECT_EQ(p[0], qvtools::to8(static_cast<std::uint8_t>(10 * index)));
      }
    }

  // What does not fit once is refused, not shrunk; a bad size is a usage error.
  EXPECT_EQ(qvicon("'" + dir.file("art.png") + "' '" + dir.file("small.png") + "' 2"), 1);
  for (const char* size : {"0", "4y4", "x", "4x"})
    EXPECT_EQ(qvicon("'" + dir.file("art.png") + "' '" + dir.file("bad.png") + "' " + size), 2)
        << size;
}

// Every size is its source's pixels in whole blocks: any blended pixel
// would be a colour the source does not have.
TEST(ToolsIcon, TheBuiltIconsUseOnlyTheirSourcesColours) {
  const std::string src = qvtest::source("");
  const struct {
    int size;
    std::string source;
  } icons[] = {{16, src + "dist/icons/quorvane-16.png"}, {32, src + "dist/icons/quorvane-32.png"},
               {48, src + "art/sprites/zeb0.png"},       {64, src + "dist/quorvane.png"},
               {128, src + "dist/quorvane.png"},         {256, src + "dist/quorvane.png"}};
  for (const auto& icon : icons) {
    const std::string dir = std::to_string(icon.size) + "x" + std::to_string(icon.size);
    const Rgba out = readrgba(qvtest::built("icons/" + dir + "/quorvane.png"));
    ASSERT_EQ(out.width, icon.size) << dir;
    ASSERT_EQ(out.height, icon.size) << dir;
    std::vector<std::uint32_t> colours;
    qvtools::Indexed indexed;
    std::string error;
    if (qvtools::readindexed(icon.source, indexed, error)) {
      for (const auto& c : indexed.palette) colours.push_back(c[0] << 16 | c[1] << 8 | c[2]);
    } else {
      const Rgba source = readrgba(icon.source);
      for (int i = 0; i < source.width * source.height; ++i) {
        const std::uint8_t* p = &source.pixels[i * 4];
        if (p[3]) colours.push_back(p[0] << 16 | p[1] << 8 | p[2]);
      }
    }
    int opaque = 0, strays = 0;
    for (int i = 0; i < icon.size * icon.size; ++i) {
      const std::uint8_t* p = &out.pixels[i * 4];
      EXPECT_TRUE(p[3] == 0 || p[3] == 255) << dir << " alpha " << int(p[3]);
      if (!p[3]) continue;
      ++opaque;
      const std::uint32_t c = p[0] << 16 | p[1] << 8 | p[2];
      strays += std::find(colours.begin(), colours.end(), c) == colours.end();
    }
    EXPECT_EQ(strays, 0) << dir;
    EXPECT_GT(opaque, icon.size * icon.size / 8) << dir;
  }
}

}  // namespace
