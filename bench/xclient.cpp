/*
 * Drives and watches windows over one X connection, which open() makes and the destructor closes;
 * the other methods use it unchecked, so open() must succeed first. Input is faked through XTest
 * and synchronised with the server, while pixels are fetched on request. Updates need
 * watch_damage() once before wait_damage(). The widest_run() functions need no connection and work
 * on pixels already in memory.
 */
#include "xclient.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <vector>

namespace bench {

namespace {
Display* as_display(void* p) {
  return static_cast<Display*>(p);
}

// Depth-first search for an exact title, where the first match wins. From the root with depth 2 it
// covers the root's children and grandchildren, so a window that a window manager has put inside a
// frame is still found.
unsigned long find_in(Display* d, Window w, const std::string& title, int depth) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    const bool match = title == name;
    XFree(name);
    if (match) return w;
  }
  if (depth == 0) return 0;
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  unsigned long found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_in(d, kids[i], title, depth - 1);
  if (kids) XFree(kids);
  return found;
}

// Xlib's default handler ends the process on a protocol error. With this one the failed request
// just returns its failure to the caller. The handler applies to the whole process, not to one
// connection.
int quiet_errors(Display*, XErrorEvent*) {
  return 0;
}  // a window gone between calls
}  // namespace

XClient::~XClient() {
  if (dpy_) XCloseDisplay(as_display(dpy_));
}

bool XClient::open(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  // Stored before the extension checks, so that the destructor closes the connection even when
  // open() returns false.
  dpy_ = d;
  XSetErrorHandler(&quiet_errors);
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) return false;
  int derr = 0;
  // Damage is optional: -1 marks it as absent and makes watch_damage() refuse.
  if (!XDamageQueryExtension(d, &damage_event_, &derr)) damage_event_ = -1;
  return true;
}

unsigned long XClient::find(const std::string& title) {
  Display* d = as_display(dpy_);
  return find_in(d, DefaultRootWindow(d), title, 2);
}

bool XClient::viewable(unsigned long window) {
  XWindowAttributes a{};
  // IsViewable also requires every ancestor to be mapped, not just the window itself.
  return XGetWindowAttributes(as_display(dpy_), window, &a) && a.map_state == IsViewable;
}

bool XClient::size(unsigned long window, int& w, int& h) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(as_display(dpy_), window, &a)) return false;
  w = a.width;
  h = a.height;
  return true;
}

bool XClient::grab(unsigned long window, int x, int y, int w, int h, host::Image& out) {
  // The server refuses a rectangle that reaches outside the window or a window that is not
  // viewable; out is then left as it was.
  XImage* im = XGetImage(as_display(dpy_), window, x, y, static_cast<unsigned>(w),
                         static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!im) return false;
  out.width = w;
  out.height = h;
  out.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  std::uint8_t* o = out.rgb.data();
  const bool fast = im->bits_per_pixel == 32 && im->red_mask == 0xFF0000 &&
                    im->green_mask == 0xFF00 && im->blue_mask == 0xFF;
  for (int r = 0; r < h; ++r) {
    // Rows are stepped by bytes_per_line, since the server may pad them beyond w pixels.
    const auto* row = reinterpret_cast<const std::uint32_t*>(im->data + r * im->bytes_per_line);
    for (int c = 0; c < w; ++c) {
      const unsigned long p =
          fast ? row[c] : XGetPixel(im, c, r);  // the server's own layout otherwise
      *o++ = static_cast<std::uint8_t>(p >> 16);
      *o++ = static_cast<std::uint8_t>(p >> 8);
      *o++ = static_cast<std::uint8_t>(p);
    }
  }
  XDestroyImage(im);
  return true;
}

void XClient::key(const std::string& keysym, bool down) {
  Display* d = as_display(dpy_);
  // XTest takes key codes, not characters. No Shift is pressed, so "G" and "g" press the same key.
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
  XSync(d, False);
}

void XClient::tap(const std::string& keysym) {
  key(keysym, true);
  key(keysym, false);
}

void XClient::pointer_to(int x, int y) {
  Display* d = as_display(dpy_);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
}

int XClient::screen_w() {
  return DisplayWidth(as_display(dpy_), 0);
}
int XClient::screen_h() {
  return DisplayHeight(as_display(dpy_), 0);
}

bool XClient::watch_damage(unsigned long window) {
  if (damage_event_ < 0) return false;
  // NonEmpty sends one event when the damage region stops being empty, then stays silent until
  // wait_damage() empties it again.
  damage_ = XDamageCreate(as_display(dpy_), window, XDamageReportNonEmpty);
  XSync(as_display(dpy_), False);
  return damage_ != 0;
}

bool XClient::wait_damage(int timeout_ms) {
  Display* d = as_display(dpy_);
  for (;;) {
    // Drains Xlib's own queue before polling: events already read from the socket would not wake
    // poll(). The timeout applies to each poll, so unrelated events start it afresh.
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == damage_event_ + XDamageNotify) {
        // Empties the region so that the next update raises a new event; the flush sends this now,
        // even if the caller makes no further X call.
        XDamageSubtract(d, damage_, 0, 0);
        XFlush(d);
        return true;
      }
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
  }
}

Run widest_run(const unsigned char* pixels, int w, int h, int stride) {
  Run best;
  int start = -1;
  // Column w is a virtual dark one that closes a run touching the right edge. With w = 8 and
  // columns 1-2 and 5-7 lit, c = 3 records {1, 2} and c = 8 replaces it with {5, 7}.
  for (int c = 0; c <= w; ++c) {
    bool lit = false;
    for (int r = 0; c < w && r < h && !lit; ++r) lit = pixels[r * stride + c] != 0;
    if (lit && start < 0) start = c;
    if (!lit && start >= 0) {
      // The test for left < 0 lets a first run of one column in, whose extent of 0 would not beat
      // the empty run's 0. Equal runs keep the leftmost.
      if (best.left < 0 || c - 1 - start > best.right - best.left) best = {start, c - 1};
      start = -1;
    }
  }
  return best;
}

Run widest_run(const host::Image& band) {
  // Lit: any component above a dark threshold, so dithering near black does not count.
  std::vector<unsigned char> lit(static_cast<std::size_t>(band.width) *
                                 static_cast<std::size_t>(band.height));
  for (std::size_t i = 0; i < lit.size(); ++i) {
    const std::uint8_t* p = &band.rgb[i * 3];
    lit[i] = p[0] > 24 || p[1] > 24 || p[2] > 24;
  }
  return widest_run(lit.data(), band.width, band.height, band.width);
}

}  // namespace bench
