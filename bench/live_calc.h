// The live run's figures from what it noted: input latency and frame pacing
// against the times a real VGA would have shown each picture, and sound
// latency to the audio device's output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/render.h"
#include "xclient.h"

namespace bench {

constexpr int kShipTop = 186;  // the ship's treads: picture rows 186..199

struct Picture {  // a frame's picture, and the machine time of the retrace that first shows it
  std::uint64_t start_us = 0;  // the frame's start, when it draws
  std::uint64_t at_us = 0;
  Run ship;  // the ship's columns in it
};
struct Present {  // an update of the window's pixels, seen by an X client
  std::int64_t at_ns = 0;
  Run ship;  // in window pixels
};
struct KeyPress {  // an arrow pressed through XTest
  bool right = true;
  std::int64_t sent_ns = 0, synced_ns = 0;  // before the request, once the server had it
};
struct OplWrite {  // a write to the OPL2's data port
  std::uint64_t at_us = 0;
  std::int64_t at_ns = 0;
};
struct AudioBuffer {  // a buffer rendered in the audio device's callback
  std::uint64_t began_us = 0, ended_us = 0, rendered_to_us = 0;
  std::int64_t ended_ns = 0;
};

int lowest_lit_row(const host::Image& image);

// The retrace at which a real PC would show a key pressed at machine time
// `key_us`: the game takes it at its next poll (`polls`, in order), draws it
// at the start of the frame after (`starts`, in order), and the VGA shows
// that at the next retrace. kNever when the frames end first.
std::uint64_t real_pc_shows(std::uint64_t key_us, const std::vector<std::uint64_t>& polls,
                            const std::vector<std::uint64_t>& starts);

// Writes the figures as "name value..." lines. `offset_ns` maps machine time
// to the steady clock; `polls`, the machine times the game read its keys.
void write_figures(std::FILE* f, std::int64_t offset_ns, const std::vector<Picture>& pictures,
                   const std::vector<std::uint64_t>& polls, const std::vector<Present>& presents,
                   const std::vector<KeyPress>& presses, const std::vector<OplWrite>& opl,
                   const std::vector<AudioBuffer>& audio);

}  // namespace bench
