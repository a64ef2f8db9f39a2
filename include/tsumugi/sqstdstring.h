/* The string standard library: registered into the table on top of the stack; and the
 * regular expression and formatting functions hosts use directly. */
#ifndef TSUMUGI_SQSTDSTRING_H
#define TSUMUGI_SQSTDSTRING_H

#include "squirrel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int SQRexBool;
typedef struct SQRex SQRex;
typedef struct {
  const SQChar* begin;
  SQInteger len;
} SQRexMatch;

/* Regular expressions with the syntax of the regexp class. A pattern that does not compile
 * gives null and a reason in *error (valid until the next compile on this thread). A search
 * that would take unreasonably many steps finds nothing. */
SQUIRREL_API SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error);
SQUIRREL_API void sqstd_rex_free(SQRex* exp);
SQUIRREL_API SQBool sqstd_rex_match(SQRex* exp, const SQChar* text);
SQUIRREL_API SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin,
                                     const SQChar** out_end);
SQUIRREL_API SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin,
                                          const SQChar* text_end, const SQChar** out_begin,
                                          const SQChar** out_end);
SQUIRREL_API SQInteger sqstd_rex_getsubexpcount(SQRex* exp);
/* Group n (0 the whole match) of the last match or search; false when it took no part. */
SQUIRREL_API SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp);

/* Formats the values above the format string at `nformatstringidx` as the format() function
 * does; the text is in the machine's scratch pad, valid until its next use. */
SQUIRREL_API SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen,
                                   SQChar** output);

SQUIRREL_API SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);

#ifdef __cplusplus
}
#endif

#endif
