// The game's two data files and the art folder they are made from.
//
// art/sprites/palette.png   the game palette (its pixels are only a swatch)
// art/sprites/<name>.png    the 13 sprites, in file order: bomb0..bomb3,
//                           harpoon, gun, gunhit, zeb0..zeb5
// art/screens/palette.png   the title palette
// art/screens/title.png     320 x 200, as the title screen shows it
// art/screens/logo.png      the story screen's logo (a mask)
// art/screens/wback.png     the story screen's background
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pngio.h"

namespace qvtools {

using Bytes = std::vector<std::uint8_t>;

// An image as the data files hold it.
struct Picture {
  int width = 0, height = 0;
  Bytes pixels;
};

// One of the 13 sprite records, in file order.
struct SpriteSlot {
  const char* name;
  std::uint16_t size;   // the game's buffer: 3 header bytes and the pixels
  unsigned maxw, maxh;  // what the game refuses beyond
  unsigned boxw, boxh;  // beyond this the wave leaves pixels behind
  bool sides, top;      // needs colour-0 side columns / top row
};
extern const std::array<SpriteSlot, 13> kSprites;

struct SpriteSet {
  Pal6 pal{};
  std::array<Picture, 13> images;
};

struct ScreenSet {
  Pal6 pal{};
  Picture title;  // as shown: 320 x 200
  Picture logo, wback;
};

// The title as stored is the picture as shown moved 6 pixels left: the game
// copies stored byte i to screen offset i + 6. The 6 bytes that the game
// never copies, at the end, keep the picture's first 6 pixels.
Bytes storetitle(const Bytes& shown);
Bytes showtitle(const Bytes& stored);

// Checks an image against a slot or the story screen's sizes: "" when fine,
// otherwise the fault. Warnings (pixels left behind) go to `warnings`.
std::string checksprite(const SpriteSlot& slot, const Picture& p,
                        std::vector<std::string>* warnings);
std::string checklogo(const Picture& p);
std::string checkwback(const Picture& p);

Bytes encodesprites(const SpriteSet& set);
Bytes encodescreens(const ScreenSet& set);
// False with `error` set when the bytes are not a file the game would load.
bool decodesprites(const Bytes& file, SpriteSet& set, std::string& error);
bool decodescreens(const Bytes& file, ScreenSet& set, std::string& error);

bool readfile(const std::string& path, Bytes& bytes, std::string& error);
// Writes through a temporary file and a rename, so a failed write leaves no
// half file behind.
bool writefile(const std::string& path, const Bytes& bytes, std::string& error);

// The art folder.
bool readart(const std::string& dir, SpriteSet& sprites, ScreenSet& screens,
             std::vector<std::string>& warnings, std::string& error);
bool writeart(const std::string& dir, const SpriteSet& sprites, const ScreenSet& screens,
              std::string& error);

}  // namespace qvtools
