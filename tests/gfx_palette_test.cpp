// Mode 13h, the row table and the palette operations, on the headless clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gfx/gfx.h"
#include "shell/shell.h"
#include "sound/effects.h"
#include "support/harness.h"

namespace {

using qv::Palette;
using qvtest::Pc;

// The DAC at the middle of every frame, when no palette write is under way.
struct Samples {
  std::vector<Palette> frames;

  // Call this before pc.run and keep the object in place until the run ends, because each callback
  // holds `this` and writes through it. Sample k is taken half a frame into frame k, so the index
  // into `frames` is the number frame_now returns. A frame the run never reaches stays all zero
  // and would pass for black.
  void watch(Pc& pc, std::size_t count) {
    frames.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      pc.host.at(k * emu::kFrameUs + emu::kFrameUs / 2,
                 [this, k](std::uint64_t, const emu::Screen& s) {
                   std::copy(s.dac, s.dac + 768, frames[k].begin());
                 });
    }
  }

  // The palettes shown in frames from .. to - 1, each with the frames it stayed.
  std::vector<std::pair<Palette, int>> runs(std::size_t from, std::size_t to) const {
    std::vector<std::pair<Palette, int>> out;
    for (std::size_t k = from; k < to; ++k) {
      // Only neighbours are merged: A A B A gives A for 2, B for 1, A for 1. Fade steps that look
      // alike would count as one run, so a test that counts steps needs a palette in which each
      // step shows.
      if (out.empty() || out.back().first != frames[k]) {
        out.push_back({frames[k], 1});
      } else {
        ++out.back().second;
      }
    }
    return out;
  }
};

Palette pattern() {
  Palette p;
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 7 + i / 3) % 64);
  return p;
}

std::size_t frame_now(Pc& pc) {
  return pc.machine.now() / emu::kFrameUs;
}

// Lets the samples of the current frame and the next one be taken.
void settle() {
  // An operation that ends on a retrace returns near the start of its last frame, before the
  // mid-frame sample. Ending the run there would leave that sample untaken.
  qv::waitvrc();
  qv::waitvrc();
}

TEST(GfxPalette, InRisesOneLevelEveryTwoRetraces) {
  Pc pc;
  Palette target = pattern();
  target[0] = 63;  // rises from the first step: keeps every step distinct
  target[1] = 1;   // only the last step shows it
  target[2] = 0;
  Samples samples;
  samples.watch(pc, 140);
  std::uint64_t retraces = 0;
  std::size_t start = 0, end = 0;
  pc.run([&] {
    qv::initvga();  // the default palette: the first step differs from it
    qv::waitvrc();
    start = frame_now(pc);
    const std::uint64_t before = pc.host.retraces();
    qv::fadein(target.data());
    retraces = pc.host.retraces() - before;
    end = frame_now(pc);
    EXPECT_EQ(0, std::memcmp(pc.dac(), target.data(), 768));
    settle();
  });
  EXPECT_EQ(128u, retraces);

  // Step 0 is written two retraces after `start`.
  const auto runs = samples.runs(start + 2, end + 1);
  ASSERT_EQ(64u, runs.size());
  for (int step = 0; step < 64; ++step) {
    // Each level is its target less v, held at 0 until that is positive. A target of 10 is still 0
    // at step 53 (v = 10), is 1 at step 54 and reaches 10 at step 63.
    const int v = 63 - step;
    Palette want;
    for (std::size_t i = 0; i < 768; ++i) want[i] = target[i] > v ? target[i] - v : 0;
    EXPECT_EQ(want, runs[step].first) << "step " << step;
    // The last step is written at start + 2 + 2 * 63 = start + 128, which is `end`. The range
    // takes in that one frame and stops, so the length of the last run says nothing.
    if (step < 63) {
      EXPECT_EQ(2, runs[step].second) << "step " << step;
    }
    EXPECT_EQ(step, runs[step].first[0]);
    EXPECT_EQ(step == 63 ? 1 : 0, runs[step].first[1]);
  }
}

TEST(GfxPalette, InOfBlackStaysBlackAndTakesTheSameTime) {
  Pc pc;
  const Palette black{};
  Samples samples;
  samples.watch(pc, 140);
  std::uint64_t retraces = 0;
  std::size_t start = 0, end = 0;
  pc.run([&] {
    qv::initvga();
    qv::waitvrc();
    start = frame_now(pc);
    const std::uint64_t before = pc.host.retraces();
    qv::fadein(black.data());
    retraces = pc.host.retraces() - before;
    end = frame_now(pc);
  });
  EXPECT_EQ(128u, retraces);
  // The range stops short of `end` because no settle follows the fade here: the run is over before
  // the middle of that frame.
  for (std::size_t k = start + 2; k < end; ++k) EXPECT_EQ(black, samples.frames[k]) << k;
}

TEST(GfxPalette, OutLowersWhatTheDacHoldsOverSixtyThreeSteps) {
  struct Case {
    const char* name;
    Palette start;
  };
  Palette mixed = pattern();
  mixed[0] = 63;
  mixed[1] = 10;
  mixed[2] = 1;
  mixed[3] = 0;
  // Black has nothing to lower: its steps all look the same and merge into one run, yet the fade
  // must still take its full time.
  for (const Case& c : {Case{"mixed", mixed}, Case{"black", Palette{}}}) {
    SCOPED_TRACE(c.name);
    Pc pc;
    Samples samples;
    samples.watch(pc, 140);
    std::uint64_t retraces = 0;
    std::size_t start = 0, end = 0;
    pc.run([&] {
      qv::initvga();
      qv::setpal(c.start.data());
      start = frame_now(pc);
      const std::uint64_t before = pc.host.retraces();
      qv::fadeout();
      retraces = pc.host.retraces() - before;
      end = frame_now(pc);
      EXPECT_EQ(0, std::memcmp(pc.dac(), Palette{}.data(), 768));
      settle();
    });
    // 63 steps of two retraces, one step fewer than fadein, since the palette already in the DAC
    // stands for step 0.
    EXPECT_EQ(126u, retraces);
    // The start palette, then each step for two frames; the last stays.
    const auto runs = samples.runs(start, end + 1);
    ASSERT_EQ(c.start == mixed ? 64u : 1u, runs.size());
    for (std::size_t step = 0; step < runs.size(); ++step) {
      Palette want;
      for (std::size_t i = 0; i < 768; ++i) {
        // The cast gives max two ints and lets 0 - 1 be -1, which is then clamped. A level of 10
        // is 1 at step 9 and 0 from step 10 on.
        want[i] = static_cast<std::uint8_t>(std::max(c.start[i] - static_cast<int>(step), 0));
      }
      EXPECT_EQ(want, runs[step].first) << "step " << step;
      // Step 0 is the loaded palette and step 63 is written at frame `end`, where the range stops,
      // so neither length is checked.
      if (step > 0 && step < 63) {
        EXPECT_EQ(2, runs[step].second) << "step " << step;
      }
    }
    if (c.start == mixed) {
      EXPECT_EQ(1, runs[9].first[1]);
      EXPECT_EQ(0, runs[10].first[1]);
    }
    EXPECT_EQ(start + 126, end);
  }
}

TEST(GfxPalette, OnlySetpalWaitsForTheRetrace) {
  Pc pc;
  pc.run([&] {
    qv::initvga();
    const Palette p = pattern();

    // setpal waits once, called inside a retrace or between two.
    for (const std::uint64_t into : {std::uint64_t{2}, emu::kFrameUs / 2}) {
      // Line up with a retrace, then let port writes pass the time until `into` microseconds of
      // the frame have gone. Entry 0 is spoilt on the way, and setpal loads it again.
      qv::waitvrc();
      while (pc.machine.now() % emu::kFrameUs < into) qv::outc(0, 1, 1, 1);
      const std::uint64_t before = pc.host.retraces();
      qv::setpal(p.data());
      EXPECT_EQ(1u, pc.host.retraces() - before) << into;
      EXPECT_EQ(0, std::memcmp(pc.dac(), p.data(), 768));
    }

    qv::waitvrc();
    // The block starts just after a retrace, so it has nearly a whole frame before the count would
    // rise by itself.
    const std::uint64_t t0 = pc.machine.now(), r0 = pc.host.retraces();
    const std::uint8_t colour[3] = {11, 22, 33};
    qv::outcolor(40, colour);
    qv::outc(41, 63, 0, 7);
    std::uint8_t back[3] = {};
    qv::incolor(40, back);
    EXPECT_EQ(0, std::memcmp(back, colour, 3));
    EXPECT_EQ(63, pc.dac()[3 * 41]);
    EXPECT_EQ(7, pc.dac()[3 * 41 + 2]);

    Palette read{};
    qv::getpal(read.data());
    EXPECT_EQ(0, std::memcmp(read.data(), pc.dac(), 768));
    qv::blankpal();
    EXPECT_EQ(0, std::memcmp(pc.dac(), Palette{}.data(), 768));
    EXPECT_EQ(r0, pc.host.retraces());
    EXPECT_LT(pc.machine.now() - t0, 3 * 256 * 4u);

    // What getpal reads, setpal writes back unchanged.
    qv::setpal(p.data());
    qv::getpal(read.data());
    qv::setpal(read.data());
    EXPECT_EQ(0, std::memcmp(pc.dac(), p.data(), 768));
  });
}

TEST(GfxPalette, WaitvrcReturnsAtTheStartOfTheNextRetrace) {
  Pc pc;
  pc.run([&] {
    qv::waitvrc();
    const std::uint64_t first = pc.machine.now();
    EXPECT_LT(first % emu::kFrameUs, 10u);
    qv::waitvrc();  // called inside the retrace: waits for the next one
    EXPECT_EQ(first / emu::kFrameUs + 1, pc.machine.now() / emu::kFrameUs);
    EXPECT_LT(pc.machine.now() % emu::kFrameUs, 10u);
  });
}

TEST(GfxPalette, InitvgaClearsTheScreenAndLoadsTheDefaultPalette) {
  Pc pc;
  pc.run([&] {
    qv::initvga();
    EXPECT_EQ(pc.machine.vga().vram(), qv::screen);
    const auto first = qv::rows;
    for (std::size_t y = 0; y < 200; ++y) EXPECT_EQ(y * 320, qv::rows[y]);
    // Both the pixels and the DAC are spoilt first; otherwise a second initvga that did nothing
    // would pass.
    std::memset(qv::screen, 9, 64000);
    qv::blankpal();
    qv::initvga();
    EXPECT_EQ(first, qv::rows);
    EXPECT_TRUE(std::all_of(qv::screen, qv::screen + 64000, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(0, std::memcmp(pc.dac(), emu::default_palette_vga().data(), 768));
  });
}

TEST(GfxPalette, WhitefadeFlashesThreeEntriesThenFadesEverything) {
  for (const std::uint8_t sound : {0, 1}) {
    SCOPED_TRACE(sound ? "with sound" : "silent");
    Pc pc;
    Samples samples;
    samples.watch(pc, 260);
    const Palette start = pattern();
    std::uint64_t retraces = 0;
    std::size_t from = 0, end = 0;
    pc.run([&] {
      qv::snd = sound;
      qv::initvga();
      qv::setpal(start.data());
      from = frame_now(pc);
      const std::uint64_t before = pc.host.retraces();
      qv::whitefade();
      retraces = pc.host.retraces() - before;
      end = frame_now(pc);
      EXPECT_EQ(0, std::memcmp(pc.dac(), Palette{}.data(), 768));
      settle();
    });
    // The flash takes one retrace a level, the fade two a step; starting the
    // sound takes less than a frame.
    EXPECT_EQ(64u + 126u, retraces);

    // The start, the 64 levels of the flash on entries 0, 224 and 225 alone,
    // then the 63 steps of the fade from what the flash left.
    const auto runs = samples.runs(from, end + 1);
    // Each state must differ from the one before it. Level 0 shows because pattern() gives entry 0
    // the levels 0, 7 and 14, and the flash ends at 63, which keeps the fade changing down to its
    // last step.
    ASSERT_EQ(1u + 64u + 63u, runs.size());
    EXPECT_EQ(start, runs[0].first);
    Palette flashed = start;
    for (int level = 0; level < 64; ++level) {
      for (const int e : {0, 224, 225}) {
        for (int c = 0; c < 3; ++c) flashed[3 * e + c] = static_cast<std::uint8_t>(level);
      }
      EXPECT_EQ(flashed, runs[1 + level].first) << "level " << level;
      if (level < 63) {
        EXPECT_EQ(1, runs[1 + level].second) << "level " << level;
      }
    }
    for (int step = 1; step <= 63; ++step) {
      Palette want;
      for (std::size_t i = 0; i < 768; ++i) {
        want[i] = static_cast<std::uint8_t>(std::max(flashed[i] - step, 0));
      }
      // Run 0 is the start and runs 1 to 64 are the flash, so fade step 1 is run 65 and step 63 is
      // run 127.
      EXPECT_EQ(want, runs[64 + step].first) << "fade step " << step;
    }

    const auto& writes = pc.host.opl_writes();
    if (!sound) {
      EXPECT_TRUE(writes.empty());
    } else {
      const bool fnum = std::any_of(writes.begin(), writes.end(), [](const auto& w) {
        // Registers A0 to A8 hold the low eight frequency bits of the OPL2's nine channels. A
        // match on any of them will do, so the test does not fix which channel plays the effect.
        return w.reg >= 0xA0 && w.reg <= 0xA8 && w.value == qv::surprise[12];
      });
      EXPECT_TRUE(fnum) << "no surprise effect among " << writes.size() << " writes";
    }
  }
}

}  // namespace
