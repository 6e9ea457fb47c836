// quorvane-server's command line.
#pragma once

#include <optional>
#include <string>

namespace server {

struct Options {
  std::string host = "127.0.0.1";  // --listen HOST:PORT
  int port = 8080;
  std::string db;               // --db PATH or postgresql://... (empty: the data folder's file)
  std::string site;             // --site DIR: the built page, served beside the API
  unsigned verifiers = 0;       // --verifiers N (0: one for each core)
  int queue = -1;               // --queue N: runs waiting for a verifier (-1: four for each)
  unsigned rate_limit = 30;     // --rate-limit N: submissions a minute from one address (0: none)
  unsigned memory_mb = 512;     // --memory-limit MB: a verifier's address space
  unsigned cpu_seconds = 60;    // --cpu-limit S: a verifier's CPU time
  unsigned wall_seconds = 120;  // --time-limit S: a verifier's time on the clock
  bool help = false;
  bool version = false;
};

// Nullopt with `error` on a bad command line.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);
const char* usage();

// The default database: world.sqlite in $XDG_DATA_HOME/quorvane (or
// ~/.local/share/quorvane), its folder made when missing; empty with `error`.
std::string default_db(std::string& error);

}  // namespace server
