#include "desktop/waiter.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#if defined(__linux__)
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <ctime>

namespace host {

namespace {

// SDL is pumped at least this often, with or without events.
constexpr Uint64 kPumpEveryMs = 250;

// Longest wait in one SDL call (whole milliseconds).
int ms_for(std::uint64_t us) {
  return static_cast<int>(std::min<std::uint64_t>(us / 1000, 1'000'000));
}

bool take_event(SDL_Event& e) {
  return SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

}  // namespace

Waiter::Waiter() {
#if defined(__linux__)
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
#endif
}

Waiter::~Waiter() {
  if (attached_) SDL_DelEventWatch(&Waiter::watch, this);
#if defined(__linux__)
  if (wake_fd_ >= 0) close(wake_fd_);
#endif
}

void Waiter::attach(SDL_Window* window) {
#if defined(__linux__) && defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (wake_fd_ < 0 || !window || !SDL_GetWindowWMInfo(window, &info) ||
      info.subsystem != SDL_SYSWM_X11)
    return;
  display_ = info.info.x11.display;
  display_fd_ = ConnectionNumber(info.info.x11.display);
  // Xlib as SDL loaded it: the events it holds read but not yet taken.
  if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD)) {
    queued_ = reinterpret_cast<Queued>(dlsym(x11, "XEventsQueued"));
    dlclose(x11);
  }
  if (!queued_) return;
  owner_ = SDL_ThreadID();
  // Events other threads push end the wait too.
  SDL_AddEventWatch(&Waiter::watch, this);
  attached_ = true;
#else
  (void)window;
#endif
}

int SDLCALL Waiter::watch(void* self, SDL_Event*) {
  auto* w = static_cast<Waiter*>(self);
  if (SDL_ThreadID() != w->owner_) w->signal();
  return 0;
}

void Waiter::signal() {
#if defined(__linux__)
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
#endif
}

void Waiter::wake() {
  // Pushed from another thread, it ends the wait on the connection through
  // the watch; SDL's own wait ends at any event.
  SDL_Event e{};
  e.type = wake_type_ != static_cast<Uint32>(-1) ? wake_type_ : static_cast<Uint32>(SDL_USEREVENT);
  SDL_PushEvent(&e);
}

bool Waiter::precise() const {
  // Joysticks are read only when SDL pumps: SDL's own wait polls them.
  return attached_ && SDL_NumJoysticks() == 0;
}

bool Waiter::next(SDL_Event& e) {
  return precise() ? take_event(e) : SDL_PollEvent(&e) != 0;
}

bool Waiter::wait(SDL_Event& e, std::uint64_t timeout_us) {
#if defined(__linux__) && defined(SDL_VIDEO_DRIVER_X11)
  if (precise()) {
    // What the window system sent while the thread drew, read from its
    // connection meanwhile, is taken first.
    if (take_event(e)) return true;
    if (queued_(display_, QueuedAlready) > 0) {
      SDL_PumpEvents();
      return take_event(e);
    }
    pollfd fds[2] = {{display_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(timeout_us / 1'000'000);
    ts.tv_nsec = static_cast<long>(timeout_us % 1'000'000) * 1000;
    const int ready = ppoll(fds, 2, &ts, nullptr);
    // Only the time came: nothing for SDL to read from the window system,
    // but now and then what it watches by itself (pads plugged in).
    const Uint64 now = SDL_GetTicks64();
    if (ready == 0 && now - pumped_ms_ < kPumpEveryMs) return false;
    pumped_ms_ = now;
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      std::uint64_t n = 0;
      [[maybe_unused]] const ssize_t r = read(wake_fd_, &n, sizeof n);
    }
    SDL_PumpEvents();
    return take_event(e);
  }
#endif
  return SDL_WaitEventTimeout(&e, ms_for(timeout_us)) != 0;
}

}  // namespace host
