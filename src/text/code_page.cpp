/*
 * Decides the game's code page on first use from codepage.txt in the program folder and caches it
 * in one State together with the glyph replacements. mapped reads the tables of that page.
 * glyphCodePoint applies a replacement before looking a code up. The converters go from game text
 * to UTF-8 and back, the return direction through a reverse table built once per page.
 * resetCodePage forgets both the page and the replacements.
 */
#include "text/code_page.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <unordered_map>

#include "core/process_state.h"
#include "platform/lead_byte.h"
#include "resources/code_pages.h"

namespace tsumugi::text {
namespace {

struct State {
  std::optional<CodePage> page;
  std::unordered_map<uint16_t, uint16_t> replacements;
};

State& st() {
  static State s;
  return s;
}

// A missing or empty file means Shift_JIS. Blanks are stripped and the line is lowercased first,
// so " GBK\r" matches "gbk". "cp936" is accepted too.
CodePage readDeclaredCodePage() {
  std::ifstream in(core::programFolder / "codepage.txt");
  std::string line;
  if (!in || !std::getline(in, line)) return CodePage::ShiftJis;
  line.erase(std::remove_if(line.begin(), line.end(),
                            [](unsigned char c) { return std::isspace(c) != 0; }),
             line.end());
  std::transform(line.begin(), line.end(), line.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return line == "936" || line == "gbk" || line == "cp936" ? CodePage::Gbk : CodePage::ShiftJis;
}

const CodePageTables& tables() {
  return gameCodePage() == CodePage::Gbk ? gbkTables() : cp932Tables();
}

// Both lists give the same eleven characters in the field order of SpecialCodes.
constexpr SpecialCodes kShiftJisCodes{0x8140, 0x8141, 0x8142, 0x8169, 0x8175, 0x8177,
                                      0x816A, 0x8176, 0x8178, 0x8179, 0x817A};
constexpr SpecialCodes kGbkCodes{0xA1A1, 0xA1A2, 0xA1A3, 0xA3A8, 0xA1B8, 0xA1BA,
                                 0xA3A9, 0xA1B9, 0xA1BB, 0xA1BE, 0xA1BF};

// Codes above 0xFF index the double-byte table and the rest index the single-byte table. A 0 entry
// is what the callers treat as unmapped.
uint32_t mapped(uint16_t code) {
  const CodePageTables& t = tables();
  return code > 0xFF ? t.doubleToUnicode[code] : t.singleToUnicode[code];
}

// Writes one to three bytes. For example, U+3000 gives E3 80 80: 0x3000 >> 12 is 3, and both
// six-bit groups are 0.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Unicode (BMP) to the game's code page, built on first use for the code page asked.
const std::unordered_map<uint16_t, uint16_t>& reverseTable(CodePage page) {
  // Slot 0 is Shift_JIS and slot 1 is GBK, and an empty map means it is not built yet. ASCII maps
  // to itself. Then each lead-byte code from 0x8140 up is added when its mapping is nonzero.
  // emplace keeps the first code seen, so when two codes share a code point the lower code wins.
  static std::unordered_map<uint16_t, uint16_t> maps[2];
  auto& map = maps[page == CodePage::Gbk ? 1 : 0];
  if (map.empty()) {
    const CodePageTables& t = page == CodePage::Gbk ? gbkTables() : cp932Tables();
    for (int b = 0; b < 0x80; ++b) map.emplace(static_cast<uint16_t>(b), static_cast<uint16_t>(b));
    for (int code = 0x8140; code <= 0xFEFE; ++code) {
      if (!isLeadByte(static_cast<unsigned char>(code >> 8))) continue;
      if (uint16_t u = t.doubleToUnicode[code]; u != 0) map.emplace(u, static_cast<uint16_t>(code));
    }
  }
  return map;
}

}  // namespace

CodePage gameCodePage() {
  State& s = st();
  // The file is read only when no page is set, which is at start and after resetCodePage.
  // setGameCodePage skips the file entirely.
  if (!s.page) s.page = readDeclaredCodePage();
  return *s.page;
}

void setGameCodePage(CodePage page) {
  st().page = page;
}

void resetCodePage() {
  st() = State{};
}

const SpecialCodes& specialCodes() {
  return gameCodePage() == CodePage::Gbk ? kGbkCodes : kShiftJisCodes;
}

uint32_t glyphCodePoint(uint16_t code) {
  const auto& r = st().replacements;
  // With no replacements set, the hash lookup is skipped.
  if (!r.empty()) {
    if (auto it = r.find(code); it != r.end()) return mapped(it->second);
  }
  return mapped(code);
}

void setReplacementCode(uint16_t code, uint16_t glyphCode) {
  // A glyph code of 0 removes the replacement, so a code can never be mapped to 0.
  if (glyphCode == 0) {
    st().replacements.erase(code);
  } else {
    st().replacements[code] = glyphCode;
  }
}

std::string gameTextToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0;
    // A lead byte with a trail byte after it consumes both bytes. A lead byte that ends the text
    // is looked up on its own.
    if (isLeadByte(b) && i + 1 < text.size()) {
      cp = mapped(static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(text[++i])));
    } else if (b < 0x80) {
      cp = b;
    } else {
      cp = mapped(b);
    }
    // An unmapped nonzero code becomes U+FFFD, while a real NUL byte stays NUL.
    appendUtf8(out, cp == 0 && b != 0 ? 0xFFFD : cp);
  }
  return out;
}

// Decodes UTF-8 sequences of one to three bytes. It returns false on a four-byte lead, a stray
// continuation byte, a cut-off sequence or a character with no code. In that case `out` holds only
// what came before.
bool utf8ToGameText(std::string_view utf8, std::string& out) {
  const auto& map = reverseTable(gameCodePage());
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = 0;
    size_t n = 0;
    if (b < 0x80) {
      cp = b, n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, n = 3;
    } else {
      return false;  // outside the basic plane: no double-byte code page has it
    }
    if (i + n > utf8.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    i += n;
    auto it = map.find(static_cast<uint16_t>(cp));
    if (it == map.end()) return false;
    // Double-byte codes are written lead byte first. For example, U+3000 in Shift_JIS is 0x8140,
    // written as 81 40.
    if (it->second > 0xFF) out += static_cast<char>(it->second >> 8);
    out += static_cast<char>(it->second & 0xFF);
  }
  return true;
}

}  // namespace tsumugi::text
