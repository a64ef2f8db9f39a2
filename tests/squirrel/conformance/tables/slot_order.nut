// foreach walks a table's slots in the order of the reference layout: the string hash picks
// each key's node, colliding keys take the last free node, the table grows at three quarters
// and shrinks below a quarter, and a clone re-inserts in node order.
function keys(t) {
  local s = "";
  foreach (k, v in t) s += (s == "" ? "" : ",") + (typeof k == "string" && k.len() > 20 ? k.slice(0, 1) + k.len() + k.slice(-1) : k);
  return s;
}
print(keys({ a = 1, b = 2, c = 3 }) + "\n");
//> a,c,b
print(keys({ name = "n", x = 0, y = 0, width = 1, height = 1, visible = true }) + "\n");
//> y,x,name,visible,width,height
local t = {};
foreach (k in ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa",
               "lambda", "mu", "nu", "xi", "omicron", "pi", "rho", "sigma", "tau", "upsilon"])
  t[k] <- 1;
print(keys(t) + "\n");
//> omicron,pi,zeta,nu,xi,mu,lambda,epsilon,iota,upsilon,tau,kappa,sigma,rho,beta,eta,alpha,theta,gamma,delta
foreach (k in ["beta", "delta", "zeta", "theta", "kappa", "mu", "xi", "pi", "sigma", "upsilon", "alpha",
               "gamma", "epsilon", "eta"])
  delete t[k];
print(keys(t) + "\n");
//> lambda,omicron,iota,rho,nu,tau
t.one <- 1;
t.two <- 2;
t.rawset("three", 3);
print(keys(t) + "\n");
//> lambda,omicron,iota,rho,three,tau,nu,one,two
print(keys(clone t) + "\n");
//> lambda,omicron,iota,rho,nu,tau,one,two,three
local n = {};
foreach (k in [0, 4, 8, 1, 12, 5, -1, 16, -4, 2]) n[k] <- k;
print(keys(n) + "\n");
//> 0,1,2,4,5,8,12,-4,16,-1
local s = {};
foreach (k in ["あ", "café", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
               "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "baaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "z"])
  s[k] <- 1;
print(keys(s) + "\n");
//> a40b,a40a,z,b40a,café,あ

// A class walks its members the same way; metamethods are not members.
class Sprite {
  constructor(n) { name = n; }
  name = null;
  speed = 1;
  function move() {}
  function draw() {}
  function _tostring() { return "sprite " + name; }
  hidden = false;
}
class Player extends Sprite {
  constructor() { base.constructor("p"); }
  function draw() {}
  sound = null;
  level = 1;
}
print(keys(Sprite) + "\n");
//> hidden,constructor,name,draw,speed,move
print(keys(Player) + " " + Player() + "\n");
//> sound,hidden,constructor,draw,name,level,speed,move sprite p
