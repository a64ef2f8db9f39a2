// The script engine's messages to the player, as engine text. They are written in the source
// as UTF-8 and converted once, on first use. Main thread only.
#pragma once

#include <string>

namespace tsumugi::script {

enum class Msg {
  UnknownCommand,      // 未対応の命令です
  LabelMissing,        // ラベルが存在しません (after the label text)
  ReturnWithoutGosub,  // gosub が一度も実行されていません
  NotRegistered,       // 登録されていません (after the name)
  BadExpression,       // 式が不正です
  ReadMarkMissing,     // 既読チェックミス
  BadArgumentCount,    // 引数の数が不正です
  BadArgumentType,     // 引数の型が不正です
  BadIntVariable,      // 数値変数が不正です
  BadStringVariable,   // 文字列変数が不正です
  NotAssignable,       // 変数に代入する式ではありません
  BadAssignOperator,   // 代入演算子が不正です
  AssignTypeMismatch,  // 変数に代入する型が合いません
  BadVariable,         // 変数が不正です
  DivisionByZero,      // ゼロで割ることはできません
  LoopMissing,         // 対応する for がありません
  CallTooDeep,         // gosub の呼び出しが深すぎます
  StringTooLong,       // 文字列が長すぎます
  BadSavedPosition,    // 保存された位置が不正です
};

const std::string& msg(Msg id);

// "文字変数に " + op + " 複合代入演算子は使えません"
std::string stringCompoundRefused(const std::string& op);

}  // namespace tsumugi::script
