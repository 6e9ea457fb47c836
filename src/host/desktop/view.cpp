#include "desktop/view.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace host {

ViewRect fit_picture(int out_w, int out_h, int src_w, int src_h, bool integer_scaling) {
  ViewRect r;
  if (out_w <= 0 || out_h <= 0 || src_w <= 0 || src_h <= 0) return r;
  if (integer_scaling) {
    // Whole multiples of the source's height, the width following 4:3.
    for (int ky = out_h / src_h; ky >= 1; --ky) {
      const int w = static_cast<int>(std::lround(ky * src_h * 4.0 / 3.0));
      if (w <= out_w) {
        r.w = w;
        r.h = ky * src_h;
        r.x = (out_w - r.w) / 2;
        r.y = (out_h - r.h) / 2;
        return r;
      }
    }
  }
  if (out_w * 3 <= out_h * 4) {
    r.w = out_w;
    r.h = std::max(1, out_w * 3 / 4);
  } else {
    r.h = out_h;
    r.w = std::max(1, out_h * 4 / 3);
  }
  r.x = (out_w - r.w) / 2;
  r.y = (out_h - r.h) / 2;
  return r;
}

ViewRect prescale_size(int src_w, int src_h, const ViewRect& target) {
  ViewRect r;
  r.w = src_w * std::max(1, (target.w + src_w - 1) / src_w);
  r.h = src_h * std::max(1, (target.h + src_h - 1) / src_h);
  return r;
}

bool window_size(int n, int avail_w, int avail_h, int& w, int& h) {
  // Leave room for the desktop's panels and the window frame.
  const int fits = std::max(1, std::min(avail_w * 9 / 10 / 320, avail_h * 9 / 10 / 240));
  const bool clamped = n > fits;
  if (n <= 0 || clamped) n = fits;
  w = n * 320;
  h = n * 240;
  return clamped;
}

std::vector<int> nearest_map(int n_out, int n_src) {
  std::vector<int> map(static_cast<std::size_t>(std::max(0, n_out)));
  for (int i = 0; i < n_out; ++i) {
    map[static_cast<std::size_t>(i)] = static_cast<int>(
        (2 * static_cast<std::int64_t>(i) + 1) * n_src / (2 * static_cast<std::int64_t>(n_out)));
  }
  return map;
}

namespace {
// From the first to the last of the columns 0..n-1 for which `hit` holds.
template <class Hit>
Span span_where(int n, Hit hit) {
  Span s;
  int i = 0;
  while (i < n && !hit(i)) ++i;
  if (i == n) return s;
  int j = n;
  while (!hit(j - 1)) --j;
  s.first = i;
  s.end = j;
  return s;
}
}  // namespace

Span changed_columns(const std::uint8_t* a, const std::uint8_t* b, int n) {
  return span_where(n, [&](int i) { return a[i] != b[i]; });
}

Span columns_using(const std::uint8_t* row, int n, const bool* entries) {
  return span_where(n, [&](int i) { return entries[row[i]]; });
}

Span join(const Span& a, const Span& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.first, b.first), std::max(a.end, b.end)};
}

std::vector<ViewRect> scale_indexed(const std::uint8_t* src, int src_w,
                                    const std::uint32_t* palette, const std::vector<int>& xmap,
                                    const std::vector<int>& ymap, const Changes* changes,
                                    std::uint8_t* dst, int pitch, int x0, int y0) {
  std::vector<ViewRect> rects;
  const int out_w = static_cast<int>(xmap.size());
  // The first output column at or past each source column (src_w: the end).
  std::vector<int> first_out(static_cast<std::size_t>(src_w) + 1);
  {
    int sx = 0;
    for (int x = 0; x < out_w; ++x)
      while (sx <= xmap[static_cast<std::size_t>(x)] && sx <= src_w)
        first_out[static_cast<std::size_t>(sx++)] = x;
    while (sx <= src_w) first_out[static_cast<std::size_t>(sx++)] = out_w;
  }
  Span drawn;        // the output columns drawn in the row just drawn, first to last
  int prev_sy = -1;  // its source row
  // The runs drawn there, those closer than kRunGap joined: outside them
  // the row below already equals it too.
  constexpr int kRunGap = 16;
  std::vector<Span> runs;
  runs.reserve(static_cast<std::size_t>(src_w) / 2 + 1);
  for (std::size_t y = 0; y < ymap.size(); ++y) {
    const int sy = ymap[y];
    Span cols{0, src_w};
    if (changes) {
      cols = (*changes->columns)[static_cast<std::size_t>(sy)];
      if (cols.empty()) {
        prev_sy = -1;
        continue;
      }
    }
    const Span out_cols{first_out[static_cast<std::size_t>(cols.first)],
                        first_out[static_cast<std::size_t>(cols.end)]};
    const int oy = y0 + static_cast<int>(y);
    auto* row =
        reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(oy) * pitch) + x0;
    if (prev_sy == sy) {
      // The row above again: between the pixels drawn there, it already
      // equals this one.
      const auto* above = reinterpret_cast<const std::uint32_t*>(
          reinterpret_cast<const std::uint8_t*>(row) - pitch);
      for (const Span& run : runs) {
        std::memcpy(row + run.first, above + run.first,
                    static_cast<std::size_t>(run.end - run.first) * sizeof(std::uint32_t));
      }
    } else {
      const std::uint8_t* in = src + static_cast<std::ptrdiff_t>(sy) * src_w;
      if (changes && changes->before) {
        drawn = {};
        runs.clear();
        const std::uint8_t* was = changes->before + static_cast<std::ptrdiff_t>(sy) * src_w;
        const bool* recoloured = changes->recoloured;
        auto redraw = [&](int sx) {
          return in[sx] != was[sx] || (recoloured && recoloured[in[sx]]);
        };
        for (int sx = cols.first; sx < cols.end;) {
          if (!redraw(sx)) {
            ++sx;
            continue;
          }
          int ex = sx + 1;
          while (ex < cols.end && redraw(ex)) ++ex;
          const int a = first_out[static_cast<std::size_t>(sx)];
          const int e = first_out[static_cast<std::size_t>(ex)];
          const int* map = xmap.data();
          for (int x = a; x < e; ++x) row[x] = palette[in[map[x]]];
          drawn = join(drawn, {a, e});
          if (!runs.empty() && a - runs.back().end < kRunGap) {
            runs.back().end = e;
          } else {
            runs.push_back({a, e});
          }
          sx = ex;
        }
      } else {
        const int* map = xmap.data();
        for (int x = out_cols.first; x < out_cols.end; ++x) row[x] = palette[in[map[x]]];
        drawn = out_cols;
        runs.assign(1, out_cols);
      }
    }
    prev_sy = sy;
    const int left = x0 + out_cols.first, right = x0 + out_cols.end;
    if (!rects.empty() && rects.back().y + rects.back().h == oy) {
      ViewRect& r = rects.back();
      const int l = std::min(r.x, left), e = std::max(r.x + r.w, right);
      r.x = l;
      r.w = e - l;
      ++r.h;
    } else {
      rects.push_back({left, oy, right - left, 1});
    }
  }
  return rects;
}

Drawing choose_drawing(std::string_view option, const char* render_driver, bool gpu_device) {
  if (option == "software") return Drawing::cpu;
  if (option == "gpu") return Drawing::gpu;
  if (render_driver && *render_driver) {
    return std::string_view(render_driver) == "software" ? Drawing::cpu : Drawing::gpu;
  }
  return gpu_device ? Drawing::gpu_probe : Drawing::cpu;
}

bool software_gl(std::string_view gl_renderer) {
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (gl_renderer.find(soft) != std::string_view::npos) return true;
  }
  return false;
}

namespace {
bool openable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}
}  // namespace

bool gpu_device_present() {
#if defined(__linux__)
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (e.path().filename().string().rfind("renderD", 0) == 0 && openable(e.path().string()))
      return true;
  }
  return openable("/dev/nvidiactl");
#else
  return true;
#endif
}

}  // namespace host
