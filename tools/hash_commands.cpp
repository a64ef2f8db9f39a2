// tsumugi-tool hash: the name hashes the engine uses, for checking names against archives and
// command tables.
#include <cinttypes>
#include <cstdio>

#include "resources/hashes.h"
#include "tool_command.h"
#include "tool_support.h"

namespace tsumugi::tool {
namespace {

constexpr std::string_view kHashHelp =
    "Usage: tsumugi-tool hash crc32|crc64 TEXT\n"
    "\n"
    "Prints the hash of TEXT as the engine computes it, in upper-case hexadecimal without a\n"
    "prefix (8 or 16 digits). TEXT is typed in UTF-8 and hashed as its code page 932 bytes,\n"
    "exactly, with no case folding. crc32 names commands and labels; crc64 names resources\n"
    "and scripts.\n";

int runHash(std::span<const std::string> args) {
  auto parsed = parseArguments(args, {});
  if (!parsed) return usageError("hash", parsed.error());
  const auto& pos = parsed->positional;
  // Both arguments are counted before the hash name is checked, so an unknown name with TEXT
  // missing reports the count instead.
  if (pos.size() != 2) return usageError("hash", "expected crc32|crc64 and one TEXT");
  // Converts TEXT into the bytes the engine hashes; a text that does not convert ends the command
  // as a failure, not as a usage error.
  auto text = engineName(pos[1]);
  if (!text) return fail("hash", text.error());
  if (pos[0] == "crc32") {
    // Padded to eight upper-case digits, so a hash of 0x1A prints as 0000001A.
    std::printf("%08" PRIX32 "\n", crc32_hash(*text));
  } else if (pos[0] == "crc64") {
    // Sixteen digits for the 64-bit hash.
    std::printf("%016" PRIX64 "\n", crc64_hash(*text));
  } else {
    return usageError("hash", "unknown hash \"" + pos[0] + "\" (crc32 or crc64)");
  }
  return kExitOk;
}

constexpr ToolCommand kHashCommands[] = {
    {"hash", "print the CRC-32 or CRC-64 of a name", kHashHelp, runHash},
};

}  // namespace

std::span<const ToolCommand> hashCommands() {
  return kHashCommands;
}

}  // namespace tsumugi::tool
