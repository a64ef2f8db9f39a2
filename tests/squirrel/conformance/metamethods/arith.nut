class Vec {
  x = 0; y = 0;
  constructor(a, b) { x = a; y = b; }
  function _add(o) { return Vec(x + o.x, y + o.y); }
  function _sub(o) { return Vec(x - o.x, y - o.y); }
  function _mul(k) { return Vec(x * k, y * k); }
  function _div(k) { return Vec(x / k, y / k); }
  function _modulo(k) { return Vec(x % k, y % k); }
  function _unm() { return Vec(-x, -y); }
  function _cmp(o) { return (x + y) <=> (o.x + o.y); }
  function _tostring() { return "Vec(" + x + "," + y + ")"; }
  function _typeof() { return "Vec"; }
}
local a = Vec(1, 2), b = Vec(10, 20);
print((a + b) + " " + (b - a) + " " + (a * 3) + " " + (b / 2) + " " + (b % 3) + " " + (-a) + "\n");
//> Vec(11,22) Vec(9,18) Vec(3,6) Vec(5,10) Vec(1,2) Vec(-1,-2)
print((a < b) + " " + (a > b) + " " + typeof a + "\n");
//> true false Vec
