// What the desktop shows over the picture, never in the PC's frame buffer:
// short notices ("PAUSED", the volume) and the controller's key picker, as
// small pictures of a few pixel classes that each way of drawing colours
// itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum Shade : std::uint8_t {
  kClear = 0,  // the picture shows through
  kDim,        // the picture darkened: the box behind the text
  kInk,        // text
  kMark,       // the highlighted key's ground
};

struct Overlay {
  int w = 0, h = 0;
  std::vector<std::uint8_t> px;  // Shade, row by row
  bool empty() const { return w == 0; }
};

// Lines of text in the BIOS font, each glyph 8 x 8 pixels times `scale`,
// centred in a dimmed box with a margin of one glyph's half.
Overlay text_box(const std::vector<std::string>& lines, int scale);

// The volume as a notice: its line of text over a bar of `percent`.
Overlay volume_box(int percent, bool muted, int scale);

// The controller's key picker: the keys the game reads, one highlighted.
struct PickKey {
  const char* label;  // as drawn
  const char* key;    // core/keys.h name
};
// Rows of the picker.
const std::vector<std::vector<PickKey>>& picker_rows();

struct Picker {
  bool open = false;
  int row = 0, col = 0;
  // Moves the highlight (wrapping around each row and down the rows).
  void move(int dx, int dy);
  const PickKey& chosen() const;
};

Overlay picker_box(const Picker& p, int scale);

// The keys card: the game's keys and the host's, one line each, in a box.
const std::vector<std::string>& keys_card_lines();
Overlay keys_card(int scale);

// A menu: a heading over rows, row `marked` highlighted (-1: none), the
// rows left-aligned.
Overlay list_box(const std::vector<std::string>& heading, const std::vector<std::string>& rows,
                 int marked, int scale);
// The row of such a box at its pixel row y, or -1 between and outside them.
int list_row_at(const std::vector<std::string>& heading, int rows, int scale, int y);

// Where an overlay goes in a picture of pic_w x pic_h at (pic_x, pic_y):
// "top", "middle" or "bottom", centred across.
void place(const Overlay& o, const char* where, int pic_x, int pic_y, int pic_w, int pic_h, int& x,
           int& y);

// The overlay's scale for a picture `pic_h` pixels high: one of the PC's
// text rows at least.
int overlay_scale(int pic_h);

}  // namespace host
