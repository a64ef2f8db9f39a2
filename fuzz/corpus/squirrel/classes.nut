class Animal {
  name = null;
  constructor(n) { name = n; }
  function speak() { return name + " makes a sound"; }
  function kind() { return "animal"; }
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
print((Dog.getbase() == Animal) + " " + (Animal.getbase() == null) + "\n");
//> true true
class Base </ tag = "base" /> {
  </ doc = "the value" /> value = 1;
  function get() { return value; }
}
print(Base.getattributes(null).tag + " " + Base.getattributes("value").doc + "\n");
//> base the value
class Counter {
  static instances = 0;
  n = 0;
  function inc() { n++; return this; }
}
print(Counter().inc().inc().n + "\n");
//> 2
