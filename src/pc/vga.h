// The VGA: video memory, the DAC, the input status register with its
// retrace, the mode set and the BIOS teletype.
#pragma once

#include <array>
#include <cstdint>

#include "bus.h"
#include "host.h"

namespace emu {

// Video timing: 70 frames a second, the retrace at the start of each.
constexpr std::uint64_t kFrameUs = 14286;
constexpr std::uint64_t kRetraceUs = 1000;

class Vga final : public PortDevice {
 public:
  static constexpr std::uint16_t kDacReadIndex = 0x3C7;
  static constexpr std::uint16_t kDacWriteIndex = 0x3C8;
  static constexpr std::uint16_t kDacData = 0x3C9;
  static constexpr std::uint16_t kInputStatus1 = 0x3DA;
  // Input status 1.
  static constexpr std::uint8_t kDisplayDisabled = 0x01;  // blanking, high with the retrace
  static constexpr std::uint8_t kVerticalRetrace = 0x08;

  explicit Vga(std::uint8_t* memory);  // conventional memory, 1 MiB
  void attach(Bus& bus);

  void set_mode(VideoMode mode);
  VideoMode mode() const { return mode_; }
  std::uint8_t* vram() { return vram_; }
  std::uint8_t* text() { return text_; }
  const std::uint8_t* vram() const { return vram_; }
  const std::uint8_t* text() const { return text_; }
  const std::array<std::uint8_t, 768>& dac() const { return dac_; }
  std::array<std::uint8_t, 768>& dac() { return dac_; }
  // What the display shows (the font is the BIOS's).
  Screen screen() const;

  std::uint8_t read(std::uint16_t port, std::uint64_t now) override;
  void write(std::uint16_t port, std::uint8_t value, std::uint64_t now) override;
  // The input status changes at the retrace's edges; the DAC only by writes.
  std::uint64_t next_change(std::uint16_t port, std::uint64_t now) const override;

  static bool in_retrace(std::uint64_t now) { return now % kFrameUs < kRetraceUs; }
  static std::uint64_t next_edge(std::uint64_t now);
  static std::uint64_t frame_index(std::uint64_t now) { return now / kFrameUs; }

  // Text columns of the current mode (40 in mode 13h).
  int columns() const;
  // BIOS teletype at the cursor.
  void teletype(std::uint8_t ch);
  int cursor_col = 0, cursor_row = 0;

 private:
  void scroll();
  std::uint8_t* vram_;
  std::uint8_t* text_;
  VideoMode mode_ = VideoMode::text80x25;
  std::array<std::uint8_t, 768> dac_{};
  std::uint8_t write_index_ = 0, write_step_ = 0;
  std::uint8_t read_index_ = 0, read_step_ = 0;
  std::array<std::uint8_t, 3> pending_{};
};

// The 256-colour default palette of a mode set and the 16-colour text one.
const std::array<std::uint8_t, 768>& default_palette_vga();
const std::array<std::uint8_t, 768>& default_palette_text();

}  // namespace emu
