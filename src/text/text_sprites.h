// Text sprites: the font `ssp_set` chooses, and the sprites made of text (`ssp`, drawn on
// `ssp_draw` canvases, re-rendered by `ssp_reset`), plus the text images the backlog's text
// pages are made of. A text sprite's record keeps its whole text (fileName), its font name
// (textTag), its pixel size (textMarker) and its style and colours (textValues), so it can be
// drawn again after a load.
//
// Called by the text-sprite commands, the backlog's page sprites and the snapshot. Main thread
// only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "image/image.h"
#include "script/command_registry.h"

namespace tsumugi::text {

// The text-sprite font as `ssp_set` last set it (size in logical pixels).
struct TextSpriteFont {
  std::string name;
  int size = 26;
  int style = 30;
  uint32_t colours[3] = {0xFFFFFF, 0xFFFFFF, 0};
};
const TextSpriteFont& textSpriteFont();
// Stores the font and sets ImageText (and ImageRubyText at half its size) to it.
void setTextSpriteFont(const TextSpriteFont& font);
void resetTextSpriteFont();

// The text as one line in ImageText, in an image sized for it: (width + margin) x
// (size + 2 + margin), each side made even. Null after reporting.
ImagePtr textLineImage(std::string_view text);
// The text with line breaks and ruby in ImageText / ImageRubyText, into a transparent image of
// width x height device pixels with `spacing` between characters and `gap` between lines.
ImagePtr textPageImage(std::string_view text, int width, int height, int spacing, int gap);

// `ssp`: makes sprite n a text sprite showing the text on one line. False after reporting.
bool makeTextSprite(int n, std::string_view text, uint32_t flags);

// Lets a restored snapshot draw its text sprites again (the module reset installs it).
void installTextSpriteRestorer();

// The font and text-sprite commands.
std::span<const script::CommandRow> fontCommands();
std::span<const script::CommandRow> textSpriteCommands();

}  // namespace tsumugi::text
