local t = {};
local w = t.weakref();
print(typeof w + " " + (w.ref() == t) + "\n");
//> weakref true
t = null;
print((w.ref() == null) + "\n");
//> true
local a = [], b = [];
a.append(b); b.append(a);
local wa = a.weakref();
a = null; b = null;
print((wa.ref() != null) + "\n");
//> true
collectgarbage();
print((wa.ref() == null) + "\n");
//> true
print(1.weakref() + "\n");
//> 1
