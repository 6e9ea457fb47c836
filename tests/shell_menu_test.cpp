// The title screen and the keys of its menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "assets/titles.h"
#include "shell/shell.h"
#include "support/harness.h"

namespace {

using qvtest::ms;
using qvtest::Pc;
using qvtest::Scratch;
using qvtest::sec;

// Calls fn in the middle of every frame until machine time `until`.
void every_frame(Pc& pc, std::uint64_t until,
                 const std::function<void(std::uint64_t, const emu::Screen&)>& fn) {
  for (std::uint64_t t = emu::kFrameUs / 2; t < until; t += emu::kFrameUs) pc.host.at(t, fn);
}

bool shows(const emu::Screen& s, const std::uint8_t* palette) {
  return std::memcmp(s.dac, palette, 768) == 0;
}

// The title picture in its palette (the rows above the invulnerability notice).
bool title_shown(const emu::Screen& s) {
  return s.mode == emu::VideoMode::vga320x200 && shows(s, qv::pal2.data()) && qv::title &&
         std::memcmp(s.vram + 6, qv::title, 180 * 320 - 6) == 0;
}

// Machine time of the first frame that shows the faded-in title, with no key.
std::uint64_t title_up() {
  Scratch dir;
  Pc pc;
  std::uint64_t up = 0;
  every_frame(pc, sec(60), [&](std::uint64_t now, const emu::Screen& s) {
    if (title_shown(s)) {
      up = now;
      throw emu::Stop{124};
    }
  });
  pc.host.set_until(sec(60));
  pc.boot();
  EXPECT_NE(0u, up) << "the title never showed";
  return up;
}

// A key with Alt held: the BIOS gives 0, then the scan code.
void alt(Pc& pc, std::uint64_t t, std::uint8_t scan) {
  pc.host.add_key(t, 0x38);
  pc.host.add_key(t + ms(10), scan);
  pc.host.add_key(t + ms(30), static_cast<std::uint8_t>(scan | 0x80));
  pc.host.add_key(t + ms(50), 0xB8);
}

TEST(ShellMenu, PictureLandsSixPixelsRightInItsFadedInPalette) {
  Scratch dir;
  // A screen file whose title picture and palette have no zero anywhere.
  std::vector<std::uint8_t> scn(768 + 64000);
  for (std::size_t i = 0; i < 768; ++i) scn[i] = static_cast<std::uint8_t>(1 + i % 63);
  for (std::size_t i = 0; i < 64000; ++i) scn[768 + i] = static_cast<std::uint8_t>(1 + i % 251);
  scn.insert(scn.end(), {3, 0, 0, 0, 0});  // an empty logo
  const int back = 3 + 127 * 99;           // the story background, black
  scn.insert(scn.end(),
             {static_cast<std::uint8_t>(back), static_cast<std::uint8_t>(back >> 8), 127, 99, 0});
  scn.resize(scn.size() + 127 * 99);
  dir.write("qorvan.scn", scn);

  Pc pc;
  bool looked = false;
  every_frame(pc, sec(60), [&](std::uint64_t, const emu::Screen& s) {
    if (!title_shown(s)) return;
    looked = true;
    EXPECT_EQ(0, std::memcmp(qv::pal2.data(), scn.data(), 768));
    for (int i = 0; i < 64000; ++i) {
      const int want = i < 6 || i >= 6 + 63989 ? 0 : scn[768 + i - 6];
      ASSERT_EQ(want, s.vram[i]) << "offset " << i;
    }
    throw emu::Stop{124};
  });
  EXPECT_EQ(124, pc.boot());
  EXPECT_TRUE(looked);
}

TEST(ShellMenu, KeysLeadToTheirScreensAndBackToTheTitle) {
  const std::uint64_t up = title_up();
  enum class Shows { campaign, story, warp, nothing };
  struct Case {
    std::string name;
    std::function<void(Pc&)> keys;  // the menu key typed before the title is up
    Shows shows;
    std::string leave;  // the key that leaves the screen, if it returns
  };
  const std::vector<Case> cases = {
      {"1", [](Pc& pc) { pc.press(sec(1), "1"); }, Shows::campaign, ""},
      {"Alt+N", [](Pc& pc) { alt(pc, sec(1), 0x31); }, Shows::campaign, ""},
      {"2", [](Pc& pc) { pc.press(sec(1), "2"); }, Shows::story, "space"},
      {"Alt+M", [](Pc& pc) { alt(pc, sec(1), 0x32); }, Shows::story, "space"},
      {"w", [](Pc& pc) { pc.type(sec(1), "w"); }, Shows::warp, "esc"},
      {"W", [](Pc& pc) { pc.type(sec(1), "W"); }, Shows::warp, "esc"},
      {"3", [](Pc& pc) { pc.press(sec(1), "3"); }, Shows::nothing, ""},
      {"Alt+comma", [](Pc& pc) { alt(pc, sec(1), 0x33); }, Shows::nothing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    Pc pc;
    c.keys(pc);
    // Fade-out, the screen and its fade-in take under 4 s; back on the title
    // a 3 waits for the fade-in.
    if (!c.leave.empty()) {
      pc.press(up + sec(6), c.leave);
      pc.press(up + sec(9), "3");
    }

    int titles = 0;
    bool on_title = false, campaign = false, story = false, warp = false;
    // A campaign is watched only as it starts: how long it lasts is the game's.
    const std::uint64_t until = up + (c.shows == Shows::campaign ? sec(5) : sec(20));
    every_frame(pc, until, [&](std::uint64_t, const emu::Screen& s) {
      if (title_shown(s) != on_title) {
        on_title = !on_title;
        titles += on_title;
      }
      campaign |= pc.machine.kbint_installed();
      // The story screen's band of bars, left of the logo: row y in colour y - 68.
      bool band = true;
      for (int y = 100; y < 200; ++y) {
        band &= std::all_of(s.vram + y * 320, s.vram + y * 320 + 32,
                            [y](std::uint8_t b) { return b == y - 68; });
      }
      story |= band;
      // The warp screen: the default palette, grey text on row 7.
      warp |= shows(s, emu::default_palette_vga().data()) &&
              std::any_of(s.vram + 70 * 320, s.vram + 80 * 320,
                          [](std::uint8_t b) { return b >= 23 && b <= 30; });
    });
    pc.host.set_until(until);
    const int status = pc.boot();
    EXPECT_EQ(c.shows == Shows::campaign, campaign);
    EXPECT_EQ(c.shows == Shows::story, story);
    EXPECT_EQ(c.shows == Shows::warp, warp);
    EXPECT_EQ(c.leave.empty() ? 1 : 2, titles) << "title screens";
    EXPECT_EQ(c.shows == Shows::campaign ? 124 : 0, status);
    const std::string& console = pc.host.console();
    EXPECT_EQ(status == 0,
              console.find("Back to the sad, Zeb-ridden real world...") != std::string::npos);
  }
}

TEST(ShellMenu, GodKeyTogglesOnTheTitleAndOtherBytesAreIgnored) {
  const std::uint64_t up = title_up();
  Scratch dir;
  Pc pc;
  pc.type(up + ms(500), "x");
  alt(pc, up + sec(1), 0x22);  // Alt+G: 0, then scan code 22h, both ignored
  pc.type(up + sec(1.5), "g");
  pc.type(up + sec(2.5), "G");
  pc.press(up + sec(3.5), "3");

  std::vector<std::uint8_t> god;
  for (const double t : {1.2, 2.0, 3.0}) {
    pc.host.at(up + sec(t), [&](std::uint64_t, const emu::Screen&) { god.push_back(qv::god); });
  }
  // Until the quit nothing fades and nothing is redrawn outside the notice
  // at the foot of the screen.
  std::vector<std::uint8_t> first;
  int frames = 0, changed = 0;
  every_frame(pc, up + sec(3.5), [&](std::uint64_t now, const emu::Screen& s) {
    if (now < up) return;
    ++frames;
    if (!shows(s, qv::pal2.data())) ++changed;
    if (first.empty()) first.assign(s.vram, s.vram + 180 * 320);
    if (!std::equal(first.begin(), first.end(), s.vram)) ++changed;
  });
  EXPECT_EQ(0, pc.boot());
  EXPECT_EQ((std::vector<std::uint8_t>{0, 1, 0}), god);
  EXPECT_GT(frames, 200);
  EXPECT_EQ(0, changed);
  EXPECT_EQ(0, qv::god);
}

}  // namespace
