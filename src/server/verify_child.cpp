// The verifier's side: one run played on the headless PC, what the game
// did written back to the server.
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <nlohmann/json.hpp>

#include "core/pc_settings.h"
#include "core/store.h"
#include "headless/headless.h"
#include "submission.h"
#include "verify.h"

namespace server {

using nlohmann::json;

namespace {

// Machine time a run may go on after its last key: a campaign's end waits
// for a key, so every campaign ends well within it.
constexpr std::uint64_t kAfterLastKeyUs = 60ull * 1000000;
constexpr const char* kDataFiles[] = {"qorvan.spr", "qorvan.scn"};

std::string dump(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void Witness::campaign_over(unsigned score) {
  scores.push_back(score);
  if (recorder) recorder->campaign_over(score);
}

void Witness::cheat(bool with_god, bool warped) {
  god = god || with_god;
  warp = warp || warped;
}

int verify_child(const std::string& data_dir, int (*entry)(int, char**), Witness& witness) {
  // A server killed outright takes its verifiers with it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string text;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(0, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
    if (text.size() > kMaxReplayBytes) break;
  }
  json out;
  std::string error;
  const auto s = read_submission(text, error);
  host::Options o;
  o.headless = true;
  if (!s || !host::apply_replay_header(s->header, o, error)) {
    out["error"] = error;
    return write_all(kResultFd, dump(out)) ? 0 : 1;
  }
  // The game's files are all in memory: the data files read once, the
  // high-score table starting as the run's own (none when it carries none),
  // which its canonical replay names. Nothing is written anywhere.
  host::HeadlessHost h;
  for (const char* f : kDataFiles) {
    std::string bytes;
    if (host::store::read_file(data_dir + "/" + f, bytes, error) != host::store::Read::ok) {
      out["error"] = error;
      out["status"] = 503;
      return write_all(kResultFd, dump(out)) ? 0 : 1;
    }
    h.door().keep_in_memory(f, std::move(bytes));
  }
  host::ReplayHeader canonical = host::replay_header(o);
  canonical.table = s->header.table.value_or(host::StartTable{});
  host::keep_table(h.door(), *canonical.table);
  host::Recorder recorder(canonical);
  witness.recorder = &recorder;
  h.set_record_opl(false);
  for (const emu::KeyEvent& k : s->keys) h.add_key(k.time_us, k.scan, k.ch);
  h.key_taken = [&recorder](std::uint64_t now, const emu::KeyEvent& ev) {
    recorder.key(now, ev.scan, ev.ch);
  };
  const std::uint64_t last = s->keys.empty() ? 0 : s->keys.back().time_us;
  const std::uint64_t until = std::min(kMaxMachineUs, last + kAfterLastKeyUs);
  h.set_until(until);
  emu::Machine machine(h, host::pc_settings(o));
  const int status = machine.run(entry, o.game_args);
  out["status"] = status;
  out["until"] = machine.now() >= until;
  out["scores"] = witness.scores;
  out["claims"] = s->claims;
  out["god"] = witness.god;
  out["warp"] = witness.warp;
  out["canonical"] = recorder.text();
  witness.recorder = nullptr;
  return write_all(kResultFd, dump(out)) ? 0 : 1;
}

}  // namespace server
