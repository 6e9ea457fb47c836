// A stack of its own for the PC's program: the thread that needs the PC
// resumes it (one at a time), and it hands that thread back whenever the PC
// waits, so a frame costs the PC no wake of its own.
#pragma once

#include <cstddef>
#include <functional>

namespace host {

class Fiber {
 public:
  // `body` runs on the fiber's own stack; it must not throw.
  explicit Fiber(std::function<void()> body);
  ~Fiber();  // the body ended, or never begun
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Runs the body until it yields or ends.
  void resume();
  // From inside the body: back to resume()'s caller, until resumed again.
  void yield();
  bool inside() const { return inside_; }
  bool finished() const { return finished_; }

 private:
  static void start(unsigned hi, unsigned lo);
  void switch_out(bool ending);

  std::function<void()> body_;
  void* stack_ = nullptr;
  std::size_t stack_size_ = 0;
  void* own_ = nullptr;     // ucontext_t of the body
  void* caller_ = nullptr;  // ucontext_t of resume()'s caller
  bool inside_ = false, finished_ = false, started_ = false;
  // The sanitizer's view of the caller's stack while the body runs (used
  // only in a sanitized build).
  [[maybe_unused]] void* fake_stack_ = nullptr;
  [[maybe_unused]] const void* caller_bottom_ = nullptr;
  [[maybe_unused]] std::size_t caller_size_ = 0;
};

}  // namespace host
