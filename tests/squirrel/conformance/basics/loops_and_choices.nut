// Counting loops with each comparison, conditions that are not simple comparisons, a loop that
// never runs, and choices whose condition is a comparison.
local out = "";
for (local i = 0; i < 4; i++) out += i;
for (local i = 4; i > 0; i--) out += i;
for (local i = 0; i <= 2; i++) out += i;
for (local i = 2; i >= 0; i -= 1) out += i;
for (local i = 0; i != 3; i++) out += i;
for (local i = 0; i == 0; i++) out += "e";
print(out + "\n");
//> 01234321012210012e
out = "";
local limit = 3.5;
for (local x = 0.5; x < limit; x += 1.0) out += x + ",";
for (local i = 9; i < 3; i++) out += "never";
for (local i = 0, j = 10; i < j && i < 3; i++, j--) out += i + ":" + j + " ";
print(out + "\n");
//> 0.5,1.5,2.5,0:10 1:9 2:8 
out = "";
for (local i = 0; i < 10; i++) {
  if (i % 2 == 1) continue;
  if (i > 6) break;
  out += i;
}
print(out + "\n");
//> 0246
local fns = [];
for (local i = 0; i < 3; i++) {
  local k = i * 10;
  fns.append(function() { return k; });
}
print(fns[0]() + " " + fns[2]() + "\n");
//> 0 20
function pick(a, b) { return a < b ? "lt" : a == b ? "eq" : "gt"; }
print(pick(1, 2) + pick(2, 2) + pick(3, 2) + pick("a", "b") + pick(1.5, 1) + "\n");
//> lteqgtltgt
local c = 1 < 2;
print((c ? "yes" : "no") + (1 > 2 ? "yes" : "no") + "\n");
//> yesno
print((-7 % 3) + " " + (7 % -3) + " " + (7 % 3) + " " + (-2147483647 - 1) % -1 + "\n");
//> -1 1 1 0
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
print(fib(15) + "\n");
//> 610
