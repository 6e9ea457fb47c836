// The sound of a headless run as a WAV file: OPL2 register writes in, a
// 16-bit mono PCM file out, rendered as the run goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/opl_render.h"
#include "core/outputs.h"

namespace host {

class WavWriter {
 public:
  explicit WavWriter(int rate = 49716);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Begins the file; false (and `error` set) when it cannot be written.
  bool open(const std::string& path, std::string& error);
  // An OPL2 register write at machine time t (times do not go back).
  void write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value);
  // Renders up to machine time `end_us`, completes the header and puts the
  // file in place; false (and `error` set, no file left) on a failure.
  bool finish(std::uint64_t end_us, std::string& error);

  int rate() const { return renderer_.rate(); }

 private:
  void render_to(std::uint64_t sample);

  OplRenderer renderer_;
  OutputFile file_;
  std::uint64_t samples_ = 0;  // rendered and written so far
  std::vector<std::int16_t> buf_;
};

}  // namespace host
