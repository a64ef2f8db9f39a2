// The cycle collector: reference counting frees most objects at once; objects that hold each
// other in a cycle are found here by marking everything reachable from the machine's roots
// and breaking the cycles of the rest. Run by collectgarbage() and sq_collectgarbage on the
// machine's thread.
#pragma once

#include "squirrel/objects.h"

namespace tsumugi::squirrel {

// Frees every object no root reaches; returns how many were freed.
int collectGarbage(SharedState& ss);
// Frees nothing: returns an array of the objects scripts can hold that no root reaches (they
// live on through it), or null when there are none. For finding reference cycles.
Value resurrectUnreachable(SharedState& ss);

}  // namespace tsumugi::squirrel
