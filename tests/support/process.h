// Child processes, and an X server of their own, for the window tests and
// the benchmark.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qvproc {

// Starts argv[0] (searched on PATH) with standard input from /dev/null,
// standard output to `out` and standard error to `err` (with the output
// when `err` is empty), and `env` added to this process's environment.
// The child's pid, or -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& argv, const std::string& out,
            const std::string& err = {}, const std::vector<std::string>& env = {});

// The exit status of the child `pid` once it ends; -1 when it ended by a
// signal, or when it outlives `limit` (it is then killed).
int wait_exit(pid_t pid, std::chrono::milliseconds limit = std::chrono::minutes(5));
// spawn, then wait_exit; -1 too when it cannot start.
int run(const std::vector<std::string>& argv, const std::string& out, const std::string& err = {},
        const std::vector<std::string>& env = {},
        std::chrono::milliseconds limit = std::chrono::minutes(5));

// A shell command line's exit status (-1 when the shell ended by a signal).
int shell(const std::string& cmd);
// A shell command line's standard output, and its exit status in `status`
// when given (-1 when the shell did not exit).
std::string output(const std::string& cmd, int* status = nullptr);

// Keeps this process's file descriptor `fd` (1 for standard output, 2 for
// standard error) in the file at `path` while it lives.
struct Capture {
  Capture(int fd, const std::string& path);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  int fd, saved;
};

// A forked child running `body`, its standard error kept.
struct Child {
  pid_t pid = -1;
  int err_fd = -1;
  int status = -1;  // its exit status; -1 when it crashed or hung (killed after 20 s)
  std::string err;
};
Child start(const std::function<int()>& body);
// Waits for the child, reading its standard error.
void finish(Child& c);
// start, then finish.
Child inchild(const std::function<int()>& body);

// Xvfb on a display it picks itself, for as long as this lives.
struct Xvfb {
  pid_t pid = -1;
  std::string display;  // ":N" once started

  // Starts `program` with these arguments besides its own; false when it
  // gives no display within 10 s.
  bool start(const std::string& program, const std::vector<std::string>& extra = {});
  ~Xvfb();
};

}  // namespace qvproc
