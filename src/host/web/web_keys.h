// Browser keys as the PC's keyboard sees them: KeyboardEvent.code (the key's
// position) to a set 1 key identity (see core/keys.h).
#pragma once

#include <string_view>

namespace host {

// The key identity at a KeyboardEvent.code position; 0 for keys the PC
// keyboard does not have.
int web_key_id(std::string_view code);

}  // namespace host
