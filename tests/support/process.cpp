/*
 * Starts child processes by spawn, fork or the shell, and reduces the way each ends to an exit
 * status or -1. Waiting is done by polling against a deadline, after which the child is killed and
 * reaped. A forked child also sends its standard error through a pipe that must be read while it
 * runs, so start has to be followed by finish. The X server reports its display number through a
 * pipe as well.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace qvproc {

pid_t spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
            const std::vector<std::string>& env) {
  // A variable given in `env` replaces this process's of the same name.
  auto given = [&env](const char* e) {
    // For "PATH=/bin" the name is "PATH"; requiring '=' right after it below keeps "PATHX=1" from
    // counting as the same variable.
    const std::string_view name(e, std::strcspn(e, "="));
    for (const auto& g : env)
      if (g.size() > name.size() && g.compare(0, name.size(), name) == 0 && g[name.size()] == '=')
        return true;
    return false;
  };
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e)
    if (!given(*e)) envs.emplace_back(*e);
  envs.insert(envs.end(), env.begin(), env.end());
  // These arrays only point into `argv` and `envs`, so both must stay unchanged until the spawn is
  // done.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err.empty()) {
    // Shares the description just opened as 1, and with it the file offset, so output and errors
    // do not overwrite each other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  // A pid of -1 would make waitpid wait for any child at all.
  if (pid <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + limit;
  int st = 0;
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be ignored, so this wait ends soon, and it leaves no zombie.
      waitpid(pid, &st, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int run(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
        const std::vector<std::string>& env, std::chrono::milliseconds limit) {
  return wait_exit(spawn(argv, out, err, env), limit);
}

Capture::Capture(int fd, const std::string& path) : fd(fd) {
  // Text buffered so far belongs to the old destination, so it goes out before the descriptor is
  // switched; the destructor flushes for the mirrored reason.
  std::fflush(nullptr);
  saved = dup(fd);
  const int f = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(f, fd);
  close(f);
}

Capture::~Capture() {
  std::fflush(nullptr);
  dup2(saved, fd);
  close(saved);
}

int shell(const std::string& cmd) {
  const int st = std::system(cmd.c_str());
  return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string output(const std::string& cmd, int* status) {
  std::string out;
  int st = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    st = pclose(p);
  }
  if (status) *status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

Child start(const std::function<int()>& body) {
  Child c;
  int fds[2];
  if (pipe(fds) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    // Leaves without running the exit handlers or flushing the stdio buffers inherited from the
    // parent, which would otherwise act twice.
    _exit(body());
  }
  close(fds[1]);
  // Lets a read return at once when the pipe is empty, so finish can go on polling the child.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  c.err_fd = fds[0];
  return c;
}
void finish(Child& c) {
  if (c.pid <= 0) return;
  auto drain = [&] {
    char buf[512];
    for (ssize_t n; (n = read(c.err_fd, buf, sizeof buf)) > 0;)
      c.err.append(buf, static_cast<std::size_t>(n));
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  bool hung = false;
  while (waitpid(c.pid, &status, WNOHANG) == 0) {
    // A child that fills the pipe would block in its write and never exit, so the pipe is emptied
    // on each round.
    drain();
    if (std::chrono::steady_clock::now() > end) {
      kill(c.pid, SIGKILL);
      waitpid(c.pid, &status, 0);
      hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Picks up what was written between the last round and the child's end.
  drain();
  close(c.err_fd);
  c.status = !hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
Child inchild(const std::function<int()>& body) {
  Child c = start(body);
  finish(c);
  return c;
}

bool Xvfb::start(const std::string& program, const std::vector<std::string>& extra) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::vector<std::string> argv = {program,     "-displayfd", std::to_string(fds[1]),
                                   "-screen",   "0",          "1280x1024x24",
                                   "-nolisten", "tcp"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  pid = spawn(argv, "/dev/null", "/dev/null");
  // With the parent's copy closed, a server that dies early gives end of file here instead of a
  // full 10 s wait.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  while (pid > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return false;
  display = ":" + number;
  return true;
}

Xvfb::~Xvfb() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace qvproc
