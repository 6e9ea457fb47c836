#include "live_calc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "bench.h"
#include "machine.h"

namespace bench {

namespace {

// The ship has moved, in the key's direction, by a whole-ship shift.
bool moved(const Run& before, const Run& after, bool right) {
  if (before.left < 0 || after.left < 0) return false;
  const int dl = after.left - before.left, dr = after.right - before.right;
  const int width_change = std::abs((after.right - after.left) - (before.right - before.left));
  return width_change <= 2 && (right ? dl > 0 && dr > 0 : dl < 0 && dr < 0);
}

void put(std::FILE* f, const char* name, const std::vector<double>& v) {
  std::fprintf(f, "%s", name);
  for (double x : v) std::fprintf(f, " %.3f", x);
  std::fputc('\n', f);
}

// Damage can come in a few notices for one picture: those within 1.5 ms of
// the one before are one update, at the time of its last notice.
std::vector<Present> updates(const std::vector<Present>& notices) {
  std::vector<Present> out;
  for (const Present& p : notices) {
    if (!out.empty() && p.at_ns - out.back().at_ns < 1'500'000) {
      out.back() = p;
    } else {
      out.push_back(p);
    }
  }
  return out;
}

}  // namespace

int lowest_lit_row(const host::Image& image) {
  for (int r = image.height - 1; r >= 0; --r) {
    const std::uint8_t* row = &image.rgb[static_cast<std::size_t>(r * image.width) * 3];
    for (int i = 0; i < image.width * 3; ++i)
      if (row[i] > 24) return r;
  }
  return -1;
}

std::uint64_t real_pc_shows(std::uint64_t key_us, const std::vector<std::uint64_t>& polls,
                            const std::vector<std::uint64_t>& starts) {
  const auto poll = std::lower_bound(polls.begin(), polls.end(), key_us);
  if (poll == polls.end()) return emu::kNever;
  const auto draw = std::upper_bound(starts.begin(), starts.end(), *poll);
  if (draw == starts.end()) return emu::kNever;
  return (*draw / emu::kFrameUs + 1) * emu::kFrameUs;
}

void write_figures(std::FILE* f, std::int64_t offset_ns, const std::vector<Picture>& pictures,
                   const std::vector<std::uint64_t>& polls, const std::vector<Present>& notices,
                   const std::vector<KeyPress>& presses, const std::vector<OplWrite>& opl,
                   const std::vector<AudioBuffer>& audio) {
  const std::vector<Present> presents = updates(notices);
  auto vga_ns = [&](std::uint64_t us) { return static_cast<std::int64_t>(us) * 1000 + offset_ns; };

  // Input: the key's event in the X server, the first update of the window
  // whose ship has moved its way, and the retrace at which a real PC would
  // have shown the key's first step. A key our PC took a frame late is a
  // frame late here too.
  std::vector<std::uint64_t> starts;
  for (const Picture& p : pictures) starts.push_back(p.start_us);
  std::vector<double> added, whole, sync, own;
  int missed = 0;
  for (const KeyPress& k : presses) {
    std::int64_t shown = -1, vga = -1;
    for (std::size_t i = 1; i < presents.size(); ++i) {
      if (presents[i].at_ns <= k.sent_ns) continue;
      if (presents[i].at_ns - k.sent_ns > 300'000'000) break;
      if (moved(presents[i - 1].ship, presents[i].ship, k.right)) {
        shown = presents[i].at_ns;
        break;
      }
    }
    // Our own VGA's first picture with the ship moved, for the row's notes.
    for (std::size_t i = 1; i < pictures.size(); ++i) {
      const std::int64_t t = vga_ns(pictures[i].at_us);
      if (t <= k.sent_ns) continue;
      if (t - k.sent_ns > 300'000'000) break;
      if (moved(pictures[i - 1].ship, pictures[i].ship, k.right)) {
        vga = t;
        break;
      }
    }
    const std::int64_t key_us = (k.sent_ns - offset_ns) / 1000;
    const std::uint64_t model =
        key_us > 0 ? real_pc_shows(static_cast<std::uint64_t>(key_us), polls, starts) : emu::kNever;
    if (shown < 0 || model == emu::kNever) {
      ++missed;
      continue;
    }
    added.push_back(static_cast<double>(shown - vga_ns(model)) / 1e6);
    whole.push_back(static_cast<double>(shown - k.sent_ns) / 1e6);
    sync.push_back(static_cast<double>(k.synced_ns - k.sent_ns) / 1e6);
    if (vga >= 0) own.push_back(static_cast<double>(shown - vga) / 1e6);
  }
  put(f, "input_added_ms", added);
  put(f, "input_whole_ms", whole);
  put(f, "input_xsync_ms", sync);
  put(f, "input_own_vga_ms", own);
  std::fprintf(f, "input_presses %zu\ninput_missed %d\n", presses.size(), missed);

  // Pacing: each update against the latest retrace at or before it that
  // brought a new picture; the lag's spread about its median.
  std::vector<std::int64_t> fresh;
  for (const Picture& r : pictures) fresh.push_back(vga_ns(r.at_us));
  std::vector<double> lag;
  if (!fresh.empty()) {
    for (const Present& p : presents) {
      if (p.at_ns < fresh.front() + 1'000'000'000 || p.at_ns > fresh.back()) continue;
      const auto it = std::upper_bound(fresh.begin(), fresh.end(), p.at_ns);
      lag.push_back(static_cast<double>(p.at_ns - *(it - 1)) / 1e6);
    }
  }
  const double median = percentile(lag, 50);
  std::vector<double> dev;
  for (double l : lag) dev.push_back(std::fabs(l - median));
  put(f, "pacing_dev_ms", dev);
  std::fprintf(f, "pacing_lag_median_ms %.3f\n", median);
  std::fprintf(f, "pictures %zu\nupdates %zu\n", fresh.size(), presents.size());

  // Sound: each write's sample leaves the device when the buffer that holds
  // it has gone to the device (the callback's end; the disk driver writes it
  // then) plus the sample's place in that buffer; from the wall time at which
  // a real PC makes the write (its machine time), and, for the notes, from
  // the moment ours made it (ahead of that while the PC runs ahead, after it
  // when the PC ran late).
  std::vector<double> sound, made;
  int lost = 0, skipped = 0;
  std::vector<double> spans;
  for (std::size_t i = 1; i < audio.size(); ++i)
    spans.push_back(static_cast<double>(audio[i].rendered_to_us - audio[i - 1].rendered_to_us));
  const double span = percentile(spans, 50);
  for (const OplWrite& w : opl) {
    const auto t = static_cast<double>(w.at_us);
    // The first buffer begun after the write was made that renders past its
    // time: the one whose stretch holds it or, where the renderer skipped
    // ahead past it, the first one after, which applies it at its start.
    auto it = std::find_if(audio.begin(), audio.end(), [&](const AudioBuffer& b) {
      const auto began_ns = b.ended_ns - static_cast<std::int64_t>(b.ended_us - b.began_us) * 1000;
      return began_ns > w.at_ns && t < static_cast<double>(b.rendered_to_us);
    });
    if (it == audio.end()) {
      ++lost;
      continue;
    }
    const double begins = static_cast<double>(it->rendered_to_us) - span;
    skipped += begins > t;
    const double place_ns = std::max(0.0, t - begins) * 1e3;
    sound.push_back((static_cast<double>(it->ended_ns - vga_ns(w.at_us)) + place_ns) / 1e6);
    made.push_back((static_cast<double>(it->ended_ns - w.at_ns) + place_ns) / 1e6);
  }
  put(f, "sound_ms", sound);
  put(f, "sound_made_ms", made);
  std::fprintf(
      f,
      "sound_writes %zu\nsound_lost %d\nsound_skipped %d\naudio_buffers %zu\naudio_span_us %.1f\n",
      opl.size(), lost, skipped, audio.size(), span);
  if (audio.size() > 1) {
    const double secs = static_cast<double>(audio.back().ended_ns - audio.front().ended_ns) / 1e9;
    std::fprintf(f, "audio_buffers_per_s %.3f\n", static_cast<double>(audio.size() - 1) / secs);
  }
  struct stat st {};
  if (const char* file = std::getenv("SDL_DISKAUDIOFILE"); file && stat(file, &st) == 0)
    std::fprintf(f, "audio_file_bytes %lld\n", static_cast<long long>(st.st_size));
}

}  // namespace bench
