// The bridge between the PC's thread and the desktop's: the PC's clock,
// pause and key queue, its latest picture and its standard output. The CPU
// thread calls the emu::Host side; the event and audio threads the rest.
// Nothing here touches the machine.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/door.h"
#include "core/opl_render.h"
#include "desktop/frame.h"
#include "desktop/replay.h"
#include "desktop/waiter.h"
#include "host.h"

namespace host {

class PcBridge final : public DoorHost {
 public:
  // `waiter`: the event thread's wait, which a new picture ends.
  explicit PcBridge(Waiter& waiter) : waiter_(waiter) {}

  // Where the sound card's writes go (none: the PC has no card).
  void set_opl(OplRenderer* opl) { opl_ = opl; }
  // The replay played, recorded and logged (none: the user's keys, unkept).
  void set_replay(DesktopReplay* replay) { replay_ = replay; }

  // ---- emu::Host (CPU thread)
  bool live() const override { return true; }
  std::uint64_t clock_us() override;
  void sleep_until(std::uint64_t t) override;
  bool take_key(std::uint64_t now, emu::KeyEvent& ev) override;
  std::uint64_t next_key_time() override;
  void retrace(std::uint64_t now, const emu::Screen& screen) override { publish(screen, now); }
  // Taken while the event thread looks after every retrace: it shows the
  // picture at that look, never before the retrace's time.
  bool retrace_ahead(std::uint64_t at, const emu::Screen& screen) override;
  void mode_changed(std::uint64_t, const emu::Screen& screen) override { publish(screen); }
  void console_out(std::string_view bytes) override { write_stdout(bytes); }
  void stdout_out(std::string_view bytes) override { write_stdout(bytes); }
  void opl_write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value) override {
    if (opl_) opl_->write(t_us, reg, value);
    if (replay_) replay_->opl_write(t_us, reg, value);
  }
  bool quit_requested() override { return quit_.load(); }

  // ---- any thread
  // A new picture. While pictures keep coming the event thread looks for
  // one shortly after every retrace by itself; it is woken only for a
  // picture it would not look for.
  void publish(const emu::Screen& screen, std::uint64_t retrace_us = emu::kNever);
  // The PC's program ended with `status`.
  void finished(int status);
  bool done() const { return done_.load(); }
  int status() const { return status_.load(); }
  // Machine time now; frozen while paused. Never blocks on the pause.
  std::uint64_t now_us();
  // Ends holding back the standard output, printing or dropping what was held.
  void release_output(bool print);

  // ---- event thread
  // Whether the event thread looks after every retrace. Once it stops, it
  // looks once more (latest()) for a picture published meanwhile unwoken.
  void set_looking(bool looking) { looking_ = looking; }
  // Microseconds until the event thread's next look for a new picture;
  // nullopt while it does not look or the clock is paused.
  std::optional<std::uint64_t> us_to_next_look();
  // Brings `out`, the event thread's one copy of the picture, up to the
  // latest frame when that is newer than generation `gen`, copying only
  // what changed. A frame handed over ahead of its retrace waits for the
  // retrace's time, and the looking goes on until then.
  bool latest(Frame& out, std::uint64_t& gen);
  // Queues scan codes at the time now; `ch`, the layout's character, goes
  // with the last.
  void push_codes(const std::vector<std::uint8_t>& codes, std::uint8_t ch);
  void quit();
  void set_paused(bool paused);
  // The machine time of the replay's last key once the PC took it (kNever
  // before, and when no replay plays).
  std::uint64_t replay_ended_at();

  // ---- with the PC's thread stopped
  // Ready for a fresh power-on: the clock from 0 and running, no key
  // queued, no quit asked, nothing finished; the picture stays until the
  // new PC shows its own.
  void restart();

 private:
  using Clock = std::chrono::steady_clock;

  std::uint64_t now_locked() const;
  // Machine time at host time t while running, given the time spent paused.
  std::uint64_t machine_us(Clock::time_point t, Clock::duration paused) const;
  void wake();
  void write_stdout(std::string_view bytes);

  Waiter& waiter_;
  OplRenderer* opl_ = nullptr;
  DesktopReplay* replay_ = nullptr;

  std::mutex mu_;  // clock, pause and keys
  std::condition_variable cv_;
  Clock::time_point start_ = Clock::now();
  Clock::duration offset_{};  // time spent paused
  Clock::time_point pause_begin_{};
  bool paused_ = false;
  std::deque<emu::KeyEvent> keys_;
  std::atomic<std::uint64_t> key_serial_{0};  // bumped by every push
  std::uint64_t seen_serial_ = 0;             // as of the PC's latest look (CPU thread only)
  std::atomic<bool> quit_{false};
  // What the CPU thread reads on every bus access without taking the lock:
  // the pause count (odd while paused; offset_ mirrored before each change)
  // and how many keys are queued.
  std::atomic<std::uint64_t> pauses_{0};
  std::atomic<Clock::rep> offset_ticks_{0};
  std::atomic<std::size_t> queued_{0};

  std::mutex frame_mu_;
  Frame frame_;
  FrameChanges changes_;  // since the event thread's copy was brought up to date
  std::uint64_t frame_gen_ = 0;
  std::atomic<bool> wake_pending_{false};
  std::atomic<bool> looking_{false};

  std::atomic<bool> done_{false};
  std::atomic<int> status_{0};

  // The PC starts before the display is known: its output waits until then.
  std::mutex out_mu_;
  bool holding_ = true;
  std::string held_;
};

}  // namespace host
