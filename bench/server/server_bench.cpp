// qv_server_bench: the world table's server, each figure beside its goal.
// How fast a run is proven (machine seconds played per CPU second of the
// verifier, through the server's own verify()), and how long a submission and
// a read of the table take with 200 clients at once posting and reading.
// Run from the build folder (quorvane, quorvane-server and the data files are
// there); prints the rows and writes server-bench.json, whose rows have the
// fields of the benchmark's: figure, value, unit, goal, kind, what.
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "verify.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 200;
constexpr int kRounds = 5;  // each client's submissions, each followed by a read

struct Row {
  std::string figure;
  double value;
  std::string unit;
  double goal;
  bool at_least;
  std::string what;
  bool met() const { return std::isfinite(value) && (at_least ? value >= goal : value <= goal); }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of its own under the system's temp, with the data files linked.
struct Scratch {
  std::string path;
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "qv-server-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
    for (const char* f : {"qorvan.spr", "qorvan.scn"})
      fs::create_symlink(fs::absolute(f), fs::path(path) / f);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The replay the game records for a headless script, from no table.
std::string record(const std::string& script) {
  Scratch dir;
  std::ofstream(dir.file("run.txt")) << script;
  const std::string bin = fs::absolute("quorvane").string();
  const pid_t pid = qvproc::spawn(
      {bin, "--headless", "--script", dir.file("run.txt"), "--record", dir.file("run.replay")},
      "/dev/null");
  if (pid > 0) wait_for(pid);
  return slurp(dir.file("run.replay"));
}

// A campaign that wins wave 1 and scores 3; quit `quit_ms` after 45 s.
std::string campaign(double start, int quit_ms) {
  char b[512];
  std::snprintf(b, sizeof b,
                "%.3f press 1\n%.3f press lctrl\n+0.6 press lctrl\n+0.6 press lctrl\n"
                "+0.6 press lctrl\n+0.6 press lctrl\n%.3f press rctrl\n%.3f type Ann\n"
                "%.3f press enter\n%.3f press space\n%.3f press 3\n",
                start + 5, start + 7.7, start + 40, start + 41, start + 42, start + 43.5,
                start + 45 + quit_ms / 1000.0);
  return b;
}

// Machine seconds a replay plays: its last key's time.
double machine_seconds(const std::string& replay) {
  double last = 0;
  std::istringstream in(replay);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') last = std::stod(line);
  }
  return last;
}

double cpu_of_children() {
  rusage r{};
  ::getrusage(RUSAGE_CHILDREN, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(at, v.size() - 1)];
}

std::string fmt(double v) {
  char b[32];
  std::snprintf(b, sizeof b, v >= 100 ? "%.0f" : "%.3g", v);
  return b;
}

// Verifications of `replay` by the server's own verify(): machine seconds
// per CPU second of the verifier, each.
std::vector<double> speeds(const std::string& replay, int n, double& cpu_each) {
  const std::string exe = fs::absolute("quorvane-verify").string();
  const std::string data = fs::absolute(".").string();
  const double machine = machine_seconds(replay);
  std::vector<double> out;
  double total = 0;
  for (int i = 0; i < n; ++i) {
    const double before = cpu_of_children();
    const server::Verdict v = server::verify(exe, data, replay);
    const double cpu = cpu_of_children() - before;
    if (v.status != 201) {
      std::fprintf(stderr, "qv_server_bench: the run was refused: %s\n", v.error.c_str());
      return {};
    }
    total += cpu;
    out.push_back(machine / cpu);
  }
  cpu_each = total / n;
  return out;
}

struct Server {
  pid_t pid = -1;
  int port = 0;
  bool start(const Scratch& dir) {
    const std::string log = dir.file("server.log");
    pid = qvproc::spawn(
        {fs::absolute("quorvane-server").string(), "--listen", "127.0.0.1:0", "--db",
         dir.file("world.sqlite"), "--rate-limit", "0", "--queue", std::to_string(2 * kClients)},
        "/dev/null", log);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      const std::string text = slurp(log);
      const auto at = text.find("http://127.0.0.1:");
      if (at != std::string::npos && text.find("/ (", at) != std::string::npos) {
        port = std::stoi(text.substr(at + 17));
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  ~Server() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      wait_for(pid);
    }
  }
};

// Latency: 200 clients at once, each posting its own run and reading the
// table, five times; false when the server did not start.
bool load_rows(std::vector<Row>& rows) {
  std::vector<std::string> runs(kClients);
  {
    std::vector<std::thread> makers;
    for (int t = 0; t < 15; ++t) {
      makers.emplace_back([&runs, t] {
        for (int i = t; i < kClients; i += 15)
          runs[static_cast<std::size_t>(i)] = record(campaign(0, i));
      });
    }
    for (auto& m : makers) m.join();
  }
  Scratch dir;
  Server server;
  if (!server.start(dir)) {
    std::fprintf(stderr, "qv_server_bench: quorvane-server did not start\n");
    return false;
  }
  std::mutex mu;
  std::vector<double> posts, reads;
  std::map<std::string, int> failed;  // the answers that were not 2xx, by kind
  std::barrier go(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client http("127.0.0.1", server.port);
      http.set_read_timeout(300, 0);
      go.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) {
        const auto t0 = Clock::now();
        const auto p = http.Post("/api/runs?name=C" + std::to_string(c),
                                 runs[static_cast<std::size_t>(c)], "text/plain");
        const auto t1 = Clock::now();
        const auto g = http.Get("/api/table");
        const auto t2 = Clock::now();
        std::lock_guard lk(mu);
        posts.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        reads.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        const int ps = p ? p->status : -1, gs = g ? g->status : -1;
        if (ps != 201 && ps != 200)
          ++failed["POST " + (p ? std::to_string(ps) : to_string(p.error()))];
        if (gs != 200) ++failed["GET " + (g ? std::to_string(gs) : to_string(g.error()))];
      }
    });
  }
  for (auto& t : clients) t.join();
  const std::string load = std::to_string(kClients) + " clients at once, each posting its own " +
                           "45-second campaign and then reading the best 100, " +
                           std::to_string(kRounds) + " times (" + std::to_string(posts.size()) +
                           " of each); one server, SQLite, " +
                           std::to_string(std::thread::hardware_concurrency()) + " verifiers";
  rows.push_back({"submission latency p50", percentile(posts, 0.5), "ms", 1000, false,
                  "POST /api/runs to its verdict; " + load});
  rows.push_back({"submission latency p99", percentile(posts, 0.99), "ms", 5000, false,
                  "POST /api/runs to its verdict, as above"});
  rows.push_back({"table read latency p50", percentile(reads, 0.5), "ms", 100, false,
                  "GET /api/table beside the submissions, as above"});
  rows.push_back({"table read latency p99", percentile(reads, 0.99), "ms", 500, false,
                  "GET /api/table beside the submissions, as above"});
  int refused = 0;
  std::string kinds;
  for (const auto& [kind, n] : failed) {
    refused += n;
    kinds += (kinds.empty() ? "; not: " : ", ") + kind + " x" + std::to_string(n);
  }
  const double requests = 2.0 * static_cast<double>(posts.size());
  rows.push_back({"requests answered 2xx under that load", 100.0 * (requests - refused) / requests,
                  "%", 100, true, "every submission and read of the load above" + kinds});

  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // --verification: the two speed rows alone, without the load and without
  // writing server-bench.json.
  const bool speed_only = argc == 2 && std::string(argv[1]) == "--verification";
  if (argc > 1 && !speed_only) {
    std::fprintf(stderr, "usage: qv_server_bench [--verification]\n");
    return 2;
  }
  if (!fs::exists("quorvane-server") || !fs::exists("quorvane") || !fs::exists("qorvan.spr")) {
    std::fprintf(stderr, "qv_server_bench: run it in the build folder\n");
    return 2;
  }
  std::vector<Row> rows;

  // Verification speed: the longest honest run a submission may be (the
  // story screen for 5.6 hours, then a campaign), and a short one.
  const std::string long_run = record("5 press 2\n20000 press esc\n" + campaign(20000, 0));
  double long_cpu = 0, short_cpu = 0;
  const std::vector<double> long_speeds = speeds(long_run, 3, long_cpu);
  const std::string short_run = record(campaign(0, 0));
  const std::vector<double> short_speeds = speeds(short_run, 20, short_cpu);
  rows.push_back({"verification, a 5.6-hour run", median(long_speeds), "x real", 10000, true,
                  fmt(machine_seconds(long_run)) +
                      " machine seconds (the story screen, then a campaign) proven by the "
                      "server's verify(), machine time over the verifier's CPU time (user + "
                      "system, start-up included); median of 3, " +
                      fmt(long_cpu) + " CPU s each"});
  rows.push_back({"verification, a 45-second campaign", median(short_speeds), "x real", 10000, true,
                  "one short campaign, the verifier's start-up included: " + fmt(short_cpu * 1000) +
                      " CPU ms each; median of 20"});

  if (!speed_only && !load_rows(rows)) return 2;

  std::printf("Quorvane world table's server\n");
  json out = json::array();
  bool ok = true;
  for (const Row& r : rows) {
    std::printf("  %-38s %10s %-7s goal %s %s  %s\n", r.figure.c_str(), fmt(r.value).c_str(),
                r.unit.c_str(), r.at_least ? ">=" : "<=", fmt(r.goal).c_str(),
                r.met() ? "met" : "MISSED");
    std::printf("      %s\n", r.what.c_str());
    ok = ok && r.met();
    out.push_back({{"figure", r.figure},
                   {"value", std::isfinite(r.value) ? json(r.value) : json(nullptr)},
                   {"unit", r.unit},
                   {"goal", r.goal},
                   {"kind", r.at_least ? "at_least" : "at_most"},
                   {"what", r.what}});
  }
  if (!speed_only) {  // the table's rows are all the server's
    std::ofstream("server-bench.json")
        << json{{"section", "Quorvane world table's server"}, {"rows", out}}.dump(2) << "\n";
    std::printf("written: server-bench.json\n");
  }
  return ok ? 0 : 1;
}
