/*
 * Keeps a finished campaign's replay until send() moves it to a background thread, which uploads
 * it and leaves the outcome as lines for news() to collect. mu_ guards what the methods and that
 * thread share; the upload itself runs without it, so the other methods don't wait for the
 * network.
 */
#include "world/offer.h"

#include "core/report.h"
#include "world/world.h"

namespace host::world {

namespace {

// A line cut to what the window's notice holds.
std::string fit(std::string s, std::size_t most = 38) {
  if (s.size() > most) s = s.substr(0, most - 3) + "...";
  return s;
}

}  // namespace

Offer::~Offer() {
  // Set before the join so that the upload can see it; mu_ is not held, since the thread needs it
  // to finish.
  cancel_ = true;
  if (sender_.joinable()) sender_.join();
}

void Offer::configure(const std::string& url, const std::string& name) {
  std::lock_guard lk(mu_);
  url_ = url;
  name_ = name;
}

// The caller holds mu_. Lines not yet collected are replaced.
void Offer::say(std::vector<std::string> lines) {
  news_ = std::move(lines);
}

void Offer::campaign_over(unsigned score, std::string replay) {
  std::lock_guard lk(mu_);
  if (url_.empty() || cheated_ || sending_) return;
  replay_ = std::move(replay);
  score_ = score;
  if (name_.empty()) {
    say({"World table: set a name under", "[world] in quorvane.conf to send"});
    replay_.clear();
    return;
  }
  say({"F5: send this run (score " + std::to_string(score) + ")",
       "to the world table as " + fit(name_, 16)});
}

void Offer::cheated() {
  std::lock_guard lk(mu_);
  cheated_ = true;
  replay_.clear();
}

bool Offer::send() {
  std::lock_guard lk(mu_);
  if (replay_.empty() || sending_) return false;
  // Cannot deadlock under mu_: the thread clears sending_ in its last locked section, so it no
  // longer needs the lock.
  if (sender_.joinable()) sender_.join();  // the last one has finished
  sending_ = true;
  say({"Sending the run to the world table..."});
  sender_ = std::thread([this, url = url_, name = name_, replay = std::move(replay_)] {
    const Sent s = send_run(url, name, replay, 300, &cancel_);
    std::lock_guard lk(mu_);
    sending_ = false;
    if (cancel_) return;  // the program is ending: nobody to tell
    if (s.ok()) {
      report("world table: verified score %u, rank %lld (run %lld)", s.score,
             static_cast<long long>(s.rank), static_cast<long long>(s.id));
      say({"World table: verified score " + std::to_string(s.score),
           "rank " + std::to_string(s.rank)});
    } else {
      report("world table: %s%s", s.status ? "refused: " : "", s.error.c_str());
      say({s.status ? "World table refused the run:" : "World table not reached:", fit(s.error)});
    }
  });
  // A moved-from string has no guaranteed value; clearing it makes a second send() return false.
  replay_.clear();
  return true;
}

std::optional<std::vector<std::string>> Offer::news() {
  std::lock_guard lk(mu_);
  auto n = std::move(news_);
  // A moved-from optional still counts as set, so without this the next call would return lines
  // again.
  news_.reset();
  return n;
}

Offer& offer() {
  static Offer o;
  return o;
}

}  // namespace host::world
