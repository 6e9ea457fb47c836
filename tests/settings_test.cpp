// The settings file: written with its defaults on first start, edited by
// hand and read back, bad lines named by number and ignored, changed in
// place without losing a line, saved safely, and overridden by the command line.
#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/keys.h"
#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

void spill(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

TEST(Settings, FirstStartWritesTheDefaultsWhichReadBackAsThemselves) {
  qvtest::Scratch dir(false);
  const std::string home = dir.path + "/cfg";
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  const std::string path = host::settings_path();
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(path, home + "/quorvane/quorvane.conf");

  std::vector<std::string> messages;
  const host::Settings s = host::settings_for_run(path, messages);
  ASSERT_EQ(messages, std::vector<std::string>{"wrote the default settings to " + path});
  EXPECT_TRUE(s.first_start);
  const std::string text = qvtest::slurp(path);
  EXPECT_EQ(text, host::settings_text(host::Settings{}));
  EXPECT_NE(text.find("\n# Extra keys"), std::string::npos);  // commented
  EXPECT_NE(text.find("\nctrl =\n"), std::string::npos);      // no extra keys

  // Read back: the defaults, no message, the file untouched.
  messages.clear();
  host::Settings back;
  back.scale = 7;  // overwritten by the file's 0
  ASSERT_TRUE(host::load_settings(path, back, messages));
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(back.scale, 0);
  EXPECT_TRUE(back.border);
  EXPECT_EQ(back.volume, 100);
  EXPECT_TRUE(back.keys.empty());
  EXPECT_FALSE(back.x.has_value());
  EXPECT_FALSE(host::settings_for_run(path, messages).first_start);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(qvtest::slurp(path), text);
}

// The defaults' file edited as a person would: values changed, keys added,
// mistakes made. Every good line counts; each bad one is named by its line.
TEST(Settings, AHandEditedFileIsReadAndItsBadLinesNamed) {
  qvtest::Scratch dir(false);
  const std::string path = dir.file("quorvane.conf");
  std::string text = host::settings_text(host::Settings{});
  auto set = [&](const std::string& from, const std::string& to) {
    const auto p = text.find(from);
    ASSERT_NE(p, std::string::npos) << from;
    text.replace(p, from.size(), to);
  };
  set("\nscale = 0", "\nscale = 3");
  set("fullscreen = no", "fullscreen = YES");
  set("border = yes", "border = off   ; inline comment");
  set("crt = no", "crt = yes");
  set("renderer = auto", "renderer = software");
  set("volume = 100", "volume = 40");
  set("\nctrl =", "\nctrl = Space, Z");
  set("\nleft =", "\nleft = A\nwarp = W\nright=D");
  set("\nx =", "\nx = 120\nthis line is wrong");
  set("mute = no", "mute = maybe");
  text += "[nonsense\nscale = 99\n";
  spill(path, text);
  auto line_of = [&](const std::string& s) {
    auto p = text.find(s);
    if (s[0] == '\n') ++p;
    return 1 +
           static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(p), '\n'));
  };

  host::Settings s;
  std::vector<std::string> messages;
  ASSERT_TRUE(host::load_settings(path, s, messages));
  EXPECT_EQ(s.scale, 3);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_FALSE(s.border);
  EXPECT_TRUE(s.crt);
  EXPECT_EQ(s.renderer, "software");
  EXPECT_EQ(s.volume, 40);
  EXPECT_FALSE(s.mute);  // the bad value leaves the default
  EXPECT_EQ(s.x, 120);
  ASSERT_EQ(s.keys.size(), 4u);
  const int ctrl = 0x1D, left = host::kExt | 0x4B, right = host::kExt | 0x4D;
  EXPECT_EQ(s.keys[0].pc_key, ctrl);
  EXPECT_EQ(s.keys[0].host_key, "Space");
  EXPECT_EQ(s.keys[1].host_key, "Z");
  EXPECT_EQ(s.keys[1].line, line_of("\nctrl = Space"));
  EXPECT_EQ(s.keys[2].pc_key, left);
  EXPECT_EQ(s.keys[3].pc_key, right);
  EXPECT_EQ(s.keys[3].host_key, "D");

  auto at = [&](const std::string& s) { return path + ":" + std::to_string(line_of(s)) + ": "; };
  const std::vector<std::string> want = {
      at("mute = maybe") + "mute wants yes or no, not 'maybe'",
      at("warp = W") + "'warp' is not a key the game reads",
      at("this line") + "'this line is wrong' is not a setting (NAME = VALUE)",
      at("scale = 99") + "unknown setting 'scale' in [window]",
      at("[nonsense") + "a section header wants [NAME]",
  };
  EXPECT_EQ(messages, want);
}

// Saving the window rewrites only its own lines: the player's comments and
// even a bad line stay, and what was missing is added where it belongs.
TEST(Settings, UpdatingTheWindowKeepsEveryOtherLine) {
  qvtest::Scratch dir(false);
  const std::string path = dir.file("quorvane.conf");
  const std::string text =
      "# mine\n[display]\nscale = 2\nfullscreen = yes ; was on\nbogus line\n"
      "[window]\n# kept\nwidth = 10\n";
  spill(path, text);
  host::Settings s;
  s.fullscreen = false;
  s.width = 1280;
  s.height = 960;
  s.x = -5;
  std::string error;
  ASSERT_TRUE(host::update_settings(path, host::window_values(s), error)) << error;
  EXPECT_EQ(qvtest::slurp(path),
            "# mine\n[display]\nscale = 2\nfullscreen = no\nbogus line\n"
            "[window]\n# kept\nwidth = 1280\nheight = 960\nx = -5\ny =\n");
  host::Settings back;
  std::vector<std::string> messages;
  ASSERT_TRUE(host::load_settings(path, back, messages));
  EXPECT_EQ(back.width, 1280);
  EXPECT_EQ(back.height, 960);
  EXPECT_EQ(back.x, -5);
  EXPECT_FALSE(back.y.has_value());
  EXPECT_EQ(back.scale, 2);

  // A file without the sections gets them at its end.
  spill(path, "# only this\n");
  ASSERT_TRUE(host::update_settings(path, host::window_values(s), error)) << error;
  EXPECT_EQ(qvtest::slurp(path),
            "# only this\n\n[display]\nfullscreen = no\n\n[window]\nwidth = 1280\n"
            "height = 960\nx = -5\ny =\n");
  EXPECT_EQ(files_in(dir.path), std::vector<std::string>{"quorvane.conf"});
}

// A save goes through the file's link to the file it names, keeps a
// read-only file byte for byte and says so, and leaves no temp behind.
TEST(Settings, ASaveKeepsALinkAndLeavesAReadOnlyFile) {
  qvtest::Scratch dir(false);
  spill(dir.file("elsewhere"), "[display]\nscale = 2\n");
  ASSERT_EQ(::symlink("elsewhere", dir.file("quorvane.conf").c_str()), 0);
  std::string error;
  ASSERT_TRUE(
      host::update_settings(dir.file("quorvane.conf"), {{"display", "fullscreen", "yes"}}, error))
      << error;
  EXPECT_TRUE(fs::is_symlink(dir.file("quorvane.conf")));
  EXPECT_EQ(qvtest::slurp(dir.file("elsewhere")), "[display]\nscale = 2\nfullscreen = yes\n");

  spill(dir.file("mine.conf"), "[display]\nscale = 2\n");
  ASSERT_EQ(::chmod(dir.file("mine.conf").c_str(), 0444), 0);
  EXPECT_FALSE(host::update_settings(dir.file("mine.conf"), {{"display", "scale", "3"}}, error));
  EXPECT_EQ(error, dir.file("mine.conf") + " not saved: the file is read-only");
  EXPECT_EQ(qvtest::slurp(dir.file("mine.conf")), "[display]\nscale = 2\n");
  // Nothing changed: nothing written, nothing said.
  EXPECT_TRUE(host::update_settings(dir.file("mine.conf"), {}, error));
  EXPECT_EQ(files_in(dir.path),
            (std::vector<std::string>{"elsewhere", "mine.conf", "quorvane.conf"}));
}

// A file far larger than any settings file (sparse, 1 GiB) is refused at
// once, unread, and left as it is by a save.
TEST(Settings, AHugeFileIsNeitherReadNorRewritten) {
  qvtest::Scratch dir(false);
  const std::string path = dir.file("quorvane.conf");
  { std::ofstream(path) << "[display]\nscale = 2\n"; }
  fs::resize_file(path, 1ull << 30);
  std::vector<std::string> messages;
  const host::Settings s = host::settings_for_run(path, messages);
  EXPECT_EQ(messages, std::vector<std::string>{"cannot read " + path +
                                               ": larger than 65536 bytes; using the defaults"});
  EXPECT_EQ(s.scale, 0);
  std::string error;
  EXPECT_FALSE(host::update_settings(path, {{"display", "scale", "3"}}, error));
  EXPECT_NE(error.find("larger than 65536 bytes"), std::string::npos) << error;
  EXPECT_EQ(fs::file_size(path), 1ull << 30);
}

// Two copies running at once: each writes only what it changed, over what
// the file holds when it quits, so neither loses the other's change.
TEST(Settings, TwoCopiesKeepEachOthersChanges) {
  qvtest::Scratch dir(false);
  const std::string path = dir.file("quorvane.conf");
  std::vector<std::string> messages;
  const host::Settings started = host::settings_for_run(path, messages);
  host::Settings first = started, second = started;
  first.fullscreen = true;  // the first copy goes fullscreen and quits
  second.width = 960;       // the second is resized, and quits later
  second.height = 720;
  second.x = 40;
  std::string error;
  for (const host::Settings* left : {&first, &second}) {
    const auto values =
        host::changed_values(host::window_values(started), host::window_values(*left));
    ASSERT_TRUE(host::update_settings(path, values, error)) << error;
  }
  host::Settings back;
  ASSERT_TRUE(host::load_settings(path, back, messages));
  EXPECT_TRUE(back.fullscreen);
  EXPECT_EQ(back.width, 960);
  EXPECT_EQ(back.height, 720);
  EXPECT_EQ(back.x, 40);
  EXPECT_FALSE(back.y.has_value());
  EXPECT_TRUE(
      host::changed_values(host::window_values(started), host::window_values(started)).empty());
}

TEST(Settings, TheCommandLineWinsForOneRun) {
  host::Settings s;
  s.scale = 3;
  s.fullscreen = true;
  s.renderer = "gpu";
  s.border = false;
  s.crt = true;
  std::vector<std::string> args = {"quorvane", "--scale", "2", "--renderer", "auto", "--", "/v"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  std::string error;
  const auto o =
      host::parse_options(static_cast<int>(argv.size()), argv.data(), error, host::options_from(s));
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->scale, 2);
  EXPECT_EQ(o->renderer, "auto");
  EXPECT_TRUE(o->fullscreen);  // from the file
  EXPECT_TRUE(o->no_border);
  EXPECT_TRUE(o->crt);
  EXPECT_EQ(o->game_args, std::vector<std::string>{"/v"});
}

}  // namespace
