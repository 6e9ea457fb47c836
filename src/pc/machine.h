// The emulated PC: one CPU thread, one clock, its devices. Hosts and tests
// build one of these; the program reaches it only through pc/dos.h.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos.h"
#include "host.h"
#include "opl2.h"

namespace emu {

struct Settings {
  bool vga = true;              // the adapter answers the display-combination query
  std::size_t memory_kb = 640;  // conventional memory free for the program
  bool opl = true;              // an AdLib-compatible card at 388h
  bool stdout_console = true;   // standard output is the console (not redirected)
  bool spin_waits = false;      // live waits poll the clock instead of sleeping (a baseline)
};

// Watches the CPU thread for a benchmark: each call comes at the machine time
// of its event, on the program's thread.
struct Probe {
  virtual ~Probe() = default;
  virtual void port_read(std::uint64_t /*now*/, std::uint16_t /*port*/, std::uint8_t /*value*/) {}
  virtual void port_write(std::uint64_t /*now*/, std::uint16_t /*port*/, std::uint8_t /*value*/) {}
  virtual void poke(std::uint64_t /*now*/, std::uint16_t /*seg*/, std::uint16_t /*off*/,
                    std::uint16_t /*value*/) {}
  // Just before a hardware interrupt's handler runs. For interrupt 9,
  // `key_time` is the due time of the scan code in port 60h (live: when the
  // host queued it).
  virtual void interrupt(std::uint64_t /*now*/, int /*vector*/, std::uint64_t /*key_time*/) {}
};

// Thrown by dos::exit; carries the exit status out of the program.
struct ProcessExit {
  int status;
};
// Thrown when the host ends the run (a deadline, a closed window, no input left).
struct Stop {
  int status;
};

// Video timing: 70 frames a second, the retrace at the start of each.
constexpr std::uint64_t kFrameUs = 14286;
constexpr std::uint64_t kRetraceUs = 1000;

class Vga {
 public:
  explicit Vga(std::uint8_t* memory);  // conventional memory, 1 MiB
  void set_mode(VideoMode mode);
  VideoMode mode() const { return mode_; }
  std::uint8_t* vram() { return vram_; }
  std::uint8_t* text() { return text_; }
  const std::array<std::uint8_t, 768>& dac() const { return dac_; }
  std::array<std::uint8_t, 768>& dac() { return dac_; }
  void write_port(std::uint16_t port, std::uint8_t value);
  std::uint8_t read_port(std::uint16_t port, std::uint64_t now);

  static bool in_retrace(std::uint64_t now) { return now % kFrameUs < kRetraceUs; }
  static std::uint64_t next_edge(std::uint64_t now);
  static std::uint64_t frame_index(std::uint64_t now) { return now / kFrameUs; }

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

class Machine {
 public:
  Machine(Host& host, Settings settings = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs a DOS program to its end and returns its exit status.
  int run(int (*entry)(int, char**), const std::vector<std::string>& args);
  int run(const std::function<int()>& program);

  // The machine that the program on this thread is running on.
  static Machine& current();

  std::uint64_t now() const { return now_; }
  const Settings& settings() const { return settings_; }
  Host& host() { return host_; }
  Vga& vga() { return vga_; }
  Opl2& opl() { return opl_; }
  Screen screen() const;
  std::uint8_t* memory() { return mem_.get(); }
  std::size_t arena_used() const { return arena_used_; }
  std::size_t arena_allocations() const { return allocations_.size(); }
  bool kbint_installed() const;  // interrupt 9 is not the BIOS's own handler
  std::size_t bios_keys_buffered() const { return bios_buffer_.size(); }
  bool event_wait_armed() const { return wait_armed_; }
  void set_probe(Probe* probe) { probe_ = probe; }  // null: none

  // ---- entries, called through pc/dos.h
  std::uint8_t inportb(std::uint16_t port);
  void outportb(std::uint16_t port, std::uint8_t value);
  void int86(int n, dos::Regs& r);
  dos::Isr getvect(int n);
  void setvect(int n, dos::Isr handler);
  void halt();
  std::uint16_t peek(std::uint16_t seg, std::uint16_t off);
  void poke(std::uint16_t seg, std::uint16_t off, std::uint16_t value);
  std::uint8_t* mkfp(std::uint16_t seg, std::uint16_t off);
  void* malloc(std::size_t bytes, bool zero);
  void put_stdout(std::uint8_t ch);
  int getch();
  int kbhit();
  void gotoxy(int column, int row);
  void textmode(int mode);

  // The BIOS's own interrupt 9 handler.
  void bios_int9();

 private:
  // Every entry: advance the clock, take input, deliver interrupts.
  void enter(std::uint64_t cost_us = 1);
  void advance_to(std::uint64_t t);
  void catch_up();
  void deliver_interrupts();
  // Idle detection: a read whose answer repeats without any write between
  // means the program is waiting; time then moves to the next event that can
  // change that answer (a retrace edge, an event-wait tick, a key). Reads of
  // the sound card's status never wait.
  void note_read(std::uint32_t location, std::uint32_t value);
  void note_write() { same_reads_ = 0; }
  // The next event that can change what a read of `location` gives (kNever: none).
  std::uint64_t next_event(std::uint32_t location) const;
  void wait_for_event(std::uint32_t location);
  // Live: sleeps until t, or with spin_waits polls the clock until then.
  void idle_until(std::uint64_t t);
  void rtc_catch_up();
  void set_mode(VideoMode mode);
  std::uint32_t bda32(std::uint16_t off) const;
  void set_bda32(std::uint16_t off, std::uint32_t v);
  void bios_translate(std::uint8_t code);

  Host& host_;
  const bool live_;  // host_.live(), which a host keeps for its whole life
  Settings settings_;
  std::unique_ptr<std::uint8_t[]> mem_;
  Vga vga_;
  Opl2 opl_;
  std::uint64_t now_ = 0;
  std::uint64_t last_frame_ = 0;
  Probe* probe_ = nullptr;

  // Idle detection.
  std::unordered_map<std::uint32_t, std::uint32_t> last_read_;
  int same_reads_ = 0;

  // Interrupts.
  std::array<dos::Isr, 256> vectors_{};
  bool in_isr_ = false;
  bool delivered_ = false;  // an interrupt was delivered since the flag was cleared

  // 8042 keyboard controller and IRQ 1 at the master 8259.
  std::deque<KeyEvent> kbd_queue_;
  std::uint8_t port60_ = 0;
  std::uint8_t port61_ = 0;
  std::uint8_t port60_ch_ = 0;
  std::uint64_t port60_time_ = 0;  // due time of the code in port 60h
  bool irq1_pending_ = false;
  bool irq1_in_service_ = false;

  // BIOS keyboard state and its 16-key buffer of (character, scan code).
  struct BiosKey {
    std::uint8_t ch, scan;
  };
  std::deque<BiosKey> bios_buffer_;
  bool shift_l_ = false, shift_r_ = false, ctrl_ = false, alt_ = false;
  bool caps_ = false, num_ = false;
  std::uint8_t prev_code_ = 0;  // the previous code (E0h / E1h prefixes)
  int pause_left_ = 0;          // codes of the Pause sequence still to swallow
  int getch_pending_ = -1;      // second byte of an extended key

  // BIOS event wait (int 15h AH = 83h) driven by the 1,024 Hz RTC interrupt.
  bool wait_armed_ = false;
  volatile std::uint8_t* wait_flag_ = nullptr;
  std::uint64_t rtc_ticks_ = 0;  // ticks processed since power-on

  // Conventional-memory arena.
  std::size_t arena_used_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> allocations_;
};

}  // namespace emu
