// tsumugi-tool tone: writes a generated test sound, Ogg Vorbis with optional loop tags, or PCM
// WAVE when the output name ends in ".wav".
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "engine_commands.h"
#include "platform/files.h"
#include "sound/tone.h"
#include "tool_command.h"
#include "tool_support.h"

namespace tsumugi::tool {
namespace {

// Help for tone; the limits it states are enforced by the range check in runTone.
constexpr std::string_view kToneHelp =
    "Usage: tsumugi-tool tone --freq HZ --ms N [--loop START END] [--rate R] [--channels C]\n"
    "                         [--amplitude A] [--notes F1,F2,...] OUT.ogg|OUT.wav\n"
    "\n"
    "Writes a sine tone of HZ hertz lasting N milliseconds, sampled at R Hz (default 44100),\n"
    "with C channels (1 or 2, default 2) at amplitude A (0 to 1 of full scale, default 0.5).\n"
    "OUT.ogg is Ogg Vorbis; --loop adds the comment \"COMMENT=setSample 0,START,END\" so the\n"
    "engine loops from sample END back to sample START. OUT.wav is 16-bit PCM WAVE (no loop).\n"
    "--notes plays a tune instead: each frequency (0 is a rest) for N milliseconds; --freq may\n"
    "then be left out.\n";

// Succeeds only when the whole text is one number: "12x" and "" both fail, because from_chars must
// stop exactly at the end.
template <typename T>
bool parseNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

int runTone(std::span<const std::string> args) {
  // --loop takes two values: take them out before the option parser sees them.
  std::vector<std::string> rest;
  sound::ToneRecipe recipe;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--loop") {
      int64_t a = 0, b = 0;
      // i + 2 < size guarantees that both values exist. START must be at least 0 and END above it,
      // so "--loop 100 100" is rejected.
      if (i + 2 >= args.size() || !parseNumber(args[i + 1], a) || !parseNumber(args[i + 2], b) ||
          a < 0 || b <= a) {
        return usageError("tone", "--loop needs START END in samples, START < END");
      }
      recipe.loop = {a, b};
      i += 2;
    } else {
      rest.push_back(args[i]);
    }
  }
  auto parsed =
      parseArguments(rest, {"--freq", "--ms", "--rate", "--channels", "--amplitude", "--notes"});
  if (!parsed) return usageError("tone", parsed.error());
  if (parsed->positional.size() != 1) return usageError("tone", "expected one OUT file");
  auto freq = parsed->option("--freq");
  auto ms = parsed->option("--ms");
  auto notes = parsed->option("--notes");
  if ((!freq && !notes) || !ms)
    return usageError("tone", "--freq (or --notes) and --ms are required");
  // --freq is parsed only when given, since --notes may stand in for it.
  bool ok =
      parseNumber(*ms, recipe.milliseconds) && (!freq || parseNumber(*freq, recipe.frequency));
  if (notes) {
    std::string_view list = *notes;
    // Reads at most 10000 notes; anything left over keeps list non-empty, and the check after the
    // loop then rejects it. "440,0,523" gives three notes, the 0 being a rest.
    while (ok && !list.empty() && recipe.notes.size() < 10000) {
      const size_t comma = list.find(',');
      double f = 0;
      ok = parseNumber(list.substr(0, comma), f) && f >= 0;
      recipe.notes.push_back(f);
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    ok = ok && !recipe.notes.empty() && list.empty();
  }
  if (auto v = parsed->option("--rate")) ok = ok && parseNumber(*v, recipe.rate);
  if (auto v = parsed->option("--channels")) ok = ok && parseNumber(*v, recipe.channels);
  if (auto v = parsed->option("--amplitude")) ok = ok && parseNumber(*v, recipe.amplitude);
  // The total length is capped: with --ms 500, 1200 notes give exactly 600000 ms and pass, while
  // 1201 notes fail. Without --notes the factor is 1.
  if (!ok || recipe.frequency <= 0 || recipe.milliseconds <= 0 ||
      recipe.milliseconds * int64_t(std::max<size_t>(1, recipe.notes.size())) > 600000 ||
      recipe.rate < 8000 || recipe.rate > 192000 || recipe.channels < 1 || recipe.channels > 2 ||
      recipe.amplitude < 0 || recipe.amplitude > 1) {
    return usageError("tone", "a number is missing or out of range");
  }
  const std::filesystem::path out = parsed->positional[0];
  std::vector<uint8_t> bytes;
  // Only a ".wav" extension selects WAVE; any other name is written as Ogg Vorbis.
  if (out.extension() == ".wav") {
    if (recipe.loop) return usageError("tone", "--loop is for Ogg output only");
    bytes = sound::encodeWave(sound::toneSamples(recipe), recipe.rate, recipe.channels);
  } else {
    auto encoded = sound::encodeToneOgg(recipe);
    if (!encoded) return fail("tone", encoded.error());
    bytes = std::move(*encoded);
  }
  // The file is written only after encoding succeeds; writeFileAtomic reports any write failure.
  if (auto written = platform::writeFileAtomic(out, bytes); !written) {
    return fail("tone", written.error());
  }
  return kExitOk;
}

// The summary text kToneSummary comes from engine_commands.h rather than a literal.
constexpr ToolCommand kSoundCommands[] = {
    {"tone", kToneSummary, kToneHelp, runTone},
};

}  // namespace

std::span<const ToolCommand> soundCommands() {
  return kSoundCommands;
}

}  // namespace tsumugi::tool
