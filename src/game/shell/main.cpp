// Start-up on the DOS console, the title menu, shutdown and fatal errors.
#include <cstring>

#include "assets/sprites.h"
#include "assets/titles.h"
#include "base/vgaops.h"
#include "dos.h"
#include "game/campaign.h"
#include "game/warp.h"
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "input/timer.h"
#include "screens/story.h"
#include "shell/shell.h"
#include "sound/opl.h"

namespace qv {

// Takes the program from its banner to its exit. main looks for a VGA and a sound card, loads the
// pictures, then repeats title screen, menu key and chosen screen until 3 is pressed. error does
// not return: it restores text mode, prints the reason and ends the process with its code. snd
// stays 0 unless initsb finds a card.
std::uint8_t snd = 0;
std::uint8_t god = 0;

namespace {

constexpr const char* kBanner = "Quorvane v1.0 - the Zeb invasion";
constexpr const char* kCredit = "\nCode, pictures and sound by the Quorvane crew";

// The title picture lands 6 pixels right of where it is stored; its last
// 11 bytes are never shown.
constexpr std::size_t kTitleAt = 6, kTitleShown = 63989;

constexpr int kGodKey = 'g', kWarpKey = 'w';

bool skipvga(int argc, char** argv) {
  // Only the first argument counts; argc is tested first because argv[1] is null without one.
  return argc > 1 && (std::strcmp(argv[1], "/v") == 0 || std::strcmp(argv[1], "/V") == 0);
}

// Reads keys until one leads away from the title screen; returns it.
int menukey() {
  for (;;) {
    const int key = dos::getch();
    // Folded to lower case, so main gets w for W as well; digits pass unchanged.
    const int lower = key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key;
    if (lower == kGodKey) {
      togglegod();
    } else if (key == '1' || key == '2' || key == '3' || lower == kWarpKey) {
      return lower;
    }
  }
}

}  // namespace

void titlescreen() {
  initvga();
  blankpal();
  // The copy ends at 6 + 63989 = 63995, inside the 64000-byte screen.
  std::memcpy(screen + kTitleAt, title, kTitleShown);
  fadein(pal2.data());
}

std::uint8_t vgadetect() {
  const DisplayCombination d = getdisplay();
  // AL = 1Ah means the BIOS knows the call; without it BL says nothing about the display.
  return d.al == 0x1A && d.bl >= 7 ? 0 : 1;
}

[[noreturn]] void error(std::uint8_t code) {
  dos::textmode(kTextMode);
  // The start-up fade may have left the text palette black.
  settextpal();
  switch (code) {
    case 1:
      dos::printf("\nOut of memory");
      break;
    case 2:
      dos::printf("\nError opening file qorvan.spr");
      break;
    case 3:
      dos::printf("\nError opening file qorvan.scn");
      break;
    case 4:
      dos::printf("\nVGA not detected\nUse /v parameter to bypass");
      break;
  }
  stoptimer();
  dos::exit(code);
}

int main(int argc, char** argv) {
  dos::printf("%s", kBanner);

  dos::printf("\nDetecting VGA...");
  if (skipvga(argc, argv)) {
    dos::printf("Skipped");
  } else if (vgadetect() == 0) {
    dos::printf("Pass");
  } else {
    error(4);
  }

  dos::printf("\nDetecting Adlib soundcard...");
  if (initsb() == 0) {
    dos::printf("Found!");
    snd = 1;
  } else {
    dos::printf("Not found");
  }

  dos::printf("\nLoading sprites...");
  allocspr();
  loadsprites();

  dos::printf("\nLoading other images...");
  loadtitles();
  dos::printf("Done\n");

  fadeout();
  // Needed before the story screen: until it runs, sethtime's segment and offset are both 0, and
  // its writes would land in the interrupt vector table.
  inittimer();
  createfont();

  for (;;) {
    titlescreen();
    const int key = menukey();
    fadeout();
    if (key == '3') break;
    if (key == '1') {
      playgame(0, 0, 0);
    } else if (key == '2') {
      about();
    } else {
      // Only w is left here, as menukey returns nothing but 1, 2, 3 and w.
      warpcode();
    }
  }

  dos::textmode(kTextMode);
  dos::printf("%s", kBanner);
  dos::printf("%s", kCredit);
  dos::printf("\nHope you enjoyed Quorvane!");
  dos::printf("\nBack to the sad, Zeb-ridden real world...");
  // A wait left armed would have the BIOS set a bit in memory the program no longer owns.
  stoptimer();
  return 0;
}

}  // namespace qv
