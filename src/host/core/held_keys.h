// Keys held down, by set 1 identity (see keys.h), with how many sources
// (keyboard keys, controller buttons, stick directions) hold each: a key is
// made when its first source goes down and broken when its last comes up.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace host {

class HeldKeys {
 public:
  // Where the codes go; `ch` is the layout's character of a make (0: none).
  using Send = std::function<void(const std::vector<std::uint8_t>& codes, std::uint8_t ch)>;
  explicit HeldKeys(Send send) : send_(std::move(send)) {}

  // One more source holds key `id`; Pause, never held, is sent every time.
  void press(int id, std::uint8_t ch);
  // Typematic: the make code again while the key stays down.
  void repeat(int id, std::uint8_t ch);
  // One source fewer holds `id`; the break once none does.
  void release(int id);
  // Every key let go (the window lost the focus).
  void release_all();

 private:
  void send(const std::vector<std::uint8_t>& codes, std::uint8_t ch);

  Send send_;
  std::map<int, int> held_;
};

}  // namespace host
