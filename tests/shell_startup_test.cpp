// Start-up on the console, the switch, fatal errors and the closing lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "support/harness.h"

namespace {

using qvtest::Pc;
using qvtest::Scratch;
using qvtest::sec;

// What follows the banner once start-up has loaded everything. It opens with the newline that ends
// the banner line and closes with one of its own.
const std::string kSteps =
    "\nDetecting VGA...Pass\nDetecting Adlib soundcard...Found!\nLoading sprites..."
    "\nLoading other images...Done\n";
const std::string kClosing =
    "\nHope you enjoyed Quorvane!\nBack to the sad, Zeb-ridden real world...";

// The console splits into the banner line and what follows it.
void expect_banner(const std::string& console) {
  // With no newline in the text, find gives npos and the whole text counts as the banner.
  const std::string banner = console.substr(0, console.find('\n'));
  EXPECT_NE(std::string::npos, banner.find("v1.0")) << banner;
  EXPECT_FALSE(banner.empty());
}
std::string after_banner(const std::string& console) {
  // The newline stays at the front, so expected texts begin with "\n". The text must hold one:
  // substr(npos) throws std::out_of_range.
  return console.substr(console.find('\n'));
}

// Text row `row` of the 80 x 25 screen, trailing blanks dropped.
std::string text_row(Pc& pc, int row) {
  std::string s;
  // Each cell takes two bytes, the character first, so row 2, column 5 is read at 2 * (160 + 5) =
  // 330.
  for (int c = 0; c < 80; ++c) s += static_cast<char>(pc.machine.vga().text()[2 * (row * 80 + c)]);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves an empty
  // string.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

bool text_palette(Pc& pc) {
  // 256 colours of three bytes each make the 768.
  return std::memcmp(pc.dac(), emu::default_palette_text().data(), 768) == 0;
}

TEST(ShellStartup, SwitchVgaTestAndSoundLines) {
  struct Case {
    std::vector<std::string> args;
    bool vga, opl;
    std::string text;  // after the banner
    int status;
  };
  const std::string adlib = "\nDetecting Adlib soundcard...Found!\nLoading sprites...";
  const std::string no_file = "\nError opening file qorvan.spr";
  const std::string no_vga = "\nDetecting VGA...\nVGA not detected\nUse /v parameter to bypass";
  // Only the first argument counts, in either case and matched whole: "/vx", "/" and a "/v" in
  // second place all leave the VGA test on.
  const std::vector<Case> cases = {
      {{}, true, true, "\nDetecting VGA...Pass" + adlib + no_file, 2},
      {{},
       true,
       false,
       "\nDetecting VGA...Pass\nDetecting Adlib soundcard...Not found\nLoading sprites..." +
           no_file,
       2},
      {{"/v"}, true, true, "\nDetecting VGA...Skipped" + adlib + no_file, 2},
      {{"/V"}, false, true, "\nDetecting VGA...Skipped" + adlib + no_file, 2},
      {{"/v", "more"}, false, true, "\nDetecting VGA...Skipped" + adlib + no_file, 2},
      {{"/vx"}, true, true, "\nDetecting VGA...Pass" + adlib + no_file, 2},
      {{"/vx"}, false, true, no_vga, 4},
      {{"/"}, false, true, no_vga, 4},
      {{"x", "/v"}, false, true, no_vga, 4},
      {{}, false, true, no_vga, 4},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += "'" + a + "' ";
    SCOPED_TRACE(name + (c.vga ? "VGA" : "no VGA") + (c.opl ? ", AdLib" : ", no card"));
    Scratch dir(false);
    // snd is a global that outlives each Pc, so a 1 from the previous case would otherwise carry
    // over.
    qv::snd = 0;
    Pc pc(emu::Settings{.vga = c.vga, .opl = c.opl});
    EXPECT_EQ(c.status, pc.boot(c.args));
    expect_banner(pc.host.console());
    EXPECT_EQ(c.text, after_banner(pc.host.console()));
    // Without VGA the run ends before the card is looked for, so snd stays 0 even with a card
    // fitted.
    EXPECT_EQ(c.status == 2 && c.opl ? 1 : 0, qv::snd);
    EXPECT_TRUE(text_palette(pc));
    EXPECT_EQ(emu::VideoMode::text80x25, pc.machine.vga().mode());
  }
}

TEST(ShellStartup, QuitPrintsTheClosingLinesOnAClearedScreen) {
  Scratch dir;
  Pc pc;
  pc.press(sec(1), "3");
  EXPECT_EQ(0, pc.boot());
  const std::string& console = pc.host.console();
  expect_banner(console);
  const std::string banner = console.substr(0, console.find('\n'));
  // This has to hold before going on, since the next step cuts kSteps off by its length alone.
  ASSERT_EQ(0u, after_banner(console).find(kSteps));

  // Banner, credit line, the two farewells, no newline at the end.
  const std::string closing = after_banner(console).substr(kSteps.size());
  ASSERT_EQ(0u, closing.find(banner + "\n")) << closing;
  // Keeps the unsigned subtraction below from wrapping round.
  ASSERT_GE(closing.size(), kClosing.size());
  EXPECT_EQ(kClosing, closing.substr(closing.size() - kClosing.size()));
  // The + 1 skips the newline after the repeated banner. The one after the credit belongs to
  // kClosing, so the credit comes out bare.
  const std::string credit =
      closing.substr(banner.size() + 1, closing.size() - banner.size() - 1 - kClosing.size());
  EXPECT_FALSE(credit.empty());
  EXPECT_EQ(std::string::npos, credit.find('\n'));

  EXPECT_EQ(emu::VideoMode::text80x25, pc.machine.vga().mode());
  EXPECT_TRUE(text_palette(pc));
  EXPECT_EQ(banner, text_row(pc, 0));
  EXPECT_EQ(credit, text_row(pc, 1));
  EXPECT_EQ("Hope you enjoyed Quorvane!", text_row(pc, 2));
  EXPECT_EQ("Back to the sad, Zeb-ridden real world...", text_row(pc, 3));
  EXPECT_EQ("", text_row(pc, 4));
  EXPECT_FALSE(pc.machine.event_wait_armed());
}

TEST(ShellStartup, OutOfMemoryInTheFontCaptureIsShownInTheTextPalette) {
  Scratch dir;
  std::size_t used = 0;
  {
    Pc pc;
    pc.press(sec(1), "3");
    ASSERT_EQ(0, pc.boot());
    // Measured after a complete run, so the font is included.
    used = pc.machine.arena_used();
  }
  // Room for everything before the font, not for all of the font.
  Pc pc(emu::Settings{.memory_kb = (used - 1) / 1024});
  pc.press(sec(1), "3");
  EXPECT_EQ(1, pc.boot());
  EXPECT_EQ(kSteps + "\nOut of memory", after_banner(pc.host.console()));
  EXPECT_EQ(emu::VideoMode::text80x25, pc.machine.vga().mode());
  EXPECT_TRUE(text_palette(pc));
  // The start-up lines stay on the screen above the message.
  EXPECT_EQ("Loading other images...Done", text_row(pc, 4));
  // Row 5 is blank because kSteps ends with a newline and the message starts with another.
  EXPECT_EQ("Out of memory", text_row(pc, 6));
  EXPECT_FALSE(pc.machine.event_wait_armed());
}

}  // namespace
