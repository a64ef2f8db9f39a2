local t = { name = "t" };
function who() { return this.name; }
local bound = who.bindenv(t);
print(bound() + "\n");
//> t
print(who.call({ name = "call" }) + "\n");
//> call
print(who.acall([{ name = "acall" }]) + "\n");
//> acall
print(who.pcall({ name = "pcall" }) + "\n");
//> pcall
local obj = { name = "obj", f = who };
print(obj.f() + "\n");
//> obj
function add(a, b) { return a + b; }
print(add.acall([null, 2, 3]) + "\n");
//> 5
