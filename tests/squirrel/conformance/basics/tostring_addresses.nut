// Null and reference values convert to text as the type and an address of eight hex digits.
print("" + null + "\n");
//> (null : 0x00000000)
local shape = regexp(@"\((table|array|function|class) : 0x[0-9A-F]{8}\)");
foreach (v in [{}, [], print, class {}]) print(shape.match("" + v) + " ");
print("\n");
//> true true true true 
