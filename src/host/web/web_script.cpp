/*
 * Adds the page's picture, screen captures and regular yields to the headless run. Both screen
 * callbacks let HeadlessHost do its work first, then remember the screen for show_last.
 */
#include "web/web_script.h"

#include <emscripten.h>

#include "core/render.h"

// clang-format off
EM_JS(void, qv_js_shot, (const char* name, double t_us, const void* rgb, int w, int h), {
  QV.shot(UTF8ToString(name), t_us, HEAPU8.slice(rgb, rgb + w * h * 3), w, h);
});
// clang-format on

namespace host {
namespace {

constexpr double kYieldMs = 25;

}  // namespace

void WebScriptHost::keep_shot(std::uint64_t t, const std::string& name) {
  // The name is captured by value because the callback runs later, when the caller's string may be
  // gone.
  at(t, [name](std::uint64_t now, const emu::Screen& screen) {
    const Image img = render(screen);
    qv_js_shot(name.c_str(), static_cast<double>(now), img.rgb.data(), img.width, img.height);
  });
}

void WebScriptHost::retrace(std::uint64_t now, const emu::Screen& screen) {
  HeadlessHost::retrace(now, screen);
  last_ = screen;
  const double wall = emscripten_get_now();
  if (wall - last_yield_ms_ >= kYieldMs) yield(screen);
}

void WebScriptHost::mode_changed(std::uint64_t now, const emu::Screen& screen) {
  HeadlessHost::mode_changed(now, screen);
  last_ = screen;
}

void WebScriptHost::yield(const emu::Screen& screen) {
  view_.show(screen);
  emscripten_sleep(0);
  // Read again after the sleep, so time the page used does not count towards the next interval.
  last_yield_ms_ = emscripten_get_now();
}

void WebScriptHost::show_last() {
  // A null dac means no screen has arrived yet.
  if (last_.dac != nullptr) view_.show(last_);
}

}  // namespace host
