/* The string standard library: registered into the table on top of the stack. */
#ifndef TSUMUGI_SQSTDSTRING_H
#define TSUMUGI_SQSTDSTRING_H

#include "squirrel.h"

#ifdef __cplusplus
extern "C" {
#endif

SQUIRREL_API SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);

#ifdef __cplusplus
}
#endif

#endif
