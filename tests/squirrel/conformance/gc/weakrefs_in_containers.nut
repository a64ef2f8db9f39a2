// A weak reference kept in an array or a table reads back as its target (null once the target
// is gone); the weak reference itself stays in the slot.
local target = { name = "target" };
local w = target.weakref();
local a = [w];
local t = { ref = w };
print(a[0].name + " " + t.ref.name + " " + t["ref"].name + " " + t.rawget("ref").name + "\n");
//> target target target target
foreach (v in a) print(typeof v + " ");
foreach (k, v in t) print(typeof v + "\n");
//> table table
print(typeof w + "\n");
//> weakref
target = null;
print((a[0] == null) + " " + (t.ref == null) + "\n");
//> true true
