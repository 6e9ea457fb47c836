/*
 * Notes the first of four ending signals in an atomic, which the run reads through interruption().
 * The handler does nothing else; ending the run is left to ordinary code.
 */
#include "core/signals.h"

#include <signal.h>

#include <atomic>
#include <string>

namespace host {

namespace {

std::atomic<int> g_caught{0};
// A handler may touch only lock-free atomics: it could wait forever on a lock the interrupted
// thread holds.
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void note_signal(int s) {
  int none = 0;
  g_caught.compare_exchange_strong(none, s);  // the first one names the ending
}

}  // namespace

void catch_interruptions() {
  for (int s : kEnding) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // nohup
    struct sigaction sa {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    // System calls the signal breaks into resume where they can, so the run has to ask
    // interruption() itself.
    sa.sa_flags = SA_RESTART;
    sigaction(s, &sa, nullptr);
  }
}

int interruption() {
  return g_caught.load();
}

std::string interruption_text(int signal) {
  const char* name = signal == SIGINT    ? "SIGINT"
                     : signal == SIGTERM ? "SIGTERM"
                     : signal == SIGHUP  ? "SIGHUP"
                     : signal == SIGQUIT ? "SIGQUIT"
                                         : nullptr;
  return name ? std::string("interrupted by ") + name
              : "interrupted by signal " + std::to_string(signal);
}

}  // namespace host
