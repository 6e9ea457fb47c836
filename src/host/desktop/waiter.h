// The event thread's wait: on the window system's connection and on wakes
// from other threads together, to the microsecond, so that a look for a
// picture at its retrace, or the PC's next moment, costs one wake, and a
// wake that only the time brought costs no pump of SDL's events. Where that
// connection cannot be waited on here (not X11), or a joystick must be
// polled, SDL's own wait stands in.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>

namespace host {

class Waiter {
 public:
  Waiter();
  ~Waiter();
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // From the event thread, once the window is open: waits on its connection.
  void attach(SDL_Window* window);
  // Event thread: until an event is queued, a wake, or `timeout_us`; true
  // with the first event taken into `e`.
  bool wait(SDL_Event& e, std::uint64_t timeout_us);
  // Event thread, after a wait: the next event it brought.
  bool next(SDL_Event& e);
  // Any thread: ends the event thread's wait, with an event of a type of
  // its own that no one handles.
  void wake();

 private:
  static int SDLCALL watch(void* self, SDL_Event* e);
  void signal();
  bool precise() const;

  using Queued = int (*)(void* display, int mode);  // Xlib's XEventsQueued

  void* display_ = nullptr;
  Queued queued_ = nullptr;
  int wake_fd_ = -1;
  int display_fd_ = -1;
  Uint64 pumped_ms_ = 0;  // SDL's ticks at the last pump
  Uint32 wake_type_ = SDL_RegisterEvents(1);
  SDL_threadID owner_ = 0;
  std::atomic<bool> attached_{false};
};

}  // namespace host
