// The screen file: the title palette and picture, the logo and the story background.
#include "assets/titles.h"

#include "assets/file.h"
#include "assets/image.h"
#include "base/state.h"
#include "dos.h"

namespace qv {

Palette pal2{};
std::uint8_t* title = nullptr;
std::uint8_t* logo = nullptr;
std::uint8_t* wback = nullptr;
std::uint16_t logolen = 0, wbacklen = 0;

namespace {

// A length, a buffer of exactly that length (none for 0), then the record,
// which must hold a whole image of the given sizes.
std::uint8_t* loadrecord(File& f, std::uint16_t& len, unsigned minw, unsigned maxw, unsigned minh,
                         unsigned maxh) {
  if (!f.readlen(len)) error(3);
  auto* p = static_cast<std::uint8_t*>(dos::malloc(len));
  if (!p) error(1);
  if (!f.read(p, len) || !imagefits(p, len, minw, maxw, minh, maxh)) error(3);
  return p;
}

}  // namespace

void loadtitles() {
  File f("qorvan.scn");
  if (!f) error(3);
  title = static_cast<std::uint8_t*>(dos::malloc(kTitleSize));
  if (!title) error(1);
  if (!f.read(pal2.data(), pal2.size()) || !f.read(title, kTitleSize)) error(3);
  logo = loadrecord(f, logolen, 0, kLogoMaxW, 0, kLogoMaxH);
  wback = loadrecord(f, wbacklen, kWbackW, kWbackW, kWbackMinH, 255);
}

}  // namespace qv
