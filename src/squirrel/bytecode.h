// Compiled functions as bytes: the format behind sq_writeclosure and sq_readclosure (and the
// compiled script files the io library writes and loads). A stream is a fixed header (magic,
// format version, integer and float widths, payload length) and the payload: the function, its
// constants, debug information and nested functions, depth first, plus the closure's default
// parameter values. Reading treats the bytes as outside data: every count, length and nesting
// depth is bounded and every instruction operand is checked against the function's registers,
// constants, outers and nested functions, so damaged bytes give an error message and never a
// function that could run outside its frame. Called on the thread that owns the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "squirrel/objects.h"

namespace tsumugi::squirrel {

inline constexpr char kBytecodeMagic[4] = {'T', 'S', 'Q', 'B'};
inline constexpr uint16_t kBytecodeVersion = 1;
inline constexpr size_t kBytecodeHeaderSize = 12;
// The largest payload a reader accepts.
inline constexpr uint32_t kMaxBytecodePayload = 64u << 20;

// Writes the closure `c` (header and payload) to `out`. False with a message when the closure
// cannot be written: it has free variables, or a constant or default value that is not a
// number, bool, string, null or a table of those.
bool writeBytecode(const Closure& c, std::string& out, std::string& error);

// Checks a header; on success returns true and the payload length.
bool readBytecodeHeader(std::string_view header, uint32_t& payloadSize, std::string& error);

// A closure made from a payload (the bytes after the header), or null with a message.
Value readBytecodePayload(SharedState& ss, std::string_view payload, std::string& error);

// Header and payload together, as writeBytecode makes them.
Value readBytecode(SharedState& ss, std::string_view bytes, std::string& error);

}  // namespace tsumugi::squirrel
