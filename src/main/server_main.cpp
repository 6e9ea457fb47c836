// The world table's server: the options, then either the server or, started
// by the server itself, one verification of a run on the game.
#include <httplib.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <pqxx/version>
#include <string>

#include "core/replay.h"
#include "game/campaign.h"
#include "options.h"
#include "serve.h"
#include "shell/shell.h"
#include "verify.h"

namespace {

// What the game did in the run being verified, told by its probes.
server::Witness* g_witness = nullptr;

void campaign_over(std::uint16_t score) {
  if (g_witness) g_witness->campaign_over(score);
}

void cheat(bool god, bool warped) {
  if (g_witness) g_witness->cheat(god, warped);
}

std::string self_path() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--verify-child") == 0) {
    server::Witness witness;
    g_witness = &witness;
    qv::campaignprobe = &campaign_over;
    qv::cheatprobe = &cheat;
    return server::verify_child(argv[2], &qv::main, witness);
  }
  std::string error;
  const auto options = server::parse_options(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "quorvane-server: %s\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(server::usage(), stdout);
    return 0;
  }
  if (options->version) {
    std::printf("quorvane-server %s\nSQLite %s\nlibpqxx %s\ncpp-httplib %s\n",
                host::program_version(), sqlite3_libversion(), PQXX_VERSION, CPPHTTPLIB_VERSION);
    return 0;
  }
  const std::string exe = self_path();
  const std::string data = server::find_data_dir(exe);
  if (exe.empty() || data.empty()) {
    std::fprintf(stderr,
                 "quorvane-server: cannot find qorvan.spr and qorvan.scn beside %s or in "
                 "../share/quorvane\n",
                 exe.c_str());
    return 1;
  }
  return server::serve(*options, exe, data);
}
