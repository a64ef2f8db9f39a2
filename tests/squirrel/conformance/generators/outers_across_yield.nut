// A closure made inside a generator shares the generator's local across yields, in both
// directions, and keeps its last value once the generator is gone.
function counter() {
  local x = 0;
  local read = function() { return x; };
  local bump = function() { x += 10; };
  yield [read, bump];
  x = 5;
  yield read();
  x += 1;
  yield x;
  x = 100;
}
local g = counter();
local fns = resume g;
local read = fns[0], bump = fns[1];
print(read() + "\n");
//> 0
print((resume g) + " " + read() + "\n");
//> 5 5
bump();
print(read() + " " + (resume g) + " " + read() + "\n");
//> 15 16 16
resume g;
print(read() + " " + g.getstatus() + "\n");
//> 100 dead
function dropped() {
  local v = "kept";
  yield function() { return v; };
  v = "never";
}
local h = dropped();
local f = resume h;
h = null;
collectgarbage();
print(f() + "\n");
//> kept
function nested() {
  for (local i = 0; i < 3; i++) {
    local j = i * 2;
    yield function() { return i + ":" + j; };
  }
}
local seen = [];
foreach (fn in nested()) seen.append(fn);
local out = "";
foreach (fn in seen) out += fn() + " ";
print(out + "\n");
//> 3:0 3:2 3:4 
