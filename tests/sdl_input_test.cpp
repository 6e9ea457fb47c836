// The desktop's key, controller and picture-geometry tables.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/keys.h"
#include "desktop/input.h"
#include "desktop/view.h"

namespace {

using host::KeyCodes;

// The desktop sends what the headless script's key names send.
TEST(SdlInput, AgreeWithTheScriptKeyNames) {
  // Each row pairs an SDL scancode with the name a script would use for the same key. The expected
  // bytes come from key_by_name rather than from literals here, so the test holds the two tables
  // to each other; a key changed in one must change in the other.
  const struct {
    SDL_Scancode sc;
    const char* name;
  } cases[] = {
      {SDL_SCANCODE_1, "1"},
      {SDL_SCANCODE_3, "3"},
      {SDL_SCANCODE_0, "0"},
      {SDL_SCANCODE_A, "a"},
      {SDL_SCANCODE_G, "g"},
      {SDL_SCANCODE_W, "w"},
      {SDL_SCANCODE_Z, "z"},
      {SDL_SCANCODE_RETURN, "enter"},
      {SDL_SCANCODE_ESCAPE, "esc"},
      {SDL_SCANCODE_SPACE, "space"},
      {SDL_SCANCODE_BACKSPACE, "backspace"},
      {SDL_SCANCODE_TAB, "tab"},
      {SDL_SCANCODE_LCTRL, "lctrl"},
      {SDL_SCANCODE_RCTRL, "rctrl"},
      {SDL_SCANCODE_LSHIFT, "lshift"},
      {SDL_SCANCODE_RSHIFT, "rshift"},
      {SDL_SCANCODE_LALT, "lalt"},
      {SDL_SCANCODE_LEFT, "left"},
      {SDL_SCANCODE_RIGHT, "right"},
      {SDL_SCANCODE_UP, "up"},
      {SDL_SCANCODE_DOWN, "down"},
      {SDL_SCANCODE_KP_2, "kp2"},
      {SDL_SCANCODE_KP_4, "kp4"},
      {SDL_SCANCODE_KP_6, "kp6"},
      {SDL_SCANCODE_KP_8, "kp8"},
      {SDL_SCANCODE_PAUSE, "pause"},
      {SDL_SCANCODE_F1, "f1"},
      {SDL_SCANCODE_F10, "f10"},
  };
  // Both lookups can come back empty, so the two ASSERTs must stand before the dereferences. Press
  // and release sequences are compared separately, since a wrong release would leave a key held
  // down for the program reading them.
  for (const auto& c : cases) {
    const auto want = host::key_by_name(c.name);
    const auto got = host::scancode_to_set1(c.sc);
    ASSERT_TRUE(want) << c.name;
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->make, want->make) << c.name;
    EXPECT_EQ(got->brk, want->brk) << c.name;
  }
}

// These keys share their final byte with another key and differ only by the 0xE0 prefix. The
// release repeats the prefix and sets bit 7 of the code: Insert is E0 52 when pressed and E0 D2
// when released, as 0x52 | 0x80 is 0xD2.
TEST(SdlInput, GreyKeysComeAfterE0) {
  const struct {
    SDL_Scancode sc;
    std::uint8_t code;
  } cases[] = {
      {SDL_SCANCODE_INSERT, 0x52}, {SDL_SCANCODE_DELETE, 0x53},   {SDL_SCANCODE_HOME, 0x47},
      {SDL_SCANCODE_END, 0x4F},    {SDL_SCANCODE_PAGEUP, 0x49},   {SDL_SCANCODE_PAGEDOWN, 0x51},
      {SDL_SCANCODE_RALT, 0x38},   {SDL_SCANCODE_KP_ENTER, 0x1C}, {SDL_SCANCODE_KP_DIVIDE, 0x35},
  };
  for (const auto& c : cases) {
    const auto k = host::scancode_to_set1(c.sc);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->make, (std::vector<std::uint8_t>{0xE0, c.code}));
    EXPECT_EQ(k->brk, (std::vector<std::uint8_t>{0xE0, static_cast<std::uint8_t>(c.code | 0x80)}));
  }
  // Their plain twins on the main block and keypad have no prefix.
  const auto kp7 = host::scancode_to_set1(SDL_SCANCODE_KP_7);
  // Keypad 7 shares 0x47 with Home, and the slash shares 0x35 with the keypad's divide key, so a
  // lost or added prefix would turn one into the other.
  const auto slash = host::scancode_to_set1(SDL_SCANCODE_SLASH);
  ASSERT_TRUE(kp7);
  ASSERT_TRUE(slash);
  EXPECT_EQ(kp7->make, (std::vector<std::uint8_t>{0x47}));
  EXPECT_EQ(slash->make, (std::vector<std::uint8_t>{0x35}));
}

TEST(SdlInput, IdentitiesRoundTripAndUnknownKeysAreDropped) {
  // Goes through the whole scancode range, so a key added to the table is covered without touching
  // this test. The integer identity has to keep the prefix as well as the code: without it Home
  // and keypad 7 would come back as the same key.
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    const auto k = host::scancode_to_set1(static_cast<SDL_Scancode>(sc));
    // Unmapped scancodes are passed over here; the three checks after the loop pin some that must
    // stay unmapped.
    if (!k) continue;
    const KeyCodes again = host::set1_codes(host::set1_key_id(*k));
    EXPECT_EQ(again.make, k->make) << sc;
    EXPECT_EQ(again.brk, k->brk) << sc;
  }
  EXPECT_FALSE(host::scancode_to_set1(SDL_SCANCODE_UNKNOWN));
  EXPECT_FALSE(host::scancode_to_set1(SDL_SCANCODE_VOLUMEUP));
  EXPECT_FALSE(host::scancode_to_set1(SDL_SCANCODE_AUDIOPLAY));
}

// A want of 0 means the layout supplies no character for that press. For letters, Shift and Caps
// Lock cancel each other, so both together give the small letter, while Ctrl or right Alt
// suppresses the character altogether.
TEST(SdlInput, LayoutCharacters) {
  const struct {
    SDL_Scancode sc;
    SDL_Keycode key;
    Uint16 mod;
    std::uint8_t want;
  } cases[] = {
      {SDL_SCANCODE_A, SDLK_a, KMOD_NONE, 'a'},
      {SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, 'A'},
      {SDL_SCANCODE_A, SDLK_a, KMOD_CAPS, 'A'},
      {SDL_SCANCODE_A, SDLK_a, KMOD_CAPS | KMOD_RSHIFT, 'a'},
      {SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, 'a'},    // AZERTY: the layout's letter, not the US one
      {SDL_SCANCODE_Y, SDLK_z, KMOD_LSHIFT, 'Z'},  // QWERTZ
      {SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, ' '},
      {SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_NONE, '-'},
      {SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_LSHIFT, 0},  // shifted symbol: the US table
      {SDL_SCANCODE_1, SDLK_AMPERSAND, KMOD_NONE, 0},    // the digit row stays digits
      {SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, 0},
      {SDL_SCANCODE_A, SDLK_a, KMOD_RALT, 0},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, 0},
      {SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NUM, 0},
      {SDL_SCANCODE_SEMICOLON, 0xF6, KMOD_NONE, 0},  // a non-ASCII letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::layout_char(c.sc, c.key, c.mod), c.want) << SDL_GetScancodeName(c.sc);
  }
}

TEST(SdlInput, HostKeys) {
  using host::HostKey;
  EXPECT_EQ(host::host_key(SDL_SCANCODE_F12, KMOD_NONE), HostKey::screenshot);
  EXPECT_EQ(host::host_key(SDL_SCANCODE_F11, KMOD_NONE), HostKey::fullscreen);
  EXPECT_EQ(host::host_key(SDL_SCANCODE_F6, KMOD_NONE), HostKey::mute);
  EXPECT_EQ(host::host_key(SDL_SCANCODE_F10, KMOD_NONE), HostKey::save_replay);
  EXPECT_EQ(host::host_key(SDL_SCANCODE_M, KMOD_LCTRL), HostKey::mute);
  EXPECT_EQ(host::host_key(SDL_SCANCODE_F7, KMOD_NONE), HostKey::volume_down);
  EXPECT_EQ(host::host_key(SDL_SCANCODE_F8, KMOD_NONE), HostKey::volume_up);
  EXPECT_EQ(host::host_key(SDL_SCANCODE_F9, KMOD_NONE), HostKey::pause);
  EXPECT_EQ(host::host_key(SDL_SCANCODE_PAUSE, KMOD_NONE), HostKey::pause);
  // M alone stays with the game; only together with Ctrl does it mute.
  EXPECT_EQ(host::host_key(SDL_SCANCODE_M, KMOD_NONE), HostKey::none);
  EXPECT_EQ(host::host_key(SDL_SCANCODE_F1, KMOD_NONE), HostKey::help);
  EXPECT_EQ(host::host_key(SDL_SCANCODE_F2, KMOD_NONE), HostKey::none);
  // Either Enter with either Alt switches to fullscreen, while Enter without Alt is left to the
  // game.
  EXPECT_EQ(host::host_key(SDL_SCANCODE_RETURN, KMOD_LALT), HostKey::fullscreen);
  EXPECT_EQ(host::host_key(SDL_SCANCODE_KP_ENTER, KMOD_RALT), HostKey::fullscreen);
  EXPECT_EQ(host::host_key(SDL_SCANCODE_RETURN, KMOD_NONE), HostKey::none);
  // Pressing Ctrl itself arrives with its own modifier already set, and that must not count as a
  // shortcut.
  EXPECT_EQ(host::host_key(SDL_SCANCODE_LCTRL, KMOD_LCTRL), HostKey::none);
  // The controller's own: sound off/on, the key picker and the menu (Start
  // held); the rest are the game's.
  EXPECT_EQ(host::pad_host_button(SDL_CONTROLLER_BUTTON_GUIDE), host::PadHost::mute);
  EXPECT_EQ(host::pad_host_button(SDL_CONTROLLER_BUTTON_RIGHTSTICK), host::PadHost::mute);
  EXPECT_EQ(host::pad_host_button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), host::PadHost::picker);
  // Start has two roles: the menu here, and key 1 in pad_button_key, as the next test checks.
  EXPECT_EQ(host::pad_host_button(SDL_CONTROLLER_BUTTON_START), host::PadHost::menu);
  EXPECT_EQ(host::pad_host_button(SDL_CONTROLLER_BUTTON_A), host::PadHost::none);
}

TEST(SdlInput, ButtonsStandForKeys) {
  // A button without a key has the identity -1, which is not passed to set1_codes; the empty
  // vector then fails the comparison with a real key's bytes.
  auto codes = [](SDL_GameControllerButton b) {
    const int id = host::pad_button_key(b);
    return id < 0 ? std::vector<std::uint8_t>{} : host::set1_codes(id).make;
  };
  const std::pair<SDL_GameControllerButton, const char*> stands[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "left"}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "right"},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, "up"},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "down"},
      {SDL_CONTROLLER_BUTTON_A, "lctrl"},        {SDL_CONTROLLER_BUTTON_B, "lctrl"},
      {SDL_CONTROLLER_BUTTON_X, "lctrl"},        {SDL_CONTROLLER_BUTTON_Y, "lctrl"},
      {SDL_CONTROLLER_BUTTON_START, "1"},        {SDL_CONTROLLER_BUTTON_BACK, "enter"},
  };
  for (const auto& [b, name] : stands) {
    const auto key = host::key_by_name(name);
    ASSERT_TRUE(key) << name;
    EXPECT_EQ(codes(b), key->make) << name;
  }
  // Guide and the left shoulder belong to the host in pad_host_button, so they must send no key as
  // well.
  EXPECT_EQ(host::pad_button_key(SDL_CONTROLLER_BUTTON_GUIDE), -1);
  EXPECT_EQ(host::pad_button_key(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), -1);
}

// Between the two thresholds the previous state decides: kStickOff + 1 stays released from rest
// but stays engaged once engaged. Both limits are exclusive, so exactly kStickOn does not engage
// and exactly kStickOff releases.
TEST(SdlInput, StickHasHysteresis) {
  EXPECT_FALSE(host::stick_engaged(false, host::kStickOff + 1));
  EXPECT_FALSE(host::stick_engaged(false, host::kStickOn));
  EXPECT_TRUE(host::stick_engaged(false, host::kStickOn + 1));
  EXPECT_TRUE(host::stick_engaged(true, host::kStickOff + 1));
  EXPECT_FALSE(host::stick_engaged(true, host::kStickOff));
  EXPECT_FALSE(host::stick_engaged(true, -32768));
  // An axis reaches -32768, whose negation does not fit in 16 bits. The parameter must be wider,
  // or full left would wrap round to a negative value and read as released.
  EXPECT_TRUE(host::stick_engaged(false, 32768));  // full left, negated
}

TEST(SdlInput, PictureIsFourThreeLetterboxed) {
  const struct {
    int out_w, out_h, src_w, src_h;
    bool integer;
    host::ViewRect want;
  } cases[] = {
      {960, 720, 320, 200, false, {0, 0, 960, 720}},        // exact 4:3 window
      {1920, 1080, 320, 200, false, {240, 0, 1440, 1080}},  // pillarbox
      {800, 1000, 320, 200, false, {0, 200, 800, 600}},     // letterbox
      {960, 720, 640, 200, false, {0, 0, 960, 720}},        // text mode, 4:3 too
      // Integer scaling: whole rows, the width at 4:3.
      {1600, 1200, 320, 200, true, {0, 0, 1600, 1200}},     // 6 rows a row
      {1920, 1080, 320, 200, true, {293, 40, 1333, 1000}},  // 5
      {1000, 700, 320, 200, true, {100, 50, 800, 600}},     // 3, not 640 x 400
      {1500, 1000, 320, 200, true, {83, 0, 1333, 1000}},    // 5, not 4 x 5
      {1280, 960, 320, 200, true, {106, 80, 1067, 800}},    // 4
      {1100, 1000, 320, 200, true, {16, 100, 1067, 800}},   // 5 rows too wide: 4
      {960, 720, 640, 200, true, {80, 60, 800, 600}},       // text mode: 3
      {330, 210, 320, 200, true, {31, 5, 267, 200}},        // 1 at the smallest
      {300, 190, 320, 200, true, {23, 0, 253, 190}},        // nothing whole fits: plain fit
  };
  // Worked through for 1920 x 1080 with whole rows: 1080 / 200 gives 5, so the height is 1000 and
  // the width 1000 * 4 / 3, rounded to 1333. The margins are half of what is left, rounded down:
  // 587 / 2 is 293 and 80 / 2 is 40.
  for (const auto& c : cases) {
    const auto r = host::fit_picture(c.out_w, c.out_h, c.src_w, c.src_h, c.integer);
    EXPECT_EQ(r.w, c.want.w) << c.out_w << "x" << c.out_h;
    EXPECT_EQ(r.h, c.want.h) << c.out_w << "x" << c.out_h;
    EXPECT_EQ(r.x, c.want.x) << c.out_w << "x" << c.out_h;
    EXPECT_EQ(r.y, c.want.y) << c.out_w << "x" << c.out_h;
    EXPECT_LE(r.x + r.w, c.out_w);
    EXPECT_LE(r.y + r.h, c.out_h);
    // A window lower than the source has no whole multiple to check, which leaves out the 300 x
    // 190 row.
    if (c.integer && c.out_h >= c.src_h) {
      EXPECT_EQ(r.h % c.src_h, 0);
      // The tolerance allows for rounding the width to a whole pixel, which shows most in small
      // pictures: 267 x 200 gives 801 / 800, or 1.00125.
      EXPECT_NEAR(r.w * 3.0 / (r.h * 4.0), 1.0, 0.002);  // 4:3 kept
    }
  }
}

TEST(SdlInput, SharpPrescaleAndWindowSizes) {
  // Width and height get their own multiples, since 1440 / 320 is 4.5 and 1080 / 200 is 5.4; each
  // is rounded up.
  const auto m = host::prescale_size(320, 200, {0, 0, 1440, 1080});
  EXPECT_EQ(m.w, 1600);  // 5x: the first multiple past 1440
  EXPECT_EQ(m.h, 1200);  // 6x: past 1080
  // A picture smaller than the source still gets a factor of 1, never less.
  const auto small = host::prescale_size(320, 200, {0, 0, 200, 150});
  EXPECT_EQ(small.w, 320);
  EXPECT_EQ(small.h, 200);

  int w = 0, h = 0;
  // The result says whether the requested scale had to be reduced; the size comes back through w
  // and h, in steps of 320 x 240.
  EXPECT_FALSE(host::window_size(2, 1920, 1080, w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // Too big for the screen: clamped to the size that fits, and said so.
  for (int n : {5, 16}) {
    // Five steps would be 1200 high, more than the screen's 1080, so both requests end at four.
    EXPECT_TRUE(host::window_size(n, 1920, 1080, w, h)) << n;
    EXPECT_EQ(w, 1280) << n;
    EXPECT_EQ(h, 960) << n;
  }
  host::window_size(0, 1920, 1080, w, h);  // fit: 4 x 240 = 960 <= 972
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
  // The minimum wins over the fit, so the window may be larger than the desktop, as 320 x 240 is
  // here.
  host::window_size(0, 300, 200, w, h);  // a tiny desktop still gets 1x
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

}  // namespace
