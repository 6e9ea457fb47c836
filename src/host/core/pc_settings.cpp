/*
 * Maps the parsed options to emulator settings, keeping the default memory unless one was given.
 */
#include "core/pc_settings.h"

namespace host {

emu::Settings pc_settings(const Options& o) {
  emu::Settings s;
  s.vga = !o.no_vga;
  if (o.memory_kb) s.memory_kb = *o.memory_kb;
  s.opl = !o.no_sound;
  s.spin_waits = o.spin_waits;
  return s;
}

}  // namespace host
