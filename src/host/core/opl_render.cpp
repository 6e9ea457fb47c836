// The OPL2 as the Nuked OPL3 emulator (libadplug's copy, through its C
// interface) in its OPL2 mode: only the first register bank is written and
// the OPL3 enable (105h) never is. It produces interleaved stereo; the left
// channel is the mono output. It takes at most one write every two samples
// (as the real chip wants some 23 us between writes), so a burst of writes at
// one time is spread out.
// The chip only lets the waveform registers E0h..F5h take effect while bit 5
// of register 01h is set; Nuked does not, so the renderer holds them at sine
// (0) until then.
// A silent chip is not emulated: once the output has stayed within +-2 for
// 100 ms since the last write, and every voice is keyed off or fading (no
// operator's envelope in its attack, so none can rise before a key-on; the
// tremolo may lift a quiet one by 4.8 dB, to +-4 at most), the renderer
// gives zeros until the next write. The
// chip's LFOs fall behind meanwhile, which no ear can tell. Where the rest
// starts is counted in the chip's own samples, so it never depends on how
// the output is cut into calls.
#include "core/opl_render.h"

extern "C" {
#include <adplug/nukedopl.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace host {

namespace {

struct Write {
  std::uint64_t t;
  std::uint8_t reg, value;
};

constexpr std::size_t kChunk = 512;  // stereo frames generated per update call

constexpr int kQuietLevel = 2;  // output within +-this is silence

// Nuked 1.7's envelope states (opl3_slot::eg_gen) are off, attack, decay,
// sustain and release; only the attack raises the level, and only a key-on
// starts one. A reset leaves every envelope off; an emulator numbering its
// states otherwise is known by its reset leaving another.
constexpr std::uint8_t kEgOff = 0, kEgAttack = 1;

bool waveform_reg(std::uint8_t r) {
  return r >= 0xE0 && r <= 0xF5;
}

}  // namespace

struct OplRenderer::Impl {
  explicit Impl(int rate)
      : chip(std::make_unique<opl3_chip>()), quiet_needed(static_cast<std::uint64_t>(rate) / 10) {
    OPL3_Reset(chip.get(), static_cast<Bit32u>(rate));
    knows_states = chip->slot[0].eg_gen == kEgOff;
  }

  // Render thread only.
  std::unique_ptr<opl3_chip> chip;
  std::array<std::uint8_t, 256> regs{};
  std::array<std::int16_t, kChunk * 2> stereo{};
  const std::uint64_t quiet_needed;  // samples of silence before the chip rests
  std::uint64_t quiet = 0;           // quiet samples in a row since the last write
  bool resting = false;              // giving zeros without running the chip
  std::uint64_t chip_samples = 0;    // the chip's own time
  bool knows_states = false;         // the emulator numbers its envelope states as 1.7 does
  std::vector<Write> due;            // the writes of the render under way
  std::atomic<std::uint64_t> emulated{0};

  // Shared with the writing thread.
  mutable std::mutex mu;
  std::deque<Write> queue;
  std::uint64_t pos = 0;    // index of the next sample to render
  std::uint64_t seeks = 0;  // bumped by every seek

  // A voice is keyed on: a channel's B0h..B8h bit 5, or a drum in rhythm mode.
  bool keyed() const {
    for (int c = 0; c < 9; ++c)
      if (regs[static_cast<std::size_t>(0xB0 + c)] & 0x20) return true;
    return (regs[0xBD] & 0x20) && (regs[0xBD] & 0x1F);
  }

  // No operator's envelope can rise before a key-on.
  bool voices_fading() const {
    if (!knows_states) return false;
    for (const opl3_slot& slot : chip->slot)
      if (slot.eg_gen == kEgAttack) return false;
    return true;
  }

  void write_chip(std::uint8_t reg, std::uint8_t value) {
    OPL3_WriteRegBuffered(chip.get(), reg, value);
  }

  void apply(std::uint8_t reg, std::uint8_t value) {
    resting = false;
    quiet = 0;
    const bool was_wse = regs[0x01] & 0x20;
    regs[reg] = value;
    if (waveform_reg(reg)) {
      write_chip(reg, was_wse ? value : 0);
      return;
    }
    write_chip(reg, value);
    const bool wse = regs[0x01] & 0x20;
    if (reg == 0x01 && wse != was_wse)
      for (int r = 0xE0; r <= 0xF5; ++r)
        write_chip(static_cast<std::uint8_t>(r), wse ? regs[static_cast<std::size_t>(r)] : 0);
  }

  void generate(std::int16_t* out, std::size_t n) {
    const bool keyed_now = keyed();  // writes come between calls, never inside one
    while (n > 0) {
      if (resting) {
        std::memset(out, 0, n * sizeof *out);
        return;
      }
      // Chunks end where the chip may come to rest: where the quiet reaches
      // 100 ms, and past that at every whole chunk of the chip's time.
      std::uint64_t k = std::min<std::uint64_t>(n, kChunk - chip_samples % kChunk);
      if (quiet < quiet_needed) k = std::min(k, quiet_needed - quiet);
      OPL3_GenerateStream(chip.get(), stereo.data(), static_cast<Bit32u>(k));
      chip_samples += k;
      emulated = chip_samples;
      for (std::size_t i = 0; i < k; ++i) {
        out[i] = stereo[2 * i];
        quiet = std::abs(int{out[i]}) <= kQuietLevel ? quiet + 1 : 0;
      }
      out += k;
      n -= static_cast<std::size_t>(k);
      const bool at_check =
          quiet == quiet_needed || (quiet > quiet_needed && chip_samples % kChunk == 0);
      if (at_check && (!keyed_now || voices_fading())) resting = true;
    }
  }
};

std::uint64_t opl_sample_of(std::uint64_t t_us, int rate) {
  return t_us * static_cast<std::uint64_t>(rate) / 1'000'000;
}

OplRenderer::OplRenderer(int rate) : impl_(std::make_unique<Impl>(rate)), rate_(rate) {}

OplRenderer::~OplRenderer() = default;

void OplRenderer::write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->queue.push_back({t_us, reg, value});
}

void OplRenderer::render(std::int16_t* out, std::size_t n) {
  std::vector<Write>& due = impl_->due;  // kept, so rendering does not allocate
  due.clear();
  std::uint64_t start, seeks;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    start = impl_->pos;
    seeks = impl_->seeks;
    while (!impl_->queue.empty() && opl_sample_of(impl_->queue.front().t, rate_) < start + n) {
      due.push_back(impl_->queue.front());
      impl_->queue.pop_front();
    }
  }
  // Writes that are late (before `start`) take effect at once.
  std::size_t done = 0;
  for (const Write& w : due) {
    const std::uint64_t s = opl_sample_of(w.t, rate_);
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

std::uint64_t OplRenderer::emulated_samples() const {
  return impl_->emulated;
}

std::uint64_t OplRenderer::position_us() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // The earliest machine time that maps to sample `pos`.
  const std::uint64_t r = static_cast<std::uint64_t>(rate_);
  return (impl_->pos * 1'000'000 + r - 1) / r;
}

void OplRenderer::seek(std::uint64_t t_us) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->pos = opl_sample_of(t_us, rate_);
  ++impl_->seeks;
}

}  // namespace host
