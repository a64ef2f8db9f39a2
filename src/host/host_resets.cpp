/*
 * Holds the host layer's module resets as one constant table, each entry pairing a label with its
 * reset function, in the order the header gives.
 */
#include "host/host_resets.h"

#include "host/custom_cursor.h"
#include "host/event_poll.h"
#include "host/input_session.h"
#include "host/system_report.h"
#include "host/window.h"

namespace tsumugi::host {
namespace {

constexpr core::ModuleReset kHostResets[] = {
    {"input session", stopInputSession},
    {"input", resetInput},
    {"custom cursor", resetCustomCursor},
    // The window and renderer are released here.
    {"window", resetWindow},
    {"system report", resetSystemReport},
};

}  // namespace

// The span views a static array, so it stays valid for the whole run.
std::span<const core::ModuleReset> hostResets() {
  return kHostResets;
}

}  // namespace tsumugi::host
