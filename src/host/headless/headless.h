// The headless host: virtual time, scripted keys, screenshots, no window.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/door.h"
#include "core/outputs.h"
#include "core/render.h"
#include "core/script.h"
#include "host.h"

namespace host {

class HeadlessHost : public DoorHost {
 public:
  HeadlessHost();
  ~HeadlessHost() override;

  // ---- set-up
  // Queues one scan code at machine time t (events keep their order).
  void add_key(std::uint64_t t, std::uint8_t scan, std::uint8_t ch = 0);
  // Script lines "TIME ACTION"; false with `error` ("line N: ...") on a bad line.
  bool load_script_text(std::string text, std::string& error);
  bool load_script_file(const std::string& path, std::string& error);
  // Screenshot at machine time t; one that cannot be written ends the run
  // with status 2.
  void add_shot(std::uint64_t t, const std::string& path);
  // Ends the run with status 124 at machine time t.
  void set_until(std::uint64_t t);
  // Calls fn when machine time reaches t (tests look at the PC there).
  void at(std::uint64_t t, std::function<void(std::uint64_t now, const emu::Screen&)> fn);
  // Mirrors the console to the process's standard output.
  void set_echo(bool echo) { echo_ = echo; }
  // Writes every OPL2 register write as "TIME REG VALUE" lines; the file is
  // put in place by finish_opl_log().
  bool set_opl_log(const std::string& path, std::string& error);
  // False with `error` when the OPL log could not be written (none is left).
  bool finish_opl_log(std::string& error);
  // Keeps every OPL2 write in opl_writes() (on by default, for tests).
  void set_record_opl(bool record) { record_opl_ = record; }

  // ---- what the run left
  const std::string& console() const { return console_; }        // text-mode mirror
  const std::string& redirected() const { return redirected_; }  // non-console stdout
  struct OplWrite {
    std::uint64_t t;
    std::uint8_t reg, value;
  };
  const std::vector<OplWrite>& opl_writes() const { return opl_writes_; }
  std::uint64_t retraces() const { return retraces_; }
  std::uint64_t last_key_time() const;  // time of the last scripted event

  // ---- emu::Host
  bool take_key(std::uint64_t now, emu::KeyEvent& ev) override;
  std::uint64_t next_key_time() override;
  std::uint64_t next_deadline() override;
  void deadline(std::uint64_t now, const emu::Screen& screen) override;
  void retrace(std::uint64_t now, const emu::Screen& screen) override;
  void console_out(std::string_view bytes) override;
  void stdout_out(std::string_view bytes) override;
  void opl_write(std::uint64_t t_us, std::uint8_t reg, std::uint8_t value) override;

  // Optional consumer of OPL writes (the WAV writer).
  std::function<void(std::uint64_t, std::uint8_t, std::uint8_t)> opl_sink;
  // Optional: each scan code as the PC takes it, with the machine time then
  // (the recorder).
  std::function<void(std::uint64_t now, const emu::KeyEvent&)> key_taken;

 private:
  ScriptKeys keys_;
  std::multimap<std::uint64_t, std::function<void(std::uint64_t, const emu::Screen&)>> calls_;
  std::string console_, redirected_;
  bool echo_ = false;
  std::vector<OplWrite> opl_writes_;
  OutputFile opl_log_;
  bool record_opl_ = true;
  std::uint64_t retraces_ = 0;
};

}  // namespace host
