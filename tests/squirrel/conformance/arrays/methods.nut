local a = [3, 1, 2];
a.append(5); a.push(4);
print(a.len() + " " + a.top() + "\n");
//> 5 4
a.sort();
print(a[0] + "" + a[1] + a[2] + a[3] + a[4] + "\n");
//> 12345
a.sort(function(x, y) { return y <=> x; });
print(a[0] + "" + a[4] + "\n");
//> 51
a.reverse();
print(a.pop() + " " + a.len() + "\n");
//> 5 4
a.insert(0, 0);
print(a.remove(1) + " " + a[0] + " " + a.len() + "\n");
//> 1 0 4
local s = [0, 1, 2, 3, 4, 5].slice(1, -1);
print(s.len() + " " + s[0] + " " + s[3] + "\n");
//> 4 1 4
local m = [1, 2, 3].map(function(x) { return x * 10; });
print(m[2] + " " + [1, 2, 3, 4].reduce(function(p, c) { return p + c; }) + "\n");
//> 30 10
local f = [1, 2, 3, 4, 5].filter(function(i, v) { return v % 2 == 1; });
print(f.len() + " " + [5, 6, 7].find(7) + " " + [5].find(9) + "\n");
//> 3 2 (null : 0x00000000)
local r = array(3, "x");
r.resize(5, "y");
print(r[0] + r[2] + r[4] + " " + r.len() + "\n");
//> xxy 5
local e = [1]; e.extend([2, 3]);
print(e.len() + "\n");
//> 3
local ap = [1, 2]; ap.apply(function(x) { return x + 1; });
print(ap[0] + ap[1] + "\n");
//> 5
print(typeof array(0) + " " + [].len() + "\n");
//> array 0
