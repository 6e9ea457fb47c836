/*
 * Proves a replay by having another process play it, then comparing the scores it reports with
 * those the replay claims. verify() checks the text, spawns the verifier with one pipe as its
 * standard input and another as its result descriptor, sets its limits, then feeds it and collects
 * its JSON in a single poll loop. judge() turns that JSON into a Verdict. A Verdict starts at
 * status 422, so a return that sets only the error refuses the run; 503 marks trouble on the
 * server's side.
 */
#include "verify.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "submission.h"

extern char** environ;

namespace server {

using nlohmann::json;

namespace {

// A descriptor above the standard three and the result's, close-on-exec.
int high_fd(int fd) {
  // The spawn actions overwrite descriptors 0 to 3 one after another, so a pipe end sitting on one
  // of them could be lost before its own dup2 ran. With descriptor 0 closed in the server, pipe2
  // may hand out 0, which moves to 10 or above.
  if (fd > kResultFd) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  // This is -1 when no descriptor was left. The old one is closed either way, and Pipe::open then
  // returns false.
  return moved;
}

// Owns both ends: the destructor closes what shut() has not, which covers the early returns of
// verify(). shut() leaves -1 behind, so a second call cannot close a number that has since been
// reused.
struct Pipe {
  int r = -1, w = -1;
  bool open() {
    int fds[2];
    // Close-on-exec keeps the server's ends out of the verifier. A child holding its own copy of
    // in.w would never see the end of its input.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    r = high_fd(fds[0]);
    w = high_fd(fds[1]);
    return r >= 0 && w >= 0;
  }
  static void shut(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~Pipe() {
    shut(r);
    shut(w);
  }
};

std::string list(const std::vector<unsigned>& v) {
  std::string s;
  for (unsigned n : v) s += (s.empty() ? "" : ", ") + std::to_string(n);
  return s.empty() ? "none" : s;
}

// A field that is missing or of the wrong type throws json::exception, which verify() catches. The
// order of the tests picks the reason given when several apply: god mode is named before a wrong
// claim.
Verdict judge(const json& out) {
  Verdict v;
  if (out.contains("error")) {
    v.status = out.value("status", 422);
    v.error =
        v.status == 503 ? "the server cannot read its data files" : out["error"].get<std::string>();
    return v;
  }
  const int status = out.at("status").get<int>();
  const auto scores = out.at("scores").get<std::vector<unsigned>>();
  const auto claims = out.at("claims").get<std::vector<unsigned>>();
  // Status 124 goes on to the checks below just as 0 does.
  if (status == 2 || status == 3) {
    v.status = 503;
    v.error = "the server cannot read its data files";
  } else if (status != 0 && status != 124) {
    v.error = "the game ended with status " + std::to_string(status);
  } else if (out.at("god").get<bool>()) {
    v.error = "a campaign was played with god mode on";
  } else if (out.at("warp").get<bool>()) {
    v.error = "a campaign was started from the warp screen";
  } else if (scores.empty()) {
    v.error = out.at("until").get<bool>()
                  ? "the run passes the machine-time limit before any campaign ends"
                  : "the run ends before any campaign";
  } else if (scores != claims) {
    // Order and length count too: claims of 100, 250 do not match scores of 250, 100.
    v.error = "the replay claims " + list(claims) + ", the run scored " + list(scores);
  } else {
    v.status = 201;
    // The best campaign counts: 120, 450, 300 give 450. An empty list was turned away above, so
    // max_element has an element to point at.
    v.score = *std::max_element(scores.begin(), scores.end());
    v.canonical = out.at("canonical").get<std::string>();
    v.hash = sha256_hex(v.canonical);
  }
  return v;
}

}  // namespace

Verdict verify(const std::string& exe, const std::string& data_dir, const std::string& replay,
               const VerifyLimits& limits) {
  Verdict v;
  std::string error;
  // Refuses a bad text before paying for a process. The parsed result is dropped, since the child
  // parses the text again.
  if (!read_submission(replay, error)) {
    v.error = error;
    return v;
  }
  auto fail = [&v](const char* why) {
    v.status = 503;
    v.error = why;
    return v;
  };
  Pipe in, result;
  if (!in.open() || !result.open()) return fail("the server is out of descriptors");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.r, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, result.w, kResultFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A spawned process inherits the signal mask and ignored signals. Clearing both lets SIGXCPU
  // from the CPU limit end the verifier.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string data = data_dir;
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), data.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return fail("the server cannot start a verifier");
  // While the server held result.w open, reading result.r would never reach the end of the report.
  Pipe::shut(in.r);
  Pipe::shut(result.w);

  // The limits hold before the child has its replay, so before it plays.
  const rlimit memory{limits.memory_bytes, limits.memory_bytes};
  // The soft limit sends SIGXCPU and the hard one SIGKILL: by default at 60 and 61 seconds of CPU
  // time.
  const rlimit cpu{limits.cpu_seconds, limits.cpu_seconds + 1};
  const rlimit nothing{0, 0};
  if (kMemoryLimited) ::prlimit(pid, RLIMIT_AS, &memory, nullptr);
  ::prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
  ::prlimit(pid, RLIMIT_CORE, &nothing, nullptr);
  ::prlimit(pid, RLIMIT_FSIZE, &nothing, nullptr);  // it writes no file

  // Feed the replay and read the result, both under the wall-time limit.
  ::fcntl(in.w, F_SETFL, O_NONBLOCK);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(limits.wall_seconds);
  std::string out;
  std::size_t fed = 0;
  bool timed_out = false;
  for (;;) {
    // Worked out afresh on each pass, so a steady trickle of events cannot stretch the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd fds[2] = {{result.r, POLLIN, 0}, {in.w, POLLOUT, 0}};
    const int n = ::poll(fds, in.w >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (in.w >= 0 && fds[1].revents) {
      // The pipe may take only part of the replay; `fed` marks where the next write goes on.
      const ssize_t w = ::write(in.w, replay.data() + fed, replay.size() - fed);
      if (w > 0) fed += static_cast<std::size_t>(w);
      if (w < 0 && errno != EAGAIN && errno != EINTR) fed = replay.size();
      // Closing the pipe tells the verifier the replay is complete, as it reads to the end of
      // input before it plays.
      if (fed == replay.size()) Pipe::shut(in.w);
    }
    if (fds[0].revents) {
      char block[65536];
      const ssize_t r = ::read(result.r, block, sizeof block);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r <= 0) break;
      out.append(block, static_cast<std::size_t>(r));
      if (out.size() > 64u << 20) break;
    }
  }
  // The kill has to precede waitpid, which would otherwise wait for the overdue run to end by
  // itself.
  if (timed_out) ::kill(pid, SIGKILL);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    v.error = "the run took longer than the server's limit to verify";
    return v;
  }
  // A verifier that refuses a replay but delivers its report returns 0, so that report still
  // reaches judge(). A signal or another status means there is none to rely on.
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    v.error = "the run could not be played within the server's limits";
    return v;
  }
  try {
    return judge(json::parse(out));
  } catch (const json::exception&) {
    v.error = "the run could not be played within the server's limits";
    return v;
  }
}

std::string sha256_hex(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), md, &n, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    // The high half goes first, so 0xA7 becomes "a7" and the 32 bytes become 64 digits.
    s += kHex[md[i] >> 4];
    s += kHex[md[i] & 15];
  }
  return s;
}

}  // namespace server
