function thrower(v) { throw v; }
try { thrower({ code = 7 }); } catch (e) { print(e.code + "\n"); }
//> 7
try { local x = null; x.foo(); } catch (e) { print(e + "\n"); }
//> the index 'foo' does not exist
try { undefinedFunction(); } catch (e) { print(e + "\n"); }
//> the index 'undefinedFunction' does not exist
try { local n = null; n(); } catch (e) { print(e + "\n"); }
//> attempt to call 'null'
try { 1 / 0; } catch (e) { print(e + "\n"); }
//> division by zero
try { local a = 1 + {}; } catch (e) { print(e + "\n"); }
//> arith op + on between 'integer' and 'table'
function f(a, b) {}
try { f(1); } catch (e) { print(e + "\n"); }
//> wrong number of parameters
local depth = 0;
for (local i = 0; i < 3; i++) {
  try {
    try { throw "inner"; } catch (e) { depth++; throw "outer"; }
  } catch (e) { depth += 10; }
}
print(depth + "\n");
//> 33
function finder() {
  foreach (i in [1, 2, 3]) {
    try { if (i == 2) return i; } catch (e) {}
  }
}
print(finder() + "\n");
//> 2
try { assert(1 == 2); } catch (e) { print(e + "\n"); }
//> assertion failed
