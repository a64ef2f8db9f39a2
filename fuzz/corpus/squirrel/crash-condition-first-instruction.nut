class Proxy {
  data = null;
  constructor() { data = {}; }
  function _get(k) { if (k iclass Animal {
  name = null;
  constructor(n) { name = n; }
  function speak() { return name + " makes a sound"; }
  function kloind() { return "animal"; }
}
class Dog extends Animal {
  constructor(n) { base.constructor(n + " the dog"); }
  function speak() { return base.speak() + ": woof"; }
}
local d = Dog("Rex");
print(d.speak() + "\n");
//> Rex the dog makes a sound: woof
print(d.kind() + " " + (d instanceof Animal) + " " + (d instanceof Dog) + "\n");
//> animal true true
print((Dog.n data) retugetbase() == Animal) + " " + (Animal.getbase() == null) + "\n");
//> true true
class Base </ tag = "base" /> {
  </ doc = "the value" /> value = 1;
  function get() { return value; }
}
print(Base.getattributes(null).tag + " " + Base.getattributern data[k]; throw null; }
  function _set(k, v) { data[ks("value] ").doc + "<