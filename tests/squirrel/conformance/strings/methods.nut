local s = "Hello World";
print(s.len() + " " + s.slice(6) + " " + s.slice(0, 5) + " " + s.slice(-5, -1) + "\n");
//> 11 World Hello Worl
print(s.find("o") + " " + s.find("o", 5) + " " + s.find("xyz") + "\n");
//> 4 7 (null : 0x00000000)
print(s.toupper() + " " + s.tolower() + "\n");
//> HELLO WORLD hello world
print(("42".tointeger() + 1) + " " + ("2.5".tofloat() * 2) + " " + "ff".tointeger(16) + "\n");
//> 43 5 255
print(s[0] + " " + 'a'.tochar() + 65.tochar() + "\n");
//> 72 aA
print(("a" + 1 + 2.5 + null + true) + "\n");
//> a12.5(null : 0x00000000)true
print(@"verbatim ""quoted"" \n" + "\n");
//> verbatim "quoted" \n
print("tab\tq\x41\\" + "\n");
//> tab	qA\
local chars = "";
foreach (c in "abc") chars += c.tochar() + ".";
print(chars + "\n");
//> a.b.c.
print(123.tostring().len() + " " + 1.5.tostring() + "\n");
//> 3 1.5
