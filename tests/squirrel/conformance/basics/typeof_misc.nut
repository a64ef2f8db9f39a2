print(typeof null + typeof 1 + typeof 1.0 + typeof true + typeof "s" + typeof [] + typeof {} + "\n");
//> nullintegerfloatboolstringarraytable
print(typeof print + " " + typeof function(){} + " " + typeof newthread(print) + "\n");
//> function function thread
local f = compilestring("return 6 * 7;");
print(f() + "\n");
//> 42
local info = getstackinfos(1);
print(info.func + " " + info.line + "\n");
//> main 8
print(type(1.5) + " " + _intsize_ + " " + _floatsize_ + "\n");
//> float 4 4
local r = getroottable();
print((r == ::getroottable()) + " " + ("print" in r) + "\n");
//> true true
