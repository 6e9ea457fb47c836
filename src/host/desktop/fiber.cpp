/*
 * Switches a thread between its own stack and a separately mapped one with ucontext. The first
 * resume() builds the context that enters start(); later ones continue inside switch_out(), where
 * yield() left the body. Each resume saves caller_ afresh, so different threads may take turns,
 * but the flags are plain bools and the calls must not overlap.
 */
#include "desktop/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define QV_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_FIBER_ASAN 1
#endif
#endif
#if defined(QV_FIBER_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

namespace host {

namespace {

constexpr std::size_t kStackBytes = std::size_t{8} << 20;   // as much as a thread's
constexpr std::size_t kGuardBytes = std::size_t{64} << 10;  // below it: an overflow faults

ucontext_t& context(void* p) {
  return *static_cast<ucontext_t*>(p);
}

}  // namespace

Fiber::Fiber(std::function<void()> body) : body_(std::move(body)), stack_size_(kStackBytes) {
  void* p = mmap(nullptr, kGuardBytes + kStackBytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Stacks grow downwards, so the guard is the low end of the mapping and the usable stack starts
  // above it.
  mprotect(p, kGuardBytes, PROT_NONE);
  stack_ = p;
  own_ = new ucontext_t{};
  caller_ = new ucontext_t{};
}

// Unmapping runs no destructors for frames still on the stack.
Fiber::~Fiber() {
  munmap(stack_, kGuardBytes + stack_size_);
  delete static_cast<ucontext_t*>(own_);
  delete static_cast<ucontext_t*>(caller_);
}

void Fiber::resume() {
  if (finished_ || inside_) return;
  char* bottom = static_cast<char*>(stack_) + kGuardBytes;
  if (!started_) {
    ucontext_t& own = context(own_);
    // makecontext only modifies a context that getcontext has filled.
    getcontext(&own);
    own.uc_stack.ss_sp = bottom;
    own.uc_stack.ss_size = stack_size_;
    own.uc_link = nullptr;  // the body switches back by itself when it ends
    // makecontext passes int arguments, so the pointer travels as two halves: 0x7F1234567000
    // becomes 0x7F12 and 0x34567000, joined again in start().
    const auto self = reinterpret_cast<std::uintptr_t>(this);
    makecontext(&own, reinterpret_cast<void (*)()>(&Fiber::start), 2,
                static_cast<unsigned>(self >> 32), static_cast<unsigned>(self & 0xFFFFFFFFu));
    started_ = true;
  }
  inside_ = true;
#if defined(QV_FIBER_ASAN)
  __sanitizer_start_switch_fiber(&fake_stack_, bottom, stack_size_);
#endif
  swapcontext(&context(caller_), &context(own_));
#if defined(QV_FIBER_ASAN)
  __sanitizer_finish_switch_fiber(fake_stack_, nullptr, nullptr);
#endif
  inside_ = false;
}

void Fiber::yield() {
  if (inside_) switch_out(false);
}

void Fiber::start(unsigned hi, unsigned lo) {
  auto* f = reinterpret_cast<Fiber*>(static_cast<std::uintptr_t>(hi) << 32 | lo);
#if defined(QV_FIBER_ASAN)
  __sanitizer_finish_switch_fiber(nullptr, &f->caller_bottom_, &f->caller_size_);
#endif
  f->body_();
  f->finished_ = true;
  // This must not return: with a null uc_link, returning would end the thread. finished_ keeps
  // resume() from coming back here.
  f->switch_out(true);
}

void Fiber::switch_out(bool ending) {
  (void)ending;
#if defined(QV_FIBER_ASAN)
  // The body's own fake stack is kept while it may be resumed, dropped once it ended.
  void* body_fake = nullptr;
  __sanitizer_start_switch_fiber(ending ? nullptr : &body_fake, caller_bottom_, caller_size_);
#endif
  swapcontext(&context(own_), &context(caller_));
#if defined(QV_FIBER_ASAN)
  __sanitizer_finish_switch_fiber(body_fake, &caller_bottom_, &caller_size_);
#endif
}

}  // namespace host
