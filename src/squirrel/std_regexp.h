// The `regexp` class of the string library: constructor(pattern), search(text [, start]) giving
// {begin, end} or null, capture(text [, start]) giving one {begin, end} per group, match(text)
// for the whole text, subexpcount(). Registered by the string library into the table on top of
// the machine's stack. Used by one thread at a time, like the machine.
#pragma once

#include "squirrel.h"

namespace tsumugi::squirrel {

void registerRegexpClass(HSQUIRRELVM v);

}  // namespace tsumugi::squirrel
