// A function declaration's closing brace ends its statement.
local function twice(x) { return x * 2; } print(twice(4) + "\n");
//> 8
function g() { return 1; } print(g() + "\n");
//> 1
class K { v = 3 } print(K().v + "\n");
//> 3
local i = 0;
while (i < 3 && i != 10) i++;
print(i + "\n");
//> 3
local big = {};
for (local k = 0; k < 5000; k++) big[k * 3] <- k;
local ok = true;
for (local k = 0; k < 5000; k++) if (big[k * 3] != k) ok = false;
print(ok + " " + big.len() + "\n");
//> true 5000
local long = "";
for (local k = 0; k < 300; k++) long += "ab";
print(long.len() + " " + (long == "ab" + long.slice(2)) + "\n");
//> 600 true
local function first(x) { if (x) return "t"; return "f"; }
print(first(1) + first(0) + "\n");
//> tf
