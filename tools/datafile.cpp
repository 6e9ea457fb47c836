// Encoding, decoding and checking of qorvan.spr and qorvan.scn, and the art
// folder of PNG files they are made from.
#include "datafile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "assets/image.h"
#include "assets/sprites.h"
#include "assets/titles.h"
#include "core/file.h"

namespace qvtools {

namespace fs = std::filesystem;

// The order here is the record order in qorvan.spr: encoding writes the images by index with no
// names or count, and decoding pairs record i with slot i. Moving, adding or removing a row
// therefore changes the file layout. The name also gives the PNG file name in the sprites folder.
const std::array<SpriteSlot, 13> kSprites = {{
    {"bomb0", qv::kAmmoSize, qv::kAmmoMaxW, 255, qv::kAmmoMaxW, 255, false, true},
    {"bomb1", qv::kAmmoSize, qv::kAmmoMaxW, 255, qv::kAmmoMaxW, 255, false, true},
    {"bomb2", qv::kAmmoSize, qv::kAmmoMaxW, 255, qv::kAmmoMaxW, 255, false, true},
    {"bomb3", qv::kAmmoSize, qv::kAmmoMaxW, 255, qv::kAmmoMaxW, 255, false, true},
    {"harpoon", qv::kHarpoonSize, qv::kHarpoonMaxW, qv::kHarpoonMaxH, 11, 19, false, false},
    {"gun", qv::kPcSize, qv::kPcMaxW, 255, qv::kPcMaxW, 35, true, false},
    {"gunhit", qv::kPcSize, qv::kPcMaxW, 255, qv::kPcMaxW, 35, false, false},
    {"zeb0", qv::kZebSize, qv::kZebMaxW, 255, 27, 35, true, false},
    {"zeb1", qv::kZebSize, qv::kZebMaxW, 255, 27, 35, true, false},
    {"zeb2", qv::kZebSize, qv::kZebMaxW, 255, 27, 35, true, false},
    {"zeb3", qv::kZebSize, qv::kZebMaxW, 255, 27, 35, true, false},
    {"zeb4", qv::kZebSize, qv::kZebMaxW, 255, 27, 35, true, false},
    {"zeb5", qv::kZebSize, qv::kZebMaxW, 255, 27, 35, true, false},
}};

namespace {

std::string size(int w, int h) {
  return std::to_string(w) + " x " + std::to_string(h);
}

// Picture as a sprite record: header, then the pixels.
void putrecord(Bytes& out, const Picture& p) {
  // The length counts the three header bytes (width, height, zero) and the pixels but not its own
  // two bytes, which is how getrecord reads it back. A 10 x 4 picture gives 43, stored low byte
  // first as 43, 0. Callers must pass sides of at most 255, since each is stored in one byte.
  const std::size_t len = qv::kImageHeader + p.pixels.size();
  out.push_back(static_cast<std::uint8_t>(len & 0xFF));
  out.push_back(static_cast<std::uint8_t>(len >> 8));
  out.push_back(static_cast<std::uint8_t>(p.width));
  out.push_back(static_cast<std::uint8_t>(p.height));
  out.push_back(0);
  out.insert(out.end(), p.pixels.begin(), p.pixels.end());
}

// Cursor over a file in memory. It keeps a reference, so the bytes must outlive it, and the
// pointers it hands out point into those same bytes.
struct Reader {
  const Bytes& file;
  std::size_t at = 0;
  bool take(std::size_t n, const std::uint8_t*& p) {
    // Since `at` never passes the end, the subtraction cannot wrap, whereas `at + n` could for a
    // huge n. On failure neither `p` nor `at` changes.
    if (file.size() - at < n) return false;
    p = file.data() + at;
    at += n;
    return true;
  }
  bool len(std::uint16_t& v) {
    const std::uint8_t* p;
    if (!take(2, p)) return false;
    // Low byte first, whatever the host's byte order: bytes 44, 1 give 44 + 256 = 300.
    v = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    return true;
  }
};

// Copies and checks one component at a time, so on failure `pal` may already hold the entries
// before the bad one.
bool getpal(Reader& r, Pal6& pal, const std::string& what, std::string& error) {
  const std::uint8_t* p;
  if (!r.take(pal.size(), p)) {
    error = what + ": ends inside the palette";
    return false;
  }
  for (std::size_t i = 0; i < pal.size(); ++i) {
    if (p[i] > 63) {
      // Three components make one entry, so a bad byte at index 7 is reported as entry 2.
      error = what + ": palette entry " + std::to_string(i / 3) + " has a component above 63";
      return false;
    }
    pal[i] = p[i];
  }
  return true;
}

// A length and its record; `limit` is the most the game takes (0: any).
bool getrecord(Reader& r, std::uint16_t limit, const std::string& what, Picture& pic,
               std::string& error) {
  std::uint16_t len = 0;
  const std::uint8_t* p;
  if (!r.len(len)) {
    error = what + ": the file ends before its length";
    return false;
  }
  // Tested before the record is taken, so an oversized length is reported as such even when the
  // file is also too short.
  if (limit && len > limit) {
    error = what + ": record of " + std::to_string(len) + " bytes, more than its buffer's " +
            std::to_string(limit);
    return false;
  }
  if (!r.take(len, p)) {
    error = what + ": the file ends inside the record";
    return false;
  }
  // Must stay ahead of the lines below: they read the width, height and pixels straight from `p`,
  // with no length test of their own.
  if (!qv::imagefits(p, len, 0, 255, 0, 255)) {
    error = what + ": record of " + std::to_string(len) + " bytes does not hold its image";
    return false;
  }
  pic.width = p[0];
  pic.height = p[1];
  // The pixel count comes from width times height rather than from `len`, so any further bytes in
  // the record are not kept in the picture.
  pic.pixels.assign(p + qv::kImageHeader, p + qv::kImageHeader + pic.width * pic.height);
  return true;
}

}  // namespace

// Rotates the title by six bytes: stored[0] is shown[6], and the last six stored bytes are
// shown[0] to shown[5]. `shown` must hold at least kTitleSize bytes.
Bytes storetitle(const Bytes& shown) {
  Bytes stored(qv::kTitleSize);
  for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = shown[(i + 6) % qv::kTitleSize];
  return stored;
}

// Inverse of storetitle: stored[0] goes back to shown[6], and the last six stored bytes wrap round
// to the start.
Bytes showtitle(const Bytes& stored) {
  Bytes shown(qv::kTitleSize);
  for (std::size_t i = 0; i < shown.size(); ++i) shown[(i + 6) % qv::kTitleSize] = stored[i];
  return shown;
}

// Returns an empty string if the sprite is acceptable, otherwise a message beginning with the slot
// name and ": ", a prefix that readart cuts off. Broken limits are faults; box and border problems
// only add warnings, and a null `warnings` skips those tests.
std::string checksprite(const SpriteSlot& s, const Picture& p, std::vector<std::string>* warnings) {
  const std::string name = s.name;
  if (p.width > 255 || p.height > 255)
    return name + ": " + size(p.width, p.height) + " is larger than 255 x 255";
  const std::size_t pixels = static_cast<std::size_t>(p.width) * p.height;
  // The buffer holds the header as well as the pixels, so the message subtracts the header to give
  // the room left for pixels.
  if (qv::kImageHeader + pixels > s.size)
    return name + ": " + size(p.width, p.height) + " is " + std::to_string(pixels) +
           " pixels, more than the " + std::to_string(s.size - qv::kImageHeader) +
           " its buffer holds";
  if (static_cast<unsigned>(p.width) > s.maxw)
    return name + ": " + std::to_string(p.width) + " wide, more than the " +
           std::to_string(s.maxw) + " the game can draw";
  if (static_cast<unsigned>(p.height) > s.maxh)
    return name + ": " + std::to_string(p.height) + " high, more than the " +
           std::to_string(s.maxh) + " the game can draw";
  if (!warnings) return "";
  // Exceeding the box does not reject the sprite, unlike exceeding maxw or maxh above.
  if (static_cast<unsigned>(p.width) > s.boxw || static_cast<unsigned>(p.height) > s.boxh)
    warnings->push_back(name + ": " + size(p.width, p.height) + " is larger than the " +
                        size(s.boxw, s.boxh) + " box the game clears or shows");
  auto px = [&](int x, int y) { return p.pixels[static_cast<std::size_t>(y) * p.width + x]; };
  // Both flags start true and drop to false at the first border pixel that is not colour 0. They
  // are worked out for every sprite but matter only where the slot asks for that border.
  bool sides = true, top = true;
  for (int y = 0; y < p.height; ++y) sides = sides && px(0, y) == 0 && px(p.width - 1, y) == 0;
  for (int x = 0; x < p.width; ++x) top = top && px(x, 0) == 0;
  if (s.sides && !sides)
    warnings->push_back(name +
                        ": its left and right columns are not all colour 0; it moves "
                        "sideways unerased and leaves a trail");
  if (s.top && !top)
    warnings->push_back(name +
                        ": its top row is not all colour 0; it falls unerased and leaves "
                        "a trail");
  return "";
}

// Returns an empty string if the logo fits. The text before the colon must stay the PNG's base
// name, because readart builds the file path from it.
std::string checklogo(const Picture& p) {
  // Its width is a byte, so 255 is the most that reaches the band.
  const int maxw = std::min<int>(qv::kLogoMaxW, 255);
  if (p.width > maxw || p.height > qv::kLogoMaxH)
    return "logo: " + size(p.width, p.height) + " is larger than the " + size(maxw, qv::kLogoMaxH) +
           " that the story screen shows";
  return "";
}

// The width must match exactly while the height may vary within its range. The "wback" prefix
// serves readart in the same way as checklogo's.
std::string checkwback(const Picture& p) {
  if (p.width != qv::kWbackW || p.height < qv::kWbackMinH || p.height > 255)
    return "wback: " + size(p.width, p.height) + " is not " + std::to_string(qv::kWbackW) +
           " wide and " + std::to_string(qv::kWbackMinH) + " to 255 high";
  return "";
}

// Layout is the palette, then one length-prefixed record per image. Sizes are not checked here, so
// the set should already have passed checksprite.
Bytes encodesprites(const SpriteSet& set) {
  Bytes out(set.pal.begin(), set.pal.end());
  for (const Picture& p : set.images) putrecord(out, p);
  return out;
}

// Layout is the palette, the rotated title, then the logo and wback records. The title has no
// length or header, so its size must be exactly what decodescreens expects.
Bytes encodescreens(const ScreenSet& set) {
  Bytes out(set.pal.begin(), set.pal.end());
  const Bytes title = storetitle(set.title.pixels);
  out.insert(out.end(), title.begin(), title.end());
  putrecord(out, set.logo);
  putrecord(out, set.wback);
  return out;
}

// Stops at the first fault, leaving `set` partly filled, so use it only when this returns true.
bool decodesprites(const Bytes& file, SpriteSet& set, std::string& error) {
  Reader r{file};
  if (!getpal(r, set.pal, "qorvan.spr", error)) return false;
  for (std::size_t i = 0; i < kSprites.size(); ++i) {
    const SpriteSlot& s = kSprites[i];
    if (!getrecord(r, s.size, std::string("qorvan.spr: ") + s.name, set.images[i], error))
      return false;
    // The slot's own limits are applied here, as getrecord knows only the buffer size. Null drops
    // the warnings, which are advice for whoever draws the art.
    std::string fault = checksprite(s, set.images[i], nullptr);
    if (!fault.empty()) {
      error = "qorvan.spr: " + fault;
      return false;
    }
  }
  return true;
}

bool decodescreens(const Bytes& file, ScreenSet& set, std::string& error) {
  Reader r{file};
  const std::uint8_t* p;
  if (!getpal(r, set.pal, "qorvan.scn", error)) return false;
  if (!r.take(qv::kTitleSize, p)) {
    error = "qorvan.scn: ends inside the title picture";
    return false;
  }
  // The file does not store the title's size, so it is set here, and the pixels are rotated back
  // to the order in which they are shown.
  set.title.width = 320;
  set.title.height = 200;
  set.title.pixels = showtitle(Bytes(p, p + qv::kTitleSize));
  // A limit of 0 turns off the buffer test; the two checks below bound the dimensions instead.
  if (!getrecord(r, 0, "qorvan.scn: logo", set.logo, error) ||
      !getrecord(r, 0, "qorvan.scn: wback", set.wback, error))
    return false;
  std::string fault = checklogo(set.logo);
  if (fault.empty()) fault = checkwback(set.wback);
  if (!fault.empty()) {
    error = "qorvan.scn: " + fault;
    return false;
  }
  return true;
}

bool readfile(const std::string& path, Bytes& bytes, std::string& error) {
  const host::File f = host::open_file(path, "rb");
  if (!f) {
    error = path + ": cannot open";
    return false;
  }
  bytes.clear();
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.insert(bytes.end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error, so only ferror tells a complete
  // read from a broken one.
  const bool bad = std::ferror(f.get());
  if (bad) error = path + ": cannot read";
  return !bad;
}

// Writes a temporary file beside the target and renames it at the end, so a failed write leaves an
// existing file at `path` as it was.
bool writefile(const std::string& path, const Bytes& bytes, std::string& error) {
  const std::string tmp = path + ".tmp";
  host::File f = host::open_file(tmp, "wb");
  if (!f) {
    error = tmp + ": cannot create";
    return false;
  }
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  // Closing comes first in the test so that it happens even after a short write, before the file
  // is removed. It can also fail by itself, when buffered data cannot be flushed.
  if (!host::close_file(f) || !wrote) {
    std::remove(tmp.c_str());
    error = tmp + ": cannot write";
    return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::remove(tmp.c_str());
    error = path + ": " + ec.message();
    return false;
  }
  return true;
}

namespace {

// The designated palette file of a folder.
bool readpalette(const std::string& path, Pal6& pal, std::vector<std::string>& warnings,
                 std::string& error) {
  Indexed img;
  if (!readindexed(path, img, error)) return false;
  // A PNG palette may have fewer than 256 entries; the ones it lacks stay black.
  pal.fill(0);
  for (std::size_t i = 0; i < img.palette.size(); ++i) {
    bool exact = true;
    for (int c = 0; c < 3; ++c) {
      const std::uint8_t v = img.palette[i][c];
      pal[3 * i + c] = to6(v);
      // A value is exact if it survives conversion to 6 bits and back. The flag covers all three
      // components, so an entry gives at most one warning.
      exact = exact && to8(to6(v)) == v;
    }
    if (!exact)
      warnings.push_back(path + ": entry " + std::to_string(i) +
                         " is not a 6-bit colour; rounded to the nearest");
  }
  return true;
}

// An image that must carry `pal`.
bool readpicture(const std::string& path, const Pal6& pal, Picture& pic, std::string& error) {
  Indexed img;
  if (!readindexed(path, img, error)) return false;
  for (std::size_t i = 0; i < img.palette.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      // Compared after rounding to 6 bits, so 8-bit values that round alike count as equal. Only
      // the entries this image has are compared, so a shorter palette passes if it matches as far
      // as it goes.
      if (to6(img.palette[i][c]) != pal[3 * i + c]) {
        error = path + ": palette differs from palette.png at entry " + std::to_string(i);
        return false;
      }
    }
  }
  for (std::uint8_t v : img.pixels) {
    // Entries beyond the image's own palette were not compared above, so a pixel using one would
    // have no confirmed colour.
    if (v >= img.palette.size()) {
      error = path + ": a pixel uses entry " + std::to_string(v) + ", beyond its palette";
      return false;
    }
  }
  pic.width = img.width;
  pic.height = img.height;
  pic.pixels = std::move(img.pixels);
  return true;
}

// Draws the palette as a 16 x 16 grid of 8 x 8 squares, one for each colour index. The pixel at x
// = 20, y = 9 gets 1 * 16 + 2 = 18. readpalette ignores these pixels and takes only the palette.
bool writepalette(const std::string& path, const Pal6& pal, std::string& error) {
  Bytes swatch(128 * 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      swatch[y * 128 + x] = static_cast<std::uint8_t>(y / 8 * 16 + x / 8);
  return writeindexed(path, 128, 128, swatch.data(), pal, error);
}

}  // namespace

bool readart(const std::string& dir, SpriteSet& sprites, ScreenSet& screens,
             std::vector<std::string>& warnings, std::string& error) {
  const std::string sd = dir + "/sprites/", cd = dir + "/screens/";
  // The palette has to be read before the pictures, since readpicture compares each one with it.
  if (!readpalette(sd + "palette.png", sprites.pal, warnings, error)) return false;
  for (std::size_t i = 0; i < kSprites.size(); ++i) {
    const std::string path = sd + kSprites[i].name + ".png";
    if (!readpicture(path, sprites.pal, sprites.images[i], error)) return false;
    const std::string fault = checksprite(kSprites[i], sprites.images[i], &warnings);
    if (!fault.empty()) {
      // Swaps the slot name for the full path: "gun: 300 x 2 ..." becomes the path of gun.png
      // followed by "300 x 2 ...".
      error = path + ": " + fault.substr(fault.find(": ") + 2);
      return false;
    }
  }
  if (!readpalette(cd + "palette.png", screens.pal, warnings, error) ||
      !readpicture(cd + "title.png", screens.pal, screens.title, error) ||
      !readpicture(cd + "logo.png", screens.pal, screens.logo, error) ||
      !readpicture(cd + "wback.png", screens.pal, screens.wback, error))
    return false;
  // The title is stored without dimensions, so no other size could be encoded and read back.
  if (screens.title.width != 320 || screens.title.height != 200) {
    error =
        cd + "title.png: " + size(screens.title.width, screens.title.height) + ", not 320 x 200";
    return false;
  }
  std::string fault = checklogo(screens.logo);
  if (fault.empty()) fault = checkwback(screens.wback);
  if (!fault.empty()) {
    // Turns the prefix into a file name: "logo: ..." becomes "logo.png: ..." with the folder in
    // front.
    error = cd + fault.substr(0, fault.find(':')) + ".png" + fault.substr(fault.find(':'));
    return false;
  }
  return true;
}

// Writes the folder layout that readart reads. Each picture carries the palette of its own set,
// which is what readpicture demands on the way back.
bool writeart(const std::string& dir, const SpriteSet& sprites, const ScreenSet& screens,
              std::string& error) {
  const std::string sd = dir + "/sprites/", cd = dir + "/screens/";
  std::error_code ec;
  fs::create_directories(sd, ec);
  fs::create_directories(cd, ec);
  if (ec) {
    error = dir + ": " + ec.message();
    return false;
  }
  if (!writepalette(sd + "palette.png", sprites.pal, error)) return false;
  for (std::size_t i = 0; i < kSprites.size(); ++i) {
    const Picture& p = sprites.images[i];
    if (!writeindexed(sd + kSprites[i].name + ".png", p.width, p.height, p.pixels.data(),
                      sprites.pal, error))
      return false;
  }
  if (!writepalette(cd + "palette.png", screens.pal, error)) return false;
  // The pairs hold pointers, so the pictures are not copied for the loop.
  for (auto [name, p] : {std::pair{"title", &screens.title}, std::pair{"logo", &screens.logo},
                         std::pair{"wback", &screens.wback}}) {
    if (!writeindexed(cd + name + ".png", p->width, p->height, p->pixels.data(), screens.pal,
                      error))
      return false;
  }
  return true;
}

}  // namespace qvtools
