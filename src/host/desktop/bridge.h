// The bridge between the PC and the desktop: the PC's clock, pause and key
// queue, its latest picture and its standard output. The PC runs on a fiber
// and calls the emu::Host side, giving the thread back whenever it waits;
// the thread that next needs it runs it again: the audio thread for the
// writes of the span it is about to render, or the event loop at the look
// it wakes for. A PC run after its moment sees the clock as at its moment,
// so what it does never depends on which thread ran it, or how late. Nothing
// here touches the machine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/door.h"
#include "core/opl_render.h"
#include "desktop/fiber.h"
#include "desktop/frame.h"
#include "desktop/replay.h"
#include "host.h"

namespace host {

class PcBridge final : public DoorHost {
 public:
  // Where the sound card's writes go (none: the PC has no card).
  void set_opl(OplRenderer* opl) { opl_ = opl; }
  // The replay played, recorded and logged (none: the user's keys, unkept).
  void set_replay(DesktopReplay* replay) { replay_ = replay; }
  // The fiber the PC runs on. Without one (a test's), a wait sleeps.
  void set_fiber(Fiber* fiber);
  // Whether the audio thread runs the PC for its sound card's writes
  // (run_for_sound); the event loop then runs it at its looks, and `wake`
  // ends the event thread's wait when a run there moved its next moment.
  void set_sound_runs(bool runs, std::function<void()> wake = {});

  // ---- emu::Host (the PC, on its fiber)
  bool live() const override { return true; }
  std::uint64_t clock_us() override;
  void sleep_until(std::uint64_t t) override;
  bool take_key(std::uint64_t now, emu::KeyEvent& ev) override;
  std::uint64_t next_key_time() override;
  void retrace(std::uint64_t now, const emu::Screen& screen) override { publish(screen, now); }
  // Always taken: the event loop shows it at its retrace, never before.
  bool retrace_ahead(std::uint64_t at, const emu::Screen& screen) override {
    publish(screen, at);
    return true;
  }
  void mode_changed(std::uint64_t, const emu::Screen& screen) override { publish(screen); }
  void console_out(std::string_view bytes) override { write_stdout(bytes); }
  void stdout_out(std::string_view bytes) override { write_stdout(bytes); }
  void opl_write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value) override {
    if (opl_) opl_->write(t_us, reg, value);
    if (replay_) replay_->opl_write(t_us, reg, value);
  }
  bool quit_requested() override { return quit_.load(); }

  // A new picture, shown at its retrace (kNever: at once).
  void publish(const emu::Screen& screen, std::uint64_t retrace_us = emu::kNever);
  // The PC's program ended with `status`.
  void finished(int status);
  bool done() const { return done_.load(); }
  int status() const { return status_.load(); }
  // ---- any thread
  // Machine time now; frozen while paused. Never blocks on the pause.
  std::uint64_t now_us();
  // Ends holding back the standard output, printing or dropping what was held.
  void release_output(bool print);

  // ---- audio thread
  // Runs the PC until it waits again if it waits for a moment before
  // `until` (machine time), the end of the span about to be rendered, and
  // no other thread runs it; true when it ran.
  bool run_for_sound(std::uint64_t until);

  // ---- event thread
  // Microseconds until the event loop is to run the PC again: 0 when it is
  // now, nullopt while it waits only for a key, or the clock is paused.
  // While the audio thread runs it, that is at the first look after its
  // moment.
  std::optional<std::uint64_t> us_to_pc();
  // Runs the PC until it waits again.
  void run_pc();
  // Microseconds until the retrace of a picture handed over ahead of it;
  // nullopt with none.
  std::optional<std::uint64_t> us_to_next_look();
  // The event thread's wait: at most `timeout_us`, to the next look or run
  // of the PC; noted so that a run on the audio thread that needs the event
  // thread sooner wakes it.
  std::uint64_t plan_wait(std::uint64_t timeout_us);
  // Brings `out`, the event thread's one copy of the picture, up to the
  // latest frame when that is newer than generation `gen`, copying only
  // what changed. A frame handed over ahead of its retrace waits for the
  // retrace's time.
  bool latest(Frame& out, std::uint64_t& gen);
  // Queues scan codes at the time now; `ch`, the layout's character, goes
  // with the last.
  void push_codes(const std::vector<std::uint8_t>& codes, std::uint8_t ch);
  void quit();
  void set_paused(bool paused);
  // The machine time of the replay's last key once the PC took it (kNever
  // before, and when no replay plays).
  std::uint64_t replay_ended_at();

  // ---- with the PC's fiber ended
  // Ready for a fresh power-on: the clock from 0 and running, no key
  // queued, no quit asked, nothing finished; the picture stays until the
  // new PC shows its own.
  void restart();

 private:
  using Clock = std::chrono::steady_clock;

  std::uint64_t now_locked() const;
  // The PC's own clock: behind now_locked() by the lag of a late run.
  std::uint64_t pc_now_locked() const;
  // The machine time the PC is due to run at (kNever: none), with mu_ held.
  std::uint64_t due_locked() const;
  // When the event loop is to run the PC or look for its picture, with
  // run_mu_ held (kNever: neither; never before now).
  std::uint64_t event_due();
  // The machine time of the next look, and of the PC's next run, with run_mu_
  // held (0: at once; none: not until something else happens).
  std::optional<std::uint64_t> look_at_locked();
  std::optional<std::uint64_t> pc_at_locked();
  // Microseconds from now until `at` (0 if past).
  std::optional<std::uint64_t> us_until(std::optional<std::uint64_t> at);
  // Resumes the PC, with run_mu_ held.
  void resume(bool for_sound);
  // Machine time at host time t while running, given the time spent paused.
  std::uint64_t machine_us(Clock::time_point t, Clock::duration paused) const;
  // The PC's wait: back to the event loop, to run again at machine time
  // `at` (0: as soon as it can), a key or the end of the run.
  void give_back(std::unique_lock<std::mutex>& lk, std::uint64_t at);
  void write_stdout(std::string_view bytes);

  // Held by the thread that runs the PC, and by the event thread while it
  // takes the PC's picture: the fiber, the picture, the lag and the plan.
  std::mutex run_mu_;
  Fiber* fiber_ = nullptr;
  std::atomic<bool> sound_runs_{false};
  std::function<void()> wake_;
  std::uint64_t planned_ = 0;  // machine time the event thread waits until
  std::uint64_t lag_us_ = 0;   // how late the PC's current run began
  Clock::duration longest_{};  // and how long it may run without a wait
  OplRenderer* opl_ = nullptr;
  DesktopReplay* replay_ = nullptr;

  std::mutex mu_;  // clock, pause and keys
  Clock::time_point start_ = Clock::now();
  Clock::duration offset_{};  // time spent paused
  Clock::time_point pause_begin_{};
  bool paused_ = false;
  std::deque<emu::KeyEvent> keys_;
  std::atomic<std::uint64_t> key_serial_{0};  // bumped by every push
  std::uint64_t seen_serial_ = 0;             // as of the PC's latest look (the PC only)
  std::atomic<bool> quit_{false};
  std::uint64_t wake_at_ = 0;       // machine time the PC waits for (kNever: a key)
  Clock::time_point resumed_at_{};  // when the PC last began running
  // What the PC reads on every bus access without taking the lock:
  // the pause count (odd while paused; offset_ mirrored before each change)
  // and how many keys are queued.
  std::atomic<std::uint64_t> pauses_{0};
  std::atomic<Clock::rep> offset_ticks_{0};
  std::atomic<std::size_t> queued_{0};

  // The latest picture: the PC's, and the event loop's under run_mu_.
  Frame frame_;
  FrameChanges changes_;  // since the event thread's copy was brought up to date
  std::uint64_t frame_gen_ = 0;
  std::uint64_t taken_gen_ = 0;  // the latest frame the event loop took

  std::atomic<bool> done_{false};
  std::atomic<int> status_{0};

  // The PC starts before the display is known: its output waits until then.
  std::mutex out_mu_;
  bool holding_ = true;
  std::string held_;
};

}  // namespace host
