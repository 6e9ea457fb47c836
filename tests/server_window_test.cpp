// The window's offer to send a finished campaign, end to end: the real game
// in its window with a [world] url, a campaign lost, F5, and the run proven
// and stored by the real server while the game goes on.
#include "server_fixture.h"
#include "support/desktop/window_test.h"
#include "support/desktop/x_display.h"

namespace {

using namespace qvtest;
using ServerWindow = WindowTest;

TEST_F(ServerWindow, F5SendsAFinishedCampaignWhileTheGameGoesOn) {
  TempFolder db{"qv-world"};
  qvworld::Server server;
  ASSERT_TRUE(server.start(db.path + "/world.sqlite", db.path + "/log"));
  std::filesystem::create_directories(config_.path + "/quorvane");
  qvworld::spit(
      config_.path + "/quorvane/quorvane.conf",
      "[world]\nurl = http://127.0.0.1:" + std::to_string(server.port) + "\nname = Win\n");

  qvtest::Scratch dir;
  GameRun game = start_game({"--scale", "2", "--no-sound"});
  const std::string w = game_window();
  ASSERT_FALSE(w.empty()) << "no window";
  ASSERT_TRUE(title_up(game.out)) << game.stdout_text();
  xdo(w, "key 1");
  // The idle gun is bombed within the wave; fire then ends the campaign,
  // and only F5 sends it.
  std::this_thread::sleep_for(17s);
  const bool sent = wait_until(
      [&] {
        xdo(w, "key Control_R");
        std::this_thread::sleep_for(1s);
        if (slurp(game.err).find("world table:") != std::string::npos) return true;
        EXPECT_EQ(server.get("/api/table").body["entries"].size(), 0u) << "sent before F5";
        xdo(w, "key F5");
        return wait_until([&] { return slurp(game.err).find("world table:") != std::string::npos; },
                          2s);
      },
      60s);
  ASSERT_TRUE(sent) << slurp(game.err);
  const std::string err = slurp(game.err);
  EXPECT_NE(err.find("world table: verified score"), std::string::npos) << err;
  const auto table = server.get("/api/table").body["entries"];
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0]["name"], "Win");
  // The game went on: the high-score table, then the title, then quit.
  xdo(w, "key space");
  std::this_thread::sleep_for(2500ms);
  xdo(w, "key 3");
  EXPECT_EQ(qvproc::wait_exit(game.pid, 20s), 0) << slurp(game.err);
}

}  // namespace
