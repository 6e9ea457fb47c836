/*
 * Runs the world table over HTTP: opens the database, sets up the routes and answers until a
 * signal or a failure ends it. A request first passes a rate limiter; a submitted replay then goes
 * through the quick checks, waits at the gate for a verifier's place, is verified, and only then
 * reaches the database. Gate, limiters and database are locals of serve() that the handlers hold
 * by reference, shared by the pool's threads. The signal mask has to be set before those threads
 * start. The lookup functions find the data files and the verifier from the executable's own
 * folder.
 */
#include "serve.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "core/version.h"
#include "db.h"
#include "submission.h"
#include "verify.h"

namespace server {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void say(const std::string& line) {
  std::fprintf(stderr, "quorvane-server: %s\n", line.c_str());
}

// A request's path as a log shows it: control bytes and non-ASCII escaped.
std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // The backslash is escaped as well, so a literal "\x0A" in a path cannot be mistaken for an
    // escaped newline.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  }
  return out;
}

// UTC with milliseconds: 1500 becomes 1970-01-01T00:00:01.500Z. gmtime_r fills a local struct, so
// handlers on several threads do not share a buffer.
std::string iso_time(std::int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return b;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void send(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // Compact output. The replace handler puts U+FFFD for bytes that are not valid UTF-8, where the
  // default would throw.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// Every refusal has the same shape, {"error": why}. A retry_after of 0 leaves the header out.
void refuse(httplib::Response& res, int status, const std::string& why, unsigned retry_after = 0) {
  if (retry_after) res.set_header("Retry-After", std::to_string(retry_after));
  send(res, status, json{{"error", why}});
}

// At most `active` verifications at once, `waiting` more queued for a
// place; beyond that a submission is turned away.
class Gate {
 public:
  Gate(unsigned active, unsigned waiting) : max_active_(active), max_waiting_(waiting) {}
  // Blocks while every place is taken and the queue has room. A true result has to be paired with
  // one leave(); false means the queue is full and nothing is held.
  bool enter() {
    std::unique_lock lk(mu_);
    if (active_ >= max_active_) {
      if (waiting_ >= max_waiting_) return false;
      ++waiting_;
      // The condition is checked again on waking, because a newcomer may have taken the freed
      // place first.
      cv_.wait(lk, [&] { return active_ < max_active_; });
      --waiting_;
    }
    ++active_;
    return true;
  }
  void leave() {
    std::lock_guard lk(mu_);
    --active_;
    cv_.notify_one();
  }
  // Seconds until a place is likely free.
  unsigned retry_after() {
    std::lock_guard lk(mu_);
    // Counts one second for each full round of waiting runs: 8 waiting on 4 places gives 3. It
    // divides by the number of places, which parse_options() keeps at one or more.
    return 1 + waiting_ / max_active_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  unsigned active_ = 0, waiting_ = 0;
  const unsigned max_active_, max_waiting_;
};

// A token bucket for each client address: `per_minute` tokens a minute, as
// many at most; 0 lets everything through.
class Limiter {
 public:
  // For 30 a minute, rate_ is 0.5 tokens a second and burst_ is 30.
  explicit Limiter(double per_minute) : rate_(per_minute / 60.0), burst_(per_minute) {}
  // 0 when the request may go on, else the seconds to wait.
  unsigned take(const std::string& who) {
    if (rate_ <= 0) return 0;
    const double now = seconds();
    std::lock_guard lk(mu_);
    // Bounds the map's growth; the sweep visits every bucket, so it runs only above this size.
    if (buckets_.size() > 100000) prune(now);
    // A new address starts with a full bucket. For a known one, the tokens earned since its last
    // request are added, never above the burst.
    auto [it, fresh] = buckets_.try_emplace(who, Bucket{burst_, now});
    Bucket& b = it->second;
    if (!fresh) b.tokens = std::min(burst_, b.tokens + (now - b.at) * rate_);
    b.at = now;
    if (b.tokens >= 1) {
      b.tokens -= 1;
      return 0;
    }
    // The time until one whole token, cut to whole seconds plus one so that it is not too early:
    // with 0.4 tokens at 0.5 a second, 1.2 becomes 2.
    return static_cast<unsigned>((1 - b.tokens) / rate_) + 1;
  }

 private:
  struct Bucket {
    double tokens, at;
  };
  // The steady clock does not jump when the system time is set, so refills stay even.
  static double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Forgets the addresses whose buckets have filled up again.
  void prune(double now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      if (it->second.tokens + (now - it->second.at) * rate_ >= burst_) {
        it = buckets_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::mutex mu_;
  std::map<std::string, Bucket> buckets_;
  const double rate_, burst_;
};

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An installed server's data files and verifier, relative to its folder
// (set by the build from the install's layout).
#ifdef QV_SERVER_DATA_FROM_BIN
constexpr const char* kDataFromBin = QV_SERVER_DATA_FROM_BIN;
#else
constexpr const char* kDataFromBin = "../share/quorvane";
#endif
#ifdef QV_VERIFY_FROM_BIN
constexpr const char* kVerifyFromBin = QV_VERIFY_FROM_BIN;
#else
constexpr const char* kVerifyFromBin = "../libexec/quorvane-server";
#endif

// A name without a slash, as when started through PATH, gives the current folder.
fs::path folder_of(const std::string& exe) {
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? fs::path(".") : fs::path(exe.substr(0, slash));
}

// The folders, each once, in order.
std::vector<std::string> places(std::initializer_list<fs::path> dirs) {
  std::vector<std::string> out;
  for (const fs::path& dir : dirs) {
    // Normalized by text alone, without asking the disk, so that equal folders spelled differently
    // compare equal: "/usr/bin/../share/quorvane" becomes "/usr/share/quorvane".
    const std::string d = dir.lexically_normal().string();
    if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  }
  return out;
}

}  // namespace

// Search order, with the executable's own folder first. With the default kDataFromBin the second
// and third entries are the same, and places() keeps one.
std::vector<std::string> data_dirs(const std::string& exe) {
  const fs::path bin = folder_of(exe);
  return places(
      {bin, bin / kDataFromBin, bin / "../share/quorvane", bin / "../share/games/quorvane"});
}

std::vector<std::string> verifier_dirs(const std::string& exe) {
  const fs::path bin = folder_of(exe);
  return places({bin, bin / kVerifyFromBin});
}

// Both files have to be in the same folder; one holding a single file is passed over. Empty when
// none fits.
std::string find_data_dir(const std::string& exe) {
  for (const std::string& d : data_dirs(exe))
    if (is_file(d + "/qorvan.spr") && is_file(d + "/qorvan.scn")) return d;
  return "";
}

std::string find_verifier(const std::string& exe) {
  for (const std::string& d : verifier_dirs(exe)) {
    const std::string path = d + "/quorvane-verify";
    // access() alone would also accept a folder, since folders carry the execute bit too.
    if (is_file(path) && ::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

int serve(const Options& o, const std::string& verifier, const std::string& data_dir) {
  std::string error;
  std::string where = o.db;
  // default_db() is called only when no --db was given, and makes its folder as it goes.
  if (where.empty() && (where = default_db(error)).empty()) {
    say(error);
    return 1;
  }
  std::unique_ptr<Db> db = open_db(where, error);
  if (!db) {
    say(error);
    return 1;
  }

  // SIGTERM and SIGINT are taken by one thread, which stops the server;
  // every other thread starts with them blocked.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  // Threads inherit this mask, so it is set before the pool and the stopper exist; a thread left
  // unblocked could take the signal and end the process without a clean stop.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  httplib::Server http;
  const auto queue = static_cast<unsigned>(o.queue);
  // The gate can hold at most verifiers + queue handlers, so sixteen threads remain for reads and
  // for refusing further submissions.
  const unsigned threads = o.verifiers + queue + 16;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http.set_payload_max_length(kMaxReplayBytes);
  http.set_read_timeout(10, 0);
  http.set_write_timeout(10, 0);

  Gate gate(o.verifiers, queue);
  // Widened to 64 bits before the shift from MiB to bytes: 4096 << 20 would not fit in 32.
  const VerifyLimits limits{std::uint64_t{o.memory_mb} << 20, o.cpu_seconds, o.wall_seconds};
  // Reads get twenty times the submission rate, 600 a minute by default. A limit of 0 makes both
  // zero and so turns both limiters off.
  Limiter submissions(o.rate_limit), reads(20.0 * o.rate_limit);
  std::mutex log_mu;

  http.set_logger([&log_mu](const httplib::Request& req, const httplib::Response& res) {
    // Keeps lines from different threads whole and apart.
    std::lock_guard lk(log_mu);
    std::fprintf(stderr, "quorvane-server: %s %s %s %d\n", printable(req.remote_addr).c_str(),
                 printable(req.method).c_str(), printable(req.path).c_str(), res.status);
  });
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // Only API answers without a body are filled in, so the messages written by refuse() stay as
    // they are.
    if (res.body.empty() && req.path.rfind("/api/", 0) == 0)
      refuse(res, res.status, res.status == 413 ? "a replay is at most 1 MiB" : "not found");
  });
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        // Rethrown so that the type can be told apart: a DbError is temporary and asks the client
        // to come back, anything else is a plain 500. The details go to the log and not to the
        // client.
        try {
          if (e) std::rethrow_exception(e);
        } catch (const DbError& d) {
          say(std::string("database: ") + d.what());
          refuse(res, 503, "the database cannot answer now", 5);
          return;
        } catch (const std::exception& x) {
          say(std::string("error: ") + x.what());
        } catch (...) {
        }
        refuse(res, 500, "the server failed");
      });
  // Runs ahead of routing, so requests for the site's files and for unknown paths use up tokens
  // too.
  http.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    Limiter& l = req.method == "POST" ? submissions : reads;
    if (const unsigned wait = l.take(req.remote_addr)) {
      refuse(res, 429, "too many requests: wait and send again", wait);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  http.Post("/api/runs", [&](const httplib::Request& req, httplib::Response& res) {
    if (!req.has_param("name")) return refuse(res, 400, "give the run a name: ?name=NAME");
    const std::string name = req.get_param_value("name");
    // A repeated name parameter is refused, as it would be unclear which one to store.
    if (req.get_param_value_count("name") != 1 || !valid_name(name))
      return refuse(res, 400, "a name is 1 to 20 printable characters");
    if (req.get_header_value("Content-Type").rfind("text/plain", 0) != 0)
      return refuse(res, 400, "send the replay as text/plain");
    std::string why;
    // Checked before the gate, so a malformed replay does not take up a verifier's place.
    if (!read_submission(req.body, why)) return refuse(res, 422, why);
    if (!gate.enter()) return refuse(res, 503, "every verifier is busy", gate.retry_after());
    Verdict v;
    try {
      v = verify(verifier, data_dir, req.body, limits);
    } catch (...) {
      gate.leave();
      throw;
    }
    // Given back before the database work, so a slow database does not keep a verifier's place
    // idle.
    gate.leave();
    if (v.status != 201) return refuse(res, v.status, v.error, v.status == 503 ? 5 : 0);
    bool inserted = false;
    // For a run already stored, the row carries the earlier name and time, not those just sent,
    // and the answer is 200 instead of 201.
    const Row row = db->put(v.hash, name, v.score, now_ms(), v.canonical, inserted);
    send(res, inserted ? 201 : 200,
         json{{"id", row.id}, {"name", row.name}, {"score", row.score}, {"rank", db->rank(row)}});
  });

  http.Get("/api/table", [&](const httplib::Request& req, httplib::Response& res) {
    int limit = 100;
    if (req.has_param("limit")) {
      const std::string l = req.get_param_value("limit");
      // The order matters: length and digits are checked first, so stoi gets only one to four
      // digits and cannot throw.
      if (l.empty() || l.size() > 4 || l.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(l) < 1 || std::stoi(l) > 1000)
        return refuse(res, 400, "limit is a number from 1 to 1000");
      limit = std::stoi(l);
    }
    json entries = json::array();
    // Position serves as rank, because table() returns the rows in the order rank() counts by.
    std::int64_t rank = 0;
    for (const Row& r : db->table(limit)) {
      entries.push_back(json{{"rank", ++rank},
                             {"id", r.id},
                             {"name", r.name},
                             {"score", r.score},
                             {"at", iso_time(r.at_ms)}});
    }
    send(res, 200, json{{"entries", entries}});
  });

  // Eighteen digits stay below the 64-bit maximum of about 9.2e18, so stoll cannot overflow.
  http.Get(R"(/api/runs/(\d{1,18}))", [&](const httplib::Request& req, httplib::Response& res) {
    const auto text = db->replay(std::stoll(req.matches[1].str()));
    if (!text) return refuse(res, 404, "no such run");
    res.set_content(*text, "text/plain; charset=utf-8");
  });

  if (!o.site.empty()) {
    if (!http.set_mount_point("/", o.site)) {
      say("--site: " + o.site + " is not a folder");
      return 1;
    }
    http.set_file_extension_and_mimetype_mapping("data", "application/octet-stream");
    http.set_file_extension_and_mimetype_mapping("html", "text/html; charset=utf-8");
  }

  // The listening socket: the address reusable at once after a restart, but
  // never shared with another server on the same port.
  int listener = -1;
  bool bound_yet = false;
  // Replaces the library's own socket options. The socket is noted here because its backlog is
  // raised after the bind.
  http.set_socket_options([&listener, &bound_yet](socket_t sock) {
    if (bound_yet) return;
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listener = sock;
  });
  int port = o.port;
  // With port 0 the system picks one, and `port` takes the real number for the line logged below.
  const bool bound =
      port == 0 ? (port = http.bind_to_any_port(o.host)) > 0 : http.bind_to_port(o.host, port);
  bound_yet = true;
  if (!bound) {
    say("cannot listen on " + o.host + ":" + std::to_string(o.port));
    return 1;
  }
  // The library listens with a backlog of 5: room for a burst of clients
  // connecting at once instead.
  if (listener >= 0) ::listen(listener, SOMAXCONN);
  // An IPv6 address goes back into brackets, so that its colons are not read as the port's in the
  // URL.
  const std::string host = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
  say("listening on http://" + host + ":" + std::to_string(port) + "/ (" +
      (is_postgres_url(where) ? std::string("PostgreSQL") : "SQLite " + where) + ", " +
      std::to_string(o.verifiers) + " verifiers)");

  // Started only after the last early return, since destroying a std::thread that was never joined
  // ends the process. It inherits the blocked signals, which sigwait() requires.
  std::thread stopper([&http, stops] {
    int sig = 0;
    sigwait(&stops, &sig);
    http.stop();
  });
  const bool served = http.listen_after_bind();
  // Woken by a stop request, or by the server failing on its own.
  pthread_kill(stopper.native_handle(), SIGTERM);
  // Joined before the return, as the thread uses `http`, which is a local here.
  stopper.join();
  say("stopped");
  return served ? 0 : 1;
}

}  // namespace server
