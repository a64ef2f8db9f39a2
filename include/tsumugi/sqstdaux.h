/* The auxiliary standard library: the standard error handlers and call-stack printing. */
#ifndef TSUMUGI_SQSTDAUX_H
#define TSUMUGI_SQSTDAUX_H

#include "squirrel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the runtime error handler (prints "AN ERROR HAS OCCURED [message]" and the call
 * stack through the error function) and the compiler error handler. */
SQUIRREL_API void sqstd_seterrorhandlers(HSQUIRRELVM v);
/* Prints the call stack with each frame's locals through the error function. */
SQUIRREL_API void sqstd_printcallstack(HSQUIRRELVM v);

#ifdef __cplusplus
}
#endif

#endif
