#include "core/wav.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace host {

namespace {

constexpr std::size_t kHeader = 44;
constexpr std::uint64_t kMaxSamples = (0xFFFFFFFFull - kHeader) / 2;  // RIFF sizes are 32 bits
constexpr std::uint64_t kBatch = 8192;                                // samples rendered at a time

void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

std::array<std::uint8_t, kHeader> header(int rate, std::uint64_t samples) {
  const auto data = static_cast<std::uint32_t>(samples * 2);
  std::array<std::uint8_t, kHeader> h{};
  std::memcpy(h.data(), "RIFF", 4);
  put32(h.data() + 4, 36 + data);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(h.data() + 16, 16);  // PCM format chunk
  put16(h.data() + 20, 1);   // integer PCM
  put16(h.data() + 22, 1);   // mono
  put32(h.data() + 24, static_cast<std::uint32_t>(rate));
  put32(h.data() + 28, static_cast<std::uint32_t>(rate) * 2);
  put16(h.data() + 32, 2);  // bytes a frame
  put16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put32(h.data() + 40, data);
  return h;
}

}  // namespace

WavWriter::WavWriter(int rate) : renderer_(rate) {}

WavWriter::~WavWriter() = default;

bool WavWriter::open(const std::string& path, std::string& error) {
  if (!file_.open(path, error)) return false;
  const auto h = header(rate(), 0);
  file_.write(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
  return true;
}

void WavWriter::render_to(std::uint64_t sample) {
  sample = std::min(sample, kMaxSamples);
  while (samples_ < sample) {
    const std::size_t n = static_cast<std::size_t>(std::min(sample - samples_, kBatch));
    buf_.resize(n);
    renderer_.render(buf_.data(), n);
    const void* data = buf_.data();  // the samples as they lie, on a little-endian host
    std::array<std::uint8_t, kBatch * 2> bytes;
    if constexpr (std::endian::native != std::endian::little) {
      for (std::size_t i = 0; i < n; ++i)
        put16(bytes.data() + 2 * i, static_cast<std::uint16_t>(buf_[i]));
      data = bytes.data();
    }
    if (file_.is_open()) file_.write(std::string_view(static_cast<const char*>(data), 2 * n));
    samples_ += n;
  }
}

void WavWriter::write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value) {
  // Everything before this write is final: render it once enough has piled up.
  const std::uint64_t s = opl_sample_of(t_us, rate());
  if (s >= samples_ + kBatch) render_to(s);
  renderer_.write(t_us, reg, value);
}

bool WavWriter::finish(std::uint64_t end_us, std::string& error) {
  if (!file_.is_open()) {
    error = "no WAV file open";
    return false;
  }
  render_to(opl_sample_of(end_us, rate()));
  const auto h = header(rate(), samples_);
  file_.write_at(0, std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
  return file_.commit(error);
}

}  // namespace host
