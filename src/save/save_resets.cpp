/*
 * Holds the save layer's reset table, whose one row clears the save state, and hands it out as a
 * span.
 */
#include "save/save_resets.h"

#include "save/save_state.h"

namespace tsumugi::save {
namespace {

constexpr core::ModuleReset kSaveResets[] = {
    {"save state", resetSaveState},
};

}  // namespace

std::span<const core::ModuleReset> saveResets() {
  return kSaveResets;
}

}  // namespace tsumugi::save
