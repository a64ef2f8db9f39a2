function f(a, b = 2, c = "c") { return a + " " + b + " " + c; }
print(f(1) + "|" + f(1, 5) + "|" + f(1, 5, 6) + "\n");
//> 1 2 c|1 5 c|1 5 6
function v(a, ...) {
  local s = a + ":" + vargv.len();
  foreach (x in vargv) s += " " + x;
  return s;
}
print(v(1) + "|" + v(1, 2, 3) + "\n");
//> 1:0|1:2 2 3
function sum(...) {
  local t = 0;
  for (local i = 0; i < vargv.len(); i++) t += vargv[i];
  return t;
}
print(sum(1, 2, 3, 4) + "\n");
//> 10
local lam = @(x) x * x;
print(lam(9) + "\n");
//> 81
local info = f.getinfos();
print(info.name + " " + info.parameters.len() + "\n");
//> f 4
