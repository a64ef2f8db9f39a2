function rec(n) { local a = 1, b = 2, c = 3, d = 4; return n == 0 ? 0 : ::rec(n - 1) + a; }
local t = {}.setdelegate({ _get = function(k) { ::rec(600); throw null; } });
try { local v = t.missing; } catch (e) { print(e + "\n"); }
local u = {}.setdelegate({ _set = function(k, v) { ::rec(600); throw null; } });
try { u.missing = 1; } catch (e) { print(e + "\n"); }
