// The blob class as a stream and as an indexable buffer, its errors, and the blob functions.
local b = blob(4);
print(b.len() + " " + typeof b + " " + b.tell() + " " + (b instanceof blob) + "\n");
//> 4 blob 0 true
b.writen(0x01020304, 'i');
b.writen(-2, 's');
b.writen(1.5, 'f');
b.writen(255, 'b');
print(b.len() + " " + b.tell() + "\n");
//> 11 11
b.seek(0);
print(b.readn('i') + " " + b.readn('s') + " " + b.readn('f') + " " + b.readn('c') + " " +
      (b.eos() != null) + "\n");
//> 16909060 -2 1.5 -1 true
b.seek(-3, 'e');
print(b.readn('w') + " " + b.tell() + "\n");
//> 16320 10
b[0] = 0x41;
b[1] = 0x142;
print(b[0] + " " + b[1] + " " + b[3] + "\n");
//> 65 66 1
local sum = 0, count = 0;
foreach (i, v in b) {
  sum += v;
  count++;
}
print(count + " " + sum + "\n");
//> 11 1153
local c = clone b;
c[0] = 0;
print(b[0] + " " + c[0] + " " + c.len() + "\n");
//> 65 0 11
b.seek(0);
local part = b.readblob(2);
print(part.len() + " " + part[1] + " " + b.tell() + "\n");
//> 2 66 2
b.swap2();
print(b[0] + " " + b[1] + "\n");
//> 66 65
b.resize(2);
print(b.len() + " " + b.tell() + "\n");
//> 2 2
local w = blob();
w.writeblob(part);
w.writeblob(part);
print(w.len() + " " + w[3] + "\n");
//> 4 66
print(castf2i(1.0) + " " + casti2f(1065353216) + " " + swap2(0x0102) + " " + swap4(0x01020304) +
      " " + castf2i(swapfloat(casti2f(0x3f800000))) + "\n");
//> 1065353216 1 513 67305985 32831
foreach (bad in [@() b[100], @() b["x"], @() b.seek(0, 'x'), @() blob(-1), @() b.readn('q'),
                 @() blob(2).readblob(0)]) {
  try {
    bad();
    print("accepted\n");
  } catch (e) {
    print(e + "\n");
  }
}
//> index out of range
//> wrong index
//> invalid origin
//> cannot create blob with negative size
//> invalid format
//> invalid size
b.seek(0, 'e');
try {
  b.readn('i');
} catch (e) {
  print(e + "\n");
}
//> io error
// Every number format written and read back.
local n = blob();
foreach (f in ['l', 'i', 's', 'w', 'c', 'b']) n.writen(-3, f);
n.writen(0.25, 'f');
n.writen(0.75, 'd');
n.seek(0);
local back = "";
foreach (f in ['l', 'i', 's', 'w', 'c', 'b', 'f', 'd']) back += " " + n.readn(f);
print(n.len() + back + "\n");
//> 30 -3 -3 -3 65533 -3 253 0.25 0.75
