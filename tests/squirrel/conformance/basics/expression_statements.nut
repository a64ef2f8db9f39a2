// An expression whose value is thrown away still runs: a missing index or name is an error and
// a _get metamethod is called, whether the expression stands alone, is the left of a comma or
// is a for loop's initialiser or step.
function fails(f) {
  try {
    f();
  } catch (e) {
    return "error: " + e;
  }
  return "no error";
}
local b = [1, 2, 3];
local t = { a = 1 };
print(fails(function() { b[100]; }) + "\n");
//> error: the index '100' does not exist
print(fails(function() { t.missing; }) + "\n");
//> error: the index 'missing' does not exist
print(fails(function() { t.a; b[0]; }) + "\n");
//> no error
print(fails(function() { undefinedName; }) + "\n");
//> error: the index 'undefinedName' does not exist
print(fails(function() { (b[7]); }) + "\n");
//> error: the index '7' does not exist
print(fails(function() { b[9], 1; }) + "\n");
//> error: the index '9' does not exist
print(fails(function() { local x = (b[8], 2); }) + "\n");
//> error: the index '8' does not exist
print(fails(function() { t.a.b; }) + "\n");
//> error: the index 'b' does not exist
print(fails(function() { for (b[5]; false;) {} }) + "\n");
//> error: the index '5' does not exist
print(fails(function() { for (local i = 0; i < 1; i++, b[6]) {} }) + "\n");
//> error: the index '6' does not exist
local reads = [];
local d = { _get = function(k) { reads.append(k); return 0; } };
local p = {}.setdelegate(d);
p.first;
p["second"], p.third;
for (p.fourth; false;) {}
print(reads.len() + " " + reads.reduce(@(a, b) a + "," + b) + "\n");
//> 4 first,second,third,fourth
class Watched {
  log = null;
  constructor() { log = []; }
  function _get(k) { log.append(k); return 1; }
}
local w = Watched();
w.x;
w[3];
print(w.log.len() + "\n");
//> 2
