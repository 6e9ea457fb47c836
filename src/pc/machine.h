// The emulated PC: one CPU thread, one clock, its devices on the bus. Hosts
// and tests build one of these; the program reaches it only through
// pc/dos.h, each call an entry that costs bus time, catches the devices up
// and delivers interrupts.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bios.h"
#include "bios_keyboard.h"
#include "board.h"
#include "bus.h"
#include "dos.h"
#include "dos_kernel.h"
#include "host.h"
#include "idle.h"
#include "kbc.h"
#include "opl2.h"
#include "pic.h"
#include "rtc.h"
#include "vga.h"
#include "watch.h"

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

class Machine {
 public:
  Machine(Host& host, Settings settings = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs a DOS program to its end and returns its exit status.
  int run(int (*entry)(int, char**), const std::vector<std::string>& args);
  int run(const std::function<int()>& program);

  // The machine that the program is running on.
  static Machine& current() {
    if (current_ == nullptr) no_machine();
    return *current_;
  }

  std::uint64_t now() const { return now_; }
  bool live() const { return live_; }
  const Settings& settings() const { return settings_; }
  Host& host() { return host_; }
  Vga& vga() { return vga_; }
  Opl2& opl() { return opl_; }
  Kbc& kbc() { return kbc_; }
  BiosKeyboard& bios_keyboard() { return bios_keyboard_; }
  Screen screen() const {
    Screen s = vga_.screen();
    s.own_keyboard = kbint_installed();
    return s;
  }
  std::uint8_t* memory() { return mem_.get(); }
  DosKernel& dos() { return dos_; }
  std::size_t arena_used() const { return dos_.arena_used(); }
  std::size_t arena_allocations() const { return dos_.arena_allocations(); }
  bool kbint_installed() const;  // interrupt 9 is not the BIOS's own handler
  std::size_t bios_keys_buffered() const { return bios_keyboard_.buffered(); }
  bool event_wait_armed() const { return rtc_.armed(); }
  void set_probe(Probe* probe) { probe_ = probe; }  // null: none

  // ---- entries, called through pc/dos.h
  // Ports take the quiet path too: a palette's animation writes the DAC
  // hundreds of times a frame, the retrace wait polls the input status.
  std::uint8_t inportb(std::uint16_t port) {
    if (!quiet_entry()) [[unlikely]]
      return inportb_entering(port);
    const std::uint8_t v = read_port(port);
    if (probe_ != nullptr) [[unlikely]]
      probe_->port_read(now_, port, v);
    if (idle_.port(port, v)) [[unlikely]]
      wait(bus_.next_change(port, now_));
    return v;
  }
  void outportb(std::uint16_t port, std::uint8_t value) {
    if (!quiet_entry()) [[unlikely]]
      return outportb_entering(port, value);
    idle_.reset();
    if (probe_ != nullptr) [[unlikely]]
      probe_->port_write(now_, port, value);
    write_port(port, value);
  }
  void int86(int n, dos::Regs& r);
  dos::Isr getvect(int n);
  void setvect(int n, dos::Isr handler);
  void halt();
  std::uint16_t peek(std::uint16_t seg, std::uint16_t off) {
    // A stopwatch's polling comes this way thousands of times a frame: the
    // quiet path makes no call.
    const std::uint32_t linear = linear_of(seg, off);
    if (!quiet_entry()) [[unlikely]]
      return peek_entering(linear);
    return peek_word(linear);
  }
  void poke(std::uint16_t seg, std::uint16_t off, std::uint16_t value);
  std::uint8_t* mkfp(std::uint16_t seg, std::uint16_t off);
  void* malloc(std::size_t bytes, bool zero);
  void put_stdout(std::uint8_t ch);
  int getch();
  int kbhit();
  void gotoxy(int column, int row);
  void textmode(int mode);

 private:
  // The firmware's calls back into the machine, within an entry.
  struct FirmwareBoard final : Board {
    explicit FirmwareBoard(Machine& pc) : pc(pc) {}
    std::uint8_t inportb(std::uint16_t port) override { return pc.inportb(port); }
    void outportb(std::uint16_t port, std::uint8_t value) override { pc.outportb(port, value); }
    void halt() override { pc.halt(); }
    void set_mode(VideoMode mode) override { pc.set_mode(mode); }
    void event_wait(dos::Regs& r) override { pc.event_wait(r); }
    Machine& pc;
  };

  // A mode set, shown to the host.
  void set_mode(VideoMode mode);
  // int 15h AH = 83h.
  void event_wait(dos::Regs& r);
  [[noreturn]] static void no_machine();
  static std::uint32_t linear_of(std::uint16_t seg, std::uint16_t off) {
    return (static_cast<std::uint32_t>(seg) * 16 + off) & 0xFFFFF;
  }
  // On virtual time, an entry with nothing to catch up nor deliver: moves
  // the clock by its cost and is true; else it leaves the clock to enter().
  bool quiet_entry(std::uint64_t cost_us = 1) {
    const std::uint64_t t = now_ + cost_us;
    if (live_ || t >= next_due_ || host_.schedule_serial() != serial_ ||
        (!in_isr_ && (kbc_.queued() || pic_.requesting()))) {
      return false;
    }
    now_ = t;
    return true;
  }
  // Every entry: advance the clock, take input, deliver interrupts. Machine
  // time moves by the entries' bus cost and by waits on every host; a live
  // one only keeps it from running ahead of the wall clock.
  void enter(std::uint64_t cost_us = 1) {
    now_ += cost_us;
    if (live_) {
      if (ahead_ || now_ >= pace_at_) pace();
      catch_up();
    } else if (now_ >= next_due_ || host_.schedule_serial() != serial_) {
      catch_up();
    }
    deliver_interrupts();
  }
  // An entry with the clock's events and interrupts, and no look at the
  // wall clock: the PC may run on ahead of it.
  void enter_unpaced();
  // Live, where the BIOS owns the keyboard the program sees a key only where
  // it asks for one: an entry that shows it nothing of the keyboard (a
  // write, the retrace's status) may leave the PC running ahead of the wall
  // clock until the next that may, where it is caught up.
  bool keys_unseen() const;
  // An entry that shows the program nothing of the keyboard.
  void enter_unseen();
  // The port calls when their entry is not quiet.
  [[gnu::noinline]] std::uint8_t inportb_entering(std::uint16_t port);
  [[gnu::noinline]] void outportb_entering(std::uint16_t port, std::uint8_t value);
  // The bus, with the VGA's ports called directly (the VGA is always mapped).
  std::uint8_t read_port(std::uint16_t port) {
    if (port == Vga::kInputStatus1) return vga_.input_status(now_);
    return bus_.read(port, now_);
  }
  void write_port(std::uint16_t port, std::uint8_t value) {
    if (port == Vga::kDacData)
      vga_.dac_data(value);
    else if (port == Vga::kDacWriteIndex)
      vga_.dac_write_index(value);
    else
      bus_.write(port, value, now_);
  }
  // Live: waits until the wall clock has reached machine time (keys that
  // come meanwhile are taken at it).
  [[gnu::noinline]] void pace();
  // The devices' and the host's events due by now: clock ticks, the
  // retrace, keys, deadlines. On virtual time it also finds the next one.
  [[gnu::noinline]] void catch_up();
  void catch_up_virtual();
  void refresh_schedule();
  void deliver_interrupts() {
    if (!in_isr_ && (kbc_.queued() || pic_.requesting())) interrupt();
  }
  [[gnu::noinline]] void interrupt();
  // Virtual time: no key can ever come (none queued, none scripted, no
  // moment left at which the host could add one).
  bool keys_exhausted();
  // The program waits for a key that can never come: the run ends, 124.
  [[noreturn]] void out_of_keys();
  // The program polls something whose answer can next change at `change`
  // (kNever: nothing to wait for): time moves there, or sooner to a key or a
  // moment the host wants to see; the same moment on every host. A live
  // keyboard poll with no key known waits for one (`keyboard`).
  //
  // Live, a stopwatch's poll (`ahead`) moves time to its change without
  // sleeping when the change comes before the next retrace: nothing but the
  // count can be seen meanwhile. The machine then runs ahead of the wall
  // clock until its next entry other than that poll, which waits for the
  // wall clock first and takes the keys that came, or until the retrace,
  // which is shown at its time. So the PC sleeps once a frame, not at every
  // tick, and a key is still taken before the program can next look at it.
  [[gnu::noinline]] void wait(std::uint64_t change, bool keyboard = false, bool ahead = false);
  // Live: the wait to machine time t (kNever: until a key), slept on the wall
  // clock. The retraces on the way are shown as the wall clock passes them,
  // without returning to the program; a key that arrives ends the wait at
  // the machine time of its arrival, where the PC takes it, and never at
  // the time the wait began (the machine may be ahead of the wall clock).
  void sleep_to(std::uint64_t t);
  // Live: sleeps until t, or with spin_waits polls the clock until then.
  void idle_until(std::uint64_t t);
  WordWatcher* watcher(std::uint32_t linear) const;
  // peek() past its entry; the first when the entry was not quiet.
  [[gnu::noinline]] std::uint16_t peek_entering(std::uint32_t linear);
  std::uint16_t peek_word(std::uint32_t linear) {
    const std::uint16_t v =
        static_cast<std::uint16_t>(mem_[linear] | mem_[(linear + 1) & 0xFFFFF] << 8);
    if (idle_.memory(linear, v)) [[unlikely]]
      return poll_memory(linear, v);
    return v;
  }
  // The program polls the word at `linear`, which read v: waits; gives v.
  [[gnu::noinline]] std::uint16_t poll_memory(std::uint32_t linear, std::uint16_t v);

  static inline Machine* current_ = nullptr;

  Host& host_;
  const bool live_;  // host_.live(), which a host keeps for its whole life
  Settings settings_;
  // The megabyte comes zeroed from calloc, so a page is only mapped when the
  // program first touches it.
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t[], Free> mem_;
  std::uint64_t now_ = 0;
  std::uint64_t last_frame_ = 0;
  std::uint64_t pace_at_ = 0;       // live: the next look at the wall clock
  bool ahead_ = false;              // live: machine time may be ahead of the wall clock
  std::uint64_t handed_frame_ = 0;  // live: the frame whose retrace's picture the host has
  Probe* probe_ = nullptr;

  // Virtual time: the host's next key and deadline, and the first moment
  // catch_up() has anything to do, valid while the host's schedule serial
  // stays `serial_`.
  std::uint64_t next_key_ = 0, next_deadline_ = 0;
  std::uint64_t next_due_ = 0;
  std::uint64_t serial_ = ~std::uint64_t{0};

  // The hardware.
  Bus bus_{&host_};
  Vga vga_;
  Pic pic_;
  Kbc kbc_;
  Rtc rtc_;
  Opl2 opl_;  // on the bus only with Settings::opl
  struct Watch {
    std::uint32_t first, last;
    WordWatcher* watcher;
  };
  std::vector<Watch> watches_;  // memory words a device drives

  // The firmware and DOS.
  FirmwareBoard board_{*this};
  BiosKeyboard bios_keyboard_;
  Bios bios_;
  DosKernel dos_;

  IdleDetector idle_;

  // Interrupts.
  std::array<dos::Isr, 256> vectors_{};
  bool in_isr_ = false;
  bool delivered_ = false;  // an interrupt was delivered since the flag was cleared
  int hopeless_polls_ = 0;  // kbhit() answers of no key in a row with keys exhausted
};

}  // namespace emu
