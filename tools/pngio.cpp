// PNG files through libpng. Its errors arrive by longjmp, so nothing with a
// destructor is created between setjmp and the end of the libpng calls (the
// file is opened before).
#include "pngio.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/file.h"

namespace qvtools {

namespace {

// Receives the text of a libpng error. The message starts empty, and writepng relies on that:
// still empty after a failure means libpng itself raised no error.
struct Sink {
  char message[256] = "";
};

// Copies the text into the caller's Sink, cut to 255 characters, before jumping, since msg need
// not outlive the jump. libpng requires that an error handler never returns, so control goes to
// the setjmp of the read or write in progress.
void onerror(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", msg);
  png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr.
void onwarning(png_structp, png_const_charp) {}

// The largest picture the game uses: the title is 320 wide; a sprite's or
// the story background's height is a byte.
constexpr png_uint_32 kMaxWidth = 320, kMaxHeight = 255;

}  // namespace

// Every fault after the signature check leaves through the one cleanup below. A damaged file can
// fail after the sizes and some rows are stored, so image is meaningful only when the result is
// true.
bool readindexed(const std::string& path, Indexed& image, std::string& error) {
  const host::File f = host::open_file(path, "rb");
  if (!f) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  unsigned char sig[8];
  if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    error = path + ": not a PNG file";
    return false;
  }
  Sink sink;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, onerror, onwarning);
  // A null info covers both failed creations, and the destroy call accepts a null png.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = path + ": out of memory";
    return false;
  }
  std::vector<png_bytep> rows;
  const char* volatile fault = nullptr;  // set after setjmp, read after a longjmp
  // Declared out here because fault may point into it after the branch that fills it has ended.
  char toolarge[96];
  if (setjmp(png_jmpbuf(png))) {
    fault = sink.message;
  } else {
    png_init_io(png, f.get());
    // The signature check already consumed these 8 bytes, so libpng must not expect them again.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (type != PNG_COLOR_TYPE_PALETTE) {
      fault = "not an indexed (palette) image";
    } else if (w > kMaxWidth || h > kMaxHeight) {
      // Refused before anything is allocated for it.
      std::snprintf(toolarge, sizeof toolarge, "%u x %u is larger than any picture (%u x %u)",
                    static_cast<unsigned>(w), static_cast<unsigned>(h),
                    static_cast<unsigned>(kMaxWidth), static_cast<unsigned>(kMaxHeight));
      fault = toolarge;
    } else {
      // Indices of 1, 2 or 4 bits are spread to one byte each with their values unchanged: a 4-bit
      // row of 320 pixels grows from 160 bytes to 320.
      if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
      // Must be requested, like the packing, before png_read_update_info settles the row layout.
      png_set_interlace_handling(png);
      png_read_update_info(png, info);
      image.width = static_cast<int>(png_get_image_width(png, info));
      image.height = static_cast<int>(png_get_image_height(png, info));
      image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
      rows.resize(image.height);
      for (int y = 0; y < image.height; ++y)
        rows[y] = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
      png_read_image(png, rows.data());
      png_read_end(png, nullptr);
      png_colorp plte = nullptr;
      int count = 0;
      png_get_PLTE(png, info, &plte, &count);
      // Keeps the file's own entry count, which may be under 256, so a pixel can name an index
      // past the end; users of the palette compare with its size first.
      image.palette.resize(count);
      for (int i = 0; i < count; ++i) image.palette[i] = {plte[i].red, plte[i].green, plte[i].blue};
    }
  }
  // Success and failure both pass here; plte belonged to info, so its colours were copied out
  // before this.
  png_destroy_read_struct(&png, &info, nullptr);
  if (fault) {
    error = path + ": " + fault;
    return false;
  }
  return true;
}

namespace {

// Writes rows of `bytes_per_row` bytes; palette written when `pal` is set.
bool writepng(const std::string& path, int width, int height, int type, const std::uint8_t* data,
              std::size_t bytes_per_row, const Pal6* pal, std::string& error) {
  host::File f = host::open_file(path, "wb");
  if (!f) {
    error = path + ": cannot create: " + std::strerror(errno);
    return false;
  }
  Sink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onerror, onwarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = path + ": out of memory";
    return false;
  }
  png_color plte[256];
  volatile bool ok = true;  // read after a longjmp
  if (setjmp(png_jmpbuf(png))) {
    ok = false;
  } else {
    png_init_io(png, f.get());
    // The depth is always 8 bits, so a row is width bytes for indexed data and three times that
    // for RGB.
    png_set_IHDR(png, info, width, height, 8, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Entry i takes components 3i to 3i + 2, widened to 8 bits: 63 becomes 255, and 32 becomes
    // 8191 / 63 = 130, which to6 turns back into 32.
    if (pal) {
      for (int i = 0; i < 256; ++i)
        plte[i] = {to8((*pal)[3 * i]), to8((*pal)[3 * i + 1]), to8((*pal)[3 * i + 2])};
      png_set_PLTE(png, info, plte, 256);
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
      png_write_row(png, const_cast<png_bytep>(data + static_cast<std::size_t>(y) * bytes_per_row));
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  // Closing flushes what stdio still buffers, so a full disk may show only now; success is not
  // settled before this.
  if (!host::close_file(f)) ok = false;
  if (!ok) {
    error = path + ": cannot write" + (sink.message[0] ? std::string(": ") + sink.message : "");
    // Runs after the close, as some systems refuse to delete an open file.
    std::remove(path.c_str());
  }
  return ok;
}

}  // namespace

bool writeindexed(const std::string& path, int width, int height, const std::uint8_t* pixels,
                  const Pal6& pal, std::string& error) {
  return writepng(path, width, height, PNG_COLOR_TYPE_PALETTE, pixels, width, &pal, error);
}

bool writergb(const std::string& path, int width, int height, const std::uint8_t* rgb,
              std::string& error) {
  // 320 pixels make rows of 960 bytes; the null palette skips the PLTE step.
  return writepng(path, width, height, PNG_COLOR_TYPE_RGB, rgb, static_cast<std::size_t>(width) * 3,
                  nullptr, error);
}

}  // namespace qvtools
