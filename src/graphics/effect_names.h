// The names of the named wipe transitions, looked up by the CRC-32 of the name. The transition
// command draws them; `existStretch` asks whether a name is one of them. Built once on first
// use; any thread may read it afterwards.
#pragma once

#include <span>
#include <string_view>

namespace tsumugi::graphics {

// Every named wipe, in the order the table lists them (74 names).
std::span<const std::string_view> namedTransitions();
// True when the name (exact bytes) is a named wipe.
bool isNamedTransition(std::string_view name);

}  // namespace tsumugi::graphics
