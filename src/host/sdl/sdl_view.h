// Where the picture lands in the window: 4:3 as on a CRT, letterboxed.
#pragma once

namespace host {

struct ViewRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// A picture of src_w x src_h pixels shown at 4:3 in an output of out_w x
// out_h pixels, centred. With integer_scaling every source pixel covers a
// whole number of output pixels on each axis, the ratio as near 4:3 as whole
// numbers allow (falls back to the plain fit when even 1x does not fit).
ViewRect fit_picture(int out_w, int out_h, int src_w, int src_h, bool integer_scaling);

// The size of the whole-multiple prescale of the source for sharp scaling:
// the smallest multiple on each axis that reaches the target size.
ViewRect prescale_size(int src_w, int src_h, const ViewRect& target);

// The window size of --scale n (n x 320 by n x 240), or for n = 0 the
// largest such size that fits in a desktop area of avail_w x avail_h.
void window_size(int n, int avail_w, int avail_h, int& w, int& h);

}  // namespace host
