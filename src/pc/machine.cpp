// The PC's CPU thread: its clock, the entries through which the program
// reaches the devices, and interrupt delivery.
#include "machine.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace emu {

namespace {

// Live: machine time is held to the wall clock at least this often.
constexpr std::uint64_t kPaceUs = 1000;

constexpr int kKeyboardVector = Pic::kVectorBase + Kbc::kIrq;

std::uint8_t* zeroed_megabyte() {
  void* p = std::calloc(0x100000, 1);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(p);
}

void bios_int9_vector() {
  Machine::current().bios_keyboard().int9();
}

}  // namespace

Machine::Machine(Host& host, Settings settings)
    : host_(host),
      live_(host.live()),
      settings_(settings),
      mem_(zeroed_megabyte()),
      vga_(mem_.get()),
      kbc_(pic_, host),
      rtc_(mem_.get()),
      opl_(host),
      bios_keyboard_(board_, kbc_, host),
      bios_(board_, vga_, bios_keyboard_, settings.vga),
      dos_(board_, host, vga_, bios_keyboard_, settings.memory_kb, settings.stdout_console) {
  vga_.attach(bus_);
  pic_.attach(bus_);
  kbc_.attach(bus_);
  if (settings_.opl) opl_.attach(bus_);
  watches_.push_back({Rtc::kCountLinear, Rtc::kCountLinear + 3, &rtc_});
  vectors_[kKeyboardVector] = &bios_int9_vector;
}

Machine::~Machine() {
  if (current_ == this) current_ = nullptr;
}

void Machine::no_machine() {
  // No host to tell: the runtime says it as it ends the process.
  throw std::logic_error("a PC call with no PC running");
}

int Machine::run(const std::function<int()>& program) {
  Machine* previous = current_;
  current_ = this;
  int status = 0;
  try {
    status = program() & 0xFF;
  } catch (const ProcessExit& e) {
    status = e.status & 0xFF;
  } catch (const Stop& s) {
    status = s.status;
  }
  // The program's memory is gone: the BIOS must not set its flag any more.
  rtc_.forget_flag();
  current_ = previous;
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

bool Machine::kbint_installed() const {
  return vectors_[kKeyboardVector] != &bios_int9_vector;
}

// ---- clock and events

void Machine::catch_up() {
  if (host_.quit_requested()) throw Stop{0};
  rtc_.catch_up(now_);
  const std::uint64_t frame = Vga::frame_index(now_);
  if (frame != last_frame_) {
    // A picture is never shown before its time: the host holds one handed
    // over ahead until then, and the PC waits for any other.
    if (live_ && !(ahead_ && handed_frame_ == frame)) pace();
    last_frame_ = frame;
    host_.retrace(now_, screen());
  }
  if (!live_) {
    catch_up_virtual();
    return;
  }
  KeyEvent ev;
  while (host_.take_key(now_, ev)) kbc_.queue(ev);
  if (now_ >= host_.next_deadline()) host_.deadline(now_, screen());
}

// As the live catch-up, asking the host only when its key or its deadline
// is due, or when its schedule has moved.
void Machine::catch_up_virtual() {
  if (host_.schedule_serial() != serial_) refresh_schedule();
  if (now_ >= next_key_) {
    KeyEvent ev;
    while (host_.take_key(now_, ev)) kbc_.queue(ev);
    next_key_ = host_.next_key_time();
  }
  if (now_ >= next_deadline_) {
    host_.deadline(now_, screen());
    next_deadline_ = host_.next_deadline();
  }
  if (host_.schedule_serial() != serial_) refresh_schedule();
  next_due_ = std::min({rtc_.next_tick(), (last_frame_ + 1) * kFrameUs, next_key_, next_deadline_});
}

void Machine::refresh_schedule() {
  serial_ = host_.schedule_serial();
  next_key_ = host_.next_key_time();
  next_deadline_ = host_.next_deadline();
}

void Machine::wait(std::uint64_t t, bool keyboard, bool ahead) {
  // Live, the keyboard's next key is the host's, known here only as a time
  // that may already be past.
  if (live_ && keyboard) t = kNever;
  if (t == kNever ? !(live_ && keyboard) : t <= now_) return;
  // An interrupt or a moment the host wants to see may come first. Live, a
  // key that came since the PC last looked is taken a moment on, where
  // virtual time, given it at that time, stops for it too.
  if (live_) {
    t = std::min({t, std::max(now_ + 1, host_.next_key_time()), host_.next_deadline()});
  } else {
    t = std::min({t, next_key_, next_deadline_});
  }
  if (kbc_.queued()) t = std::min(t, std::max(now_ + 1, kbc_.next_code_time()));
  if (t <= now_) return;
  if (live_) {
    // A wait on the stopwatch or the retrace alone runs ahead, within the frame, or into
    // the next with the retrace's picture handed over (the program changes
    // nothing meanwhile) while that keeps it within a frame of the wall
    // clock, and the clock is caught up where the program next does
    // something else.
    const std::uint64_t retrace = (last_frame_ + 1) * kFrameUs;
    if (ahead && !settings_.spin_waits &&
        (t < retrace || (t < retrace + kFrameUs && t < host_.clock_us() + kFrameUs &&
                         host_.retrace_ahead(retrace, screen())))) {
      if (t >= retrace) handed_frame_ = last_frame_ + 1;
      now_ = t;
      ahead_ = true;
    } else {
      sleep_to(t);
    }
  } else {
    now_ = t;
  }
  catch_up();
  deliver_interrupts();
}

void Machine::sleep_to(std::uint64_t t) {
  // The wait ends past the entry it began in: a key taken at the entry's own
  // time would come after the program's look, which on virtual time it
  // precedes.
  const std::uint64_t soonest = now_ + 1;
  for (;;) {
    // A key that came while the PC looked elsewhere ends the wait at its time.
    t = std::min(t, std::max(soonest, host_.next_key_time()));
    if (t <= now_) return;
    // Asleep, the program changes nothing before the retrace unless a key
    // wakes it first (and then it is shown again at its time): the host may
    // take the retrace's picture now, and the PC sleep on past it, to a time
    // of the program's (a wait for a key alone still wakes at each retrace).
    const std::uint64_t retrace = (last_frame_ + 1) * kFrameUs;
    const bool ahead = t >= retrace && t != kNever && !settings_.spin_waits &&
                       host_.retrace_ahead(retrace, screen());
    const std::uint64_t until = ahead ? t : std::min(t, retrace);
    idle_until(until);
    if (host_.quit_requested()) return;  // the caller's catch-up ends the run
    const std::uint64_t c = host_.clock_us();
    if (c < until) {
      // Woken early (a key came): the wait ends now. A wake with nothing
      // come is harmless: the program polls again and waits again for the
      // same moment.
      now_ = std::max({now_, soonest, c});
      return;
    }
    now_ = until;
    if (until == t) return;
    catch_up();  // the retrace, and a key that came just then
    if (kbc_.queued()) return;
  }
}

void Machine::pace() {
  pace_at_ = now_ + kPaceUs;
  ahead_ = false;
  while (host_.clock_us() < now_ && !host_.quit_requested()) {
    idle_until(now_);
    KeyEvent ev;
    while (host_.take_key(now_, ev)) kbc_.queue(ev);
  }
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

WordWatcher* Machine::watcher(std::uint32_t linear) const {
  for (const Watch& w : watches_) {
    if (linear >= w.first && linear <= w.last) return w.watcher;
  }
  return nullptr;
}

// ---- interrupts

void Machine::interrupt() {
  kbc_.latch(now_);
  const int irq = pic_.next_irq();
  if (irq < 0) return;
  const int vector = Pic::kVectorBase + irq;
  const dos::Isr isr = vectors_[static_cast<std::size_t>(vector)];
  if (isr == nullptr) return;
  pic_.acknowledge(irq);
  in_isr_ = true;
  delivered_ = true;
  idle_.reset();
  struct Iret {
    bool& flag;
    ~Iret() { flag = false; }
  } iret{in_isr_};
  if (probe_) probe_->interrupt(now_, vector, irq == Kbc::kIrq ? kbc_.code_time() : 0);
  isr();
}

bool Machine::keys_exhausted() {
  return !live_ && !kbc_.queued() && host_.next_key_time() == kNever &&
         host_.next_deadline() == kNever;
}

void Machine::out_of_keys() {
  host_.diagnostic("the program waits for a key and the script has none left");
  throw Stop{124};
}

void Machine::halt() {
  delivered_ = false;
  enter();
  while (!delivered_) {
    const std::uint64_t key =
        kbc_.queued() ? std::max(now_ + 1, kbc_.next_code_time()) : host_.next_key_time();
    const std::uint64_t target = std::min(key, host_.next_deadline());
    if (live_) {
      const std::uint64_t before = now_;
      if (target > now_) sleep_to(target);  // kNever: until a key
      now_ = std::max(before + 1, now_);
    } else {
      if (target == kNever) out_of_keys();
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
  idle_.reset();
  vectors_[static_cast<std::size_t>(n & 0xFF)] = handler;
}

// ---- ports and memory

void Machine::enter_unpaced() {
  ++now_;
  catch_up();
  deliver_interrupts();
}

bool Machine::keys_unseen() const {
  return live_ && !kbint_installed();
}

void Machine::enter_unseen() {
  if (keys_unseen()) {
    enter_unpaced();
  } else {
    enter();
  }
}

std::uint8_t Machine::inportb_entering(std::uint16_t port) {
  // The retrace's status shows nothing of the keyboard, and a wait on it
  // alone may run ahead too, on the same terms as a write.
  const bool unseen = port == Vga::kInputStatus1 && keys_unseen();
  if (unseen) {
    enter_unpaced();
  } else {
    enter();
  }
  const std::uint8_t v = read_port(port);
  if (probe_) probe_->port_read(now_, port, v);
  if (idle_.port(port, v)) wait(bus_.next_change(port, now_), false, unseen);
  return v;
}

void Machine::outportb_entering(std::uint16_t port, std::uint8_t value) {
  enter_unseen();
  idle_.reset();
  if (probe_) probe_->port_write(now_, port, value);
  write_port(port, value);
}

std::uint16_t Machine::peek_entering(std::uint32_t linear) {
  // The stopwatch's poll while running ahead: the clock's events, no pacing.
  if (ahead_ && watcher(linear)) {
    enter_unpaced();
  } else {
    enter();
  }
  return peek_word(linear);
}

std::uint16_t Machine::poll_memory(std::uint32_t linear, std::uint16_t v) {
  if (WordWatcher* w = watcher(linear)) wait(w->next_change(linear, now_), false, true);
  return v;
}

void Machine::poke(std::uint16_t seg, std::uint16_t off, std::uint16_t value) {
  enter_unseen();
  idle_.reset();
  const std::uint32_t linear = linear_of(seg, off);
  mem_[linear] = static_cast<std::uint8_t>(value);
  mem_[(linear + 1) & 0xFFFFF] = static_cast<std::uint8_t>(value >> 8);
  if (probe_) probe_->poke(now_, seg, off, value);
}

std::uint8_t* Machine::mkfp(std::uint16_t seg, std::uint16_t off) {
  return mem_.get() + linear_of(seg, off);
}

// ---- BIOS and DOS

void Machine::int86(int n, dos::Regs& r) {
  enter();
  idle_.reset();
  bios_.int86(n, r);
}

void Machine::set_mode(VideoMode mode) {
  vga_.set_mode(mode);
  host_.mode_changed(now_, screen());
}

void Machine::event_wait(dos::Regs& r) {
  rtc_.event_wait(r, now_);
  next_due_ = std::min(next_due_, rtc_.next_tick());
}

void* Machine::malloc(std::size_t bytes, bool zero) {
  enter();
  idle_.reset();
  return dos_.malloc(bytes, zero);
}

void Machine::put_stdout(std::uint8_t ch) {
  enter();
  idle_.reset();
  dos_.put_stdout(ch);
}

int Machine::getch() {
  enter();
  idle_.reset();
  return dos_.getch();
}

int Machine::kbhit() {
  enter();
  const int v = dos_.key_waiting() ? 1 : 0;
  // A screen that polls for a key with none left to come would run for
  // ever; a look or two (the end of a drain of the buffer, a glance after
  // it) are not yet a wait, a third in a row is.
  if (v == 0 && keys_exhausted()) {
    if (++hopeless_polls_ > 2) out_of_keys();
  } else {
    hopeless_polls_ = 0;
  }
  if (idle_.kbhit(v)) wait(bios_keyboard_.next_change(), true);
  return v;
}

void Machine::gotoxy(int column, int row) {
  enter();
  idle_.reset();
  dos_.gotoxy(column, row);
}

void Machine::textmode(int mode) {
  enter();
  idle_.reset();
  dos_.textmode(mode);
}

}  // namespace emu
