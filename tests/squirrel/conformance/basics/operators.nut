local a = 5, b = 3;
print((a <=> b) + " " + (b <=> a) + " " + (a <=> 5) + "\n");
//> 1 -1 0
print((a > b && b > 0) + " " + (a < b || b < 0) + " " + !a + "\n");
//> true false false
print((null || "x") + " " + (0 && "y") + "\n");
//> x 0
local c = a > b ? "big" : "small";
print(c + "\n");
//> big
local i = 1;
local j = i++;
local k = ++i;
print(i + " " + j + " " + k + "\n");
//> 3 1 3
i += 10; i -= 2; i *= 3; i /= 2; i %= 7; // 13 11 33 16 2
print(i + "\n");
//> 2
print(("abc" < "abd") + " " + ("b" > "abc") + "\n");
//> true true
print((null == null) + " " + (null == 0) + " " + (1 != "1") + "\n");
//> true false true
local x = 1, y = 2;
x = y = 7;
print(x + y + "\n");
//> 14
