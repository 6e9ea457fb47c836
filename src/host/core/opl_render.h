// Renders timestamped OPL2 register writes to 16-bit mono samples with an
// emulated chip, each write applied at the sample its machine time gives.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace host {

// The sample at which machine time t_us falls, at `rate` samples a second.
std::uint64_t opl_sample_of(std::uint64_t t_us, int rate);

class OplRenderer {
 public:
  explicit OplRenderer(int rate = 49716);
  ~OplRenderer();

  int rate() const { return rate_; }
  // Queues a register write at machine time t (callable from another thread).
  void write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value);
  // Renders the next n samples, starting at machine time position_us().
  void render(std::int16_t* out, std::size_t n);
  // Machine time of the next sample to be rendered.
  std::uint64_t position_us() const;
  // Moves the render position (live hosts keep it a little behind the PC's clock).
  void seek(std::uint64_t t_us);
  // Samples the emulated chip has produced; the rest were silence given
  // without running it.
  std::uint64_t emulated_samples() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int rate_;
};

}  // namespace host
