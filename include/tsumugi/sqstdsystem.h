/* The system standard library: registered into the table on top of the stack. */
#ifndef TSUMUGI_SQSTDSYSTEM_H
#define TSUMUGI_SQSTDSYSTEM_H

#include "squirrel.h"

#ifdef __cplusplus
extern "C" {
#endif

SQUIRREL_API SQRESULT sqstd_register_systemlib(HSQUIRRELVM v);

#ifdef __cplusplus
}
#endif

#endif
