local parent = { greet = function() { return "hi " + name; }, shared = 1 };
local t = { name = "bob" };
t.setdelegate(parent);
print(t.greet() + " " + t.shared + "\n");
//> hi bob 1
print((t.getdelegate() == parent) + " " + t.rawin("shared") + "\n");
//> true false
local d = {
  _get = function(key) { return "virtual " + key; }
  _set = function(key, value) { ::print("set " + key + "=" + value + "\n"); }
  _newslot = function(key, value) { ::print("newslot " + key + "\n"); }
  _delslot = function(key) { ::print("delslot " + key + "\n"); }
};
local m = {}.setdelegate(d);
print(m.anything + "\n");
//> virtual anything
m.foo = 1;
//> set foo=1
m.bar <- 2;
//> newslot bar
delete m.baz;
//> delslot baz
