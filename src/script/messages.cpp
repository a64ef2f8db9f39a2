/*
 * Turns the fixed interpreter messages into engine text once, on the first call, and hands them
 * out by id. stringCompoundRefused builds the refusal of a compound operator on a string variable
 * around the operator it is given.
 */
#include "script/messages.h"

#include <array>

#include "platform/text_edge.h"

namespace tsumugi::script {

const std::string& msg(Msg id) {
  // The order of the 19 texts follows the numbering of Msg, so a new id needs its text at the same
  // position here.
  static const std::array<std::string, 19> texts = {
      platform::engineText(u8"未対応の命令です"),
      platform::engineText(u8"ラベルが存在しません"),
      platform::engineText(u8"gosub が一度も実行されていません"),
      platform::engineText(u8"登録されていません"),
      platform::engineText(u8"式が不正です"),
      platform::engineText(u8"既読チェックミス "),
      platform::engineText(u8"引数の数が不正です"),
      platform::engineText(u8"引数の型が不正です"),
      platform::engineText(u8"数値変数が不正です"),
      platform::engineText(u8"文字列変数が不正です"),
      platform::engineText(u8"変数に代入する式ではありません"),
      platform::engineText(u8"代入演算子が不正です"),
      platform::engineText(u8"変数に代入する型が合いません"),
      platform::engineText(u8"変数が不正です"),
      platform::engineText(u8"ゼロで割ることはできません"),
      platform::engineText(u8"対応する for がありません"),
      platform::engineText(u8"gosub の呼び出しが深すぎます (10000 段まで)"),
      platform::engineText(u8"文字列が長すぎます (64 MiB まで)"),
      platform::engineText(u8"保存された位置が不正です "),
  };
  // The id's underlying value is the index, so an id outside 0..18 has no text.
  return texts[static_cast<size_t>(id)];
}

// The head ends with a blank and the tail starts with one, so "+=" stands apart from the words
// around it in the message.
std::string stringCompoundRefused(const std::string& op) {
  static const std::string head = platform::engineText(u8"文字変数に ");
  static const std::string tail = platform::engineText(u8" 複合代入演算子は使えません");
  return head + op + tail;
}

}  // namespace tsumugi::script
