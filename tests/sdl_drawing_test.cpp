// How the desktop draws its window: the choice between the CPU and a GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/options.h"
#include "desktop/crt.h"
#include "desktop/view.h"

namespace {

using host::Drawing;

// The options of a command line of `args` after the program's name.
std::optional<host::Options> parse(std::vector<const char*> args, std::string& error) {
  // The parser expects argv as main gets it, with the program's name first. The vector was passed
  // by value, so the insertion does not reach the caller.
  args.insert(args.begin(), "quorvane");
  // The cast only fits the argv type of main. The strings are literals, so the parser must not
  // write to them.
  return host::parse_options(static_cast<int>(args.size()), const_cast<char**>(args.data()), error);
}

// The order of authority: an option other than auto decides alone; under auto a hint that is not
// empty decides; only then does the presence of a device count.
TEST(SdlDrawing, ChoiceFollowsOptionHintAndDevice) {
  const struct {
    const char* option;
    const char* hint;
    bool device;
    Drawing want;
  } cases[] = {
      {"auto", nullptr, false, Drawing::cpu},       // no GPU: GL would be llvmpipe
      {"auto", nullptr, true, Drawing::gpu_probe},  // a GPU, unless GL turns out soft
      {"auto", "", false, Drawing::cpu},            // an empty hint is no hint
      {"auto", "software", true, Drawing::cpu},     // SDL's hint is the user's word
      {"auto", "opengl", false, Drawing::gpu},     {"auto", "opengles2", true, Drawing::gpu},
      {"software", nullptr, true, Drawing::cpu},  // the option beats the hint
      {"software", "opengl", true, Drawing::cpu},  {"gpu", nullptr, false, Drawing::gpu},
      {"gpu", "software", false, Drawing::gpu},
  };
  for (const auto& c : cases) {
    // A null hint cannot be streamed as a string, so the message puts a word in its place.
    EXPECT_EQ(host::choose_drawing(c.option, c.hint, c.device), c.want)
        << c.option << " " << (c.hint ? c.hint : "(unset)") << " " << c.device;
  }
}

// The names in the second list hold words such as LLVM and Mesa, which also occur in the first.
// Matching on either of those would wrongly send a real GPU to the CPU path.
TEST(SdlDrawing, SoftwareRasterisersAreKnownByName) {
  for (const char* soft :
       {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Mesa DRI swrast", "Software Rasterizer"}) {
    EXPECT_TRUE(host::software_gl(soft)) << soft;
  }
  for (const char* gpu :
       {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)",
        "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "NVIDIA GeForce GTX 1060/PCIe/SSE2", "virgl"}) {
    EXPECT_FALSE(host::software_gl(gpu)) << gpu;
  }
}

TEST(SdlDrawing, RendererOption) {
  std::string error;
  const auto plain = parse({}, error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->renderer, "auto");
  for (const char* r : {"auto", "software", "gpu"}) {
    const auto o = parse({"--renderer", r}, error);
    ASSERT_TRUE(o) << r << ": " << error;
    EXPECT_EQ(o->renderer, r);
  }
  // An unknown renderer is refused while the options are parsed, and the message has to list the
  // accepted words.
  EXPECT_FALSE(parse({"--renderer", "vulkan"}, error));
  EXPECT_NE(error.find("auto, software or gpu"), std::string::npos) << error;
  EXPECT_FALSE(parse({"--renderer"}, error));
}

TEST(SdlDrawing, WholeNumberOptionsTakePlainDigitsWithinTheirBounds) {
  std::string error;
  const auto least = parse({"--memory", "0"}, error);
  ASSERT_TRUE(least) << error;
  EXPECT_EQ(least->memory_kb, std::optional<std::size_t>(0));
  const auto most = parse({"--memory", "1024"}, error);
  ASSERT_TRUE(most) << error;
  EXPECT_EQ(most->memory_kb, std::optional<std::size_t>(1024));
  const auto fits = parse({"--scale", "0"}, error);
  ASSERT_TRUE(fits) << error;
  EXPECT_EQ(fits->scale, 0);
  EXPECT_TRUE(fits->scale_given);
  EXPECT_FALSE(parse({}, error)->scale_given);
  const auto largest = parse({"--scale", "16"}, error);
  ASSERT_TRUE(largest) << error;
  EXPECT_EQ(largest->scale, 16);
  const struct {
    const char* option;
    const char* value;
    const char* message;
  } refused[] = {
      {"--memory", "", "kilobytes from 0 to 1024"},
      {"--memory", " 5", "kilobytes from 0 to 1024"},
      {"--memory", "+5", "kilobytes from 0 to 1024"},
      {"--memory", "-1", "kilobytes from 0 to 1024"},
      {"--memory", "5 ", "kilobytes from 0 to 1024"},
      {"--memory", "1025", "kilobytes from 0 to 1024"},
      {"--memory", "99999999999999999999", "kilobytes from 0 to 1024"},
      {"--scale", "", "whole number from 0 to 16"},
      {"--scale", " 2", "whole number from 0 to 16"},
      {"--scale", "+2", "whole number from 0 to 16"},
      {"--scale", "17", "whole number from 0 to 16"},
      {"--scale", "2x", "whole number from 0 to 16"},
  };
  for (const auto& r : refused) {
    error.clear();
    EXPECT_FALSE(parse({r.option, r.value}, error)) << r.option << " '" << r.value << "'";
    EXPECT_NE(error.find(r.message), std::string::npos) << error;
  }
}

TEST(SdlDrawing, NearestTakesThePixelUnderEachCentre) {
  // The arguments are the output size, then the source size. Output pixel i takes the source pixel
  // at (i + 0.5) * source / output, rounded down: for 4 from 8, pixel 0 gives 0.5 * 2 = 1 and
  // pixel 3 gives 3.5 * 2 = 7.
  EXPECT_EQ(host::nearest_map(6, 3), (std::vector<int>{0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(host::nearest_map(3, 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(host::nearest_map(4, 8), (std::vector<int>{1, 3, 5, 7}));  // shrinking
  // 200 rows in 480: every row 2 or 3 times, in order, the last one last.
  const auto rows = host::nearest_map(480, 200);
  // Counts how often each source row is used. 480 / 200 is 2.4, so a mix of twos and threes is the
  // most even spread possible, and a 1 or a 4 would show as uneven lines.
  std::vector<int> count(200);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(rows[i - 1], rows[i]);
    }
    ++count[static_cast<std::size_t>(rows[i])];
  }
  for (int c : count) EXPECT_TRUE(c == 2 || c == 3) << c;
  EXPECT_EQ(rows.back(), 199);
  // 320 columns in 640: the exact doubling, both halves of a split screen intact.
  const auto cols = host::nearest_map(640, 320);
  // Output column 319 has its centre at 319.5 / 2 = 159.75 and column 320 at 160.25, so the
  // boundary between the halves falls exactly between them.
  EXPECT_EQ(cols[319], 159);
  EXPECT_EQ(cols[320], 160);
}

// A span is half open: end is one past the last column. Equal columns between two differences are
// still inside it, because one row yields one span.
TEST(SdlDrawing, ChangedColumnsRunFromFirstToLastDifference) {
  const std::array<std::uint8_t, 8> a = {1, 2, 3, 4, 5, 6, 7, 8};
  auto b = a;
  // Equal rows give an empty span, which the scaler takes as a row with nothing to draw.
  EXPECT_TRUE(host::changed_columns(a.data(), b.data(), 8).empty());
  b[2] = 0;
  b[5] = 0;
  const host::Span s = host::changed_columns(a.data(), b.data(), 8);
  // Columns 2 and 5 differ, so the span is 2 up to but not including 6, and takes in the equal
  // columns 3 and 4.
  EXPECT_EQ(s.first, 2);
  EXPECT_EQ(s.end, 6);
  b = a;
  // Differences in the outermost columns check that neither end of the row is missed.
  b[0] = b[7] = 0;
  EXPECT_EQ(host::changed_columns(a.data(), b.data(), 8).first, 0);
  EXPECT_EQ(host::changed_columns(a.data(), b.data(), 8).end, 8);
}

TEST(SdlDrawing, ColumnsUsingChangedColoursAndJoins) {
  const std::array<std::uint8_t, 8> row = {0, 5, 0, 7, 0, 5, 0, 0};
  // One flag for each palette index. With none set, no column can match, whatever the row holds.
  std::array<bool, 256> entries{};
  EXPECT_TRUE(host::columns_using(row.data(), 8, entries.data()).empty());
  // Index 5 stands in columns 1 and 5, so the span is 1 to 6, and column 3 lies inside it although
  // its own index is not flagged.
  entries[5] = true;
  host::Span s = host::columns_using(row.data(), 8, entries.data());
  EXPECT_EQ(s.first, 1);
  EXPECT_EQ(s.end, 6);
  entries[5] = false;
  entries[7] = true;
  s = host::columns_using(row.data(), 8, entries.data());
  EXPECT_EQ(s.first, 3);
  EXPECT_EQ(s.end, 4);
  // The joined span is the smallest that covers both, the gap in columns 2 to 4 included.
  const host::Span j = host::join({1, 2}, {5, 7});
  EXPECT_EQ(j.first, 1);
  EXPECT_EQ(j.end, 7);
  // An empty span must add nothing, whichever side it is on, or its own bounds would stretch the
  // other.
  EXPECT_EQ(host::join({}, {5, 7}).first, 5);
  EXPECT_EQ(host::join({2, 3}, {}).end, 3);
}

// A 4 x 3 picture scaled 2.5 x 2 into a 12 x 8 canvas at (1, 1).
struct Canvas {
  // The picture takes 10 x 6 of these pixels from (1, 1), which leaves a border one pixel wide on
  // all four sides to catch writes outside it.
  static constexpr int kW = 12, kH = 8;
  std::array<std::uint32_t, kW * kH> px{};
  std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y * kW + x)]; }
  // The scaler takes its target as bytes with a pitch in bytes, which is why the tests pass kW * 4
  // = 48 for a row of twelve pixels.
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(px.data()); }
};

TEST(SdlDrawing, ScaledPictureLandsWholeThroughThePalette) {
  // Twelve different indices, so a pixel fetched from the wrong place has the wrong colour.
  const std::array<std::uint8_t, 12> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::array<std::uint32_t, 256> pal{};
  for (std::uint32_t i = 0; i < 256; ++i) pal[i] = 0xFF000000u | i * 0x010101u;
  // xmap is 0 0 1 1 1 2 2 3 3 3 and ymap is 0 0 1 1 2 2. The scale of 2.5 makes the columns 2 or 3
  // pixels wide in turn.
  const auto xmap = host::nearest_map(10, 4), ymap = host::nearest_map(6, 3);
  Canvas c;
  const auto rects = host::scale_indexed(src.data(), 4, pal.data(), xmap, ymap, nullptr, c.bytes(),
                                         Canvas::kW * 4, 1, 1);
  // Without a list of changes the whole picture is drawn and reported as one rectangle.
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].x, 1);
  EXPECT_EQ(rects[0].y, 1);
  EXPECT_EQ(rects[0].w, 10);
  EXPECT_EQ(rects[0].h, 6);
  for (int y = 0; y < Canvas::kH; ++y) {
    for (int x = 0; x < Canvas::kW; ++x) {
      // Canvas positions are moved back by the origin before the maps are used: (3, 1) looks up
      // xmap[2] = 1 and ymap[0] = 0, so index 2, and expects FF020202. The border must still be 0.
      const bool inside = x >= 1 && x < 11 && y >= 1 && y < 7;
      const std::uint32_t want =
          inside ? pal[src[static_cast<std::size_t>(ymap[static_cast<std::size_t>(y - 1)] * 4 +
                                                    xmap[static_cast<std::size_t>(x - 1)])]]
                 : 0;
      EXPECT_EQ(c.at(x, y), want) << x << "," << y;
    }
  }
}

TEST(SdlDrawing, OnlyChangedColumnsAreRedrawnAndReported) {
  std::array<std::uint8_t, 12> src{};
  // One index throughout and one colour that is not zero: a pixel of 0x77 was drawn and a 0 was
  // left alone.
  src.fill(7);
  std::array<std::uint32_t, 256> pal{};
  pal[7] = 0x77;
  const auto xmap = host::nearest_map(10, 4), ymap = host::nearest_map(6, 3);
  Canvas c;
  // Source row 0, columns 1..2, and row 2, column 3; row 1 untouched.
  const std::vector<host::Span> cols = {{1, 3}, {}, {3, 4}};
  // Only the spans are given here, so everything within them is drawn, with no comparison of
  // single pixels.
  const host::Changes changes{&cols};
  const auto rects = host::scale_indexed(src.data(), 4, pal.data(), xmap, ymap, &changes, c.bytes(),
                                         Canvas::kW * 4, 1, 1);
  ASSERT_EQ(rects.size(), 2u);
  // Output columns whose centre falls in source columns 1..2: 2..6 of the 10.
  EXPECT_EQ(rects[0].x, 1 + 2);
  EXPECT_EQ(rects[0].w, 5);
  EXPECT_EQ(rects[0].y, 1);
  EXPECT_EQ(rects[0].h, 2);
  EXPECT_EQ(rects[1].x, 1 + 7);  // column 3: 7..9
  EXPECT_EQ(rects[1].w, 3);
  // Source row 2 fills output rows 4 and 5, which the origin moves to 5 and 6.
  EXPECT_EQ(rects[1].y, 5);
  EXPECT_EQ(rects[1].h, 2);
  int drawn = 0;
  for (std::uint32_t p : c.px) drawn += p == 0x77;
  // Ten pixels and six make sixteen. Together with the loop below, which finds the rectangles
  // full, this count proves that no other pixel was touched.
  EXPECT_EQ(drawn, 5 * 2 + 3 * 2);  // nothing outside the rectangles
  for (const auto& r : rects)
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) EXPECT_EQ(c.at(x, y), 0x77u) << x << "," << y;
}

TEST(SdlDrawing, OnlyPixelsWhoseIndexOrColourChangedAreRedrawn) {
  // Row 0 was 1 1 1 1 and is 1 2 1 1; row 2 is unchanged, but its colour 3 is
  // new; row 1 is not looked at.
  const std::array<std::uint8_t, 12> before = {1, 1, 1, 1, 9, 9, 9, 9, 3, 1, 1, 1};
  // Row 1 goes from 9 to 8, a real difference, but its span below is empty, so it must not be
  // drawn.
  const std::array<std::uint8_t, 12> now = {1, 2, 1, 1, 8, 8, 8, 8, 3, 1, 1, 1};
  std::array<std::uint32_t, 256> pal{};
  // Adding 0x100 keeps all the colours different from 0, the value of an untouched canvas pixel.
  for (std::uint32_t i = 0; i < 256; ++i) pal[i] = 0x100 + i;
  std::array<bool, 256> recoloured{};
  recoloured[3] = true;
  const auto xmap = host::nearest_map(10, 4), ymap = host::nearest_map(6, 3);
  const std::vector<host::Span> cols = {{0, 4}, {}, {0, 4}};
  // With the earlier indices and the recoloured flags supplied, a span says only where to look. A
  // pixel within it is written if its index differs from before or if its colour is flagged.
  const host::Changes changes{&cols, before.data(), recoloured.data()};
  Canvas c;
  const auto rects = host::scale_indexed(now.data(), 4, pal.data(), xmap, ymap, &changes, c.bytes(),
                                         Canvas::kW * 4, 1, 1);
  ASSERT_EQ(rects.size(), 2u);  // both looked at whole
  // The rectangle covers the span examined, not just the pixels written: ten columns are reported
  // though only three of them change in row 0 and two in row 2.
  EXPECT_EQ(rects[0].w, 10);
  EXPECT_EQ(rects[1].w, 10);
  for (int y = 0; y < Canvas::kH; ++y) {
    for (int x = 0; x < Canvas::kW; ++x) {
      // The canvas began blank and does not hold the earlier picture, so a pixel skipped as
      // unchanged is still 0 here.
      std::uint32_t want = 0;
      if ((y == 1 || y == 2) && x >= 1 + 2 && x < 1 + 5) want = pal[2];  // source (1, 0)
      if ((y == 5 || y == 6) && x >= 1 && x < 1 + 2) want = pal[3];      // source (0, 2)
      EXPECT_EQ(c.at(x, y), want) << x << "," << y;
    }
  }
}

TEST(SdlDrawing, RedrawingChangesFarApartMatchesDrawingWhole) {
  // Two source rows of 40, each shown on three output rows; row 0 changes at
  // columns 2 and 35, far apart, and colour 5, used at column 20 of row 1,
  // is recoloured.
  constexpr int kW = 40, kOutW = 120, kOutH = 6;
  std::vector<std::uint8_t> before(2 * kW), now;
  for (int i = 0; i < 2 * kW; ++i) before[static_cast<std::size_t>(i)] = 1 + i % 3;
  before[kW + 20] = 5;
  now = before;
  now[2] = 9;
  now[35] = 8;
  std::array<std::uint32_t, 256> was{}, pal{};
  for (std::uint32_t i = 0; i < 256; ++i) was[i] = pal[i] = 0x100 + i;
  pal[5] = 0x555;
  std::array<bool, 256> recoloured{};
  recoloured[5] = true;
  const auto xmap = host::nearest_map(kOutW, kW), ymap = host::nearest_map(kOutH, 2);
  std::vector<std::uint32_t> drawn(kOutW * kOutH), whole(kOutW * kOutH);
  auto bytes = [](std::vector<std::uint32_t>& v) {
    return reinterpret_cast<std::uint8_t*>(v.data());
  };
  host::scale_indexed(before.data(), kW, was.data(), xmap, ymap, nullptr, bytes(drawn), kOutW * 4,
                      0, 0);
  const std::vector<host::Span> cols = {
      host::changed_columns(now.data(), before.data(), kW),
      host::columns_using(now.data() + kW, kW, recoloured.data())};
  const host::Changes changes{&cols, before.data(), recoloured.data()};
  host::scale_indexed(now.data(), kW, pal.data(), xmap, ymap, &changes, bytes(drawn), kOutW * 4, 0,
                      0);
  host::scale_indexed(now.data(), kW, pal.data(), xmap, ymap, nullptr, bytes(whole), kOutW * 4, 0,
                      0);
  for (int y = 0; y < kOutH; ++y)
    for (int x = 0; x < kOutW; ++x)
      EXPECT_EQ(drawn[static_cast<std::size_t>(y * kOutW + x)],
                whole[static_cast<std::size_t>(y * kOutW + x)])
          << x << "," << y;
}

}  // namespace

namespace {

// The CRT look: a scanline ends each run of two or more rows showing one
// picture row; channels dim and add each on its own, added at most 255; the
// glow spreads a pixel a quarter over its 3 x 3 neighbours and no further.
TEST(SdlDrawing, CrtScanlinesAndGlow) {
  const struct {
    int out, src;
    std::vector<int> lines;  // the scanlines among the first rows
  } cases[] = {{200, 200, {}}, {400, 200, {1, 3, 5, 7}}, {480, 200, {1, 4, 6, 9}}, {100, 200, {}}};
  for (const auto& c : cases) {
    const std::vector<bool> lines = host::crt_scanlines(host::nearest_map(c.out, c.src));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.out));
    std::vector<int> first;
    for (int y = 0; y < c.out && first.size() < 4; ++y)
      if (lines[static_cast<std::size_t>(y)]) first.push_back(y);
    EXPECT_EQ(first, c.lines) << c.out << " rows for " << c.src;
  }
  EXPECT_EQ(host::crt_dim(0xFF804002u), 0x7F402001u);
  EXPECT_EQ(host::crt_add(0x10F08001u, 0x10208001u), 0x20FFFF02u);

  std::vector<std::uint32_t> picture(5 * 5, 0), glow;
  picture[2 * 5 + 2] = 0x00FFFFFFu;
  host::crt_glow(picture.data(), 5, 5, glow);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool near = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
      EXPECT_EQ(glow[static_cast<std::size_t>(y * 5 + x)], near ? 0x00060606u : 0u)
          << x << "," << y;
    }
}

// The look by its plain definition, channel by channel and pixel by pixel,
// against the drawing functions on a picture of noise, whole and redrawn in
// part as the window does (the changed pixels drawn plain, then the look as
// far as their glow reaches): the part gives what drawing the new picture
// whole does, and the boxes handed over hold every pixel that changed, for
// sizes that scale up, stay and scale down.
TEST(SdlDrawing, CrtLookMatchesItsDefinitionWholeAndInPart) {
  constexpr int w = 37, h = 23;
  std::uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16 | (seed << 16);
  };
  std::array<std::uint32_t, 256> palette{};
  for (std::uint32_t& c : palette) c = noise();
  std::vector<std::uint8_t> index_before(w * h), index_after;
  for (std::uint8_t& i : index_before) i = static_cast<std::uint8_t>(noise());
  index_after = index_before;
  // A change here and there, at both edges, and one row changed whole.
  std::vector<host::Span> changed(h);
  const struct {
    int y, first, end;
  } spots[] = {{0, 0, 3}, {5, 10, 11}, {6, 30, 37}, {12, 0, 37}, {22, 20, 25}};
  for (const auto& c : spots) {
    changed[static_cast<std::size_t>(c.y)] = {c.first, c.end};
    for (int x = c.first; x < c.end; ++x) {
      std::uint8_t& i = index_after[static_cast<std::size_t>(c.y * w + x)];
      i = static_cast<std::uint8_t>(i + 1 + noise() % 255);
    }
  }
  auto colours = [&](const std::vector<std::uint8_t>& index) {
    std::vector<std::uint32_t> pic(index.size());
    for (std::size_t i = 0; i < index.size(); ++i) pic[i] = palette[index[i]];
    return pic;
  };
  const std::vector<std::uint32_t> before = colours(index_before), after = colours(index_after);
  auto glow_of = [&](const std::vector<std::uint32_t>& pic, int x, int y) {
    std::uint32_t g = 0;
    for (int ch = 0; ch < 32; ch += 8) {
      unsigned sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
          sum += pic[static_cast<std::size_t>(sy * w + sx)] >> ch & 0xFF;
        }
      g |= (sum * 7 >> 8) << ch;
    }
    return g;
  };
  // Where two frames first differ, -1 when nowhere.
  auto first_difference = [](const std::vector<std::uint32_t>& a,
                             const std::vector<std::uint32_t>& b) {
    const auto m = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return m.first == a.end() && m.second == b.end() ? -1L : m.first - a.begin();
  };
  std::vector<std::uint32_t> glow;
  host::crt_glow(before.data(), w, h, glow);
  const std::vector<host::Span> reach = host::crt_reach(changed, w);
  host::crt_glow(after.data(), w, h, glow, &reach);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(glow[static_cast<std::size_t>(y * w + x)], glow_of(after, x, y)) << x << "," << y;

  for (const auto& [out_w, out_h] : {std::pair{150, 97}, {37, 23}, {20, 12}}) {
    SCOPED_TRACE(testing::Message() << out_w << " x " << out_h);
    const auto xmap = host::nearest_map(out_w, w), ymap = host::nearest_map(out_h, h);
    const std::vector<bool> lines = host::crt_scanlines(ymap);
    // Drawn into a frame with a margin of 2 that the look must not touch.
    const int fw = out_w + 4, fh = out_h + 4;
    const host::ViewRect r{2, 2, out_w, out_h};
    auto frame = [&](const std::vector<std::uint8_t>& index) {
      std::vector<std::uint32_t> f(static_cast<std::size_t>(fw * fh), 0xDEADBEEFu);
      host::scale_indexed(index.data(), w, palette.data(), xmap, ymap, nullptr,
                          reinterpret_cast<std::uint8_t*>(f.data()), fw * 4, 2, 2);
      return f;
    };
    std::vector<std::uint32_t> want = frame(index_after);
    for (int y = 0; y < out_h; ++y) {
      if (!lines[static_cast<std::size_t>(y)]) continue;
      const int sy = ymap[static_cast<std::size_t>(y)];
      for (int x = 0; x < out_w; ++x) {
        const int sx = xmap[static_cast<std::size_t>(x)];
        want[static_cast<std::size_t>((y + 2) * fw + x + 2)] = host::crt_add(
            host::crt_dim(after[static_cast<std::size_t>(sy * w + sx)]), glow_of(after, sx, sy));
      }
    }
    // Whole: one box over the scanlines, if there are any.
    std::vector<std::uint32_t> whole = frame(index_after), g;
    host::crt_glow(after.data(), w, h, g);
    const std::vector<host::ViewRect> box = host::crt_apply(
        reinterpret_cast<std::uint8_t*>(whole.data()), fw * 4, r, xmap, ymap, after.data(), g, w);
    EXPECT_EQ(first_difference(whole, want), -1);
    const auto first_line = std::find(lines.begin(), lines.end(), true);
    if (first_line == lines.end()) {
      EXPECT_TRUE(box.empty());
    } else {
      const int top = static_cast<int>(first_line - lines.begin());
      const int bottom =
          static_cast<int>(lines.rend() - std::find(lines.rbegin(), lines.rend(), true));
      ASSERT_EQ(box.size(), 1u);
      EXPECT_EQ(std::tuple(box[0].x, box[0].y, box[0].w, box[0].h),
                std::tuple(2, 2 + top, out_w, bottom - top));
    }
    // In part: the old picture with its look, the changed pixels drawn plain,
    // then the look over the reach of the change.
    std::vector<std::uint32_t> part = frame(index_before);
    host::crt_glow(before.data(), w, h, g);
    host::crt_apply(reinterpret_cast<std::uint8_t*>(part.data()), fw * 4, r, xmap, ymap,
                    before.data(), g, w);
    const std::vector<std::uint32_t> old = part;
    const host::Changes changes{&changed, index_before.data(), nullptr};
    const std::vector<host::ViewRect> rects =
        host::scale_indexed(index_after.data(), w, palette.data(), xmap, ymap, &changes,
                            reinterpret_cast<std::uint8_t*>(part.data()), fw * 4, 2, 2);
    host::crt_glow(after.data(), w, h, g, &reach);
    const std::vector<host::ViewRect> handed =
        host::crt_join(rects, host::crt_apply(reinterpret_cast<std::uint8_t*>(part.data()), fw * 4,
                                              r, xmap, ymap, after.data(), g, w, &reach));
    EXPECT_EQ(first_difference(part, want), -1);
    // The boxes handed over: in order down the frame, apart, and holding
    // every pixel that changed.
    for (std::size_t i = 1; i < handed.size(); ++i)
      EXPECT_GT(handed[i].y, handed[i - 1].y + handed[i - 1].h) << i;
    int outside = 0;
    for (int y = 0; y < fh; ++y)
      for (int x = 0; x < fw; ++x) {
        const std::size_t at = static_cast<std::size_t>(y * fw + x);
        if (old[at] == want[at]) continue;
        outside += std::none_of(handed.begin(), handed.end(), [&](const host::ViewRect& b) {
          return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
        });
      }
    EXPECT_EQ(outside, 0);
  }
}

// Boxes joined where they share or touch a row, in order down the window.
TEST(SdlDrawing, CrtBoxesJoinWhereTheyMeet) {
  using B = std::vector<std::tuple<int, int, int, int>>;
  const struct {
    std::vector<host::ViewRect> a, b;
    B want;
  } cases[] = {
      {{}, {}, {}},
      {{{0, 10, 50, 5}}, {}, {{0, 10, 50, 5}}},
      {{{0, 20, 50, 5}}, {{0, 2, 9, 1}}, {{0, 2, 9, 1}, {0, 20, 50, 5}}},  // apart, sorted
      {{{4, 10, 50, 5}}, {{2, 9, 60, 11}}, {{2, 9, 60, 11}}},              // overlapping
      {{{0, 10, 50, 5}}, {{10, 15, 5, 1}}, {{0, 10, 50, 6}}},              // touching
      {{{0, 0, 5, 2}, {0, 6, 5, 2}}, {{1, 1, 1, 6}}, {{0, 0, 5, 8}}},      // a bridge
      {{{0, 0, 5, 2}}, {{0, 5, 0, 3}, {0, 9, 3, 0}}, {{0, 0, 5, 2}}},      // empty ones
  };
  for (const auto& c : cases) {
    B got;
    for (const host::ViewRect& r : host::crt_join(c.a, c.b)) got.emplace_back(r.x, r.y, r.w, r.h);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
