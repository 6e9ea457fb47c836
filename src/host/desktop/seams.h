// Where tests and the benchmark reach into the desktop host: what it does,
// seen as it happens, and choices it would make by itself. The product runs
// with none of them set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/options.h"
#include "core/render.h"
#include "core/replay.h"
#include "core/settings.h"
#include "host.h"
#include "machine.h"

namespace host {

struct Seams {
  // On the event thread, about every 10 ms: the latest screen and the time since start-up.
  std::function<void(const emu::Screen& screen, std::uint64_t elapsed_us)> tick;
  // Every scan code queued to the PC, in order.
  std::function<void(std::uint8_t scan)> key_sent;
  // After each redraw: the whole window as drawn, read back from the renderer.
  std::function<void(const Image& window)> presented;
  // 1 or 0 forces sharp scaling on or off; -1 leaves it to the renderer (off
  // when the pixels are drawn by the CPU).
  int sharp_scaling = -1;
  // 1 or 0 stands in for the look for a GPU device (-1: look).
  int gpu_device = -1;
  // Once the window is made: how it is drawn ("cpu", or the SDL render
  // driver's name).
  std::function<void(const std::string& drawing)> drawing;
  // On the audio thread after each buffer is rendered: the machine times at
  // which its rendering began (after any run of the PC there) and the
  // callback ended, and the time rendered up to.
  std::function<void(std::uint64_t began_us, std::uint64_t ended_us, std::uint64_t rendered_to_us)>
      audio_rendered;
};

// run_desktop with seams.
int run_desktop(const Options& options, const emu::Settings& settings, int (*entry)(int, char**),
                const Seams& seams, const Settings& player = {},
                const std::string& settings_file = {}, const std::string& replay = {},
                Recorder* recorder = nullptr);

}  // namespace host
