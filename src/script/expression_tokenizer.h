// The tokenizer of the own language's expressions: an argument text becomes numbers, words
// (quoted texts included, quotes removed) and one-character operators, ending with an End
// token. Also the locale-free number readers the evaluator shares: the decimal text of a number
// token, and the texts "%(" turns into numbers. Used by the expression tree, the variable
// references and the "cal" command. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::script {

struct Token {
  enum Type : uint8_t { End, Number, Word, Operator };
  Type type = End;
  char op = 0;        // the character of an Operator token
  double number = 0;  // the value of a Number token
  std::string text;   // a Word's text (quotes removed); a Number's digits as written
};

// Splits an expression text into tokens (the last one is End).
std::vector<Token> tokenize(std::string_view text);

// The value of a run of decimal characters ("12", "1.5", "3.", "1.2.3" reads as 1.2), without
// consulting the locale.
double decimalValue(std::string_view digits);

// A string read as a number by "%(": leading white space and one sign are skipped, then the
// longest decimal number (with an optional exponent) is taken; 0 when there is none.
double textAsDecimal(std::string_view text);
// The same for a hexadecimal text: an optional "0x" prefix, then hexadecimal digits, saturating
// at the largest 64-bit value.
double textAsHexadecimal(std::string_view text);

}  // namespace tsumugi::script
