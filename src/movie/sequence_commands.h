// The frame sequences of the sprites: the commands sp_ani and theora_create, the table of playing
// sequences, their frame update (a step of every presented frame), their snapshot part (one
// "ImageF" line per sequence; the sprites' part rebuilds them through setSequenceRestorer) and
// their reset. A sequence ends by itself when its sprite is deleted, replaced or the game ends:
// its thread is joined and its buffers freed.
//
// Main thread only; the decode threads belong to the sequences (frame_sequence.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/module_resets.h"
#include "core/snapshot.h"
#include "script/command_registry.h"

namespace tsumugi::movie {

std::span<const script::CommandRow> movieCommands();

// The frame update of every sequence at the engine clock's now: end of pass, the frame due
// uploaded into the sprite's texture.
void updateSequences();

// Starts the sequences that sp_ani left as placeholders while the interpreter fast-forwarded
// (a step of the fast-forward's end, after the placeholders' reload).
void startWaitingSequences();

// Whether sprite n plays a frame sequence (sp_alv counts it).
bool hasFrameSequence(int n);
// Sequences playing now, and what sprite n's shows (tests).
int sequenceCount();
struct SequenceState {
  int lastFrame = -1;  // the frame shown last in this pass
  int framesShown = 0;
  int loops = 0;
  uint32_t start = 0;
};
std::optional<SequenceState> sequenceState(int n);

// The "ImageF%d" lines: loops, kind, frame count, duration, sound size, frames per second.
void writeSequences(core::SnapshotWriter& out);

// Stops every sequence and forgets them; installs the sprites' sequence restorer.
std::span<const core::ModuleReset> movieResets();

}  // namespace tsumugi::movie
