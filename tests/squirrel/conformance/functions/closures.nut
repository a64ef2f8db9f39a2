function counter() {
  local n = 0;
  return { inc = function() { n++; return n; }, get = function() { return n; } };
}
local c = counter();
c.inc(); c.inc();
print(c.get() + "\n");
//> 2
local fns = [];
for (local i = 0; i < 3; i++) {
  local j = i;
  fns.append(function() { return j; });
}
print(fns[0]() + " " + fns[1]() + " " + fns[2]() + "\n");
//> 0 1 2
function outer() {
  local a = 1;
  local function mid() {
    return function() { a += 10; return a; };
  }
  local f = mid();
  f();
  return a;
}
print(outer() + "\n");
//> 11
function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); }
print(fact(10) + "\n");
//> 3628800
