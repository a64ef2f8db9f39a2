// Functions the own-language script binds with funcSqu, and engine commands called from Squirrel.
function add(a, b) {
  return a + b;
}

function greet(name) {
  local n = execSqu("add", "40, 2", 1);
  return "hello " + name + " " + n + " " + itos16(255);
}

print("squ;");
