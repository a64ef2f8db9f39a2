/* The math standard library: registered into the table on top of the stack. */
#ifndef TSUMUGI_SQSTDMATH_H
#define TSUMUGI_SQSTDMATH_H

#include "squirrel.h"

#ifdef __cplusplus
extern "C" {
#endif

SQUIRREL_API SQRESULT sqstd_register_mathlib(HSQUIRRELVM v);

#ifdef __cplusplus
}
#endif

#endif
