/*
 * Builds a three-column kana table once and uses it to convert Shift_JIS text by repeated
 * substring replacement. fillColumn splits each column's space-separated cells, converts them to
 * Shift_JIS and writes them down one column of the table. kanaTable fills the three columns the
 * first time it is called. convertKana turns the mode letters into a set of column pairs and calls
 * replaceAllCharacters on every row for each chosen pair. Each replacement steps over two-byte
 * characters with isSjisLead, so a match can only begin on a character boundary.
 */
#include "script/kana.h"

#include "resources/code_pages.h"
#include "resources/double_byte.h"

namespace tsumugi::script {
namespace {

// The three columns, row 1 to row 89, separated by spaces.
constexpr std::string_view kHiragana =
    "が ぎ ぐ げ ご ざ じ ず ぜ ぞ だ ぢ づ で ど ば ぱ び ぴ ぶ ぷ べ ぺ ぼ ぽ ヴ ー ぁ あ ぃ い "
    "ぅ "
    "う ぇ え ぉ お か き く け こ さ し す せ そ た ち っ つ て と な に ぬ ね の は ひ ふ へ ほ "
    "ま "
    "み む め も ゃ や ゅ ゆ ょ よ ら り る れ ろ わ を ん か け ゎ ゐ ゑ ゛ ゜";
constexpr std::string_view kKatakana =
    "ガ ギ グ ゲ ゴ ザ ジ ズ ゼ ゾ ダ ヂ ヅ デ ド バ パ ビ ピ ブ プ ベ ペ ボ ポ ヴ ー ァ ア ィ イ "
    "ゥ "
    "ウ ェ エ ォ オ カ キ ク ケ コ サ シ ス セ ソ タ チ ッ ツ テ ト ナ ニ ヌ ネ ノ ハ ヒ フ ヘ ホ "
    "マ "
    "ミ ム メ モ ャ ヤ ュ ユ ョ ヨ ラ リ ル レ ロ ワ ヲ ン ヵ ヶ ヮ ヰ ヱ ゛ ゜";
constexpr std::string_view kHalfWidth =
    "ｶﾞ ｷﾞ ｸﾞ ｹﾞ ｺﾞ ｻﾞ ｼﾞ ｽﾞ ｾﾞ ｿﾞ ﾀﾞ ﾁﾞ ﾂﾞ ﾃﾞ ﾄﾞ ﾊﾞ ﾊﾟ ﾋﾞ ﾋﾟ ﾌﾞ ﾌﾟ ﾍﾞ ﾍﾟ ﾎﾞ ﾎﾟ ｳﾞ ｰ ｧ ｱ ｨ ｲ ｩ "
    "ｳ ｪ ｴ ｫ ｵ ｶ ｷ ｸ ｹ ｺ ｻ ｼ ｽ ｾ ｿ ﾀ ﾁ ｯ ﾂ ﾃ ﾄ ﾅ ﾆ ﾇ ﾈ ﾉ ﾊ ﾋ ﾌ ﾍ ﾎ ﾏ ﾐ ﾑ ﾒ ﾓ ｬ ﾔ ｭ ﾕ ｮ ﾖ ﾗ ﾘ ﾙ "
    "ﾚ ﾛ ﾜ ｦ ﾝ ｶ ｹ ﾜ ｲ ｴ ﾞ ﾟ";

// Stops after 89 cells or at the end of the string, whichever comes first. If there are fewer
// cells, the rows left over keep empty strings, and replaceAllCharacters skips those because their
// `from` is empty.
void fillColumn(std::array<KanaRow, kKanaRows>& table, int column, std::string_view cells) {
  int row = 0;
  size_t start = 0;
  // Each cell ends at a space or at the end of the string. After the last cell, start becomes size
  // + 1, and that ends the loop.
  while (start <= cells.size() && row < kKanaRows) {
    size_t end = cells.find(' ', start);
    if (end == std::string_view::npos) end = cells.size();
    table[static_cast<size_t>(row++)][static_cast<size_t>(column)] =
        utf8ToSjis(cells.substr(start, end - start));
    start = end + 1;
  }
}

// Shift_JIS lead bytes; the half-width katakana 0xA1..0xDF stand alone.
bool isSjisLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace

const std::array<KanaRow, kKanaRows>& kanaTable() {
  // A function-local static, so the table is built on first use only.
  static const std::array<KanaRow, kKanaRows> table = [] {
    std::array<KanaRow, kKanaRows> t;
    fillColumn(t, 0, kHiragana);
    fillColumn(t, 1, kKatakana);
    fillColumn(t, 2, kHalfWidth);
    return t;
  }();
  return table;
}

int replaceAllCharacters(std::string& text, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position, so it returns 0 and leaves the text as it is.
  if (from.empty() || from == to) return 0;
  int count = 0;
  std::string out;
  size_t i = 0;
  size_t copied = 0;
  // Each match is checked against the original text. Inserted `to` text goes into `out` and is
  // never scanned again. For example, with text "aXbX", from "X" and to "YY", out becomes "aYYbYY"
  // and the call returns 2.
  while (i < text.size()) {
    if (text.compare(i, from.size(), from) == 0) {
      if (count == 0) out.reserve(text.size() + to.size());
      out.append(text, copied, i - copied);
      out.append(to);
      ++count;
      i += from.size();
      copied = i;
      continue;
    }
    // A lead byte in the last position has no trail byte, so the scan steps one byte.
    i += (isSjisLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
  }
  if (count == 0) return 0;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
  return count;
}

std::string convertKana(std::string_view text, std::string_view mode) {
  struct Conversion {
    char letter;
    int from;
    int to;
  };
  static constexpr Conversion kOrder[] = {{'C', 0, 1}, {'h', 0, 2}, {'c', 1, 0},
                                          {'k', 1, 2}, {'H', 2, 0}, {'K', 2, 1}};
  bool selected[6] = {};
  // Whatever order or repetition the mode letters have, only the chosen set counts. For example,
  // "hC" and "Ch" both run C first, so hiragana become full-width katakana before h looks for
  // them.
  for (size_t i = 0; i < mode.size(); ++i) {
    if (isLeadByte(static_cast<unsigned char>(mode[i]))) {
      ++i;
      continue;
    }
    for (int k = 0; k < 6; ++k) {
      if (kOrder[k].letter == mode[i]) selected[k] = true;
    }
  }
  std::string result(text);
  if (result.empty()) return result;
  const auto& table = kanaTable();
  for (int k = 0; k < 6; ++k) {
    if (!selected[k]) continue;
    // Rows are replaced in table order, so earlier rows win where one cell contains another.
    for (const KanaRow& row : table) {
      replaceAllCharacters(result, row[static_cast<size_t>(kOrder[k].from)],
                           row[static_cast<size_t>(kOrder[k].to)]);
    }
  }
  return result;
}

}  // namespace tsumugi::script
