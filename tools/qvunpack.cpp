// qvunpack: turns the game's data files back into the PNG files of an art
// folder, and draws a contact sheet of every image.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datafile.h"

namespace {

using qvtools::Bytes;
using qvtools::Pal6;
using qvtools::Picture;

// Sheet pixels between images and around the border.
constexpr int kGap = 12;

// An RGB canvas filled in shelves: images go left to right, and one that would cross the right
// margin starts a new shelf below the tallest image so far. Height grows on demand, but `width`
// has to be set before the first place(), since every offset in `rgb` is computed from it.
struct Sheet {
  int width = 1000, height = 0;
  Bytes rgb;
  int x = kGap, y = kGap, shelf = 0;  // where the next image goes

  // Only ever adds rows at the bottom. As the width is fixed, existing pixels keep their offsets,
  // and just the new rows are painted the grey 72.
  void grow(int h) {
    if (h <= height) return;
    rgb.resize(static_cast<std::size_t>(width) * h * 3, 0);
    for (std::size_t i = static_cast<std::size_t>(width) * height * 3; i < rgb.size(); ++i)
      rgb[i] = 72;
    height = h;
  }
  // Clips silently, so callers may draw past the edges.
  void dot(int px, int py, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (px < 0 || px >= width || py < 0 || py >= height) return;
    std::uint8_t* p = &rgb[(static_cast<std::size_t>(py) * width + px) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  }
  // With y at 12 and a tallest image of 100, the next shelf starts at 124.
  void newshelf() {
    x = kGap;
    y += shelf + kGap;
    shelf = 0;
  }
  // The image at `scale`, framed so that its colour-0 edges show.
  void place(const Picture& p, const Pal6& pal, int scale) {
    const int w = p.width * scale, h = p.height * scale;
    if (x + w + kGap > width) newshelf();
    // Rows must exist before drawing, because dot() drops whatever lies below the current height.
    grow(y + h + 2 * kGap);
    // From -1 to w, so the frame lies just outside the image and covers none of its pixels.
    for (int fx = -1; fx <= w; ++fx)
      dot(x + fx, y - 1, 160, 160, 160), dot(x + fx, y + h, 160, 160, 160);
    for (int fy = -1; fy <= h; ++fy)
      dot(x - 1, y + fy, 160, 160, 160), dot(x + w, y + fy, 160, 160, 160);
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) {
        // Dividing by the scale repeats each source pixel: at scale 3, px 0 to 2 read column 0 and
        // px 3 to 5 column 1.
        const std::uint8_t c =
            p.pixels[static_cast<std::size_t>(py / scale) * p.width + px / scale];
        dot(x + px, y + py, qvtools::to8(pal[3 * c]), qvtools::to8(pal[3 * c + 1]),
            qvtools::to8(pal[3 * c + 2]));
      }
    x += w + kGap;
    shelf = std::max(shelf, h);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string sheet, args[3];
  int n = 0, scale = 3;
  for (int i = 1; i < argc; ++i) {
    // An option without its value falls through to the last branch, whose n = 9 marks bad usage
    // and stops further arguments from being stored.
    if (std::strcmp(argv[i], "--sheet") == 0 && i + 1 < argc)
      sheet = argv[++i];
    else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc)
      scale = std::clamp(std::atoi(argv[++i]), 1, 8);
    else if (n < 3 && argv[i][0] != '-')
      args[n++] = argv[i];
    else
      n = 9;
  }
  // Two names without a sheet are refused, as there would be nothing to write.
  if (n < 2 || n > 3 || (n == 2 && sheet.empty())) {
    std::fprintf(stderr,
                 "usage: qvunpack [--sheet SHEET.png [--scale N]] QORVAN.SPR QORVAN.SCN [ART_DIR]\n"
                 "  writes the PNG files of an art folder to ART_DIR (sprites/, screens/)\n"
                 "  and, with --sheet, every image on one RGB contact sheet, N times\n"
                 "  its size (3 unless given)\n");
    return 2;
  }
  qvtools::SpriteSet sprites;
  qvtools::ScreenSet screens;
  Bytes spr, scn;
  std::string error;
  // Both files are read and decoded before any output is made.
  bool ok = qvtools::readfile(args[0], spr, error) && qvtools::readfile(args[1], scn, error) &&
            qvtools::decodesprites(spr, sprites, error) &&
            qvtools::decodescreens(scn, screens, error);
  if (ok && n == 3) ok = qvtools::writeart(args[2], sprites, screens, error);
  if (ok && !sheet.empty()) {
    Sheet s;
    // Leaves room for the 320-wide title and its margins: scale 3 needs 984 and stays at 1000,
    // scale 4 gives 1304.
    s.width = std::max(1000, 320 * scale + 2 * kGap);
    for (std::size_t i = 0; i < sprites.images.size(); ++i) {
      // Image 7 is zeb0, so the zeb sprites begin on their own shelf.
      if (i == 7) s.newshelf();
      s.place(sprites.images[i], sprites.pal, scale);
    }
    s.newshelf();
    s.place(screens.logo, screens.pal, scale);
    s.place(screens.wback, screens.pal, scale);
    s.newshelf();
    s.place(screens.title, screens.pal, scale);
    s.grow(s.y + s.shelf + kGap);
    ok = qvtools::writergb(sheet, s.width, s.height, s.rgb.data(), error);
  }
  if (!ok) {
    std::fprintf(stderr, "qvunpack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
