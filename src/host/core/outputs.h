// The files a run writes: none of them may be a file the same run reads.
#pragma once

#include <string>
#include <vector>

#include "core/options.h"

namespace host {

// The files the game itself reads in the current folder.
extern const char* const kGameFiles[3];

// False with `error` when a file the options write (--record, --wav,
// --opl-log, --shot) is one the run reads (--script, --replay, the game's
// files, `also_read`) or one another of these options writes.
bool outputs_clear(const Options& o, const std::vector<std::string>& also_read, std::string& error);

}  // namespace host
