// Headless speed: machine time over wall time for a stretch of frames on the
// virtual PC, with the game's own data files from the current directory and,
// where the program plays sound, the sound rendered to a WAV file.
#include "headless/headless.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "assets/sprites.h"
#include "assets/titles.h"
#include "bench.h"
#include "core/wav.h"
#include "desktop/frame.h"
#include "game/wave.h"
#include "gfx/font.h"
#include "input/keyboard.h"
#include "input/timer.h"
#include "machine.h"
#include "screens/story.h"
#include "shell/shell.h"
#include "sound/opl.h"

namespace bench {

namespace {

// Marks frame starts (sethtime's first poke, 0040:009Eh) and the first
// retrace wait after the frames began (a wave's closing fade).
struct FrameMarks final : emu::Probe {
  int from = 1, to = 0;  // frames whose starts bound the stretch; 0: up to the fade
  int frames = 0;
  std::uint64_t m0 = 0, m1 = 0;
  std::int64_t w0 = 0, w1 = 0;
  bool done = false;

  void mark_end(std::uint64_t now) {
    m1 = now;
    w1 = steady_ns();
    done = true;
  }
  void poke(std::uint64_t now, std::uint16_t seg, std::uint16_t off, std::uint16_t) override {
    if (seg != 0x40 || off != 0x9E || done) return;
    ++frames;
    if (frames == from) {
      m0 = now;
      w0 = steady_ns();
    }
    if (to != 0 && frames == to) mark_end(now);
  }
  void port_read(std::uint64_t now, std::uint16_t port, std::uint8_t) override {
    if (port == 0x3DA && to == 0 && frames >= from && !done) mark_end(now);
  }
};

// The headless host that, given a trace, notes each new picture at its
// retrace with the rows whose colours on screen changed, as the window
// redraws them.
struct TraceHost final : host::HeadlessHost {
  Trace* trace = nullptr;
  host::Frame frame;
  host::FrameChanges changes;
  std::vector<std::uint32_t> shown;  // the picture's colours, as last noted

  void retrace(std::uint64_t now, const emu::Screen& screen) override {
    HeadlessHost::retrace(now, screen);
    if (!trace || !host::take_screen(frame, screen, changes)) return;
    changes = {};
    changes.all = false;
    TracePicture p;
    p.at_us = now;
    if (screen.mode != emu::VideoMode::vga320x200 || shown.empty()) {
      p.rows.set();
      shown.clear();
    }
    if (screen.mode == emu::VideoMode::vga320x200) {
      shown.resize(host::kFrameRows * host::kFrameRowBytes);
      for (std::size_t y = 0; y < host::kFrameRows; ++y) {
        for (std::size_t x = 0; x < host::kFrameRowBytes; ++x) {
          const std::size_t i = y * host::kFrameRowBytes + x;
          const std::uint8_t* c = &frame.dac[3 * std::size_t{frame.vram[i]}];
          const std::uint32_t rgb = std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
          if (shown[i] != rgb) p.rows.set(y);
          shown[i] = rgb;
        }
      }
    }
    if (p.rows.any()) trace->pictures.push_back(p);
  }
};

Speed measure(FrameMarks& marks, const std::function<void()>& program,
              const std::vector<std::pair<std::uint64_t, std::uint8_t>>& keys = {},
              const std::string& wav = {}, Trace* trace = nullptr) {
  TraceHost h;
  h.trace = trace;
  h.set_record_opl(false);
  host::WavWriter writer;
  std::string error;
  if (!wav.empty()) {
    if (!writer.open(wav, error)) {
      std::fprintf(stderr, "qv_bench: %s\n", error.c_str());
      std::exit(1);
    }
    h.opl_sink = [&writer](std::uint64_t t, std::uint8_t r, std::uint8_t v) {
      writer.write(t, r, v);
    };
  } else if (trace) {
    h.opl_sink = [trace](std::uint64_t t, std::uint8_t r, std::uint8_t v) {
      trace->opl.push_back({t, r, v});
    };
  }
  for (const auto& [t, scan] : keys) h.add_key(t, scan);
  emu::Machine machine(h);
  machine.set_probe(&marks);
  qv::freshrun();  // every run of a best-of as the first
  const std::int64_t run0 = steady_ns();
  machine.run([&] {
    program();
    return 0;
  });
  if (!marks.done) {
    std::fprintf(stderr, "qv_bench: the headless run never reached its last frame\n");
    std::exit(1);
  }
  if (trace) trace->end_us = machine.now();
  if (!wav.empty() && !writer.finish(machine.now(), error)) {
    std::fprintf(stderr, "qv_bench: %s\n", error.c_str());
    std::exit(1);
  }
  Speed s;
  s.machine_s = static_cast<double>(marks.m1 - marks.m0) / 1e6;
  s.wall_s = static_cast<double>(marks.w1 - marks.w0) / 1e9;
  s.whole_machine_s = static_cast<double>(machine.now()) / 1e6;
  s.whole_wall_s = static_cast<double>(steady_ns() - run0) / 1e9;
  s.frames = marks.to != 0 ? marks.to - marks.from : marks.frames - marks.from + 1;
  return s;
}

}  // namespace

Speed headless_wave(const std::string& wav, Trace* trace) {
  FrameMarks marks;
  return measure(
      marks,
      [] {
        qv::allocspr();
        qv::loadsprites();
        qv::snd = qv::initsb() == 0 ? 1 : 0;
        qv::inittimer();
        qv::gotsr();
        qv::god = 1;
        qv::play(8, 8);
        qv::untsr();
        qv::stoptimer();
      },
      {}, wav, trace);
}

Speed headless_story(Trace* trace) {
  FrameMarks marks;
  marks.from = 19;  // typing begins in the 19th frame
  marks.to = 19 + 320;
  // Esc long after the page: the screen then fades out and returns.
  return measure(
      marks,
      [] {
        qv::loadtitles();
        qv::inittimer();
        qv::createfont();
        qv::about();
        qv::stoptimer();
      },
      {{30'000'000, 0x01}, {30'020'000, 0x81}}, {}, trace);
}

Speed wav_floor(const Trace& trace, const std::string& wav) {
  host::WavWriter writer;
  std::string error;
  if (!writer.open(wav, error)) {
    std::fprintf(stderr, "qv_bench: %s\n", error.c_str());
    std::exit(1);
  }
  const std::int64_t w0 = steady_ns();
  for (const TraceWrite& o : trace.opl) writer.write(o.at_us, o.reg, o.value);
  if (!writer.finish(trace.end_us, error)) {
    std::fprintf(stderr, "qv_bench: %s\n", error.c_str());
    std::exit(1);
  }
  Speed s;
  s.machine_s = s.whole_machine_s = static_cast<double>(trace.end_us) / 1e6;
  s.wall_s = s.whole_wall_s = static_cast<double>(steady_ns() - w0) / 1e9;
  return s;
}

double script_load_s(int lines) {
  std::string text;
  for (int i = lines; i > 0; --i) text += std::to_string(i) + " press a\n";
  host::HeadlessHost h;
  std::string error;
  const std::int64_t t0 = steady_ns();
  if (!h.load_script_text(text, error)) std::fprintf(stderr, "qv_bench: %s\n", error.c_str());
  return static_cast<double>(steady_ns() - t0) / 1e9;
}

}  // namespace bench
