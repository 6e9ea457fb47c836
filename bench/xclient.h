// An X client of the benchmark's own: finds a window by its title, types into
// it through XTest, reads its pixels and hears of its updates through Damage.
#pragma once

#include <string>

#include "core/render.h"

namespace bench {

class XClient {
 public:
  XClient() = default;
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  ~XClient();

  bool open(const std::string& display);  // false when the server or XTest is missing
  // The top-level window with this title, 0 when there is none (yet).
  unsigned long find(const std::string& title);
  bool viewable(unsigned long window);
  bool size(unsigned long window, int& w, int& h);
  // A rectangle of the window's pixels as RGB; false when it cannot be read.
  bool grab(unsigned long window, int x, int y, int w, int h, host::Image& out);
  // Presses or releases the key with this keysym name ("Right", "g") and
  // waits until the server has taken it.
  void key(const std::string& keysym, bool down);
  void tap(const std::string& keysym);
  void pointer_to(int x, int y);  // on the screen
  int screen_w();
  int screen_h();
  // Damage on the window; then each wait_damage() returns true at the next
  // update of its pixels (false on a timeout).
  bool watch_damage(unsigned long window);
  bool wait_damage(int timeout_ms);

 private:
  void* dpy_ = nullptr;  // Display*
  int damage_event_ = 0;
  unsigned long damage_ = 0;
};

// The widest run of columns with any lit pixel in an RGB band: the player's
// ship among the bombs near the bottom. -1, -1 when nothing is lit.
struct Run {
  int left = -1, right = -1;
  bool operator==(const Run&) const = default;
};
Run widest_run(const host::Image& band);
// The same over 8-bit indices, row-major, `w` wide and `h` high.
Run widest_run(const unsigned char* pixels, int w, int h, int stride);

}  // namespace bench
