/*
 * Walks the interface list and reports true at the first interface that is not loopback, is up and
 * running, and holds an IPv4 or IPv6 address. The list is freed on every path after getifaddrs
 * succeeds.
 */
#include "platform/network.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace tsumugi::platform {

bool networkAlive() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool alive = false;
  for (const ifaddrs* i = list; i != nullptr && !alive; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_RUNNING) == 0) continue;
    const int family = i->ifa_addr->sa_family;
    alive = family == AF_INET || family == AF_INET6;
  }
  ::freeifaddrs(list);
  return alive;
}

}  // namespace tsumugi::platform
