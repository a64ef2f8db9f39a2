// foreach over a generator stops at its end: the value it returns is not iterated.
function gen() { yield 1; yield 2; return 3; }
local s = "";
foreach (v in gen()) s += v + " ";
print(s + "\n");
//> 1 2 
