#include "desktop/crt.h"

#include <algorithm>

namespace host {

void crt_glow(const std::uint32_t* picture, int w, int h, std::vector<std::uint32_t>& glow,
              const std::vector<Span>* rows) {
  if (!rows) glow.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  // Each column's three pixels summed first, two channels at a time in
  // 16-bit lanes (nine at most 255 each fit), then three columns' sums.
  std::vector<std::uint32_t> lo(static_cast<std::size_t>(w)), hi(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    const Span span = rows ? (*rows)[static_cast<std::size_t>(y)] : Span{0, w};
    if (span.empty()) continue;
    const std::uint32_t* up = picture + static_cast<std::ptrdiff_t>(std::max(y - 1, 0)) * w;
    const std::uint32_t* mid = picture + static_cast<std::ptrdiff_t>(y) * w;
    const std::uint32_t* down = picture + static_cast<std::ptrdiff_t>(std::min(y + 1, h - 1)) * w;
    const int c0 = std::max(span.first - 1, 0), c1 = std::min(span.end + 1, w);
    for (int x = c0; x < c1; ++x) {
      lo[static_cast<std::size_t>(x)] =
          (up[x] & 0x00FF00FFu) + (mid[x] & 0x00FF00FFu) + (down[x] & 0x00FF00FFu);
      hi[static_cast<std::size_t>(x)] =
          (up[x] >> 8 & 0x00FF00FFu) + (mid[x] >> 8 & 0x00FF00FFu) + (down[x] >> 8 & 0x00FF00FFu);
    }
    std::uint32_t* out = glow.data() + static_cast<std::ptrdiff_t>(y) * w;
    // A quarter of the mean of nine: the sum times 7/256 (about 1/36), each
    // lane at most 2295 x 7, so still within its 16 bits.
    auto put = [&](int x, int left, int right) {
      const auto l = static_cast<std::size_t>(left), m = static_cast<std::size_t>(x),
                 r = static_cast<std::size_t>(right);
      out[x] = ((lo[l] + lo[m] + lo[r]) * 7 >> 8 & 0x00FF00FFu) |
               ((hi[l] + hi[m] + hi[r]) * 7 >> 8 & 0x00FF00FFu) << 8;
    };
    // The picture's edge repeated at its first and last columns.
    int x = span.first;
    if (x == 0) put(x++, 0, std::min(1, w - 1));
    const int inner = std::min(span.end, w - 1);
    for (; x < inner; ++x) put(x, x - 1, x + 1);
    if (x < span.end) put(x, std::max(x - 1, 0), x);
  }
}

std::vector<Span> crt_reach(const std::vector<Span>& changed, int w) {
  const int h = static_cast<int>(changed.size());
  std::vector<Span> reach(changed.size());
  for (int y = 0; y < h; ++y) {
    const Span c = changed[static_cast<std::size_t>(y)];
    if (c.empty()) continue;
    const Span wide{std::max(c.first - 1, 0), std::min(c.end + 1, w)};
    for (int n = std::max(y - 1, 0); n <= std::min(y + 1, h - 1); ++n) {
      Span& r = reach[static_cast<std::size_t>(n)];
      r = join(r, wide);
    }
  }
  return reach;
}

std::vector<bool> crt_scanlines(const std::vector<int>& ymap) {
  std::vector<bool> lines(ymap.size(), false);
  std::size_t first = 0;  // of the run of rows showing one picture row
  for (std::size_t y = 0; y < ymap.size(); ++y) {
    const bool last = y + 1 == ymap.size() || ymap[y + 1] != ymap[y];
    if (!last) continue;
    if (y > first) lines[y] = true;
    first = y + 1;
  }
  return lines;
}

std::vector<ViewRect> crt_apply(std::uint8_t* dst, int pitch, const ViewRect& r,
                                const std::vector<int>& xmap, const std::vector<int>& ymap,
                                const std::uint32_t* picture,
                                const std::vector<std::uint32_t>& glow, int w,
                                const std::vector<Span>* rows) {
  const std::vector<bool> lines = crt_scanlines(ymap);
  // The first output column showing each source column (xmap rises), and
  // r.w after the last.
  std::vector<int> starts(static_cast<std::size_t>(w) + 1, r.w);
  for (int x = 0, sx = 0; x < r.w; ++x)
    while (sx <= xmap[static_cast<std::size_t>(x)]) starts[static_cast<std::size_t>(sx++)] = x;
  std::vector<ViewRect> boxes;
  int last_sy = -1;  // the picture row of the last scanline drawn
  for (int y = 0; y < r.h; ++y) {
    if (!lines[static_cast<std::size_t>(y)]) continue;
    const int sy = ymap[static_cast<std::size_t>(y)];
    Span cols{0, w};
    if (rows) {
      cols = (*rows)[static_cast<std::size_t>(sy)];
      if (cols.empty()) continue;
    }
    const int x0 = starts[static_cast<std::size_t>(cols.first)],
              x1 = starts[static_cast<std::size_t>(cols.end)];
    if (x1 <= x0) continue;
    auto* row =
        reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(r.y + y) * pitch) + r.x;
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(sy) * w;
    const std::uint32_t* p = picture + at;
    const std::uint32_t* g = glow.data() + at;
    // Each source pixel worked out once for the columns showing it.
    for (int sx = cols.first; sx < cols.end; ++sx) {
      const std::uint32_t v = crt_add(crt_dim(p[sx]), g[sx]);
      const int end = starts[static_cast<std::size_t>(sx) + 1];
      for (int x = starts[static_cast<std::size_t>(sx)]; x < end; ++x) row[x] = v;
    }
    // A box goes on down a run of picture rows drawn; a row left out between
    // two scanlines ends it.
    bool run = !boxes.empty();
    for (int k = last_sy + 1; run && rows && k < sy; ++k)
      run = !(*rows)[static_cast<std::size_t>(k)].empty();
    if (run) {
      ViewRect& b = boxes.back();
      const int left = std::min(b.x, r.x + x0), right = std::max(b.x + b.w, r.x + x1);
      b = {left, b.y, right - left, r.y + y + 1 - b.y};
    } else {
      boxes.push_back({r.x + x0, r.y + y, x1 - x0, 1});
    }
    last_sy = sy;
  }
  return boxes;
}

std::vector<ViewRect> crt_join(std::vector<ViewRect> boxes, const std::vector<ViewRect>& more) {
  boxes.insert(boxes.end(), more.begin(), more.end());
  std::sort(boxes.begin(), boxes.end(),
            [](const ViewRect& a, const ViewRect& b) { return a.y < b.y; });
  std::vector<ViewRect> joined;
  for (const ViewRect& b : boxes) {
    if (b.w <= 0 || b.h <= 0) continue;
    if (!joined.empty() && b.y <= joined.back().y + joined.back().h) {
      ViewRect& j = joined.back();
      const int left = std::min(j.x, b.x), right = std::max(j.x + j.w, b.x + b.w);
      const int bottom = std::max(j.y + j.h, b.y + b.h);
      j = {left, j.y, right - left, bottom - j.y};
    } else {
      joined.push_back(b);
    }
  }
  return joined;
}

}  // namespace host
