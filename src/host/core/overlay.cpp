/*
 * Draws notices, the key picker, the keys card and menus into small pixel maps of Shade values,
 * and works out where they go over the picture. The box functions measure their text, get a dimmed
 * map from blank() and draw on it with fill() and put_text(), which both clip to the map. Sizes
 * derive from a cell of 8 pixels times the scale, so a box grows evenly. Highlights are filled
 * before their text, because later drawing overwrites earlier.
 */
#include "core/overlay.h"

#include <algorithm>

#include "font8x8.h"

namespace host {

namespace {

// Sets the glyph's ink pixels and leaves the ground alone. Bytes outside 32 to 127 draw nothing
// but still take up a cell, so widths reckoned as length times cell hold for them too.
void put_text(Overlay& o, const std::string& text, int x, int y, int scale, Shade ink) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 128) {
      const emu::Glyph8& g = emu::kFont8x8[c - 32];
      for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
          // The top bit of a glyph row is its leftmost pixel.
          if (!(g[static_cast<std::size_t>(gy)] & (0x80 >> gx))) continue;
          for (int sy = 0; sy < scale; ++sy)
            for (int sx = 0; sx < scale; ++sx) {
              const int px = x + gx * scale + sx, py = y + gy * scale + sy;
              if (px >= 0 && py >= 0 && px < o.w && py < o.h)
                o.px[static_cast<std::size_t>(py * o.w + px)] = ink;
            }
        }
    }
    x += 8 * scale;
  }
}

// The right and bottom edges are exclusive, and a width or height of zero or less draws nothing.
void fill(Overlay& o, int x, int y, int w, int h, Shade s) {
  for (int py = std::max(0, y); py < std::min(o.h, y + h); ++py)
    for (int px = std::max(0, x); px < std::min(o.w, x + w); ++px)
      o.px[static_cast<std::size_t>(py * o.w + px)] = s;
}

Overlay blank(int w, int h) {
  Overlay o;
  o.w = w;
  o.h = h;
  o.px.assign(static_cast<std::size_t>(w * h), kDim);
  return o;
}

}  // namespace

// Lines are `scale` pixels apart, and the gap after the last is taken off again. At scale 1 the
// single line PAUSED gives a box 6 * 8 + 8 = 56 wide and 9 - 1 + 8 = 16 high.
Overlay text_box(const std::vector<std::string>& lines, int scale) {
  std::size_t longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, l.size());
  const int cell = 8 * scale, margin = cell / 2;
  Overlay o = blank(static_cast<int>(longest) * cell + 2 * margin,
                    static_cast<int>(lines.size()) * (cell + scale) - scale + 2 * margin);
  int y = margin;
  for (const std::string& l : lines) {
    const int x = (o.w - static_cast<int>(l.size()) * cell) / 2;
    put_text(o, l, x, y, scale, kInk);
    y += cell + scale;
  }
  return o;
}

Overlay volume_box(int percent, bool muted, int scale) {
  const std::string line =
      muted ? "Sound off" : "Volume " + std::to_string(std::clamp(percent, 0, 100)) + "%";
  // The blank second line makes room for the bar and is wider than the longest caption, so the box
  // keeps its size as the volume changes.
  Overlay o = text_box({line, "            "}, scale);
  // The bar on the second line: its frame, and its fill as far as the volume.
  const int cell = 8 * scale, margin = cell / 2;
  // The second `scale` insets the bar from the top of its line; its height leaves the same at the
  // bottom.
  const int x = margin, y = margin + cell + scale + scale, w = o.w - 2 * margin,
            h = cell - 2 * scale;
  fill(o, x, y, w, scale, kInk);
  fill(o, x, y + h - scale, w, scale, kInk);
  fill(o, x, y, scale, h, kInk);
  fill(o, x + w - scale, y, scale, h, kInk);
  // Multiplied before dividing, since 50 / 100 is 0 in integers: a bar 96 wide at 50 percent is
  // filled for 48.
  if (!muted) fill(o, x, y, w * std::clamp(percent, 0, 100) / 100, h, kInk);
  return o;
}

// Built on the first call and kept, so references into it, such as the one chosen() returns, stay
// good. The letters follow the first row in rows of 9, 9 and 8.
const std::vector<std::vector<PickKey>>& picker_rows() {
  static const std::vector<std::vector<PickKey>> rows = [] {
    std::vector<std::vector<PickKey>> r = {{{"1", "1"},
                                            {"2", "2"},
                                            {"3", "3"},
                                            {"Enter", "enter"},
                                            {"Space", "space"},
                                            {"Esc", "esc"},
                                            {"<-", "backspace"}}};
    static const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                    "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                    "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                  "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
    for (int i = 0; i < 26; ++i) {
      if (i % 9 == 0) r.emplace_back();
      r.back().push_back({letters[i], names[i]});
    }
    return r;
  }();
  return rows;
}

void Picker::move(int dx, int dy) {
  const auto& rows = picker_rows();
  const int n = static_cast<int>(rows.size());
  // % keeps the sign in C++, so n is added before the second %: from row 0 up by one of 4 rows, -1
  // becomes 3.
  row = ((row + dy) % n + n) % n;
  const int len = static_cast<int>(rows[static_cast<std::size_t>(row)].size());
  // Rows differ in length, so the column is cut to the new row before dx applies. Going up from
  // column 8 to the first row of 7 keys lands on column 6, and going down again stays on 6.
  col = std::min(col, len - 1);
  col = ((col + dx) % len + len) % len;
}

// Indexes without a check: row and col must be in range, as the defaults and move() leave them.
const PickKey& Picker::chosen() const {
  return picker_rows()[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

Overlay picker_box(const Picker& p, int scale) {
  const auto& rows = picker_rows();
  const int cell = 8 * scale, margin = cell / 2, gap = cell / 2;
  // A key takes its label, one gap for its highlight and one gap to the next key; the last of
  // these is dropped. At scale 1 nine letters take 9 * (8 + 4 + 4) - 4 = 140. The drawing loop
  // below must step x by the same amounts.
  auto width = [&](const std::vector<PickKey>& r) {
    int w = 0;
    for (const PickKey& k : r)
      w += static_cast<int>(std::string(k.label).size()) * cell + gap + gap;
    return w - gap;
  };
  int widest = 0;
  for (const auto& r : rows) widest = std::max(widest, width(r));
  const int line = cell + gap;
  Overlay o = blank(widest + 2 * margin, static_cast<int>(rows.size()) * line - gap + 2 * margin);
  for (std::size_t ri = 0; ri < rows.size(); ++ri) {
    int x = margin + (widest - width(rows[ri])) / 2;
    const int y = margin + static_cast<int>(ri) * line;
    for (std::size_t ci = 0; ci < rows[ri].size(); ++ci) {
      const std::string label = rows[ri][ci].label;
      const int w = static_cast<int>(label.size()) * cell + gap;
      const bool marked = static_cast<int>(ri) == p.row && static_cast<int>(ci) == p.col;
      // The ground reaches half a gap beyond the label on its four sides.
      if (marked) fill(o, x - gap / 2, y - gap / 2, w, cell + gap, kMark);
      put_text(o, label, x, y, scale, kInk);
      x += w + gap;
    }
  }
  return o;
}

// The first and last lines are centred by keys_card() and the ones between share a left edge, so a
// new key line belongs between them.
const std::vector<std::string>& keys_card_lines() {
  static const std::vector<std::string> lines = {
      "QUORVANE: THE KEYS",
      "",
      "Left Right  move the gun",
      "Ctrl        fire the harpoon",
      "Left+Right  the two-arrow shot",
      "            (four bombs falling)",
      "1 2 3       title: play, story, quit",
      "G  W        cheats: god mode, warp",
      "",
      "F1   this card     F9  menu",
      "F11  fullscreen    F12 screenshot",
      "F6   sound off/on  F7 F8 volume",
      "F10  save the run as a replay",
      "",
      "Any key to play",
  };
  return lines;
}

Overlay keys_card(int scale) {
  std::vector<std::string> lines = keys_card_lines();
  // The key lines left-aligned under the centred heading and last line.
  std::size_t longest = 0;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) longest = std::max(longest, lines[i].size());
  // Equal lengths make text_box() centre these lines to the same x. `lines` is a copy, so the
  // shared list keeps its unpadded text.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) lines[i].resize(longest, ' ');
  return text_box(lines, scale);
}

namespace {

struct ListLayout {
  int cell, margin, line, first_row;
};

// Shared by list_box() and list_row_at(), so that a row is found where it was drawn. At scale 1
// with one heading line, rows are 12 apart and the first starts at 4 + 2 * 12 = 28.
ListLayout list_layout(std::size_t heading, int scale) {
  const int cell = 8 * scale, margin = cell / 2, line = cell + cell / 2;
  // The heading, a blank line, then the rows.
  return {cell, margin, line, margin + static_cast<int>(heading + 1) * line};
}

}  // namespace

Overlay list_box(const std::vector<std::string>& heading, const std::vector<std::string>& rows,
                 int marked, int scale) {
  const ListLayout l = list_layout(heading.size(), scale);
  std::size_t longest = 0;
  for (const std::string& r : heading) longest = std::max(longest, r.size());
  // The 2 is a cell of room on either side of the row's text, inside the highlight.
  for (const std::string& r : rows) longest = std::max(longest, r.size() + 2);
  const int inner = static_cast<int>(longest) * l.cell;
  Overlay o = blank(inner + 2 * l.margin,
                    l.first_row + static_cast<int>(rows.size()) * l.line - l.line / 3 + l.margin);
  for (std::size_t i = 0; i < heading.size(); ++i)
    put_text(o, heading[i], l.margin + (inner - static_cast<int>(heading[i].size()) * l.cell) / 2,
             l.margin + static_cast<int>(i) * l.line, scale, kInk);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int y = l.first_row + static_cast<int>(i) * l.line;
    if (static_cast<int>(i) == marked)
      fill(o, l.margin, y - l.cell / 4, inner, l.cell + l.cell / 2, kMark);
    put_text(o, rows[i], l.margin + l.cell, y, scale, kInk);
  }
  return o;
}

// `y` counts from the top of the box, and the column is left to the caller. A row's band is a full
// line high and starts a quarter cell above its text, like the highlight: at scale 1 with one
// heading line, y 26 to 37 is row 0 and 38 is row 1.
int list_row_at(const std::vector<std::string>& heading, int rows, int scale, int y) {
  const ListLayout l = list_layout(heading.size(), scale);
  const int from = y - (l.first_row - l.cell / 4);
  // Needed before the division, which rounds towards zero and would make -5 / 12 row 0.
  if (from < 0) return -1;
  const int row = from / l.line;
  return row < rows ? row : -1;
}

// A word other than top or bottom means the middle. The edge is a sixteenth of the picture: at 480
// high, a box of 16 at the bottom goes to 480 - 30 - 16 = 434. A box larger than the picture
// starts outside it.
void place(const Overlay& o, const char* where, int pic_x, int pic_y, int pic_w, int pic_h, int& x,
           int& y) {
  x = pic_x + (pic_w - o.w) / 2;
  const std::string w = where;
  const int edge = pic_h / 16;
  y = w == "top"      ? pic_y + edge
      : w == "bottom" ? pic_y + pic_h - edge - o.h
                      : pic_y + (pic_h - o.h) / 2;
}

// Rounds down: 799 gives 1 and 800 gives 2. The floor of 1 keeps text visible in pictures under
// 400 high.
int overlay_scale(int pic_h) {
  return std::max(1, pic_h / 400);
}

}  // namespace host
