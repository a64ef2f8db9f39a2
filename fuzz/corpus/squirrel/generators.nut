function range(n) {
  for (local i = 0; i < n; i++) yield i * i;
  return null;
}
local g = range(4);
print(typeof g + " " + g.getstatus() + "\n");
//> generator suspended
print(resume g + " " + resume g + "\n");
//> 0 1
local rest = "";
foreach (v in g) rest += v + " ";
print(rest + g.getstatus() + "\n");
//> 4 9 dead
function fib() {
  local a = 0, b = 1;
  while (true) { yield a; local t = a + b; a = b; b = t; }
}
local f = fib();
local s = "";
for (local i = 0; i < 10; i++) s += resume f + ",";
print(s + "\n");
//> 0,1,1,2,3,5,8,13,21,34,
try { local d = range(0); resume d; resume d; } catch (e) { print(e + "\n"); }
//> resuming dead generator
