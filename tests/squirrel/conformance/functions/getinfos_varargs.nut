function fixed(a) {}
function open(a, ...) {}
print(fixed.getinfos().varargs + " " + open.getinfos().varargs + " " + typeof open.getinfos().varargs + "\n");
//> 0 1 integer
