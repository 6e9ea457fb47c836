// The PC's CPU thread: its clock, the port bus, interrupts, the BIOS
// services, the keyboard controller, the event wait and the memory arena.
#include "machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "font8x8.h"
#include "keymap.h"

namespace emu {

namespace {

Machine* g_current = nullptr;

// Reads that repeat unchanged this many times mean the program is waiting.
constexpr int kIdleReads = 8;
constexpr std::uint32_t kLocMemory = 0x100000;  // peek locations follow the ports
constexpr std::uint32_t kLocKbhit = 0x300000;
constexpr std::size_t kBiosBufferKeys = 16;

void bios_int9_vector() {
  Machine::current().bios_int9();
}

std::uint64_t rtc_tick_time(std::uint64_t tick) {
  return (tick * 1000000 + 1023) / 1024;
}

}  // namespace

Machine::Machine(Host& host, Settings settings)
    : host_(host),
      live_(host.live()),
      settings_(settings),
      mem_(new std::uint8_t[0x100000]()),
      vga_(mem_.get()),
      opl_(settings.opl) {
  vectors_[9] = &bios_int9_vector;
}

Machine::~Machine() {
  if (g_current == this) g_current = nullptr;
}

Machine& Machine::current() {
  if (g_current == nullptr) {
    std::fputs("quorvane: a PC call with no PC running\n", stderr);
    std::abort();
  }
  return *g_current;
}

int Machine::run(const std::function<int()>& program) {
  Machine* previous = g_current;
  g_current = this;
  int status = 0;
  try {
    status = program() & 0xFF;
  } catch (const ProcessExit& e) {
    status = e.status & 0xFF;
  } catch (const Stop& s) {
    status = s.status;
  }
  // The program's memory is gone: the BIOS must not set its flag any more.
  wait_armed_ = false;
  wait_flag_ = nullptr;
  g_current = previous;
  return status;
}

int Machine::run(int (*entry)(int, char**), const std::vector<std::string>& args) {
  std::vector<std::string> storage{"QORVAN.EXE"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return run([&] { return entry(static_cast<int>(storage.size()), argv.data()); });
}

Screen Machine::screen() const {
  Screen s;
  s.mode = vga_.mode();
  s.vram = const_cast<Vga&>(vga_).vram();
  s.text = const_cast<Vga&>(vga_).text();
  s.dac = vga_.dac().data();
  s.font = kFont8x8[0].data();
  s.cursor_col = vga_.cursor_col;
  s.cursor_row = vga_.cursor_row;
  s.own_keyboard = kbint_installed();
  return s;
}

bool Machine::kbint_installed() const {
  return vectors_[9] != &bios_int9_vector;
}

// ---- clock and events

void Machine::enter(std::uint64_t cost_us) {
  if (live_) {
    now_ = std::max(host_.clock_us(), now_ + cost_us);
  } else {
    now_ += cost_us;
  }
  catch_up();
  deliver_interrupts();
}

void Machine::catch_up() {
  if (host_.quit_requested()) throw Stop{0};
  rtc_catch_up();
  const std::uint64_t frame = Vga::frame_index(now_);
  if (frame != last_frame_) {
    last_frame_ = frame;
    host_.retrace(now_, screen());
  }
  KeyEvent ev;
  while (host_.take_key(now_, ev)) kbd_queue_.push_back(ev);
  if (now_ >= host_.next_deadline()) host_.deadline(now_, screen());
}

std::uint64_t Machine::next_event(std::uint32_t location) const {
  // Only an event that can change the polled answer ends the wait. Reads of
  // the sound card's status are counted delays, never waits: they keep their
  // bus time.
  std::uint64_t t = kNever;
  if (location == 0x3DA) {
    t = Vga::next_edge(now_);
  } else if (location >= kLocMemory + 0x49C && location < kLocMemory + 0x4A0) {
    if (wait_armed_) t = rtc_tick_time(rtc_ticks_ + 1);
  } else if (location == kLocKbhit) {
    // A live host cannot tell when the next key comes: wake at the next
    // retrace (sooner when a key arrives).
    t = live_ ? Vga::next_edge(now_) : host_.next_key_time();
  }
  if (t == kNever || t <= now_) return kNever;
  // An interrupt or a moment the host wants to see may come first.
  t = std::min(t, host_.next_key_time());
  t = std::min(t, host_.next_deadline());
  if (!kbd_queue_.empty()) t = std::min(t, std::max(now_ + 1, kbd_queue_.front().time_us));
  return t;
}

void Machine::wait_for_event(std::uint32_t location) {
  const std::uint64_t t = next_event(location);
  if (t == kNever || t <= now_) return;
  if (live_) {
    idle_until(t);
    now_ = std::max(now_, host_.clock_us());
  } else {
    now_ = t;
  }
  catch_up();
  deliver_interrupts();
}

void Machine::idle_until(std::uint64_t t) {
  if (!settings_.spin_waits) {
    host_.sleep_until(t);
    return;
  }
  // As sleep_until: until t, a key due or the end of the run.
  for (;;) {
    const std::uint64_t c = host_.clock_us();
    if (c >= t || host_.next_key_time() <= c || host_.quit_requested()) return;
  }
}

void Machine::note_read(std::uint32_t location, std::uint32_t value) {
  auto [it, inserted] = last_read_.try_emplace(location, value);
  if (!inserted && it->second == value) {
    if (++same_reads_ >= kIdleReads) {
      same_reads_ = 0;
      wait_for_event(location);
    }
    return;
  }
  it->second = value;
  same_reads_ = 0;
}

void Machine::rtc_catch_up() {
  const std::uint64_t ticks = now_ * 1024 / 1000000;
  if (ticks == rtc_ticks_) return;
  const std::uint64_t n = ticks - rtc_ticks_;
  rtc_ticks_ = ticks;
  if (!wait_armed_) return;
  const std::uint32_t count = bda32(0x9C);
  const std::uint64_t room = count / 976;  // ticks that leave the count at or above zero
  if (n <= room) {
    set_bda32(0x9C, static_cast<std::uint32_t>(count - 976 * n));
    return;
  }
  set_bda32(0x9C, static_cast<std::uint32_t>(count - 976 * (room + 1)));
  wait_armed_ = false;
  if (wait_flag_ != nullptr) *wait_flag_ = static_cast<std::uint8_t>(*wait_flag_ | 0x80);
}

std::uint32_t Machine::bda32(std::uint16_t off) const {
  const std::uint8_t* p = mem_.get() + 0x400 + off;
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
         static_cast<std::uint32_t>(p[3]) << 24;
}

void Machine::set_bda32(std::uint16_t off, std::uint32_t v) {
  std::uint8_t* p = mem_.get() + 0x400 + off;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// ---- interrupts

void Machine::deliver_interrupts() {
  if (in_isr_) return;
  if (!irq1_pending_ && !irq1_in_service_ && !kbd_queue_.empty() &&
      kbd_queue_.front().time_us <= now_) {
    port60_ = kbd_queue_.front().scan;
    port60_ch_ = kbd_queue_.front().ch;
    port60_time_ = kbd_queue_.front().time_us;
    kbd_queue_.pop_front();
    irq1_pending_ = true;
  }
  if (irq1_pending_ && !irq1_in_service_ && vectors_[9] != nullptr) {
    irq1_pending_ = false;
    irq1_in_service_ = true;
    in_isr_ = true;
    delivered_ = true;
    same_reads_ = 0;
    struct Iret {
      bool& flag;
      ~Iret() { flag = false; }
    } iret{in_isr_};
    if (probe_) probe_->interrupt(now_, 9, port60_time_);
    vectors_[9]();
  }
}

void Machine::halt() {
  delivered_ = false;
  enter();
  while (!delivered_) {
    const std::uint64_t key =
        kbd_queue_.empty() ? host_.next_key_time() : std::max(now_ + 1, kbd_queue_.front().time_us);
    const std::uint64_t target = std::min(key, host_.next_deadline());
    if (live_) {
      // Keep waking at each retrace so the display goes on being shown.
      idle_until(std::min(target, Vga::next_edge(now_)));
      now_ = std::max(now_ + 1, host_.clock_us());
    } else {
      if (target == kNever) {
        std::fputs("quorvane: the program waits for a key and the script has none left\n", stderr);
        throw Stop{124};
      }
      now_ = std::max(now_ + 1, target);
    }
    catch_up();
    deliver_interrupts();
  }
}

dos::Isr Machine::getvect(int n) {
  enter();
  return vectors_[static_cast<std::size_t>(n & 0xFF)];
}

void Machine::setvect(int n, dos::Isr handler) {
  enter();
  note_write();
  vectors_[static_cast<std::size_t>(n & 0xFF)] = handler;
}

// ---- ports

std::uint8_t Machine::inportb(std::uint16_t port) {
  enter();
  std::uint8_t v = 0xFF;
  switch (port) {
    case 0x20:
    case 0x21:
      v = 0;
      break;
    case 0x60:
      v = port60_;
      break;
    case 0x61:
      v = port61_;
      break;
    case 0x388:
      v = opl_.read_status(now_);
      break;
    case 0x3C7:
    case 0x3C8:
    case 0x3C9:
    case 0x3DA:
      v = vga_.read_port(port, now_);
      break;
    default:
      break;
  }
  if (probe_) probe_->port_read(now_, port, v);
  note_read(port, v);
  return v;
}

void Machine::outportb(std::uint16_t port, std::uint8_t value) {
  enter();
  note_write();
  if (probe_) probe_->port_write(now_, port, value);
  switch (port) {
    case 0x20:
      if (value == 0x20) irq1_in_service_ = false;  // non-specific end of interrupt
      break;
    case 0x61:
      port61_ = value;
      break;
    case 0x388:
      opl_.write_index(value);
      break;
    case 0x389:
      opl_.write_data(now_, value, host_);
      break;
    case 0x3C7:
    case 0x3C8:
    case 0x3C9:
      vga_.write_port(port, value);
      break;
    default:
      break;
  }
}

// ---- BIOS services

void Machine::set_mode(VideoMode mode) {
  vga_.set_mode(mode);
  host_.mode_changed(now_, screen());
}

void Machine::int86(int n, dos::Regs& r) {
  enter();
  note_write();
  r.carry = false;
  switch (n) {
    case 0x10:
      switch (r.ah()) {
        case 0x00:
          set_mode((r.al() & 0x7F) == 0x13 ? VideoMode::vga320x200 : VideoMode::text80x25);
          break;
        case 0x02:
          vga_.cursor_row = r.dx >> 8;
          vga_.cursor_col = r.dx & 0xFF;
          break;
        case 0x03:
          r.dx = static_cast<std::uint16_t>(vga_.cursor_row << 8 | vga_.cursor_col);
          break;
        case 0x0E:
          vga_.teletype(r.al());
          break;
        case 0x0F:
          r.setax(vga_.mode() == VideoMode::vga320x200 ? 40 : 80,
                  static_cast<std::uint8_t>(vga_.mode()));
          break;
        case 0x1A:
          if (r.al() == 0x00 && settings_.vga) {
            r.setax(r.ah(), 0x1A);
            r.bx = 0x0008;  // active display: VGA with analogue colour monitor
          }
          break;
        default:
          break;
      }
      break;
    case 0x15:
      if (r.ah() != 0x83) {
        r.carry = true;
        break;
      }
      if (r.al() == 0x00) {
        if (wait_armed_) {
          r.carry = true;  // a wait is already in progress
          break;
        }
        set_bda32(0x9C, static_cast<std::uint32_t>(r.cx) << 16 | r.dx);
        wait_flag_ = r.esbx;
        wait_armed_ = true;
      } else if (r.al() == 0x01) {
        wait_armed_ = false;
        wait_flag_ = nullptr;
      }
      break;
    case 0x16:
      if (r.ah() == 0x00) {
        while (bios_buffer_.empty()) halt();
        const BiosKey k = bios_buffer_.front();
        bios_buffer_.pop_front();
        r.ax = static_cast<std::uint16_t>(k.scan << 8 | k.ch);
      } else if (r.ah() == 0x01) {
        r.carry = bios_buffer_.empty();
        if (!r.carry) {
          r.ax =
              static_cast<std::uint16_t>(bios_buffer_.front().scan << 8 | bios_buffer_.front().ch);
        }
      }
      break;
    default:
      r.carry = true;
      break;
  }
}

// ---- the keyboard, as the BIOS sees it

void Machine::bios_int9() {
  const std::uint8_t code = inportb(0x60);
  bios_translate(code);
  const std::uint8_t ack = inportb(0x61);
  outportb(0x61, ack | 0x80);
  outportb(0x61, ack);
  outportb(0x20, 0x20);
}

void Machine::bios_translate(std::uint8_t code) {
  if (pause_left_ > 0) {
    --pause_left_;
    prev_code_ = code;
    return;
  }
  if (code == 0xE1) {
    pause_left_ = 5;
    return;
  }
  if (code == 0xE0) {
    prev_code_ = code;
    return;
  }
  const bool ext = prev_code_ == 0xE0;
  prev_code_ = code;
  const bool brk = (code & 0x80) != 0;
  const std::uint8_t make = code & 0x7F;
  switch (make) {
    case 0x2A:
      if (!ext) shift_l_ = !brk;  // E0 2A is the grey keys' fake shift
      return;
    case 0x36:
      if (!ext) shift_r_ = !brk;
      return;
    case 0x1D:
      ctrl_ = !brk;
      return;
    case 0x38:
      alt_ = !brk;
      return;
    case 0x3A:
      if (!brk) caps_ = !caps_;
      return;
    case 0x45:
      if (!brk) num_ = !num_;
      return;
    case 0x46:
      return;
    default:
      break;
  }
  if (brk) return;
  const bool shift = shift_l_ || shift_r_;
  std::uint8_t ch = 0;
  std::uint8_t scan = make;
  if (ext) {
    if (make == 0x1C)
      ch = 13;  // keypad Enter
    else if (make == 0x35)
      ch = '/';                               // keypad slash
  } else if (make >= 0x3B && make <= 0x44) {  // F1..F10
    scan = static_cast<std::uint8_t>(make + (alt_ ? 0x2D : ctrl_ ? 0x23 : shift ? 0x19 : 0));
  } else if (make == 0x57 || make == 0x58) {  // F11, F12
    scan = static_cast<std::uint8_t>(make + 0x2E);
  } else if (make >= 0x47 && make <= 0x53) {  // keypad
    static constexpr char digits[] = "789-456+1230.";
    const char d = digits[make - 0x47];
    if (d == '-' || d == '+' || (num_ != shift)) {
      ch = static_cast<std::uint8_t>(d);
    } else if (make == 0x4C) {
      return;
    }
  } else if (alt_) {
    if (make >= 0x02 && make <= 0x0D) scan = static_cast<std::uint8_t>(make + 0x76);
  } else if (make < kKeymapSize) {
    const KeymapEntry& e = kUsKeymap[make];
    const char base = e.plain;
    const bool letter = base >= 'a' && base <= 'z';
    const bool upper = letter ? (shift != caps_) : shift;
    ch = static_cast<std::uint8_t>(upper ? e.shifted : e.plain);
    if (port60_ch_ >= 32 && port60_ch_ <= 126 && base != 0) ch = port60_ch_;
    if (ctrl_) {
      if (letter)
        ch = static_cast<std::uint8_t>(base - 'a' + 1);
      else if (make == 0x1C)
        ch = 10;
      else if (make == 0x0E)
        ch = 127;
      else if (make == 0x1A || make == 0x2B || make == 0x1B)
        ch = static_cast<std::uint8_t>(make == 0x1A ? 27 : make == 0x2B ? 28 : 29);
      else if (make == 0x01)
        ch = 27;
      else
        return;
    }
  } else {
    return;
  }
  if (bios_buffer_.size() < kBiosBufferKeys) bios_buffer_.push_back({ch, scan});
}

// ---- memory

std::uint16_t Machine::peek(std::uint16_t seg, std::uint16_t off) {
  enter();
  const std::uint32_t linear = (static_cast<std::uint32_t>(seg) * 16 + off) & 0xFFFFF;
  const std::uint16_t v =
      static_cast<std::uint16_t>(mem_[linear] | mem_[(linear + 1) & 0xFFFFF] << 8);
  note_read(kLocMemory + linear, v);
  return v;
}

void Machine::poke(std::uint16_t seg, std::uint16_t off, std::uint16_t value) {
  enter();
  note_write();
  const std::uint32_t linear = (static_cast<std::uint32_t>(seg) * 16 + off) & 0xFFFFF;
  mem_[linear] = static_cast<std::uint8_t>(value);
  mem_[(linear + 1) & 0xFFFFF] = static_cast<std::uint8_t>(value >> 8);
  if (probe_) probe_->poke(now_, seg, off, value);
}

std::uint8_t* Machine::mkfp(std::uint16_t seg, std::uint16_t off) {
  return mem_.get() + ((static_cast<std::uint32_t>(seg) * 16 + off) & 0xFFFFF);
}

void* Machine::malloc(std::size_t bytes, bool zero) {
  enter();
  note_write();
  if (bytes == 0) return nullptr;
  // DOS hands out paragraphs, each block behind a one-paragraph header.
  const std::size_t cost = 16 + ((bytes + 15) & ~static_cast<std::size_t>(15));
  if (bytes > settings_.memory_kb * 1024 || arena_used_ + cost > settings_.memory_kb * 1024) {
    return nullptr;
  }
  arena_used_ += cost;
  auto block = std::make_unique<std::uint8_t[]>(bytes);
  if (!zero) std::memset(block.get(), 0xCC, bytes);
  allocations_.push_back(std::move(block));
  return allocations_.back().get();
}

// ---- console

void Machine::put_stdout(std::uint8_t ch) {
  enter();
  note_write();
  if (!settings_.stdout_console) {
    host_.stdout_out(std::string_view(reinterpret_cast<const char*>(&ch), 1));
    return;
  }
  if (vga_.mode() == VideoMode::text80x25) {
    host_.console_out(std::string_view(reinterpret_cast<const char*>(&ch), 1));
  }
  if (ch == '\n') vga_.teletype('\r');
  vga_.teletype(ch);
}

int Machine::getch() {
  enter();
  note_write();
  if (getch_pending_ >= 0) {
    const int v = getch_pending_;
    getch_pending_ = -1;
    return v;
  }
  while (bios_buffer_.empty()) halt();
  const BiosKey k = bios_buffer_.front();
  bios_buffer_.pop_front();
  if (k.ch == 0) getch_pending_ = k.scan;
  return k.ch;
}

int Machine::kbhit() {
  enter();
  const int v = (getch_pending_ >= 0 || !bios_buffer_.empty()) ? 1 : 0;
  note_read(kLocKbhit, static_cast<std::uint32_t>(v));
  return v;
}

void Machine::gotoxy(int column, int row) {
  enter();
  note_write();
  const int cols = vga_.mode() == VideoMode::vga320x200 ? 40 : 80;
  if (column < 1 || row < 1 || column > cols || row > 25) return;
  vga_.cursor_col = column - 1;
  vga_.cursor_row = row - 1;
}

void Machine::textmode(int mode) {
  enter();
  note_write();
  if (mode == 3 && vga_.mode() != VideoMode::text80x25) set_mode(VideoMode::text80x25);
}

}  // namespace emu
