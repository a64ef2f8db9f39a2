// Where glyphs come from: the FreeType library, finding a font by name (a font file of the
// game's, a font the game added with `addFontFile`, or an installed family matched by
// fontconfig), the game's private fonts, and the listing of installed families behind
// `getFontListNum` / `getFontListStr` with its fixed-pitch rule. FreeType and fontconfig are
// used only in this folder.
//
// A name is engine text in the game's code page (code_page.h). It is, in this order: a game
// file when it holds '/' or names a file of the game's (archives or loose files); a family of a
// font file added with `addFontFile`; an installed family that fontconfig matches by its name,
// the weight and the game's language. When fontconfig has no font of that family (it always
// answers with some font), the default face IPAGothic is used (Debian's fonts-ipafont-gothic).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace tsumugi::text {

// The family used when a name matches nothing.
inline constexpr std::string_view kDefaultFamily = "IPAGothic";

// The FreeType library, initialised on first use; null after reporting "FT_Init_FreeType".
FT_Library freeTypeLibrary();

// An open face and what keeps its bytes alive (faces read from memory).
struct OpenFace {
  FT_Face face = nullptr;
  std::shared_ptr<const Bytes> memory;
  std::string described;  // what was opened, for messages (UTF-8 path or name)
};
void closeFace(OpenFace& face);

// Opens the face a name stands for (see above). Failures are reported with the messages the
// engine gives for them; the error text says what failed.
Result<OpenFace> openNamedFace(std::string_view name, bool bold);

// `addFontFile`: reads a font file of the game's into memory and makes its families usable by
// name for this process. False after reporting.
bool addFontFile(std::string_view path);

// `getFontListNum`: lists the installed and added outline families for the game's language
// (bit 0 of `filter` clear: names starting with '@' are taken too; bit 1 set: fixed-pitch
// families only), replacing the last listing; returns the count.
int listFontFamilies(int filter);
// A name of the last listing; empty outside it.
std::string listedFamily(int index);
// Fixed pitch as the layout reads it: a family of the last listing is fixed-pitch when
// fontconfig says its spacing is mono or dual; a family missing from the listing (and every
// family before the first listing) is laid out fixed-pitch.
bool layoutFixedPitch(std::string_view name);

// Drops the listing, the added fonts and the match cache; the library is released once no
// face is open.
void resetFontSources();

}  // namespace tsumugi::text
