class Point {
  x = 0;
  y = 0;
  static count = [0];
  constructor(ax, ay) { x = ax; y = ay; count[0]++; }
  function len2() { return x * x + y * y; }
  function _tostring() { return "(" + x + "," + y + ")"; }
}
local p = Point(3, 4);
local q = Point(1, 1);
print(p.len2() + " " + p + " " + Point.count[0] + "\n");
//> 25 (3,4) 2
p.x = 10;
print(p.x + " " + q.x + "\n");
//> 10 1
print(typeof p + " " + typeof Point + " " + (p instanceof Point) + "\n");
//> instance class true
print((p.getclass() == Point) + "\n");
//> true
class Empty {}
local e = Empty();
print((e instanceof Empty) + " " + (e instanceof Point) + "\n");
//> true false
print("a member added after instancing is an error: ");
try { Point.extra <- 1; } catch (err) { print("caught\n"); }
//> a member added after instancing is an error: caught
local c = clone p;
c.y = 99;
print(p.y + " " + c.y + "\n");
//> 4 99
