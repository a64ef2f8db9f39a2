/*
 * Holds the fixed table of named wipes and tests membership by CRC-32. A set of the hashes of all
 * names is built once, on the first lookup, in a function-local static, whose first initialisation
 * C++ guards against concurrent callers. The name's text is never compared, only its hash.
 * namedTransitions hands out the table itself.
 */
#include "graphics/effect_names.h"

#include <cstdint>
#include <unordered_set>

#include "resources/hashes.h"

namespace tsumugi::graphics {
namespace {

// The order here is the order namedTransitions returns, so callers that index into it depend on
// it.
constexpr std::string_view kNames[] = {
    "DirectionLeftUp",
    "DirectionRightUp",
    "DirectionLeftDown",
    "DirectionRightDown",
    "DirectionUp",
    "DirectionDown",
    "DirectionLeft",
    "DirectionRight",
    "IrisInLeftUp",
    "IrisInRightUp",
    "IrisInLeftDown",
    "IrisInRightDown",
    "IrisOutLeftUp",
    "IrisOutRightUp",
    "IrisOutLeftDown",
    "IrisOutRightDown",
    "IrisInUpDown",
    "IrisOutUpDown",
    "IrisInLeftRight",
    "IrisOutLeftRight",
    "SlideInUp",
    "SlideInDown",
    "SlideInLeft",
    "SlideInRight",
    "SlideOutUp",
    "SlideOutDown",
    "SlideOutLeft",
    "SlideOutRight",
    "SlideInLeftUp",
    "SlideInRightUp",
    "SlideInLeftDown",
    "SlideInRightDown",
    "SlideOutLeftUp",
    "SlideOutRightUp",
    "SlideOutLeftDown",
    "SlideOutRightDown",
    "SlideInUpDown",
    "SlideOutUpDown",
    "SlideInLeftRight",
    "SlideOutLeftRight",
    "ScrollUp",
    "ScrollDown",
    "ScrollLeft",
    "ScrollRight",
    "ShutterUp",
    "ShutterDown",
    "ShutterLeft",
    "ShutterRight",
    "CurtainUp",
    "CurtainDown",
    "CurtainLeft",
    "CurtainRight",
    "SquareIn",
    "SquareOut",
    "FadeSlideInUp",
    "FadeSlideInDown",
    "FadeSlideInLeft",
    "FadeSlideInRight",
    "FadeSlideOutUp",
    "FadeSlideOutDown",
    "FadeSlideOutLeft",
    "FadeSlideOutRight",
    "FadeSlideInLeftUp",
    "FadeSlideInRightUp",
    "FadeSlideInLeftDown",
    "FadeSlideInRightDown",
    "FadeSlideOutLeftUp",
    "FadeSlideOutRightUp",
    "FadeSlideOutLeftDown",
    "FadeSlideOutRightDown",
    "FadeScrollUp",
    "FadeScrollDown",
    "FadeScrollLeft",
    "FadeScrollRight",
};

// The set is filled by a lambda run once, and later calls return the same set unchanged.
const std::unordered_set<uint32_t>& nameHashes() {
  static const std::unordered_set<uint32_t> hashes = [] {
    std::unordered_set<uint32_t> out;
    for (std::string_view name : kNames) out.insert(crc32_hash(name));
    return out;
  }();
  return hashes;
}

}  // namespace

std::span<const std::string_view> namedTransitions() {
  return kNames;
}

// The hash is taken over the raw bytes, so case and trailing spaces count. "fadeslideinup" gets a
// different hash from "FadeSlideInUp".
bool isNamedTransition(std::string_view name) {
  return nameHashes().count(crc32_hash(name)) != 0;
}

}  // namespace tsumugi::graphics
