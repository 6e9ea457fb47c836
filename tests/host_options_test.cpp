// The host's command line from its one table of options: what each option
// sets, what it refuses, and the manual page and the README showing the
// table as it stands.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/options_doc.h"
#include "support/files.h"

namespace {

// Turns a list of words into a command line and runs it through the host's parser. An empty result
// means the line was refused, with the reason left in `error`. The first two tests go through
// here, one comparing the fields that come back and the other the exact refusal text. The last
// test leaves the parser aside and holds the documents on disk against what the option table
// generates.
std::optional<host::Options> parse(std::vector<const char*> args, std::string& error) {
  // The parser skips the first word as the program's name, so without this the first option of
  // each case would go unread. `args` is a copy, so the caller's list stays as it was.
  args.insert(args.begin(), "quorvane");
  // No null pointer closes this array: the count alone marks its end.
  return host::parse_options(static_cast<int>(args.size()), const_cast<char**>(args.data()), error);
}

TEST(HostOptions, EachOptionSetsItsOwnField) {
  std::string error;
  // `--shot` comes twice to show that it collects. The last `--scale` has no value and would be
  // refused as an option, so it also proves that `--` ends the options.
  const auto o = parse({"--headless",
                        "--script",
                        "k.txt",
                        "--shot",
                        "1.5:a.png",
                        "--shot",
                        "2:b.png",
                        "--until",
                        "2.25",
                        "--wav",
                        "w.wav",
                        "--opl-log",
                        "l.txt",
                        "--record",
                        "r.replay",
                        "--no-vga",
                        "--memory",
                        "300",
                        "--no-sound",
                        "--scale",
                        "2",
                        "--fullscreen",
                        "--integer-scaling",
                        "--no-border",
                        "--pause-unfocused",
                        "--renderer",
                        "gpu",
                        "--spin-waits",
                        "--",
                        "/v",
                        "--scale"},
                       error);
  // Stops here on a refusal, since reading through an empty optional below would be undefined.
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->script, "k.txt");
  // Seconds become whole microseconds, 1.5 giving 1500000, and the shots keep the order they were
  // given in.
  const std::vector<std::pair<std::uint64_t, std::string>> shots = {{1500000, "a.png"},
                                                                    {2000000, "b.png"}};
  EXPECT_EQ(o->shots, shots);
  EXPECT_EQ(o->until_us, 2250000u);
  EXPECT_EQ(o->wav, "w.wav");
  EXPECT_EQ(o->opl_log, "l.txt");
  EXPECT_EQ(o->record, "r.replay");
  EXPECT_TRUE(o->no_vga);
  EXPECT_EQ(o->memory_kb, 300u);
  EXPECT_TRUE(o->no_sound);
  EXPECT_EQ(o->scale, 2);
  EXPECT_TRUE(o->scale_given);
  EXPECT_TRUE(o->fullscreen);
  EXPECT_TRUE(o->integer_scaling);
  EXPECT_TRUE(o->no_border);
  EXPECT_TRUE(o->pause_unfocused);
  EXPECT_EQ(o->renderer, "gpu");
  EXPECT_TRUE(o->spin_waits);
  EXPECT_FALSE(o->help || o->version);
  EXPECT_EQ(o->game_args, (std::vector<std::string>{"/v", "--scale"}));

  // `r.replay` is taken as the value of `--replay`, so it does not count as the first plain word;
  // `/v` does. `--help` does not end the parsing either, as `--version` after it is still read.
  const auto r = parse({"--replay", "r.replay", "--help", "--version", "/v", "--no-vga"}, error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->replay, "r.replay");
  EXPECT_TRUE(r->help && r->version);
  EXPECT_FALSE(r->no_vga);  // the game's from the first word that is no option
  EXPECT_EQ(r->game_args, (std::vector<std::string>{"/v", "--no-vga"}));
  EXPECT_FALSE(parse({}, error)->headless);
  // Tells a default scale from one asked for.
  EXPECT_FALSE(parse({}, error)->scale_given);
}

TEST(HostOptions, AWrongValueIsRefusedByName) {
  // Each row holds the words and the whole message expected. 17 and 1025 lie one past their
  // limits, while `+2` is refused for its sign, its number being in range.
  const struct {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {{"--scale"}, "--scale needs a value"},
      {{"--headless", "--script"}, "--script needs a value"},
      {{"--scale", "17"}, "--scale wants a whole number from 0 to 16, not '17'"},
      {{"--scale", "+2"}, "--scale wants a whole number from 0 to 16, not '+2'"},
      {{"--memory", "1025"}, "--memory wants kilobytes from 0 to 1024, not '1025'"},
      {{"--renderer", "vulkan"}, "--renderer wants auto, software or gpu, not 'vulkan'"},
      {{"--headless", "--shot", "5.png"}, "--shot wants TIME:FILE.png, not '5.png'"},
      {{"--headless", "--shot", "5:"}, "--shot wants TIME:FILE.png, not '5:'"},
      {{"--headless", "--until", "-1"}, "--until wants seconds, not '-1'"},
      {{"--sacle", "2"}, "unknown option --sacle (see --help)"},
      {{"--no-sound", "--submit", "http://h:1", "r.replay", "--name", "Ann"},
       "--submit goes on its own: quorvane --submit URL FILE --name NAME"},
      {{"--headless", "--replay", "r", "--script", "k"},
       "--replay plays its own keys: no --script with it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Fresh for each row, so a message left by an earlier one cannot pass for this one's.
    std::string error;
    EXPECT_FALSE(parse(c.args, error));
    EXPECT_EQ(error, c.error);
  }
}

// The manual page and the README hold the options as the table makes them:
// a change to either by hand, or to the table without them, fails here.
TEST(HostOptions, TheManualAndTheReadmeShowTheTable) {
  for (const host::OptionsDoc& doc : host::options_docs()) {
    SCOPED_TRACE(doc.file);
    const std::string text = qvtest::slurp(qvtest::source(doc.file));
    ASSERT_FALSE(text.empty());
    std::string made, error;
    // The file's own text goes in and must come out unchanged.
    ASSERT_TRUE(host::with_options(text, doc, made, error)) << error;
    EXPECT_EQ(made, text) << "cmake --build build --target options_docs writes them anew";
  }
  std::string made, error;
  // Relies on the manual page being the first entry of options_docs(), as the error must name its
  // path.
  EXPECT_FALSE(host::with_options("no marks here\n", host::options_docs()[0], made, error));
  EXPECT_NE(error.find("dist/quorvane.6"), std::string::npos) << error;
}

}  // namespace
