// resurrectunreachable hands back the objects only a cycle keeps, without freeing them.
class Node {
  name = null;
  other = null;
  constructor(n) { name = n; }
}
print(resurrectunreachable() == null ? "none\n" : "some\n");
//> none
local a = Node("a"), b = Node("b");
a.other = b;
b.other = a;
a = null;
b = null;
local found = resurrectunreachable();
local names = [];
foreach (o in found) {
  if (o instanceof Node) names.append(o.name);
}
names.sort();
print(typeof found + " " + names.len() + " " + names[0] + names[1] + " " + found[0].other.other.name.len() + "\n");
//> array 2 ab 1
print(resurrectunreachable() == null ? "none\n" : "some\n");
//> none
found = null;
print((collectgarbage() >= 2) + " " + (resurrectunreachable() == null) + "\n");
//> true true
