// The Squirrel lexer: turns source text into tokens (identifiers, keywords, numbers with 32-bit
// wrapping, strings and verbatim strings, operators), tracking line numbers. Called by the
// compiler only; works on one source text, single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tsumugi::squirrel {

enum Tok : int {
  kTokEof = 256,
  kTokIdent,
  kTokString,
  kTokInteger,
  kTokFloat,
  // keywords
  kTokBase,
  kTokBreak,
  kTokCase,
  kTokCatch,
  kTokClass,
  kTokClone,
  kTokContinue,
  kTokConst,
  kTokDefault,
  kTokDelete,
  kTokElse,
  kTokEnum,
  kTokExtends,
  kTokFor,
  kTokForeach,
  kTokFunction,
  kTokIf,
  kTokIn,
  kTokLocal,
  kTokNull,
  kTokResume,
  kTokReturn,
  kTokSwitch,
  kTokThis,
  kTokThrow,
  kTokTry,
  kTokTypeof,
  kTokWhile,
  kTokYield,
  kTokConstructor,
  kTokInstanceof,
  kTokTrue,
  kTokFalse,
  kTokStatic,
  kTokDo,
  kTokLine,  // __LINE__
  kTokFile,  // __FILE__
  // operators
  kTokEq,           // ==
  kTokNe,           // !=
  kTokLe,           // <=
  kTokGe,           // >=
  kTokCmp3,         // <=>
  kTokAnd,          // &&
  kTokOr,           // ||
  kTokShl,          // <<
  kTokShr,          // >>
  kTokUShr,         // >>>
  kTokInc,          // ++
  kTokDec,          // --
  kTokPlusEq,       // +=
  kTokMinusEq,      // -=
  kTokMulEq,        // *=
  kTokDivEq,        // /=
  kTokModEq,        // %=
  kTokNewSlot,      // <-
  kTokDoubleColon,  // ::
  kTokAttrOpen,     // </
  kTokAttrClose,    // />
  kTokVarargs,      // ...
};

class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}
  // Reads the next token; on a lexical error returns kTokEof and sets error().
  int next();

  int token = 0;
  int line = 1;
  int tokenLine = 1;
  int tokenColumn = 1;         // 1-based column of the token's first byte
  bool newlineBefore = false;  // a line break came between the previous token and this one
  std::string text;            // identifier or string contents
  int32_t intValue = 0;
  float floatValue = 0;
  std::string error;

  // 1-based column of the reading position.
  int column() const { return static_cast<int>(pos_ - lineStart_) + 1; }

 private:
  int peekChar(size_t k = 0) const {
    return pos_ + k < src_.size() ? (unsigned char)src_[pos_ + k] : -1;
  }
  bool readString(char quote);
  bool readVerbatim();
  bool readNumber();
  std::string_view src_;
  size_t pos_ = 0;
  size_t lineStart_ = 0;
};

const char* tokenName(int tok);

}  // namespace tsumugi::squirrel
