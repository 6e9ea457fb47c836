#include "desktop/audio.h"

#include <dlfcn.h>

#include <cstring>

#include "core/volume.h"

namespace host {

namespace {

// Sound is rendered one device buffer and this much behind the PC's clock:
// every write of the span a callback renders is queued before it begins,
// with room for the lag the renderer is let drift (kDriftUs) and the PC's
// wake-up. The PC runs ahead of the wall clock more often than behind it.
constexpr std::uint64_t kAudioMarginUs = 2000;
constexpr std::uint64_t kDriftUs = 1000;

}  // namespace

void Audio::callback(void* user, Uint8* stream, int len) {
  auto* a = static_cast<Audio*>(user);
  const std::uint64_t now = a->pc_.now_us();
  const std::uint64_t pos = a->opl_->position_us();
  const std::uint64_t from = a->sync_.start(now, pos);
  if (from != pos) a->opl_->seek(from);
  // The PC's writes for the span, when it has yet to make them: run here,
  // it needs no wake of its own.
  const std::size_t samples = static_cast<std::size_t>(len) / 2;
  const bool ran = a->pc_.run_for_sound(from + samples * 1'000'000 /
                                                   static_cast<std::uint64_t>(a->opl_->rate()));
  const std::uint64_t rendering = ran ? a->pc_.now_us() : now;
  a->opl_->render(reinterpret_cast<std::int16_t*>(stream), samples);
  if (a->muted_) {
    std::memset(stream, 0, static_cast<std::size_t>(len));
  } else {
    apply_volume(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(len) / 2,
                 a->volume_);
  }
  if (a->seams_.audio_rendered) {
    a->seams_.audio_rendered(rendering, a->pc_.now_us(), a->opl_->position_us());
  }
}

namespace {

// ALSA's own error messages, which it writes to stderr while SDL looks for
// a device, say nothing a player needs: the host says what came of it. SDL
// loads the library itself; loaded here first, it is the same one.
extern "C" void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(&alsa_quiet);
}

}  // namespace

bool Audio::open() {
  quiet_alsa();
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
  sync_ = AudioSync(span_us + kAudioMarginUs, kDriftUs);
  return true;
}

void Audio::close() {
  if (device_) SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void Audio::restart() {
  if (!device_) return;
  SDL_LockAudioDevice(device_);
  opl_ = std::make_unique<OplRenderer>();
  sync_ = AudioSync(sync_.latency_us());
  SDL_UnlockAudioDevice(device_);
}

void Audio::set_paused(bool paused) {
  if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

}  // namespace host
