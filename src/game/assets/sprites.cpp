// The sprite store: the game palette and thirteen images in fixed buffers.
#include "assets/sprites.h"

#include <cstddef>

#include "assets/file.h"
#include "assets/image.h"
#include "base/state.h"
#include "dos.h"

namespace qv {

Palette pal{};
std::uint8_t** ammo = nullptr;
std::uint8_t* harpoon = nullptr;
std::uint8_t** pc = nullptr;
std::uint8_t** zeb = nullptr;

namespace {

std::uint8_t** allocptrs(std::size_t count) {
  auto** p = static_cast<std::uint8_t**>(dos::calloc(count, sizeof(std::uint8_t*)));
  if (!p) error(1);
  return p;
}

std::uint8_t* allocbuf(std::size_t bytes) {
  auto* p = static_cast<std::uint8_t*>(dos::malloc(bytes));
  if (!p) error(1);
  return p;
}

// One record of the file and where it goes.
struct Slot {
  std::uint8_t* buf;
  std::uint16_t size;
  std::uint8_t maxw, maxh;
};

}  // namespace

void allocspr() {
  ammo = allocptrs(4);
  for (int i = 0; i < 4; ++i) ammo[i] = allocbuf(kAmmoSize);
  harpoon = allocbuf(kHarpoonSize);
  zeb = allocptrs(6);
  for (int i = 0; i < 6; ++i) zeb[i] = allocbuf(kZebSize);
  pc = allocptrs(2);
  for (int i = 0; i < 2; ++i) pc[i] = allocbuf(kPcSize);
}

void loadsprites() {
  File f("qorvan.spr");
  if (!f) error(2);
  if (!f.read(pal.data(), pal.size())) error(2);

  const Slot slots[13] = {
      {ammo[0], kAmmoSize, kAmmoMaxW, 255},
      {ammo[1], kAmmoSize, kAmmoMaxW, 255},
      {ammo[2], kAmmoSize, kAmmoMaxW, 255},
      {ammo[3], kAmmoSize, kAmmoMaxW, 255},
      {harpoon, kHarpoonSize, kHarpoonMaxW, kHarpoonMaxH},
      {pc[0], kPcSize, kPcMaxW, 255},
      {pc[1], kPcSize, kPcMaxW, 255},
      {zeb[0], kZebSize, kZebMaxW, 255},
      {zeb[1], kZebSize, kZebMaxW, 255},
      {zeb[2], kZebSize, kZebMaxW, 255},
      {zeb[3], kZebSize, kZebMaxW, 255},
      {zeb[4], kZebSize, kZebMaxW, 255},
      {zeb[5], kZebSize, kZebMaxW, 255},
  };
  // A record that would overrun its buffer, or that does not hold the whole
  // image its header names, is refused before anything is drawn from it.
  for (const Slot& s : slots) {
    std::uint16_t len = 0;
    if (!f.readlen(len) || len > s.size) error(2);
    if (!f.read(s.buf, len)) error(2);
    if (!imagefits(s.buf, len, 0, s.maxw, 0, s.maxh)) error(2);
  }
}

}  // namespace qv
