#include "desktop/bridge.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "machine.h"

namespace host {

namespace {

// A picture handed over ahead is looked for this long after its retrace.
constexpr std::uint64_t kLookAfterUs = 20;
// The PC runs this long after the moment it waits for, so that a key on its
// way through the window system (the X server's share of its latency) is
// there for the PC's look at that moment, as a real PC's poll sees every key
// pressed before it; at most until the retrace that follows, so that a
// picture it draws then is on time. Its sound card's writes come that much
// later, well within the sound's margin.
constexpr std::uint64_t kKeyTransitUs = 500;
// The PC gives the event thread back at least this often, even while it
// runs behind the wall clock and never waits; the audio thread, sooner, as
// its buffer waits.
constexpr auto kLongestRun = std::chrono::milliseconds(20);
constexpr auto kLongestSoundRun = std::chrono::milliseconds(2);

// The first retrace at or after machine time t.
std::uint64_t retrace_from(std::uint64_t t) {
  return (t + emu::kFrameUs - 1) / emu::kFrameUs * emu::kFrameUs;
}

void write(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::uint64_t PcBridge::clock_us() {
  // While running, without the lock: the pause count even, and the same
  // once the clock has been read.
  const std::uint64_t pauses = pauses_.load(std::memory_order_acquire);
  if (pauses % 2 == 0) {
    const Clock::duration offset{offset_ticks_.load(std::memory_order_relaxed)};
    const auto t = Clock::now();
    std::atomic_thread_fence(std::memory_order_acquire);
    if (pauses_.load(std::memory_order_relaxed) == pauses) {
      if (fiber_ && t - resumed_at_ > longest_) {
        std::unique_lock lk(mu_);
        give_back(lk, 0);
        return pc_now_locked();
      }
      const std::uint64_t now = machine_us(t, offset);
      return now > lag_us_ ? now - lag_us_ : 0;
    }
  }
  std::unique_lock lk(mu_);
  while (paused_ && !quit_) give_back(lk, 0);
  return pc_now_locked();
}

void PcBridge::sleep_until(std::uint64_t t) {
  std::unique_lock lk(mu_);
  for (;;) {
    if (quit_ || key_serial_ != seen_serial_) return;
    if (!paused_ && pc_now_locked() >= t) return;
    give_back(lk, t);
  }
}

void PcBridge::give_back(std::unique_lock<std::mutex>& lk, std::uint64_t at) {
  wake_at_ = at;
  lk.unlock();
  if (fiber_ && fiber_->inside()) {
    fiber_->yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  lk.lock();
}

bool PcBridge::take_key(std::uint64_t now, emu::KeyEvent& ev) {
  // A push stores the count before it bumps the serial.
  seen_serial_ = key_serial_.load(std::memory_order_acquire);
  if (replay_ && replay_->replaying()) {
    std::lock_guard lk(mu_);
    if (!replay_->take_key(now, ev)) return false;
  } else {
    if (queued_.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard lk(mu_);
    // A key that has reached the host by the time the PC looks is that
    // look's, as a real PC's poll sees every key already come, though the
    // PC's clock may be a moment behind the wall's (a wake-up's latency).
    if (keys_.empty() || keys_.front().time_us > std::max(now, pc_now_locked())) return false;
    ev = keys_.front();
    ev.time_us = std::min(ev.time_us, now);
    keys_.pop_front();
    queued_.store(keys_.size(), std::memory_order_relaxed);
  }
  if (replay_) replay_->taken(now, ev);
  return true;
}

std::uint64_t PcBridge::next_key_time() {
  if (replay_ && replay_->replaying()) return replay_->next_key_time();
  if (queued_.load(std::memory_order_acquire) == 0) return emu::kNever;
  std::lock_guard lk(mu_);
  return keys_.empty() ? emu::kNever : keys_.front().time_us;
}

void PcBridge::publish(const emu::Screen& screen, std::uint64_t retrace_us) {
  // A picture is new when it changed, or when a retrace first shows what a
  // mode set made (the time of its retrace is then known).
  const bool changed = take_screen(frame_, screen, changes_);
  if (!changed && frame_gen_ != 0 &&
      (retrace_us == emu::kNever || frame_.retrace_us != emu::kNever))
    return;
  frame_.retrace_us = retrace_us;
  ++frame_gen_;
}

void PcBridge::finished(int status) {
  status_ = status;
  done_ = true;
}

std::uint64_t PcBridge::now_us() {
  std::lock_guard lk(mu_);
  return now_locked();
}

void PcBridge::release_output(bool print) {
  std::lock_guard lk(out_mu_);
  if (print) write(held_);
  held_.clear();
  holding_ = false;
}

void PcBridge::set_fiber(Fiber* fiber) {
  std::lock_guard run(run_mu_);
  fiber_ = fiber;
}

void PcBridge::set_sound_runs(bool runs, std::function<void()> wake) {
  std::lock_guard run(run_mu_);
  sound_runs_ = runs;
  wake_ = std::move(wake);
}

std::uint64_t PcBridge::due_locked() const {
  if (wake_at_ == emu::kNever) return emu::kNever;
  if (wake_at_ == 0) return 0;
  return std::min(wake_at_ + kKeyTransitUs, std::max(wake_at_, retrace_from(wake_at_)));
}

std::optional<std::uint64_t> PcBridge::pc_at_locked() {
  std::lock_guard lk(mu_);
  if (done_) return std::nullopt;
  if (quit_ || key_serial_ != seen_serial_) return 0;
  if (paused_ || wake_at_ == emu::kNever) return std::nullopt;
  const std::uint64_t at = due_locked();
  // The audio thread runs it when its writes are needed first; the event
  // loop at the look after its moment, for which it wakes anyway.
  return sound_runs_ && at != 0 ? retrace_from(at) + kLookAfterUs : at;
}

std::optional<std::uint64_t> PcBridge::us_until(std::optional<std::uint64_t> at) {
  if (!at) return std::nullopt;
  const std::uint64_t now = now_us();
  return *at > now ? *at - now : 0;
}

std::optional<std::uint64_t> PcBridge::us_to_pc() {
  std::lock_guard run(run_mu_);
  return us_until(pc_at_locked());
}

void PcBridge::resume(bool for_sound) {
  if (!fiber_) return;
  {
    // Run late, the PC sees the clock as at its moment: keys that came
    // since are taken at their own times, as a real PC's poll at that
    // moment would have missed them.
    std::lock_guard lk(mu_);
    const std::uint64_t due = due_locked();
    const std::uint64_t now = now_locked();
    lag_us_ = !paused_ && due != emu::kNever && now > due ? now - due : 0;
  }
  longest_ = for_sound ? Clock::duration{kLongestSoundRun} : Clock::duration{kLongestRun};
  resumed_at_ = Clock::now();
  fiber_->resume();
}

void PcBridge::run_pc() {
  std::lock_guard run(run_mu_);
  resume(false);
}

bool PcBridge::run_for_sound(std::uint64_t until) {
  std::unique_lock run(run_mu_, std::try_to_lock);
  if (!run.owns_lock()) return false;
  // Until it waits for a moment past the span (or for a key, or the event
  // loop), within the slice a buffer allows.
  const auto began = Clock::now();
  bool ran = false;
  while (sound_runs_ && fiber_ && !fiber_->finished() && Clock::now() - began < kLongestSoundRun) {
    {
      std::lock_guard lk(mu_);
      if (done_ || quit_ || paused_ || key_serial_ != seen_serial_) break;
      const std::uint64_t due = due_locked();
      if (due == 0 || due == emu::kNever || due >= until || due > now_locked()) break;
    }
    resume(true);
    ran = true;
  }
  if (ran && wake_ && event_due() < planned_) wake_();
  return ran;
}

std::uint64_t PcBridge::event_due() {
  const std::uint64_t at =
      std::min(look_at_locked().value_or(emu::kNever), pc_at_locked().value_or(emu::kNever));
  return at == emu::kNever ? at : std::max(at, now_us());
}

std::optional<std::uint64_t> PcBridge::look_at_locked() {
  if (frame_gen_ == taken_gen_) return std::nullopt;
  if (frame_.retrace_us == emu::kNever) return 0;
  std::lock_guard lk(mu_);
  if (paused_) return std::nullopt;
  return frame_.retrace_us + kLookAfterUs;
}

std::optional<std::uint64_t> PcBridge::us_to_next_look() {
  std::lock_guard run(run_mu_);
  return us_until(look_at_locked());
}

std::uint64_t PcBridge::plan_wait(std::uint64_t timeout_us) {
  std::lock_guard run(run_mu_);
  const std::uint64_t now = now_us();
  planned_ = std::min(event_due(), now + timeout_us);
  return planned_ > now ? planned_ - now : 0;
}

bool PcBridge::latest(Frame& out, std::uint64_t& gen) {
  std::lock_guard run(run_mu_);
  const std::uint64_t now = now_us();
  if (frame_gen_ == gen) return false;
  if (frame_.retrace_us != emu::kNever && frame_.retrace_us > now) return false;
  copy_changes(frame_, out, changes_);
  gen = taken_gen_ = frame_gen_;
  return true;
}

void PcBridge::push_codes(const std::vector<std::uint8_t>& codes, std::uint8_t ch) {
  if (replay_ && replay_->replaying()) return;  // the replay's keys are the PC's
  std::lock_guard lk(mu_);
  const std::uint64_t t = now_locked();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    keys_.push_back({t, codes[i], i + 1 == codes.size() ? ch : std::uint8_t{0}});
  }
  queued_.store(keys_.size(), std::memory_order_relaxed);
  key_serial_.fetch_add(1, std::memory_order_release);
}

void PcBridge::quit() {
  std::lock_guard lk(mu_);
  quit_ = true;
}

std::uint64_t PcBridge::replay_ended_at() {
  std::lock_guard lk(mu_);
  return replay_ ? replay_->ended_at() : emu::kNever;
}

void PcBridge::restart() {
  std::lock_guard lk(mu_);
  start_ = Clock::now();
  offset_ = {};
  offset_ticks_.store(0, std::memory_order_relaxed);
  if (paused_) pauses_.fetch_add(1, std::memory_order_release);
  paused_ = false;
  keys_.clear();
  queued_.store(0, std::memory_order_relaxed);
  seen_serial_ = key_serial_.load();
  quit_ = false;
  wake_at_ = 0;
  done_ = false;
  status_ = 0;
  if (replay_) replay_->restart();
}

void PcBridge::set_paused(bool paused) {
  std::lock_guard lk(mu_);
  if (paused == paused_) return;
  if (paused) {
    pause_begin_ = Clock::now();
  } else {
    offset_ += Clock::now() - pause_begin_;
    offset_ticks_.store(offset_.count(), std::memory_order_relaxed);
  }
  paused_ = paused;
  pauses_.fetch_add(1, std::memory_order_release);
}

std::uint64_t PcBridge::now_locked() const {
  return machine_us(paused_ ? pause_begin_ : Clock::now(), offset_);
}

std::uint64_t PcBridge::pc_now_locked() const {
  const std::uint64_t now = now_locked();
  return now > lag_us_ ? now - lag_us_ : 0;
}

std::uint64_t PcBridge::machine_us(Clock::time_point t, Clock::duration paused) const {
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(t - start_ - paused).count();
  return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

void PcBridge::write_stdout(std::string_view bytes) {
  std::lock_guard lk(out_mu_);
  if (holding_) {
    held_.append(bytes);
  } else {
    write(bytes);
  }
}

}  // namespace host
