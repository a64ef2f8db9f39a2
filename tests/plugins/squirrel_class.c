/* A plugin that gives Squirrel a class, Adder, with add(a, b) and name(), and the constant
 * ADDER_BASE, all registered in its load-time constructor. */
#include "tsumugi/plugin.h"

static SQInteger add(HSQUIRRELVM v) {
  SQInteger a = 0, b = 0;
  sq_getinteger(v, 2, &a);
  sq_getinteger(v, 3, &b);
  sq_pushinteger(v, a + b);
  return 1;
}

static SQInteger name(HSQUIRRELVM v) {
  sq_pushstring(v, "Adder", -1);
  return 1;
}

static const SQRegFunction members[] = {
    {"add", add, 3, ".ii"},
    {"name", name, 1, "."},
    {NULL, NULL, 0, NULL},
};

__attribute__((constructor)) static void setUp(void) {
  HSQUIRRELVM v = NULL;
  getVMSquirrel(&v);
  if (v == NULL) return;
  sq_register_class(v, "Adder", members);
  sq_const_int(v, "ADDER_BASE", 100);
}
