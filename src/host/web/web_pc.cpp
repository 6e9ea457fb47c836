#include "web/web_pc.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>

// clang-format off
EM_JS(void, qv_js_save_table, (const void* bytes, int n), {
  QV.saveTable(HEAPU8.slice(bytes, bytes + n));
});
EM_JS(void, qv_js_campaign, (int score, int cheated, const char* replay), {
  QV.campaign(score, cheated !== 0, UTF8ToString(replay));
});
EM_JS(void, qv_js_watched_campaign, (int score), { QV.watchedCampaign(score); });
// clang-format on

namespace host {
namespace {

// The PC may run this far ahead of the wall clock before a wait sleeps; a
// wait that sleeps sleeps until the wall clock reaches it, so that the
// machine then runs a burst of about a frame before it sleeps again: each
// wake (a timer task and an Asyncify rewind) is worth a frame.
constexpr std::uint64_t kLeadUs = 12000;
// A burst that lags the wall clock by more than this (a stalled page) lets
// the lost time go, as a pause would, instead of racing to catch up.
constexpr std::uint64_t kStallUs = 250000;
// The page gets its loop back at least this often (ms), even from a burst.
constexpr double kYieldMs = 30;
// A watched run goes on this long after its last key and its last
// campaign's end, and then ends; at most a minute after its last key.
constexpr std::uint64_t kWatchTailUs = 4000000;
constexpr std::uint64_t kWatchMostUs = 60000000;

}  // namespace

WebPc::WebPc() : start_ms_(emscripten_get_now()), last_yield_ms_(start_ms_) {
  // Each table saved goes to the page's IndexedDB whole.
  door().saved = [](const std::string& name, const std::string& bytes) {
    if (name == kTableFile) qv_js_save_table(bytes.data(), static_cast<int>(bytes.size()));
  };
}

std::uint64_t WebPc::wall_us() const {
  const double now = paused_ ? pause_began_ms_ : emscripten_get_now();
  const double us = (now - start_ms_ - paused_ms_) * 1000.0;
  return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

void WebPc::set_paused(bool paused) {
  if (paused == paused_) return;
  if (paused) {
    pause_began_ms_ = emscripten_get_now();
  } else {
    paused_ms_ += emscripten_get_now() - pause_began_ms_;
  }
  paused_ = paused;
}

void WebPc::push_key(const KeyCodes& codes, bool down, std::uint8_t ch) {
  if (paused_ || watching_) return;
  const auto& seq = down ? codes.make : codes.brk;
  const std::uint64_t t = std::max(wall_us(), mt_);
  for (std::size_t i = 0; i < seq.size(); ++i) {
    keys_.push_back({t, seq[i], i + 1 == seq.size() && down ? ch : std::uint8_t{0}});
  }
  ++key_serial_;
}

void WebPc::yield_if_due() {
  const double now = emscripten_get_now();
  if (now - last_yield_ms_ < kYieldMs) return;
  last_yield_ms_ = now;
  emscripten_sleep(0);
}

std::uint64_t WebPc::clock_us() {
  // A program that computes without waiting still lets the page run.
  if ((++calls_ & 4095) == 0) yield_if_due();
  const std::uint64_t t = mt_ - origin_;
  if (watching_ && next_ >= script_.size()) {
    const std::uint64_t last_key = script_.empty() ? 0 : script_.back().time_us;
    const bool played =
        campaigns_seen_ >= campaigns_ && t >= std::max(last_key, last_campaign_us_) + kWatchTailUs;
    if (played || t >= last_key + kWatchMostUs) watch_over_ = true;
  }
  return t;
}

void WebPc::power_on() {
  origin_ = std::max(wall_us(), mt_);
  mt_ = origin_;
  keys_.clear();
  next_ = 0;
  campaigns_seen_ = 0;
  last_campaign_us_ = 0;
  watch_over_ = false;
  cheated_ = false;
  recorder_.reset();
  if (header_) {
    // Each run's replay carries the table this run starts from.
    ReplayHeader h = *header_;
    h.table = start_table();
    recorder_ = std::make_unique<Recorder>(h);
  }
}

void WebPc::campaign_over(unsigned score) {
  if (watching_) {
    ++campaigns_seen_;
    last_campaign_us_ = mt_ - origin_;
    qv_js_watched_campaign(static_cast<int>(score));
  }
  if (!recorder_) return;
  recorder_->campaign_over(score);
  qv_js_campaign(static_cast<int>(score), cheated_ ? 1 : 0, recorder_->text().c_str());
}

void WebPc::watch(std::vector<emu::KeyEvent> keys, std::size_t campaigns) {
  script_ = std::move(keys);
  campaigns_ = campaigns;
  watching_ = true;
}

void WebPc::sleep_until(std::uint64_t run_t) {
  const std::uint64_t t = run_t + origin_;
  bool keyed = false;
  for (;;) {
    if (key_serial_ != seen_serial_ || restart_) {
      keyed = true;
      break;
    }
    if (paused_) {
      emscripten_sleep(20);
      last_yield_ms_ = emscripten_get_now();
      continue;
    }
    const std::uint64_t wall = wall_us();
    if (wall + kLeadUs >= t) break;
    emscripten_sleep(static_cast<unsigned>((t - wall + 999) / 1000));
    last_yield_ms_ = emscripten_get_now();
  }
  const std::uint64_t wall = wall_us();
  if (wall > t + kStallUs) paused_ms_ += static_cast<double>(wall - t) / 1000.0;
  mt_ = std::max(mt_, keyed ? std::min(t, std::max(wall, mt_)) : t);
  yield_if_due();
}

void WebPc::wait_for_key() {
  seen_serial_ = key_serial_;
  while (key_serial_ == seen_serial_ && !restart_) emscripten_sleep(50);
  keys_.clear();
}

bool WebPc::take_key(std::uint64_t now, emu::KeyEvent& ev) {
  seen_serial_ = key_serial_;
  if (watching_) {
    if (next_ >= script_.size() || script_[next_].time_us > now) return false;
    ev = script_[next_++];
    return true;
  }
  if (keys_.empty() || keys_.front().time_us > now + origin_) return false;
  ev = keys_.front();
  ev.time_us -= origin_;
  keys_.pop_front();
  if (recorder_) recorder_->key(now, ev.scan, ev.ch);
  return true;
}

std::uint64_t WebPc::next_key_time() {
  if (watching_) return next_ < script_.size() ? script_[next_].time_us : emu::kNever;
  return keys_.empty() ? emu::kNever : keys_.front().time_us - origin_;
}

void WebPc::retrace(std::uint64_t, const emu::Screen& screen) {
  view_.show(screen);
}

// A retrace that would show nothing new needs no wake: the PC sleeps past
// it. One that would is woken for, and its picture handed over at its time.
bool WebPc::retrace_ahead(std::uint64_t, const emu::Screen& screen) {
  return !view_.differs(screen);
}

void WebPc::mode_changed(std::uint64_t, const emu::Screen& screen) {
  view_.show(screen);
}

void WebPc::console_out(std::string_view bytes) {
  stdout_out(bytes);
}

void WebPc::stdout_out(std::string_view bytes) {
  // The browser's console takes whole lines.
  for (char c : bytes) {
    if (c == '\n') {
      std::printf("%s\n", line_.c_str());
      line_.clear();
    } else if (c != '\r') {
      line_ += c;
    }
  }
}

void WebPc::opl_write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value) {
  audio_.write(t_us + origin_, reg, value);
}

}  // namespace host
