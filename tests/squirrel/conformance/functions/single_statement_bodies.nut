// A function body is one statement: a block, or any single statement.
function inc(x) return x + 1;
local twice = function(x) return x * 2;
class Counter {
  n = 0;
  function bump() n++;
  function get() return n;
}
local t = { function half(x) return x / 2 };
local c = Counter();
c.bump();
c.bump();
print(inc(1) + " " + twice(4) + " " + c.get() + " " + t.half(10) + "\n");
//> 2 8 2 5
function sign(x) if (x < 0) return -1; else return 1;
print(sign(-3) + " " + sign(3) + "\n");
//> -1 1
