#include "desktop/audio.h"

#include <cstring>

namespace host {

namespace {

// Sound is rendered one device buffer and this much behind the PC's clock:
// every write of the span a callback renders is queued before it begins,
// with room for the lag the renderer is let drift (3 ms) and more.
constexpr std::uint64_t kAudioMarginUs = 6000;

}  // namespace

void Audio::callback(void* user, Uint8* stream, int len) {
  auto* a = static_cast<Audio*>(user);
  const std::uint64_t now = a->pc_.now_us();
  const std::uint64_t pos = a->opl_->position_us();
  const std::uint64_t from = a->sync_.start(now, pos);
  if (from != pos) a->opl_->seek(from);
  a->opl_->render(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(len) / 2);
  if (a->muted_) std::memset(stream, 0, static_cast<std::size_t>(len));
  if (a->seams_.audio_rendered) {
    a->seams_.audio_rendered(now, a->pc_.now_us(), a->opl_->position_us());
  }
}

bool Audio::open() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  opl_ = std::make_unique<OplRenderer>();
  SDL_AudioSpec want{};
  want.freq = opl_->rate();
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = &Audio::callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    opl_.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  const std::uint64_t span_us = 1000000ull * have.samples / static_cast<unsigned>(have.freq);
  sync_ = AudioSync(span_us + kAudioMarginUs);
  return true;
}

void Audio::close() {
  if (device_) SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void Audio::set_paused(bool paused) {
  if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

}  // namespace host
