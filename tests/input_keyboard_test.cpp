// The game's keyboard handler fed through the keyboard controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos.h"
#include "input/keyboard.h"
#include "support/harness.h"

using qvtest::ms;
using qvtest::Pc;

namespace {

// Queues scan codes on the host, lets the game's handler take them as interrupts, and checks the
// fire, left and right flags, the code history and what the console can still read. Inside each
// run, gotsr puts the handler in place and untsr takes it out again. The flags and the history are
// globals that outlive a Pc, so a test whose result depends on their starting values has to set
// them first.
struct Flags {
  int fire, left, right;
  bool operator==(const Flags&) const = default;
};

std::string show(const Flags& f) {
  return "fire " + std::to_string(f.fire) + " left " + std::to_string(f.left) + " right " +
         std::to_string(f.right);
}

Flags now() {
  return {qv::fire, qv::left, qv::right};
}

// Polls the retrace port until machine time t; interrupts come as they fall due.
void waituntil(std::uint64_t t) {
  while (emu::Machine::current().now() < t) dos::inportb(0x3DA);
}

// Queues `codes` 1 ms apart and returns the flags after each one was handled.
std::vector<Flags> feed(Pc& pc, const std::vector<std::uint8_t>& codes) {
  // The first code comes at 1 ms, not 0, which leaves time for gotsr to run before it.
  for (std::size_t i = 0; i < codes.size(); ++i) pc.host.add_key(ms(1 + i), codes[i]);
  std::vector<Flags> seen;
  pc.run([&] {
    qv::gotsr();
    for (std::size_t i = 0; i < codes.size(); ++i) {
      // One halt is paired with one code, so seen[i] holds the flags right after codes[i].
      dos::halt();
      seen.push_back(now());
    }
    qv::untsr();
  });
  return seen;
}

}  // namespace

TEST(InputKeyboard, RulesOnTheNewestCodeAndTheOneBefore) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> codes;
    std::vector<Flags> after;  // flags after each code
  };
  // Arrows count only right after 0xE0: 0x4B sets left in the grey case and does nothing in the
  // keypad case. Ctrl counts with or without 0xE0 but not after 0xE1, which keeps the 0x1D and
  // 0x9D inside Pause from touching fire.
  const Case cases[] = {
      {"left ctrl", {0x1D, 0x9D}, {{1, 0, 0}, {0, 0, 0}}},
      {"right ctrl", {0xE0, 0x1D, 0xE0, 0x9D}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
      {"releasing one ctrl clears fire with the other held",
       {0x1D, 0xE0, 0x1D, 0xE0, 0x9D},
       {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
      {"pause leaves fire clear",
       {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5},
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"pause leaves a held fire set",
       {0x1D, 0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5},
       {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}},
      {"grey arrows",
       {0xE0, 0x4B, 0xE0, 0x4D, 0xE0, 0xCB, 0xE0, 0xCD},
       {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}}},
      {"keypad arrows do nothing",
       {0x4B, 0x4D, 0xCB, 0xCD},
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"keypad breaks leave grey arrows held",
       {0xE0, 0x4B, 0xE0, 0x4D, 0xCB, 0xCD},
       {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}}},
      {"grey left with num lock on",
       {0xE0, 0x2A, 0xE0, 0x4B, 0xE0, 0xCB, 0xE0, 0xAA},
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"repeats keep the flags up",
       {0x1D, 0x1D, 0xE0, 0x4D, 0xE0, 0x4D, 0x1D},
       {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}}},
      {"other keys only enter the history",
       {0x1E, 0x9E, 0x39, 0xB9, 0x2A, 0xAA},
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    Pc pc;
    qv::fire = 0;
    qv::left = 0;
    qv::right = 0;
    // A 0xE0 left as the newest code by an earlier case would turn a first 0x4B from the keypad
    // into a grey arrow.
    qv::scanhist.fill(0);
    const auto seen = feed(pc, c.codes);
    // Stops here on a mismatch, since the loop below indexes c.after by the size of seen.
    ASSERT_EQ(seen.size(), c.after.size()) << c.what;
    for (std::size_t i = 0; i < seen.size(); ++i)
      EXPECT_EQ(seen[i], c.after[i]) << c.what << ", code " << i << ": " << show(seen[i]);
    EXPECT_FALSE(pc.machine.kbint_installed()) << c.what;
  }
}

TEST(InputKeyboard, HistoryKeepsTheSixNewestCodes) {
  Pc pc;
  feed(pc, {1, 2, 3, 4, 5, 6, 7, 8});
  // The oldest code comes first; 1 and 2 have been pushed out.
  EXPECT_EQ(qv::scanhist, (std::array<std::uint8_t, 6>{3, 4, 5, 6, 7, 8}));
}

TEST(InputKeyboard, HistoryOutlivesTheHandler) {
  // A game that ends on a prefix: the next game judges its first code by it.
  struct Case {
    std::uint8_t last_of_first_game, first_of_next;
    Flags after;
  };
  // The history needs no clearing here, because the first game's code becomes the newest entry
  // whatever was there before.
  const Case cases[] = {
      {0xE0, 0x4B, {0, 1, 0}},  // grey left
      {0xE1, 0x1D, {0, 0, 0}},  // inside Pause
      {0x00, 0x4B, {0, 0, 0}},  // keypad left
  };
  for (const Case& c : cases) {
    Pc pc;
    qv::fire = 0;
    qv::left = 0;
    qv::right = 0;
    pc.host.add_key(ms(1), c.last_of_first_game);
    pc.host.add_key(ms(10), c.first_of_next);
    Flags seen{};
    pc.run([&] {
      qv::gotsr();
      dos::halt();
      qv::untsr();
      // Putting the handler back must leave the history alone: if it were cleared, 0x4B would no
      // longer follow 0xE0 and left would stay 0.
      qv::gotsr();
      dos::halt();
      seen = now();
      qv::untsr();
    });
    EXPECT_EQ(seen, c.after) << int{c.last_of_first_game} << " " << int{c.first_of_next};
  }
}

TEST(InputKeyboard, HandlerAcknowledgesAndEndsEachInterrupt) {
  Pc pc;
  // Without the end of interrupt the second code would never come.
  pc.host.add_key(ms(1), 0x1D);
  // Due at the same moment as the make, so it has to wait for the first interrupt to end.
  pc.host.add_key(ms(1), 0x9D);
  std::uint8_t port61 = 0xAA, after = 0;
  pc.run([&] {
    dos::outportb(0x61, port61);
    qv::gotsr();
    dos::halt();
    dos::halt();
    after = dos::inportb(0x61);
    qv::untsr();
  });
  // Had only the first code been handled, fire would still be 1.
  EXPECT_EQ(qv::fire, 0);
  // The handler may change port 61h while it acknowledges a code, but must leave it as it found
  // it.
  EXPECT_EQ(after, port61);
}

TEST(InputKeyboard, KeysDuringAGameNeverReachTheConsole) {
  Pc pc;
  pc.press(ms(10), "x");   // before the game: stays in the BIOS buffer
  pc.press(ms(100), "a");  // during it
  pc.press(ms(200), "b");
  pc.press(ms(400), "c");  // after it
  int during = -1, after_untsr = -1;
  std::string read;
  pc.run([&] {
    // Lets the x of 10 ms arrive while the handler is not yet in place.
    waituntil(ms(50));
    qv::gotsr();
    EXPECT_TRUE(emu::Machine::current().kbint_installed());
    waituntil(ms(300));
    during = dos::kbhit();
    qv::untsr();
    while (dos::kbhit()) read += static_cast<char>(dos::getch());
    // Counts what was buffered before c arrives: 1 for x alone, 3 if a and b had leaked through.
    after_untsr = static_cast<int>(read.size());
    // The buffer is empty by now, so this read waits for the c at 400 ms, which shows that keys
    // reach the console again after untsr.
    read += static_cast<char>(dos::getch());
  });
  // kbhit sees the key buffered before the game, never those of the game.
  EXPECT_EQ(during, 1);
  EXPECT_EQ(after_untsr, 1);
  EXPECT_EQ(read, "xc");
}
