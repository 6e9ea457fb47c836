// Where the picture lands in the window: 4:3 as on a CRT, letterboxed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace host {

struct ViewRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// A picture of src_w x src_h pixels shown at 4:3 in an output of out_w x
// out_h pixels, centred. With integer_scaling every source row covers a
// whole number of output rows and the width follows at 4:3 (falls back to
// the plain fit when even one row each does not fit).
ViewRect fit_picture(int out_w, int out_h, int src_w, int src_h, bool integer_scaling);

// The size of the whole-multiple prescale of the source for sharp scaling:
// the smallest multiple on each axis that reaches the target size.
ViewRect prescale_size(int src_w, int src_h, const ViewRect& target);

// The window size of --scale n (n x 320 by n x 240), or for n = 0 the
// largest such size that fits in a desktop area of avail_w x avail_h. A
// larger n is clamped to that size too; true when it was.
bool window_size(int n, int avail_w, int avail_h, int& w, int& h);

// For each of n_out output pixels along one axis, the one of n_src source
// pixels under its centre (nearest-neighbour scaling).
std::vector<int> nearest_map(int n_out, int n_src);

// A run of pixels along one axis, [first, end); empty when first >= end.
struct Span {
  int first = 0, end = 0;
  bool empty() const { return first >= end; }
};

// The columns where two rows of n pixels differ, from the first difference
// to the last.
Span changed_columns(const std::uint8_t* a, const std::uint8_t* b, int n);

// The columns of a row of n pixels whose colour is one of `entries`, from
// the first to the last.
Span columns_using(const std::uint8_t* row, int n, const bool* entries);

// Both runs and what lies between them.
Span join(const Span& a, const Span& b);

// What changed since a picture was last drawn.
struct Changes {
  const std::vector<Span>* columns = nullptr;  // by source row: where to look
  const std::uint8_t* before = nullptr;        // the indices drawn last (null: redraw the columns)
  const bool* recoloured = nullptr;            // palette entries that changed (null: none)
};

// Draws an indexed picture of src_w pixels a row through `palette` into the
// 32-bit pixels at `dst` (`pitch` bytes a row), the picture's output pixel
// (0, 0) at (x0, y0), xmap and ymap from nearest_map. With `changes`, only
// the columns changes->columns[sy] of each source row sy are looked at
// (none where it is empty), and of those, with `before`, only the pixels
// whose index or colour changed are drawn; without, the whole picture.
// Returns the rectangles looked at in `dst`: one for each run of output
// rows, as wide as its widest row.
std::vector<ViewRect> scale_indexed(const std::uint8_t* src, int src_w,
                                    const std::uint32_t* palette, const std::vector<int>& xmap,
                                    const std::vector<int>& ymap, const Changes* changes,
                                    std::uint8_t* dst, int pitch, int x0, int y0);

// How the window is drawn: by the CPU into the window's own pixels (no GL
// loaded), or by a GPU renderer.
enum class Drawing {
  cpu,
  gpu,        // a GPU renderer, whatever rasterises it
  gpu_probe,  // a GPU renderer unless its driver turns out to rasterise on the CPU
};

// The choice for --renderer `option` (auto, software, gpu), SDL's render
// driver hint (SDL_RENDER_DRIVER, null when unset) and whether the system
// has a GPU device node. An explicit hint is the user's: "software" draws
// on the CPU, any other driver is taken as is. Otherwise auto probes a GPU
// renderer only where a device exists.
Drawing choose_drawing(std::string_view option, const char* render_driver, bool gpu_device);

// True when an OpenGL renderer string names a software rasteriser
// (llvmpipe, softpipe, swrast).
bool software_gl(std::string_view gl_renderer);

// True when a GPU device node can be opened (a DRI render node or the
// NVIDIA control device); without one, GL could only rasterise on the CPU.
bool gpu_device_present();

}  // namespace host
