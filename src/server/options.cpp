/*
 * Turns the server's arguments into an Options value and works out where the default database
 * lives. parse_options() goes through the arguments once, writes each checked value into the
 * result and stops at the first bad one with a message in `error`. Numbers share one strict
 * decimal parser, so signs, spaces and suffixes are refused. Defaults that depend on the machine
 * are filled in after the loop. default_db() is a separate call because it makes folders on the
 * disk, which parsing does not.
 */
#include "options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace server {

namespace {

// Nine digits at most, so the value is below 1,000,000,000: stoul cannot overflow and the result
// fits a 32-bit unsigned. "65535" passes a limit of 65535, while "65536", "+1" and an empty string
// give nullopt.
std::optional<unsigned> number(const std::string& s, unsigned most) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long v = std::stoul(s);
  if (v > most) return std::nullopt;
  return static_cast<unsigned>(v);
}

}  // namespace

const char* usage() {
  return "usage: quorvane-server [options]\n"
         "The world table: proves each submitted run by playing it, keeps the proven ones.\n"
         "\n"
         "  --listen HOST:PORT  where to answer (default 127.0.0.1:8080; port 0: any free one)\n"
         "  --db PATH           the SQLite database file (default\n"
         "                      $XDG_DATA_HOME/quorvane/world.sqlite)\n"
         "  --db postgresql://USER@HOST:PORT/NAME  a PostgreSQL database instead\n"
         "  --site DIR          serve the built page from DIR too, on the same origin\n"
         "  --verifiers N       runs verified at once (default: one for each core)\n"
         "  --queue N           runs waiting for a verifier before the server answers 503\n"
         "                      (default: four for each verifier)\n"
         "  --rate-limit N      submissions a minute from one address (default 30; 0: no limit)\n"
         "  --memory-limit MB   a verifier's memory (default 512)\n"
         "  --cpu-limit S       a verifier's CPU time in seconds (default 60)\n"
         "  --time-limit S      a verifier's time on the clock in seconds (default 120)\n"
         "  --help              this text\n"
         "  --version           the version\n"
         "\n"
         "API: POST /api/runs?name=NAME (a replay, text/plain), GET /api/table?limit=N,\n"
         "GET /api/runs/ID. See quorvane-server(6).\n";
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
  Options o;
  struct Number {
    unsigned* to;
    unsigned least, most;
  };
  // Options that differ only in target and range share one branch. The pointers lead into `o`, so
  // they are good only while this call runs.
  const std::map<std::string, Number> numbers = {
      {"--verifiers", {&o.verifiers, 1, 256}},
      {"--rate-limit", {&o.rate_limit, 0, 1000000}},
      {"--memory-limit", {&o.memory_mb, 1, 1u << 26}},  // 64 TiB: room for a sanitizer's shadow
      {"--cpu-limit", {&o.cpu_seconds, 1, 86400}},
      {"--time-limit", {&o.wall_seconds, 1, 86400}},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument whatever it looks like and moves `i` past it, so the loop does not
    // read the value as an option.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      // Parsing goes on after --help and --version, so a bad option later in the line still fails
      // the call.
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--listen") {
      if (!value(v)) return std::nullopt;
      // Split at the last colon, since an IPv6 address has colons of its own: "[::1]:8080" gives
      // "[::1]" and 8080, and the brackets are then dropped.
      const auto colon = v.rfind(':');
      std::string host = colon == std::string::npos ? "" : v.substr(0, colon);
      if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
      const auto port =
          colon == std::string::npos ? std::nullopt : number(v.substr(colon + 1), 65535);
      // A missing colon leaves both host and port empty and ends up here too; port 0 is a valid
      // number and passes.
      if (host.empty() || !port) {
        error = "--listen takes HOST:PORT, not '" + v + "'";
        return std::nullopt;
      }
      o.host = host;
      o.port = static_cast<int>(*port);
    } else if (a == "--db") {
      if (!value(o.db)) return std::nullopt;
      if (o.db.empty()) {
        error = "--db needs a path or a postgresql:// URL";
        return std::nullopt;
      }
    } else if (a == "--site") {
      if (!value(o.site)) return std::nullopt;
    } else if (const auto n = numbers.find(a); n != numbers.end()) {
      if (!value(v)) return std::nullopt;
      const auto got = number(v, n->second.most);
      if (!got || *got < n->second.least) {
        error = a + ": bad number '" + v + "'";
        return std::nullopt;
      }
      *n->second.to = *got;
    } else if (a == "--queue") {
      // Kept apart from the table above because the field is signed: -1 stands for "not given",
      // while an explicit 0 means that nothing may wait.
      if (!value(v)) return std::nullopt;
      const auto got = number(v, 100000);
      if (!got) {
        error = a + ": bad number '" + v + "'";
        return std::nullopt;
      }
      o.queue = static_cast<int>(*got);
    } else {
      error = "unknown option '" + a + "' (see --help)";
      return std::nullopt;
    }
  }
  // hardware_concurrency() may return 0 when the count is unknown, hence the floor of one.
  if (o.verifiers == 0) o.verifiers = std::max(1u, std::thread::hardware_concurrency());
  // Has to follow the line above, as it uses the final count: 8 verifiers give a queue of 32.
  if (o.queue < 0) o.queue = static_cast<int>(4 * o.verifiers);
  return o;
}

std::string default_db(std::string& error) {
  std::string base;
  // A relative XDG_DATA_HOME is passed over in favour of HOME, so the database does not depend on
  // the folder the server was started in.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::string(h) + "/.local/share";
  } else {
    error = "no data folder: set XDG_DATA_HOME or HOME, or give --db";
    return "";
  }
  // Each folder of the way, as mkdir -p.
  const std::string dir = base + "/quorvane";
  // Stops at each slash and at the end: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the
  // root, and EEXIST lets folders that are already there pass.
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    if (::mkdir(dir.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST) {
      error = "cannot make " + dir + ": " + std::strerror(errno);
      return "";
    }
  }
  return dir + "/world.sqlite";
}

}  // namespace server
