// Runs nested through threads, their wakeups and generators on other threads all count
// towards one bound, met as a catchable error rather than a crash.
function viaCall() { local t = newthread(viaCall); t.call(); }
function viaWakeup() { suspend(); local t = newthread(viaWakeup); t.call(); t.wakeup(); }
function viaGenerator() {
  local g = (function() { yield newthread(viaGenerator).call(); })();
  resume g;
}
foreach (f in [viaCall, viaWakeup, viaGenerator]) {
  local name = f.getinfos().name;
  try {
    local t = newthread(f);
    t.call();
    if (t.getstatus() == "suspended") t.wakeup();
    print(name + ": ended\n");
  } catch (e) {
    print(name + ": " + e + "\n");
  }
}
//> viaCall: native stack overflow
//> viaWakeup: native stack overflow
//> viaGenerator: native stack overflow
