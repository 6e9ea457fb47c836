#include "web/web_audio.h"

namespace host {
namespace {

// Beyond the node's own buffer: the scheduling jitter of the page's thread.
constexpr std::uint64_t kMarginUs = 12000;

}  // namespace

void WebAudio::write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value) {
  regs_[reg] = value;
  if (opl_) opl_->write(t_us, reg, value);
}

void WebAudio::begin(int frames) {
  if (opl_) return;
  opl_ = std::make_unique<OplRenderer>(rate());
  const std::uint64_t span_us = 1000000ull * static_cast<unsigned>(frames) / rate();
  sync_ = std::make_unique<AudioSync>(span_us + kMarginUs);
  out_.assign(static_cast<std::size_t>(frames), 0);
  // The registers as the program left them, with every voice keyed off;
  // time 0 is past, so they take effect before the first sample.
  for (int r = 1; r < 256; ++r) {
    auto v = regs_[static_cast<std::size_t>(r)];
    if (r >= 0xB0 && r <= 0xB8) v &= 0xDF;
    if (r == 0xBD) v &= 0xE0;
    opl_->write(0, static_cast<std::uint8_t>(r), v);
  }
}

const std::int16_t* WebAudio::render(std::uint64_t now_us, int frames) {
  if (!opl_) return nullptr;
  out_.resize(static_cast<std::size_t>(frames));
  const std::uint64_t pos = opl_->position_us();
  const std::uint64_t from = sync_->start(now_us, pos);
  if (from != pos) opl_->seek(from);
  opl_->render(out_.data(), out_.size());
  return out_.data();
}

}  // namespace host
