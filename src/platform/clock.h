// The engine's clock: a 32-bit millisecond counter that wraps, and millisecond sleeps.
// Owned by the platform layer; read by every timed part of the engine. Main thread sets the
// mode before anything runs; afterwards any thread may read the time and sleep.
//
// With the fixed clock (tests), time moves only when the engine sleeps or presents a frame,
// so a run is identical every time whatever the machine's speed.
#pragma once

#include <cstdint>

namespace tsumugi::platform {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system timer it replaces.
uint32_t timeGetTime();

// Sleeps for ms milliseconds (0 yields); a termination signal ends the sleep early. Under the
// fixed clock it only advances the time.
void sleepMs(uint32_t ms);

// Called once per presented frame; under the fixed clock it advances time by one frame at
// 60 Hz (16 or 17 ms, so that three frames are exactly 50 ms).
void clockFramePresented();

// Switches to the fixed clock starting at startMs; used by --fixed-clock and tests.
void useFixedClock(uint32_t startMs);
// Back to the real monotonic clock.
void useRealClock();
bool fixedClockActive();

// Called after the fixed clock moved, with the new time, in the order they were added: the
// modules whose workers are stepped on the main thread (the sound device) step them by it.
// Under the fixed clock only the main thread sleeps and presents, so listeners run there. A
// listener is added once and removed by its owner before the owner goes; listeners do not add
// or remove listeners while they are called. Main thread.
using ClockListener = void (*)(uint32_t nowMs);
void addClockListener(ClockListener listener);
void removeClockListener(ClockListener listener);

}  // namespace tsumugi::platform
