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
// A call takes `this` as it was before its arguments ran, even when an argument changes it.
local holder = {
  name = "holder",
  function show(x) { return this.name + ":" + x; },
  function swapped() {
    local other = { name = "other", show = show };
    return show((this = other, 1)) + " " + show(2);
  }
};
print(holder.swapped() + "\n");
//> holder:1 other:2
