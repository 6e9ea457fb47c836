// Set 1 scan codes to the BIOS's (character, scan code) pairs.
#include "bios_keyboard.h"

#include "keymap.h"
#include "pic.h"

namespace emu {

namespace {

constexpr std::uint8_t kBreak = 0x80;
constexpr std::uint8_t kPrefixExtended = 0xE0;
constexpr std::uint8_t kPrefixPause = 0xE1;
constexpr int kPauseCodes = 5;  // after E1h: 1D 45 E1 9D C5

// Make codes with a meaning of their own.
constexpr std::uint8_t kEsc = 0x01, kBackspace = 0x0E, kLeftBracket = 0x1A, kRightBracket = 0x1B;
constexpr std::uint8_t kEnter = 0x1C, kCtrl = 0x1D, kLeftShift = 0x2A, kBackslash = 0x2B;
constexpr std::uint8_t kKeypadSlash = 0x35, kRightShift = 0x36, kAlt = 0x38, kCapsLock = 0x3A;
constexpr std::uint8_t kF1 = 0x3B, kF10 = 0x44, kNumLock = 0x45, kScrollLock = 0x46;
constexpr std::uint8_t kKeypad7 = 0x47, kKeypad5 = 0x4C, kKeypadDot = 0x53;
constexpr std::uint8_t kF11 = 0x57, kF12 = 0x58, kDigit1 = 0x02, kEquals = 0x0D;

}  // namespace

void BiosKeyboard::int9() {
  const std::uint8_t code = board_.inportb(Kbc::kData);
  translate(code, kbc_.code_char());
  // Port B's acknowledge bit is raised and the old value put back, which tells the keyboard side
  // that the code was taken.
  const std::uint8_t b = board_.inportb(Kbc::kPortB);
  board_.outportb(Kbc::kPortB, static_cast<std::uint8_t>(b | Kbc::kPortBAck));
  board_.outportb(Kbc::kPortB, b);
  // Until the interrupt controller gets this, it holds back further interrupts of the same or
  // lower priority, the next key's among them.
  board_.outportb(Pic::kCommand, Pic::kEoi);
}

void BiosKeyboard::int16(dos::Regs& r) {
  if (r.ah() == 0x00) {
    const Key k = take();
    // Scan code in the high byte, character in the low: Enter gives 1C0Dh.
    r.ax = static_cast<std::uint16_t>(k.scan << 8 | k.ch);
  } else if (r.ah() == 0x01) {
    // Carry stands for "no key waiting". The key is only looked at and stays in the buffer for
    // take.
    r.carry = buffer_.empty();
    if (!r.carry) r.ax = static_cast<std::uint16_t>(buffer_.front().scan << 8 | buffer_.front().ch);
  }
}

BiosKeyboard::Key BiosKeyboard::take() {
  while (buffer_.empty()) board_.halt();
  // The buffer is tested again after each halt, since another interrupt may have ended it.
  const Key k = buffer_.front();
  buffer_.pop_front();
  return k;
}

std::uint64_t BiosKeyboard::next_change() const {
  return host_.next_key_time();
}

// The shift and lock keys: true when `make` is one of them.
bool BiosKeyboard::modifier(std::uint8_t make, bool brk, bool ext) {
  switch (make) {
    case kLeftShift:
      // The fake shift still returns true, so translate drops it without changing the shift state.
      if (!ext) shift_l_ = !brk;  // E0 2A is the grey keys' fake shift
      return true;
    case kRightShift:
      if (!ext) shift_r_ = !brk;
      return true;
    case kCtrl:
      // Left and right Ctrl share this flag, as the two Alt keys share theirs; ext is not looked
      // at.
      ctrl_ = !brk;
      return true;
    case kAlt:
      alt_ = !brk;
      return true;
    case kCapsLock:
      // Locks flip on the press alone; the release changes nothing.
      if (!brk) caps_ = !caps_;
      return true;
    case kNumLock:
      if (!brk) num_ = !num_;
      return true;
    case kScrollLock:
      return true;
    default:
      return false;
  }
}

void BiosKeyboard::translate(std::uint8_t code, std::uint8_t host_ch) {
  // Comes before the prefix tests, so the second E1h of the Pause sequence does not start the
  // count again, and its 1Dh and 45h do not touch Ctrl or Num Lock.
  if (pause_left_ > 0) {
    --pause_left_;
    prev_code_ = code;
    return;
  }
  if (code == kPrefixPause) {
    pause_left_ = kPauseCodes;
    return;
  }
  if (code == kPrefixExtended) {
    prev_code_ = code;
    return;
  }
  // A prefix holds for the one code after it, as prev_code_ is overwritten at once.
  const bool ext = prev_code_ == kPrefixExtended;
  prev_code_ = code;
  const bool brk = (code & kBreak) != 0;
  const std::uint8_t make = code & static_cast<std::uint8_t>(~kBreak);
  // modifier must run before the release test, or letting go of Shift would never clear its flag.
  // Other releases put nothing in the buffer.
  if (modifier(make, brk, ext) || brk) return;
  const bool shift = shift_l_ || shift_r_;
  std::uint8_t ch = 0;
  std::uint8_t scan = make;
  // Other extended keys keep character 0 and their own scan code: E0h 48h gives (0, 48h).
  if (ext) {
    if (make == kEnter)
      ch = 13;  // keypad Enter
    else if (make == kKeypadSlash)
      ch = '/';
  } else if (make >= kF1 && make <= kF10) {
    // Alt wins over Ctrl, and Ctrl over Shift. F1 (3Bh) becomes 68h, 5Eh or 54h.
    scan = static_cast<std::uint8_t>(make + (alt_ ? 0x2D : ctrl_ ? 0x23 : shift ? 0x19 : 0));
  } else if (make == kF11 || make == kF12) {
    scan = static_cast<std::uint8_t>(make + 0x2E);
  } else if (make >= kKeypad7 && make <= kKeypadDot) {
    static constexpr char digits[] = "789-456+1230.";
    const char d = digits[make - kKeypad7];
    // Num Lock and Shift cancel each other: digits come when exactly one is on, otherwise
    // character 0 with the scan code, for the cursor keys. Minus and plus ignore both.
    if (d == '-' || d == '+' || (num_ != shift)) {
      ch = static_cast<std::uint8_t>(d);
    } else if (make == kKeypad5) {
      return;
    }
  } else if (alt_) {
    // Alt with the top row moves to scan codes of its own, 1 (02h) to 78h and = (0Dh) to 83h;
    // other keys keep theirs, with character 0.
    if (make >= kDigit1 && make <= kEquals) scan = static_cast<std::uint8_t>(make + 0x76);
  } else if (make < kKeymapSize) {
    const KeymapEntry& e = kUsKeymap[make];
    const char base = e.plain;
    const bool letter = base >= 'a' && base <= 'z';
    const bool upper = letter ? (shift != caps_) : shift;
    ch = static_cast<std::uint8_t>(upper ? e.shifted : e.plain);
    // A printable character from the host replaces the US table's, so the player's own layout
    // counts. Ctrl codes below still go by the table.
    if (host_ch >= 32 && host_ch <= 126 && base != 0) ch = host_ch;
    if (ctrl_) {
      if (letter)
        ch = static_cast<std::uint8_t>(base - 'a' + 1);
      else if (make == kEnter)
        ch = 10;
      else if (make == kBackspace)
        ch = 127;
      else if (make == kLeftBracket || make == kBackslash || make == kRightBracket)
        ch = static_cast<std::uint8_t>(make == kLeftBracket ? 27 : make == kBackslash ? 28 : 29);
      else if (make == kEsc)
        ch = 27;
      else
        return;
    }
  } else {
    return;
  }
  // A key that finds 16 waiting is dropped, and the older ones stay.
  if (buffer_.size() < kBufferKeys) buffer_.push_back({ch, scan});
}

}  // namespace emu
