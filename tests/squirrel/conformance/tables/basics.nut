local t = { a = 1, ["b"] = 2, "c": 3, function f() { return 4; } };
t.d <- 5;
t[10] <- "ten";
print(t.a + t.b + t.c + t.f() + t.d + " " + t[10] + " " + t.len() + "\n");
//> 15 ten 6
print(("a" in t) + " " + ("zz" in t) + "\n");
//> true false
local removed = delete t.a;
print(removed + " " + ("a" in t) + " " + t.len() + "\n");
//> 1 false 5
t.rawset("x", 9);
print(t.rawget("x") + " " + t.rawin("x") + "\n");
//> 9 true
local keys = [];
foreach (k, v in { p = 1, q = 2, r = 3 }) keys.append(k);
keys.sort();
print(keys[0] + keys[1] + keys[2] + "\n");
//> pqr
local u = clone t;
u.d = 50;
print(t.d + " " + u.d + "\n");
//> 5 50
t.clear();
print(t.len() + "\n");
//> 0
local big = {};
for (local i = 0; i < 1000; i++) big[i] <- i * 2;
for (local i = 0; i < 1000; i += 2) delete big[i];
local sum = 0;
foreach (k, v in big) sum += v;
print(big.len() + " " + sum + "\n");
//> 500 500000
