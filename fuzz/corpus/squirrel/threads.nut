function worker(a, b) {
  local got = suspend(a + b);
  print("woke with " + got + "\n");
  got = suspend(got * 2);
  return "done " + got;
}
local t = newthread(worker);
print(t.getstatus() + "\n");
//> idle
print(t.call(1, 2) + " " + t.getstatus() + "\n");
//> 3 suspended
print(t.wakeup(10) + "\n");
//> woke with 10
//> 20
print(t.wakeup("x") + " " + t.getstatus() + "\n");
//> done x idle
