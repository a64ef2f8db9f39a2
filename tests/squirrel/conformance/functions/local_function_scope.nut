// `local function f` declares f after its body: inside, the name resolves through the root.
function count(n) { return "root" + n; }
local function count(n) { return n == 0 ? "done" : count(n - 1); }
print(count(0) + " " + count(2) + "\n");
//> done root1
