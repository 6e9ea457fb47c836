#include "desktop/bridge.h"

#include <SDL.h>

#include <cstdio>

#include "machine.h"

namespace host {

namespace {

// The event thread looks for a new picture this long after each retrace;
// one published later than this less the margin wakes it.
constexpr std::uint64_t kLookAfterUs = 2000;
constexpr std::uint64_t kLookMarginUs = 500;

void write(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::uint64_t PcBridge::clock_us() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return !paused_ || quit_; });
  return now_locked();
}

void PcBridge::sleep_until(std::uint64_t t) {
  std::unique_lock lk(mu_);
  for (;;) {
    if (quit_ || key_serial_ != seen_serial_) return;
    if (paused_) {
      cv_.wait(lk);
      continue;
    }
    if (now_locked() >= t) return;
    cv_.wait_until(lk, start_ + offset_ + std::chrono::microseconds(t));
  }
}

bool PcBridge::take_key(std::uint64_t now, emu::KeyEvent& ev) {
  {
    std::lock_guard lk(mu_);
    seen_serial_ = key_serial_;
    if (replay_ && replay_->replaying()) {
      if (!replay_->take_key(now, ev)) return false;
    } else {
      if (keys_.empty() || keys_.front().time_us > now) return false;
      ev = keys_.front();
      keys_.pop_front();
    }
  }
  if (replay_) replay_->taken(now, ev);
  return true;
}

std::uint64_t PcBridge::next_key_time() {
  if (replay_ && replay_->replaying()) return replay_->next_key_time();
  std::lock_guard lk(mu_);
  return keys_.empty() ? emu::kNever : keys_.front().time_us;
}

void PcBridge::publish(const emu::Screen& screen, std::uint64_t retrace_us) {
  {
    std::lock_guard lk(frame_mu_);
    // A picture is new when it changed, or when a retrace first shows what a
    // mode set made (the time of its retrace is then known).
    const bool changed = frame_.take(screen);
    if (!changed && frame_gen_ != 0 &&
        (retrace_us == emu::kNever || frame_.retrace_us != emu::kNever))
      return;
    frame_.retrace_us = retrace_us;
    ++frame_gen_;
  }
  if (!looking_ || retrace_us == emu::kNever ||
      retrace_us % emu::kFrameUs >= kLookAfterUs - kLookMarginUs) {
    wake();
  }
}

void PcBridge::finished(int status) {
  status_ = status;
  done_ = true;
  wake();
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

std::optional<int> PcBridge::ms_to_next_look() {
  std::lock_guard lk(mu_);
  if (paused_ || !looking_) return std::nullopt;
  const std::uint64_t now = now_locked();
  std::uint64_t next = now / emu::kFrameUs * emu::kFrameUs + kLookAfterUs;
  if (next <= now) next += emu::kFrameUs;
  return static_cast<int>((next - now + 999) / 1000);
}

bool PcBridge::latest(Frame& out, std::uint64_t& gen) {
  wake_pending_ = false;
  std::lock_guard lk(frame_mu_);
  if (frame_gen_ == gen) return false;
  out = frame_;
  gen = frame_gen_;
  return true;
}

void PcBridge::push_codes(const std::vector<std::uint8_t>& codes, std::uint8_t ch) {
  if (replay_ && replay_->replaying()) return;  // the replay's keys are the PC's
  std::lock_guard lk(mu_);
  const std::uint64_t t = now_locked();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    keys_.push_back({t, codes[i], i + 1 == codes.size() ? ch : std::uint8_t{0}});
  }
  ++key_serial_;
  cv_.notify_all();
}

void PcBridge::quit() {
  std::lock_guard lk(mu_);
  quit_ = true;
  cv_.notify_all();
}

void PcBridge::set_paused(bool paused) {
  std::lock_guard lk(mu_);
  if (paused == paused_) return;
  if (paused) {
    pause_begin_ = Clock::now();
  } else {
    offset_ += Clock::now() - pause_begin_;
  }
  paused_ = paused;
  cv_.notify_all();
}

std::uint64_t PcBridge::now_locked() const {
  const auto t = paused_ ? pause_begin_ : Clock::now();
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(t - start_ - offset_).count();
  return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

void PcBridge::wake() {
  if (wake_pending_.exchange(true)) return;
  SDL_Event e{};
  e.type = wake_event_;
  SDL_PushEvent(&e);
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
