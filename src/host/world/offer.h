// The window's offer to send a finished campaign to the world table: set up
// from the settings file's [world], told of each campaign's end, and sent in
// the background when the player asks, never holding up the game.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace host::world {

class Offer {
 public:
  ~Offer();  // a send under way is given up

  // Offers from now on when `url` is not empty; runs go as `name`.
  void configure(const std::string& url, const std::string& name);
  // A campaign ended with `score`; `replay` is the run so far, its claims in
  // it. Any thread.
  void campaign_over(unsigned score, std::string replay);
  // God mode or the warp began a campaign: the world table takes no run that
  // holds one, so nothing of this run is offered again. Any thread.
  void cheated();
  // The player's choice: sends the run offered, in the background. False
  // when there is none to send (none offered, or one on its way).
  bool send();
  // What to show, once each time it changes: the offer, the sending, the
  // verdict. Lines of at most 38 characters.
  std::optional<std::vector<std::string>> news();

 private:
  void say(std::vector<std::string> lines);  // with mu_ held

  std::mutex mu_;
  std::string url_, name_;
  std::string replay_;  // the run offered; empty: none
  unsigned score_ = 0;
  bool cheated_ = false;
  bool sending_ = false;
  std::optional<std::vector<std::string>> news_;
  std::atomic<bool> cancel_{false};
  std::thread sender_;
};

// The offer of this process's window.
Offer& offer();

}  // namespace host::world
