function f() { local t = newthread(f); t.call(); } f();
