// What the host's options make of the PC: every host builds its PC from this.
#pragma once

#include "core/options.h"
#include "machine.h"

namespace host {

// The PC the options ask for; what they leave unsaid is the PC's own default.
emu::Settings pc_settings(const Options& options);

}  // namespace host
