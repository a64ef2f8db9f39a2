// Whether the machine is on a network: an interface other than loopback is up and has an IPv4
// or IPv6 address. Any thread.
#pragma once

namespace tsumugi::platform {

bool networkAlive();

}  // namespace tsumugi::platform
