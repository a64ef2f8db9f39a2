print(format("%d|%5d|%-4d|%05d|%x|%X|%o|%c", 42, 7, 3, 42, 255, 255, 8, 65) + "\n");
//> 42|    7|3   |00042|ff|FF|10|A
print(format("%.2f|%8.3f|%g|%e|%s|%10s|%-5s|%%", 3.14159, 2.5, 0.5, 1000.0, "str", "right", "left") + "\n");
//> 3.14|   2.500|0.5|1.000000e+03|str|     right|left |%
print("[" + strip("  both  ") + "][" + lstrip("  left") + "][" + rstrip("right  ") + "]\n");
//> [both][left][right]
local parts = split("a,b;c,,d", ",;");
print(parts.len() + ":" + parts[0] + parts[1] + parts[2] + "[" + parts[3] + "]" + parts[4] + "\n");
//> 5:abc[]d
try { format("%d", "x"); } catch (e) { print(e + "\n"); }
//> integer expected for the specified format
try { format("%d %d", 1); } catch (e) { print(e + "\n"); }
//> not enough paramters for the given format string
