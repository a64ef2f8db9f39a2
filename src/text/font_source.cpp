/*
 * Turns font names into FreeType faces and keeps every cache in one State. That State holds the
 * library and its count of open faces, the faces the game added (shared bytes plus family names),
 * the game font files already loaded, the fontconfig matches per family and weight, and the last
 * family listing with each name's pitch. openNamedFace tries game files, then added families, then
 * fontconfig with a fallback to the default family. listFontFamilies fills what listedFamily and
 * layoutFixedPitch read. Each successful open raises openFaces and closeFace lowers it, so
 * resetFontSources releases the library only when no face remains open.
 */
#include "text/font_source.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>
#include <map>
#include <optional>

#include "core/errors.h"
#include "core/process_state.h"
#include "platform/lead_byte.h"
#include "resources/archive_index.h"
#include "resources/double_byte.h"
#include "resources/file_loading.h"
#include "resources/hashes.h"
#include "text/code_page.h"

namespace tsumugi::text {
namespace {

// One face of an added file. All faces of a file share one byte buffer, and each OpenFace opened
// from it shares that buffer too, so the memory outlives FreeType's reads.
struct AddedFace {
  std::shared_ptr<const Bytes> bytes;
  int index = 0;
  std::vector<std::string> familiesUtf8;
  bool fixedPitch = false;
};

struct Located {
  std::string file;  // a system file
  int index = 0;
};

// `matches` is keyed by UTF-8 family and boldness. `gameFiles` and `listedPitch` use std::less<>
// so a string_view can look them up without building a string.
struct State {
  FT_Library library = nullptr;
  int openFaces = 0;
  std::vector<AddedFace> added;
  std::map<std::string, std::shared_ptr<const Bytes>, std::less<>> gameFiles;
  std::map<std::pair<std::string, bool>, Located> matches;
  std::vector<std::string> listing;
  std::map<std::string, bool, std::less<>> listedPitch;
};

State& st() {
  static State s;
  return s;
}

void report(const std::string& message) {
  core::errorc(message, 1);
}

// Family names compare without blanks and ASCII case, as fontconfig compares them.
bool sameFamily(std::string_view a, std::string_view b) {
  // Skips spaces and returns -1 at the end. It folds only A to Z, and bytes above 0x7F must match
  // exactly. For example, "IPA Gothic" equals "ipagothic".
  auto next = [](std::string_view s, size_t& i) -> int {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return -1;
    const auto c = static_cast<unsigned char>(s[i++]);
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
  };
  size_t i = 0, j = 0;
  for (;;) {
    const int x = next(a, i), y = next(b, j);
    if (x != y) return false;
    if (x < 0) return true;
  }
}

// fontconfig's language for the game: English with "LC=0", else the code page's language.
const char* gameLanguage() {
  if (core::nativeLanguage == 0) return "en";
  return gameCodePage() == CodePage::Gbk ? "zh-cn" : "ja";
}

// "ja" and "ja-JP" are one language for choosing a family's name.
bool sameLanguage(std::string_view tag, std::string_view lang) {
  // "ja_JP" matches "ja" through its prefix, and "zh-CN" matches "zh-cn" directly through case
  // folding. "zh-TW" matches neither way.
  const size_t dash = tag.find_first_of("-_");
  return sameFamily(tag, lang) ||
         (dash != std::string_view::npos && sameFamily(tag.substr(0, dash), lang));
}

bool gameFileExists(std::string_view name) {
  // An archive entry is found by the CRC-64 of the name, otherwise a loose file. The error_code
  // makes a failing filesystem check return false instead of throwing.
  if (archivesPresent() && archiveIndex().find(crc64_hash(name)) != nullptr) return true;
  std::error_code ec;
  return std::filesystem::is_regular_file(loosePath(name), ec);
}

// The family names a face gives in its 'name' table (family and typographic family, every
// language), in UTF-8, with FreeType's own name first.
std::vector<std::string> familyNames(FT_Face face) {
  // Empty names and exact duplicates are dropped, so FreeType's own name keeps first place.
  std::vector<std::string> names;
  auto add = [&](std::string name) {
    if (name.empty()) return;
    for (const auto& n : names) {
      if (n == name) return;
    }
    names.push_back(std::move(name));
  };
  if (face->family_name) add(face->family_name);
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName n;
    if (FT_Get_Sfnt_Name(face, i, &n) != 0) continue;
    if (n.name_id != TT_NAME_ID_FONT_FAMILY && n.name_id != TT_NAME_ID_TYPOGRAPHIC_FAMILY) continue;
    std::string utf8;
    // These strings are big-endian UTF-16, two bytes per unit, and a trailing odd byte is ignored.
    // Surrogate units are skipped, so a character beyond the basic plane vanishes from the name
    // rather than making it fail.
    if (n.platform_id == TT_PLATFORM_MICROSOFT || n.platform_id == TT_PLATFORM_APPLE_UNICODE) {
      for (FT_UInt k = 0; k + 1 < n.string_len; k += 2) {
        const uint32_t u = static_cast<uint32_t>(n.string[k]) << 8 | n.string[k + 1];
        if (u >= 0xD800 && u < 0xE000) continue;  // names outside the basic plane are not kept
        if (u < 0x80) {
          utf8 += static_cast<char>(u);
        } else if (u < 0x800) {
          utf8 += static_cast<char>(0xC0 | (u >> 6));
          utf8 += static_cast<char>(0x80 | (u & 0x3F));
        } else {
          utf8 += static_cast<char>(0xE0 | (u >> 12));
          utf8 += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
          utf8 += static_cast<char>(0x80 | (u & 0x3F));
        }
      }
    } else if (n.platform_id == TT_PLATFORM_MACINTOSH && n.encoding_id == TT_MAC_ID_ROMAN) {
      for (FT_UInt k = 0; k < n.string_len; ++k) {
        if (n.string[k] < 0x80) utf8 += static_cast<char>(n.string[k]);
      }
    }
    add(std::move(utf8));
  }
  return names;
}

// FreeType reads a memory face straight from `bytes` without copying it. The face therefore takes
// the buffer into `memory` so the buffer lives as long as the face does.
Result<OpenFace> openMemoryFace(std::shared_ptr<const Bytes> bytes, int index,
                                std::string_view nameForMessages) {
  FT_Library lib = freeTypeLibrary();
  if (lib == nullptr) return Error{"FT_Init_FreeType"};
  OpenFace f;
  const FT_Error e =
      FT_New_Memory_Face(lib, bytes->data(), static_cast<FT_Long>(bytes->size()), index, &f.face);
  if (e != 0) {
    const std::string message =
        (e == FT_Err_Unknown_File_Format ? "FT_Err_Unknown_File_Format " : "FT_New_Face ") +
        std::string(nameForMessages);
    report(message);
    return Error{message};
  }
  ++st().openFaces;
  f.memory = std::move(bytes);
  f.described = gameTextToUtf8(nameForMessages);
  return f;
}

// FreeType opens the path itself, so `described` is the system path and no memory is held.
Result<OpenFace> openFileFace(const Located& where, std::string_view nameForMessages) {
  FT_Library lib = freeTypeLibrary();
  if (lib == nullptr) return Error{"FT_Init_FreeType"};
  OpenFace f;
  const FT_Error e = FT_New_Face(lib, where.file.c_str(), where.index, &f.face);
  if (e != 0) {
    const std::string message =
        (e == FT_Err_Unknown_File_Format ? "FT_Err_Unknown_File_Format " : "FT_New_Face ") +
        std::string(nameForMessages);
    report(message);
    return Error{message};
  }
  ++st().openFaces;
  f.described = where.file;
  return f;
}

// fontconfig's best font for a UTF-8 family; `real` tells whether it is of that family.
std::optional<Located> fontconfigMatch(const std::string& family, bool bold, bool& real) {
  real = false;
  if (!FcInit()) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(gameLanguage()));
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return std::nullopt;
  std::optional<Located> found;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    Located l;
    l.file = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) l.index = index;
    found = l;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
      if (sameFamily(reinterpret_cast<const char*>(name), family)) real = true;
    }
  }
  FcPatternDestroy(match);
  return found;
}

}  // namespace

FT_Library freeTypeLibrary() {
  State& s = st();
  // On failure the handle is set back to null and reported, so the next call tries to initialise
  // again.
  if (s.library == nullptr && FT_Init_FreeType(&s.library) != 0) {
    s.library = nullptr;
    report("FT_Init_FreeType");
  }
  return s.library;
}

// Only a real face lowers the open count. The reset to an empty OpenFace makes a second call
// change nothing.
void closeFace(OpenFace& face) {
  if (face.face != nullptr) {
    FT_Done_Face(face.face);
    --st().openFaces;
  }
  face = OpenFace{};
}

Result<OpenFace> openNamedFace(std::string_view name, bool bold) {
  State& s = st();
  // A file of the game's.
  if (findSingleByte(name, '/') != std::string_view::npos || gameFileExists(name)) {
    // A loaded game font stays cached under its name until resetFontSources, so reopening it
    // reuses the same buffer.
    auto kept = s.gameFiles.find(name);
    std::shared_ptr<const Bytes> bytes;
    if (kept != s.gameFiles.end()) {
      bytes = kept->second;
    } else {
      auto loaded = loadResource(name);
      if (!loaded) return Error{loaded.error()};
      bytes = std::make_shared<const Bytes>(std::move(*loaded));
      s.gameFiles.emplace(std::string(name), bytes);
    }
    return openMemoryFace(bytes, 0, name);
  }
  const std::string family = gameTextToUtf8(name);
  // A family the game added.
  for (const AddedFace& a : s.added) {
    for (const std::string& f : a.familiesUtf8) {
      if (sameFamily(f, family)) return openMemoryFace(a.bytes, a.index, name);
    }
  }
  // An installed family, else the default face.
  const auto key = std::make_pair(family, bold);
  auto cached = s.matches.find(key);
  if (cached == s.matches.end()) {
    bool real = false;
    std::optional<Located> where = fontconfigMatch(family, bold, real);
    // When the match is not the asked family, the default family is matched as well. Its result
    // replaces the first when it really is the default family, or when the first found no file.
    // For example, asking for an uninstalled "Foo" with IPAGothic installed gives IPAGothic. If
    // IPAGothic is missing too, fontconfig's first answer stays.
    if (!real) {
      bool defaultReal = false;
      if (auto fallback = fontconfigMatch(std::string(kDefaultFamily), bold, defaultReal);
          fallback && (defaultReal || !where)) {
        where = fallback;
      }
    }
    if (!where) {
      const std::string message = "FcFontMatch " + std::string(name);
      report(message);
      return Error{message};
    }
    // Only successful lookups are cached, so a failed name asks fontconfig again on its next open.
    cached = s.matches.emplace(key, *where).first;
  }
  return openFileFace(cached->second, name);
}

// The face count starts at 1 and becomes the file's num_faces, at most 256, after the first open,
// so every face of a collection is read. The loop stops at the first face that fails. Each face is
// closed right after its names and pitch are read, and only the shared bytes are kept. Nothing is
// added unless at least one face opened.
bool addFontFile(std::string_view path) {
  auto loaded = loadResource(path);
  if (!loaded) return false;
  auto bytes = std::make_shared<const Bytes>(std::move(*loaded));
  FT_Library lib = freeTypeLibrary();
  if (lib == nullptr) return false;
  std::vector<AddedFace> faces;
  long count = 1;
  for (long index = 0; index < count; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, bytes->data(), static_cast<FT_Long>(bytes->size()), index, &face) !=
        0) {
      break;
    }
    count = std::min<long>(face->num_faces, 256);
    AddedFace a;
    a.bytes = bytes;
    a.index = static_cast<int>(index);
    a.familiesUtf8 = familyNames(face);
    a.fixedPitch = FT_IS_FIXED_WIDTH(face);
    FT_Done_Face(face);
    faces.push_back(std::move(a));
  }
  if (faces.empty()) {
    report("2," + std::string(path));
    return false;
  }
  State& s = st();
  for (AddedFace& a : faces) s.added.push_back(std::move(a));
  return true;
}

int listFontFamilies(int filter) {
  State& s = st();
  s.listing.clear();
  s.listedPitch.clear();
  std::map<std::string, bool> found;  // engine-text name -> fixed pitch
  // A name that the code page cannot hold, or that converts to nothing, is dropped. Otherwise a
  // name must start with a lead byte, an ASCII letter, or '@' when bit 0 is clear. With bit 1 set,
  // proportional families are dropped.
  auto take = [&](const std::string& utf8, bool fixed) {
    std::string name;
    if (!utf8ToGameText(utf8, name) || name.empty()) return;
    const auto first = static_cast<unsigned char>(name[0]);
    const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    const bool vertical = first == '@' && (filter & 1) == 0;
    if (!isLeadByte(first) && !letter && !vertical) return;
    if ((filter & 2) && !fixed) return;
    // `found` is an ordered map, so the listing comes out in byte order without duplicates.
    // emplace keeps the pitch of the first source seen, which is the installed fonts before the
    // added ones.
    found.emplace(std::move(name), fixed);
  };
  if (FcInit()) {
    const char* lang = gameLanguage();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_SPACING, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
      FcPattern* font = fonts->fonts[i];
      // A font without a spacing value counts as proportional.
      int spacing = FC_PROPORTIONAL;
      FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
      const bool fixed = spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
      // The family's name in the game's language, else its first name.
      FcChar8* chosen = nullptr;
      FcChar8* family = nullptr;
      for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
        FcChar8* familyLang = nullptr;
        if (chosen == nullptr) chosen = family;
        if (FcPatternGetString(font, FC_FAMILYLANG, k, &familyLang) == FcResultMatch &&
            sameLanguage(reinterpret_cast<const char*>(familyLang), lang)) {
          chosen = family;
          break;
        }
      }
      if (chosen != nullptr) take(reinterpret_cast<const char*>(chosen), fixed);
    }
    if (fonts != nullptr) FcFontSetDestroy(fonts);
  }
  for (const AddedFace& a : s.added) {
    // Only an added face's first family name, which is FreeType's own, is listed.
    if (!a.familiesUtf8.empty()) take(a.familiesUtf8.front(), a.fixedPitch);
  }
  for (auto& [name, fixed] : found) {
    s.listing.push_back(name);
    s.listedPitch.emplace(name, fixed);
  }
  return static_cast<int>(s.listing.size());
}

std::string listedFamily(int index) {
  const State& s = st();
  // Out-of-range indexes, negative ones included, give an empty name.
  if (index < 0 || static_cast<size_t>(index) >= s.listing.size()) return {};
  return s.listing[static_cast<size_t>(index)];
}

bool layoutFixedPitch(std::string_view name) {
  const State& s = st();
  auto it = s.listedPitch.find(name);
  // A name missing from the listing counts as fixed-pitch.
  return it == s.listedPitch.end() || it->second;
}

void resetFontSources() {
  State& s = st();
  s.added.clear();
  s.gameFiles.clear();
  s.matches.clear();
  s.listing.clear();
  s.listedPitch.clear();
  // While any face is open the library is kept and only the caches are emptied. openFaces itself
  // is never reset here.
  if (s.library != nullptr && s.openFaces == 0) {
    FT_Done_FreeType(s.library);
    s.library = nullptr;
  }
}

}  // namespace tsumugi::text

// fontconfig keeps its configuration for the life of the process (FcFini is unsafe while other
// threads may still match), so the leak checker of sanitizer builds is told to expect it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
