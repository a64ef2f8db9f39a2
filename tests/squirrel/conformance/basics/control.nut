local out = "";
for (local i = 0; i < 10; i++) {
  if (i == 2) continue;
  if (i == 6) break;
  out += i;
}
print(out + "\n");
//> 01345
local n = 0;
while (n < 5) n++;
print(n + "\n");
//> 5
do { n--; } while (n > 2);
print(n + "\n");
//> 2
function sw(v) {
  local r = "";
  switch (v) {
    case 1:
      r += "one ";
    case 2:
      r += "two ";
      break;
    case "s":
      r += "str ";
      break;
    default:
      r += "default ";
  }
  return r;
}
print(sw(1) + sw(2) + sw("s") + sw(9) + "\n");
//> one two two str default 
if (0) print("no\n"); else if (null) print("no\n"); else print("else\n");
//> else
local total = 0;
foreach (i, v in [5, 6, 7]) total += i * v;
print(total + "\n");
//> 20
local nested = 0;
for (local i = 0; i < 3; i++)
  for (local j = 0; j < 3; j++) {
    if (j == 1) break;
    nested++;
  }
print(nested + "\n");
//> 3
