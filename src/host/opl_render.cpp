// The OPL2 as libadplug's Nuked OPL3 emulator in its OPL2 mode: only the
// first register bank is written and the OPL3 enable (105h) never is.
// CNemuopl produces interleaved stereo; the left channel is the mono output.
// It takes at most one write every two samples (as the real chip wants some
// 23 us between writes), so a burst of writes at one time is spread out.
// The chip only lets the waveform registers E0h..F5h take effect while bit 5
// of register 01h is set; Nuked does not, so the renderer holds them at sine
// (0) until then.
#include "host/opl_render.h"

#include <adplug/nemuopl.h>

#include <algorithm>
#include <array>
#include <deque>

namespace host {

namespace {

struct Write {
  std::uint64_t t;
  std::uint8_t reg, value;
};

constexpr std::size_t kChunk = 512;  // stereo frames generated per update call

bool waveform_reg(std::uint8_t r) {
  return r >= 0xE0 && r <= 0xF5;
}

}  // namespace

struct OplRenderer::Impl {
  explicit Impl(int rate) : chip(rate) { chip.init(); }

  // Render thread only.
  CNemuopl chip;
  std::array<std::uint8_t, 256> regs{};
  std::array<std::int16_t, kChunk * 2> stereo{};

  // Shared with the writing thread.
  mutable std::mutex mu;
  std::deque<Write> queue;
  std::uint64_t pos = 0;    // index of the next sample to render
  std::uint64_t seeks = 0;  // bumped by every seek

  void apply(std::uint8_t reg, std::uint8_t value) {
    const bool was_wse = regs[0x01] & 0x20;
    regs[reg] = value;
    if (waveform_reg(reg)) {
      chip.write(reg, was_wse ? value : 0);
      return;
    }
    chip.write(reg, value);
    const bool wse = regs[0x01] & 0x20;
    if (reg == 0x01 && wse != was_wse)
      for (int r = 0xE0; r <= 0xF5; ++r) chip.write(r, wse ? regs[r] : 0);
  }

  void generate(std::int16_t* out, std::size_t n) {
    while (n > 0) {
      const std::size_t k = std::min(n, kChunk);
      chip.update(stereo.data(), static_cast<int>(k));
      for (std::size_t i = 0; i < k; ++i) out[i] = stereo[2 * i];
      out += k;
      n -= k;
    }
  }
};

namespace {
std::uint64_t sample_of(std::uint64_t t_us, int rate) {
  return t_us * static_cast<std::uint64_t>(rate) / 1'000'000;
}
}  // namespace

OplRenderer::OplRenderer(int rate) : impl_(std::make_unique<Impl>(rate)), rate_(rate) {}

OplRenderer::~OplRenderer() = default;

void OplRenderer::write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->queue.push_back({t_us, reg, value});
}

void OplRenderer::render(std::int16_t* out, std::size_t n) {
  std::vector<Write> due;
  std::uint64_t start, seeks;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    start = impl_->pos;
    seeks = impl_->seeks;
    while (!impl_->queue.empty() && sample_of(impl_->queue.front().t, rate_) < start + n) {
      due.push_back(impl_->queue.front());
      impl_->queue.pop_front();
    }
  }
  // Writes that are late (before `start`) take effect at once.
  std::size_t done = 0;
  for (const Write& w : due) {
    const std::uint64_t s = sample_of(w.t, rate_);
    const std::size_t at = s > start ? static_cast<std::size_t>(s - start) : 0;
    if (at > done) {
      impl_->generate(out + done, at - done);
      done = at;
    }
    impl_->apply(w.reg, w.value);
  }
  impl_->generate(out + done, n - done);
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (impl_->seeks == seeks) impl_->pos = start + n;
}

std::uint64_t OplRenderer::position_us() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // The earliest machine time that maps to sample `pos`.
  const std::uint64_t r = static_cast<std::uint64_t>(rate_);
  return (impl_->pos * 1'000'000 + r - 1) / r;
}

void OplRenderer::seek(std::uint64_t t_us) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->pos = sample_of(t_us, rate_);
  ++impl_->seeks;
}

}  // namespace host
