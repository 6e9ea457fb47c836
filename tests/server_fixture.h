// The world table's server as the tests drive it: the real program on a
// free port, a database of its own (an SQLite file, or a PostgreSQL cluster
// the tests start themselves), and runs recorded by the real game.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/process.h"

namespace qvworld {

using nlohmann::json;

using qvtest::slurp;

inline void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs argv to its end; its exit status (-1 when it did not exit).
inline int run(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
  return qvproc::run(argv, out);
}

// The replay the game records for a headless script, from no high-score
// table or from a file of these bytes.
inline std::string record(const std::string& script,
                          const std::optional<std::string>& table = std::nullopt) {
  qvtest::Scratch dir;
  spit(dir.file("run.txt"), script);
  if (table) spit(dir.file("qorvan.hi"), *table);
  run({qvtest::built("quorvane"), "--headless", "--script", dir.file("run.txt"), "--record",
       dir.file("run.replay")});
  return slurp(dir.file("run.replay"));
}

// A high-score table of ten names scoring 0, which any campaign enters.
inline std::string low_table() {
  std::string t;
  for (char c = 'a'; c < 'a' + 10; ++c) t += std::string(1, c) + std::string(11, '\0');
  return t;
}

// A campaign that wins wave 1 and scores 3, then enters the name and quits.
inline std::string honest_script() {
  return "5 press 1\n7.7 press lctrl\n+0.6 press lctrl\n+0.6 press lctrl\n+0.6 press lctrl\n"
         "+0.6 press lctrl\n40 press rctrl\n41 type Ann\n42 press enter\n43.5 press space\n"
         "45 press 3\n";
}

inline int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

struct Answer {
  int status = -1;  // -1: no answer
  json body;
  std::string text;
  std::string retry_after;
};

inline std::string encode(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    }
  }
  return out;
}

// The verifier's limits fitting the build, given to every server before a
// test's own options (the last of an option holds). Sanitized, a verifier
// runs about 25 times slower, and AddressSanitizer reserves some 20 TiB of
// address space before the program allocates a byte: the time limits are
// five times the defaults and the address space the default's beyond 32 TiB.
// Elsewhere the server's own defaults hold.
#ifdef QV_SANITIZED
inline constexpr unsigned kLimitScale = 5;
inline const std::vector<std::string> kBuildLimits = {
    "--memory-limit", std::to_string((32u << 20) + 512),
    "--cpu-limit",    std::to_string(60 * kLimitScale),
    "--time-limit",   std::to_string(120 * kLimitScale)};
#else
inline constexpr unsigned kLimitScale = 1;
inline const std::vector<std::string> kBuildLimits = {};
#endif

// quorvane-server on a port it picks itself, its log in a file.
struct Server {
  pid_t pid = -1;
  int port = 0;
  std::string log;
  std::string program = qvtest::built("quorvane-server");  // or an installed one

  // Starts it on `db` with these options besides; false when it does not
  // say where it listens within 10 s.
  bool start(const std::string& db, const std::string& log_path,
             std::vector<std::string> extra = {}) {
    log = log_path;
    std::vector<std::string> argv = {program,        "--listen", "127.0.0.1:0", "--db", db,
                                     "--rate-limit", "0"};
    argv.insert(argv.end(), kBuildLimits.begin(), kBuildLimits.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    pid = qvproc::spawn(argv, "/dev/null", log);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      const std::string text = slurp(log);
      const auto at = text.find("http://127.0.0.1:");
      if (at != std::string::npos && text.find("/ (", at) != std::string::npos) {
        port = std::stoi(text.substr(at + 17));
        return true;
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool alive() const { return pid > 0 && ::kill(pid, 0) == 0; }
  // Ends it with `sig`; its exit status (-1 when killed by a signal).
  int stop(int sig = SIGTERM) {
    if (pid <= 0) return -1;
    ::kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Server() { stop(SIGKILL); }

  Answer answer(const httplib::Result& r) const {
    Answer a;
    if (!r) return a;
    a.status = r->status;
    a.text = r->body;
    a.retry_after = r->get_header_value("Retry-After");
    if (r->get_header_value("Content-Type") == "application/json")
      a.body = json::parse(r->body, nullptr, false);
    return a;
  }
  Answer post(const std::string& name, const std::string& replay,
              const std::string& type = "text/plain") const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(150 * kLimitScale, 0);  // past the verifier's time limit
    return answer(c.Post(("/api/runs?name=" + encode(name)).c_str(), replay, type.c_str()));
  }
  Answer get(const std::string& path) const {
    httplib::Client c("127.0.0.1", port);
    return answer(c.Get(path.c_str()));
  }
};

// A PostgreSQL cluster of the tests' own, started once for the process as
// the `postgres` user when run as root; each fresh() is a database of its
// own. url() is empty, with `why`, where none can be started.
class Postgres {
 public:
  static Postgres& get() {
    static Postgres pg;
    return pg;
  }
  // A new empty database's URL, or "" when there is no cluster.
  std::string fresh() {
    if (port_ == 0) return "";
    const std::string name = "qvtest" + std::to_string(++made_);
    std::vector<std::string> argv = as_owner(
        {bin("createdb"), "-h", "127.0.0.1", "-p", std::to_string(port_), "-U", "postgres", name});
    if (run(argv) != 0) return "";
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + name;
  }
  const std::string& why() const { return why_; }
  // PostgreSQL 15 is installed: a cluster that does not start is a failure,
  // not a reason to skip.
  static bool installed() { return std::filesystem::exists(bin("initdb")); }
  ~Postgres() {
    if (port_ != 0) run(as_owner({bin("pg_ctl"), "-D", dir_ + "/data", "-m", "immediate", "stop"}));
  }

 private:
  Postgres() {
    if (!installed()) {
      why_ = "no PostgreSQL 15 (postgresql-15) installed";
      return;
    }
    if (folder_.path.empty()) return;
    dir_ = folder_.path;
    root_ = ::geteuid() == 0;
    if (root_) {
      // initdb and the server refuse root: the package's own user runs them.
      if (run({"chown", "postgres:postgres", dir_}) != 0) {
        why_ = "cannot give the scratch folder to the postgres user";
        return;
      }
    }
    const std::string data = dir_ + "/data";
    if (run(as_owner({bin("initdb"), "-D", data, "-U", "postgres", "--auth=trust", "-E", "UTF8"}),
            dir_ + "/initdb.log") != 0) {
      why_ = "initdb failed (see " + dir_ + "/initdb.log)";
      return;
    }
    const int port = free_port();
    const std::string opts =
        "-p " + std::to_string(port) + " -k " + dir_ + " -c listen_addresses=127.0.0.1 -c fsync=on";
    if (run(as_owner({bin("pg_ctl"), "-D", data, "-o", opts, "-l", dir_ + "/server.log", "-w", "-t",
                      "30", "start"})) != 0) {
      why_ = "pg_ctl could not start the server (see " + dir_ + "/server.log)";
      return;
    }
    port_ = port;
  }
  static std::string bin(const std::string& tool) { return "/usr/lib/postgresql/15/bin/" + tool; }
  std::vector<std::string> as_owner(std::vector<std::string> argv) const {
    if (root_) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
    return argv;
  }

  qvtest::TempFolder folder_{"qv-pg"};  // removed once the server has stopped
  std::string dir_, why_;
  bool root_ = false;
  int port_ = 0;
  int made_ = 0;
};

// In a suite's SetUp: skips a PostgreSQL case where PostgreSQL 15 is not
// installed, fails it where it is and no cluster started.
#define QVWORLD_NEED_DATABASE(db)                                                   \
  do {                                                                              \
    if ((db).empty()) {                                                             \
      if (qvworld::Postgres::installed()) FAIL() << qvworld::Postgres::get().why(); \
      GTEST_SKIP() << "no PostgreSQL: " << qvworld::Postgres::get().why();          \
    }                                                                               \
  } while (false)

// The databases a suite runs on: "sqlite" or "postgres".
inline std::string database(const std::string& kind, const qvtest::Scratch& dir) {
  return kind == "sqlite" ? dir.file("world.sqlite") : Postgres::get().fresh();
}

}  // namespace qvworld
