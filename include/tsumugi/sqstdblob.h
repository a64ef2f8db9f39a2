/* The blob standard library: the blob class (a byte buffer that is also a stream) and the
 * functions castf2i, casti2f, swap2, swap4 and swapfloat, registered into the table on top of
 * the stack; and access to a blob's bytes from native code. */
#ifndef TSUMUGI_SQSTDBLOB_H
#define TSUMUGI_SQSTDBLOB_H

#include "squirrel.h"

#ifdef __cplusplus
extern "C" {
#endif

SQUIRREL_API SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size);
SQUIRREL_API SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr);
SQUIRREL_API SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx);

SQUIRREL_API SQRESULT sqstd_register_bloblib(HSQUIRRELVM v);

#ifdef __cplusplus
}
#endif

#endif
