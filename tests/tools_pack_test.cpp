// qvpack and qvunpack: the art folder to the data files and back, the
// title's stored shift, and the art they refuse.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/process.h"

// The converters' own PNG and data-file code, to look inside what they write.
#include "datafile.h"
#include "pngio.h"

namespace {

namespace fs = std::filesystem;
using qvtools::Bytes;

// Only read by the tests; those that spoil art copy this folder to a scratch one first.
const std::string kArt = qvtest::source("art");

// The status is the shell's, so it is -1 if the shell did not exit normally.
struct Ran {
  int status;
  std::string err;
};

// Runs a built tool with `args`, after the shell words `before`; its exit
// status and standard error.
Ran tool(const std::string& name, const std::string& args, const std::string& before = "") {
  // The folder lives until the return, and the result is built before it is destroyed, so the
  // error text is read in time.
  const qvtest::TempFolder dir("qvtool");
  const std::string err = dir.file("err.txt");
  // `before` goes in unquoted so that it can hold shell commands, such as a ulimit, which then
  // also bind the tool started by the same shell.
  const int status =
      qvproc::shell(before + "'" + qvtest::built(name) + "' " + args + " 2>'" + err + "'");
  return {status, qvtest::slurp(err)};
}

// Quotes a path for the shell command line; the path itself must hold no single quote.
std::string q(const fs::path& p) {
  return std::string("'") + p.string() + "'";
}

qvtools::Indexed png(const fs::path& p) {
  qvtools::Indexed img;
  std::string error;
  // A fatal assertion cannot be used in a function that returns a value, so after a failure the
  // caller goes on with whatever the picture holds.
  EXPECT_TRUE(qvtools::readindexed(p.string(), img, error)) << error;
  return img;
}

std::vector<std::string> artfiles() {
  // Directory order is unspecified, so callers look pictures up by name and never by position.
  std::vector<std::string> names;
  for (const char* dir : {"sprites", "screens"})
    for (const auto& e : fs::directory_iterator(kArt + "/" + dir))
      if (e.path().extension() == ".png")
        names.push_back(std::string(dir) + "/" + e.path().filename().string());
  return names;
}

TEST(ToolsPack, SixBitComponentsSurviveThePngPalette) {
  // Both conversions are checked over the whole 6-bit range, 0 to 63; the other palette
  // comparisons here rely on this round trip.
  for (int c = 0; c < 64; ++c)
    EXPECT_EQ(c, qvtools::to6(qvtools::to8(static_cast<std::uint8_t>(c))));
}

TEST(ToolsPack, PackThenUnpackGivesBackTheArt) {
  qvtest::Scratch a(false), b(false), c(false);
  ASSERT_EQ(0, tool("qvpack", q(kArt) + " " + q(a.path)).status);
  const Ran unpack =
      tool("qvunpack", q(a.file("qorvan.spr")) + " " + q(a.file("qorvan.scn")) + " " + q(b.path));
  ASSERT_EQ(0, unpack.status) << unpack.err;
  const auto names = artfiles();
  // Guards the loop below, which would pass without checking anything if the listing came back
  // empty. Adding or removing a picture means changing this count.
  ASSERT_EQ(18u, names.size());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const qvtools::Indexed want = png(kArt + "/" + name), got = png(b.file(name));
    EXPECT_EQ(want.width, got.width);
    EXPECT_EQ(want.height, got.height);
    // The pixels of the palette pictures are not compared, only their size and their colours.
    if (name.find("palette.png") == std::string::npos) {
      EXPECT_TRUE(want.pixels == got.pixels);
    }
    // The unpacked picture has to carry a full palette even where the drawn one has fewer entries;
    // those beyond the drawn palette must come out as 0.
    ASSERT_EQ(256u, got.palette.size());
    for (std::size_t i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) {
        // The comparison is made in 6 bits, the precision of the data files, so an 8-bit value
        // between two steps in the art would not count as a difference.
        const std::uint8_t w = i < want.palette.size() ? qvtools::to6(want.palette[i][k]) : 0;
        ASSERT_EQ(w, qvtools::to6(got.palette[i][k])) << "entry " << i;
      }
  }
  // And packing what came out gives the same files, byte for byte.
  ASSERT_EQ(0, tool("qvpack", q(b.path) + " " + q(c.path)).status);
  // Compares the files packed from the original art with those packed from the unpacked art, so
  // any loss on the way out or back in shows up.
  for (const char* f : qvtest::kDataFiles) {
    Bytes x, y;
    std::string error;
    ASSERT_TRUE(qvtools::readfile(a.file(f), x, error));
    ASSERT_TRUE(qvtools::readfile(c.file(f), y, error));
    EXPECT_TRUE(x == y) << f;
  }
}

TEST(ToolsPack, TitleIsStoredSixPixelsLeftAndShownAsDrawn) {
  const qvtools::Indexed art = png(kArt + "/screens/title.png");
  ASSERT_EQ(64000u, art.pixels.size());
  qvtest::Scratch dir;
  const Bytes scn = dir.read("qorvan.scn");
  // The palette takes the first 768 bytes (256 entries of 3) and the title's 64,000 pixels follow
  // it.
  ASSERT_GE(scn.size(), 768u + 64000u);
  // The game copies stored byte i to screen offset i + 6.
  for (std::size_t i = 0; i + 6 < 64000; ++i)
    ASSERT_EQ(art.pixels[i + 6], scn[768 + i]) << "stored byte " << i;
  // On the title screen the frame buffer is the picture as drawn.
  qvtest::Pc pc;
  bool shown = false;
  // Takes 36 looks, from 2 s to 19.5 s of emulated time, since the test does not depend on when
  // the title appears; one match is enough.
  for (double t = 2; t < 20; t += 0.5) {
    pc.host.at(qvtest::sec(t), [&](std::uint64_t, const emu::Screen& s) {
      // Once a match is found the later looks must not run the comparison, or a following screen
      // would set `shown` back to false.
      if (s.mode != emu::VideoMode::vga320x200 || shown) return;
      // Covers screen offsets 6 to 63994. The first six pixels are left out because stored byte 0
      // lands at offset 6, and the last five are left out too.
      shown = std::equal(art.pixels.begin() + 6, art.pixels.end() - 5, s.vram + 6);
    });
  }
  pc.host.set_until(qvtest::sec(20));
  pc.boot();
  EXPECT_TRUE(shown);
}

// Writes an indexed PNG of w x h pixels of `fill` with the palette of `like`.
void drawn(const fs::path& p, int w, int h, std::uint8_t fill, const fs::path& like,
           int change_entry = -1) {
  const qvtools::Indexed src = png(like);
  qvtools::Pal6 pal{};
  // writeindexed takes 6-bit components, so the source's 8-bit ones are converted; entries beyond
  // the source's palette stay 0.
  for (std::size_t i = 0; i < src.palette.size(); ++i)
    for (int k = 0; k < 3; ++k) pal[3 * i + k] = qvtools::to6(src.palette[i][k]);
  // Flipping the lowest bit of the entry's red is the smallest possible change and keeps it within
  // 0 to 63: 20 becomes 21, and 63 becomes 62. For entry 77 this is byte 231.
  if (change_entry >= 0) pal[3 * change_entry] ^= 1;
  const Bytes px(static_cast<std::size_t>(w) * h, fill);
  std::string error;
  ASSERT_TRUE(qvtools::writeindexed(p.string(), w, h, px.data(), pal, error)) << error;
}

// Within a gigabyte of memory, which no art needs; the sanitizer's shadow
// memory alone is more.
#ifdef __SANITIZE_ADDRESS__
constexpr const char* kMemoryCap = "";
#else
// The limit is in units of 1024 bytes and holds for the shell that runs the tool, not for the test
// process. The trailing semicolon lets it stand directly before the command.
constexpr const char* kMemoryCap = "ulimit -v 1000000; ";
#endif

// An indexed PNG that claims w x h pixels and holds none: its header, a
// one-entry palette and an empty image.
void claimed(const fs::path& p, std::uint32_t w, std::uint32_t h) {
  // CRC-32 computed bit by bit from index `from` to the end. Subtracting the low bit from 0 gives
  // a mask of all ones or all zeros, so the polynomial is applied only when a 1 is shifted out.
  auto crc = [](const Bytes& b, std::size_t from) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < b.size(); ++i) {
      c ^= b[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
  };
  // PNG stores its numbers with the high byte first: 320 is appended as 00 00 01 40.
  auto be32 = [](Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  };
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const Bytes& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, because a chunk's checksum covers its type and data but
    // not its length.
    const std::size_t from = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(out, crc(out, from));
  };
  Bytes ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});  // 8 bits, palette
  chunk("IHDR", ihdr);
  chunk("PLTE", {0, 0, 0});
  chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk("IEND", {});
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

TEST(ToolsPack, PackRefusesArtTheGameCannotTake) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& art)> spoil;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"not indexed",
       [](const fs::path& d) {
         // The size stays an ordinary 35 x 35; what is wrong is that the file stores plain RGB and
         // has no palette.
         const Bytes rgb(35 * 35 * 3, 90);
         std::string e;
         qvtools::writergb((d / "sprites/gun.png").string(), 35, 35, rgb.data(), e);
       },
       "gun.png: not an indexed"},
      {"more pixels than the buffer",
       [](const fs::path& d) {
         // Only 6 pixels over the limit, so a check that is slightly too generous would let it
         // through.
         drawn(d / "sprites/zeb0.png", 32, 31, 0, d / "sprites/palette.png");
       },
       "zeb0.png: 32 x 31 is 992 pixels, more than the 986"},
      {"wider than the game draws",
       [](const fs::path& d) {
         // One column over the limit though only 182 pixels in all, so this exercises the width
         // check and not the one on the pixel count.
         drawn(d / "sprites/bomb2.png", 26, 7, 0, d / "sprites/palette.png");
       },
       "bomb2.png: 26 wide, more than the 25"},
      {"harpoon too high",
       [](const fs::path& d) {
         drawn(d / "sprites/harpoon.png", 9, 20, 0, d / "sprites/palette.png");
       },
       "harpoon.png: 20 high, more than the 19"},
      {"palette differs",
       [](const fs::path& d) {
         // Entry 77 is the sole difference from the shared palette, which lets the message be
         // checked for the right entry number.
         drawn(d / "sprites/bomb1.png", 11, 18, 0, d / "sprites/palette.png", 77);
       },
       "bomb1.png: palette differs from palette.png at entry 77"},
      {"title size",
       [](const fs::path& d) {
         drawn(d / "screens/title.png", 320, 199, 0, d / "screens/palette.png");
       },
       "title.png: 320 x 199, not 320 x 200"},
      {"background width",
       [](const fs::path& d) {
         drawn(d / "screens/wback.png", 126, 100, 0, d / "screens/palette.png");
       },
       "wback.png: 126 x 100 is not 127 wide"},
      {"logo height",
       [](const fs::path& d) {
         drawn(d / "screens/logo.png", 100, 93, 0, d / "screens/palette.png");
       },
       "logo.png: 100 x 93 is larger than the 255 x 92"},
      // Refused from the header, before the claimed pixels are allocated.
      {"a million pixels square",
       [](const fs::path& d) { claimed(d / "sprites/gun.png", 1000000, 1000000); },
       "gun.png: 1000000 x 1000000 is larger than any picture (320 x 255)"},
      {"40,000 pixels square",
       [](const fs::path& d) { claimed(d / "screens/title.png", 40000, 40000); },
       "title.png: 40000 x 40000 is larger than any picture"},
      {"one row too high", [](const fs::path& d) { claimed(d / "screens/wback.png", 127, 256); },
       "wback.png: 127 x 256 is larger than any picture"},
      {"missing file", [](const fs::path& d) { fs::remove(d / "sprites/zeb4.png"); },
       "zeb4.png: cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::Scratch art(false), out(false);
    // A fresh copy for each case keeps the spoiled picture the only fault, so an earlier case
    // cannot cause a later refusal.
    fs::copy(kArt, art.path, fs::copy_options::recursive);
    c.spoil(art.path);
    // At one byte a pixel, 40000 x 40000 would need 1.6 billion bytes, more than the cap allows,
    // so a tool that allocated before checking the header would run out of memory instead of
    // printing the expected message.
    const Ran r = tool("qvpack", q(art.path) + " " + q(out.path), kMemoryCap);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    // Neither file may appear, even when the fault lies in just one of the two folders: a refusal
    // leaves no half-finished set of data files.
    EXPECT_FALSE(fs::exists(out.file("qorvan.spr")));
    EXPECT_FALSE(fs::exists(out.file("qorvan.scn")));
  }
}

TEST(ToolsPack, PackWarnsOfArtThatLeavesTrails) {
  qvtest::Scratch art(false), out(false);
  fs::copy(kArt, art.path, fs::copy_options::recursive);
  // A solid fill of colour 5 paints the outer columns, which is what draws the warning. At 27 x 35
  // it has 945 pixels, below the 986 that zeb0 is held to, and packing still has to succeed.
  drawn(art.file("sprites/zeb3.png"), 27, 35, 5, art.file("sprites/palette.png"));
  const Ran r = tool("qvpack", q(art.path) + " " + q(out.path));
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("warning: zeb3: its left and right columns")) << r.err;
  EXPECT_TRUE(fs::exists(out.file("qorvan.spr")));
}

// Sets entry `i` of a PNG file's palette to `rgb`, as stored in 8 bits.
void setentry(const fs::path& p, std::size_t i, const qvtools::Rgb8& rgb) {
  // The file's bytes are patched directly because writeindexed accepts 6-bit palettes only and
  // could not store a value between two steps.
  Bytes png;
  std::string error;
  ASSERT_TRUE(qvtools::readfile(p.string(), png, error)) << error;
  // Chunks start after the 8-byte signature. Each has 4 bytes of length, 4 of type, the data and 4
  // of checksum, hence the 12 in the condition and in the step to the next chunk.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t len = static_cast<std::size_t>(png[at]) << 24 | png[at + 1] << 16 |
                            png[at + 2] << 8 | png[at + 3];
    if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "PLTE") {
      // A palette's length is a multiple of 3, so if the entry's first byte lies inside, all three
      // do.
      ASSERT_LT(3 * i, len);
      std::copy(rgb.begin(), rgb.end(), png.begin() + at + 8 + 3 * i);
      std::uint32_t crc = ~0u;  // over the chunk's type and data
      for (std::size_t k = at + 4; k < at + 8 + len; ++k) {
        crc ^= png[k];
        for (int b = 0; b < 8; ++b) crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320u : 0);
      }
      // The checksum has to match the changed data, or a PNG reader would report the chunk as
      // damaged.
      crc = ~crc;
      for (int b = 0; b < 4; ++b)
        png[at + 8 + len + b] = static_cast<std::uint8_t>(crc >> (24 - 8 * b));
      ASSERT_TRUE(qvtools::writefile(p.string(), png, error)) << error;
      return;
    }
    at += 12 + len;
  }
  FAIL() << p << ": no palette";
}

TEST(ToolsPack, PackRoundsAPaletteEntryThatIsNot6BitWhole) {
  qvtest::Scratch art(false), out(false);
  fs::copy(kArt, art.path, fs::copy_options::recursive);
  // Entry 200 with red and green between two 6-bit steps, blue exact, in the
  // palette and in every sprite that carries it.
  const qvtools::Rgb8 rgb = {82, 82, qvtools::to8(50)};  // 82 is nearest 20
  // Every sprite has to change along with palette.png, since a sprite whose palette differs from
  // it is refused.
  for (const auto& e : fs::directory_iterator(art.file("sprites"))) setentry(e.path(), 200, rgb);
  const Ran r = tool("qvpack", q(art.path) + " " + q(out.path));
  ASSERT_EQ(0, r.status) << r.err;
  const std::string warning = "sprites/palette.png: entry 200 is not a 6-bit colour";
  const std::size_t first = r.err.find(warning);
  EXPECT_NE(std::string::npos, first) << r.err;
  // Searching on from just past the first hit shows that the warning is printed once, not once for
  // each component that was rounded.
  EXPECT_EQ(std::string::npos, r.err.find(warning, first + 1)) << r.err;
  const Bytes spr = out.read("qorvan.spr");
  ASSERT_GE(spr.size(), 768u);
  // Entry 200 starts at byte 3 * 200 = 600. 82 * 63 / 255 is about 20.3, so red and green round to
  // 20, while the exact blue stays 50.
  EXPECT_EQ(20, spr[600]);
  EXPECT_EQ(20, spr[601]);
  EXPECT_EQ(50, spr[602]);
}

TEST(ToolsPack, UnpackRefusesFilesTheGameRefuses) {
  qvtest::Scratch dir;
  const Bytes spr = dir.read("qorvan.spr"), scn = dir.read("qorvan.scn");
  struct Case {
    const char* what;
    Bytes spr, scn;
    const char* message;
  };
  Bytes bright = spr;
  // Byte 5 is the blue of entry 1 (5 = 3 * 1 + 2), and 64 is the first value beyond the 6-bit
  // range.
  bright[5] = 64;
  Bytes longer = spr;
  longer[768] = 202 & 0xFF;  // the first bomb's record: more than its 201 bytes
  // Each case damages one file and passes the other intact, so the message can only come from the
  // intended fault. The title takes bytes 768 to 64767, which is why a screen file cut at 30000
  // ends inside it.
  const std::vector<Case> cases = {
      {"sprite file cut short", Bytes(spr.begin(), spr.end() - 1), scn,
       "qorvan.spr: zeb5: the file ends"},
      {"component above 63", bright, scn, "palette entry 1 has a component above 63"},
      {"record longer than its buffer", longer, scn,
       "bomb0: record of 202 bytes, more than its buffer's 201"},
      {"screen file cut short", spr, Bytes(scn.begin(), scn.begin() + 30000), "inside the title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::Scratch t(false);
    std::string error;
    ASSERT_TRUE(qvtools::writefile(t.file("a.spr"), c.spr, error));
    ASSERT_TRUE(qvtools::writefile(t.file("a.scn"), c.scn, error));
    const Ran r =
        tool("qvunpack", q(t.file("a.spr")) + " " + q(t.file("a.scn")) + " " + q(t.file("art")));
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
  }
}

}  // namespace
