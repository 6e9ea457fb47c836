// The browser's deterministic PC: the headless host itself (virtual time,
// a script's keys), with the picture shown on the page and the screens at
// chosen machine times kept for the page to read. It runs as fast as it can,
// giving the page its loop back every few milliseconds of wall time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "headless/headless.h"
#include "web/web_view.h"

namespace host {

class WebScriptHost final : public HeadlessHost {
 public:
  // Keeps the screen at machine time t as RGB for shot(); `name` is what
  // the page calls it.
  void keep_shot(std::uint64_t t, const std::string& name);

  void retrace(std::uint64_t now, const emu::Screen& screen) override;
  void mode_changed(std::uint64_t now, const emu::Screen& screen) override;
  // The last screen, shown once the run is over.
  void show_last();

 private:
  void yield(const emu::Screen& screen);

  WebView view_;
  double last_yield_ms_ = 0;
  emu::Screen last_{};
};

}  // namespace host
