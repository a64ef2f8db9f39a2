class Proxy {
  data = null;
  constructor() { data = {}; }
  function _get(k) { if (k in data) return data[k]; throw null; }
  function _set(k, v) { data[k] <- v; }
  function _call(self, a, b) { return a * b; }
  function _nexti(prev) {
    local keys = ["one", "two"];
    if (prev == null) return keys[0];
    local i = keys.find(prev);
    return i + 1 < keys.len() ? keys[i + 1] : null;
  }
}
local p = Proxy();
p.foo = 5;
print(p.foo + " " + p(6, 7) + "\n");
//> 5 42
p.one = 1; p.two = 2;
foreach (k, v in p) print(k + "=" + v + " ");
print("\n");
//> one=1 two=2 
class Copy {
  id = 0;
  function _cloned(orig) { id = orig.id + 1; }
}
local c1 = Copy();
local c2 = clone c1;
print(c2.id + "\n");
//> 1
class Parent {
  function _inherited(attrs) { ::inheritedLog <- "inherited"; }
  function _newmember(key, value, attrs, isstatic) { ::memberLog <- key; rawset(key, value); }
}
inheritedLog <- "";
memberLog <- "";
class Child extends Parent { function hello() { return "hello"; } }
print(inheritedLog + " " + memberLog + "\n");
//> inherited hello
