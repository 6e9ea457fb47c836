// The world table's client: a finished run sent to a quorvane-server, which
// proves it by playing it and answers with its score and rank.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace host::world {

struct Sent {
  int status = 0;     // the server's answer (201 stored, 200 already there); 0: none
  std::string error;  // why it was not taken, as the server or the network said
  std::int64_t id = 0;
  std::string name;  // as stored: the first sender's for a run sent before
  unsigned score = 0;
  std::int64_t rank = 0;
  bool ok() const { return status == 200 || status == 201; }
};

// POSTs `replay` as `name` to the server at `url` (http://HOST:PORT, a path
// prefix allowed), waiting at most `timeout_s` for the verdict; given up at
// once when `cancel` turns true.
Sent send_run(const std::string& url, const std::string& name, const std::string& replay,
              long timeout_s = 300, const std::atomic<bool>* cancel = nullptr);

// quorvane --submit URL FILE.replay [--name NAME] (else the settings file's
// [world] name): sends the run and prints
// the verified score and rank, or the refusal. The exit status: 0 taken, 1
// refused, 2 not sent.
int submit_command(const std::vector<std::string>& args);

// The text of --submit's usage.
const char* submit_usage();

}  // namespace host::world
