/*
 * Draws the notices and the key picker into small pictures holding one Shade per pixel. Each box
 * is sized from its text and the scale, filled with the dim ground, and then drawn over in order,
 * so later shades replace earlier ones. The picker's layout comes from picker_rows, which moving,
 * choosing and drawing share, so a row and column mean the same key in all three. Position and
 * scale on the screen are worked out separately, from the size of the picture underneath.
 */
#include "core/overlay.h"

#include <algorithm>

#include "font8x8.h"

namespace host {

namespace {

// Draws from the top left corner (x, y), touching only the set pixels of a glyph, so the ground
// shows between them. A byte outside 32 to 127 draws nothing but still takes a cell, which keeps
// the text as wide as its byte count, the measure the boxes are sized by.
void put_text(Overlay& o, const std::string& text, int x, int y, int scale, Shade ink) {
  for (char ch : text) {
    // Where char is signed, bytes from 128 up would be negative without this.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 128) {
      const emu::Glyph8& g = emu::kFont8x8[c - 32];
      for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
          // Bit 7 of a glyph row is its leftmost pixel.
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

// The rectangle is cut to the overlay, and a width or height of zero or less draws nothing.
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

Overlay text_box(const std::vector<std::string>& lines, int scale) {
  std::size_t longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, l.size());
  const int cell = 8 * scale, margin = cell / 2;
  // Lines are one scale step apart, and the last has no gap below it, hence the subtraction. At
  // scale 1, two lines of ten characters give 10 * 8 + 8 = 88 by 2 * 9 - 1 + 8 = 25 pixels.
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
  // The blank second line makes room for the bar and sets a least width for the box.
  Overlay o = text_box({line, "            "}, scale);
  // The bar on the second line: its frame, and its fill as far as the volume.
  const int cell = 8 * scale, margin = cell / 2;
  // The bar sits one scale step inside the second line, above and below. At scale 2 that line
  // starts at 8 + 16 + 2 = 26, so the bar starts at 28 and is 16 - 4 = 12 high.
  const int x = margin, y = margin + cell + scale + scale, w = o.w - 2 * margin,
            h = cell - 2 * scale;
  fill(o, x, y, w, scale, kInk);
  fill(o, x, y + h - scale, w, scale, kInk);
  fill(o, x, y, scale, h, kInk);
  fill(o, x + w - scale, y, scale, h, kInk);
  // Multiplying before dividing keeps the fraction: 96 pixels at 50% fill 48. Muted, the frame
  // stays empty.
  if (!muted) fill(o, x, y, w * std::clamp(percent, 0, 100) / 100, h, kInk);
  return o;
}

const std::vector<std::vector<PickKey>>& picker_rows() {
  // Built once, on the first call, and unchanged afterwards, so references to its keys stay valid.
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
      // Starts a new row every nine letters, the first below the digits: 9, 9 and 8 keys.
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
  // The remainder of a negative number is negative in C++, so n is added before the second one:
  // from row 0 up, -1 becomes 3 of 4 rows.
  row = ((row + dy) % n + n) % n;
  const int len = static_cast<int>(rows[static_cast<std::size_t>(row)].size());
  // Rows differ in length, so the column is pulled in before dx applies: column 8 becomes 7 in the
  // last row.
  col = std::min(col, len - 1);
  col = ((col + dx) % len + len) % len;
}

// Does not check its indices; move keeps them in range.
const PickKey& Picker::chosen() const {
  return picker_rows()[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

Overlay picker_box(const Picker& p, int scale) {
  const auto& rows = picker_rows();
  const int cell = 8 * scale, margin = cell / 2, gap = cell / 2;
  // Each key takes its label, one gap of padding and one gap to its neighbour; the last key has no
  // neighbour. "A" to "I" at scale 1 take 9 * 16 - 4 = 140.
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
      // The ground reaches half a gap beyond the label on each side and must be filled before the
      // text, or it would cover it.
      if (marked) fill(o, x - gap / 2, y - gap / 2, w, cell + gap, kMark);
      put_text(o, label, x, y, scale, kInk);
      x += w + gap;
    }
  }
  return o;
}

// A `where` other than "top" or "bottom" means the middle. The edge is a sixteenth of the height,
// 30 pixels for 480.
void place(const Overlay& o, const char* where, int pic_x, int pic_y, int pic_w, int pic_h, int& x,
           int& y) {
  x = pic_x + (pic_w - o.w) / 2;
  const std::string w = where;
  const int edge = pic_h / 16;
  y = w == "top"      ? pic_y + edge
      : w == "bottom" ? pic_y + pic_h - edge - o.h
                      : pic_y + (pic_h - o.h) / 2;
}

int overlay_scale(int pic_h) {
  // Whole division gives 2 for 1080 rows; below 400 it gives 0, which max raises to 1.
  return std::max(1, pic_h / 400);
}

}  // namespace host
