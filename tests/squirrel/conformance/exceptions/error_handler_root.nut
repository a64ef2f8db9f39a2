// The error handler hears errors nobody catches (here one leaving a thread), not caught ones;
// setroottable swaps the table global names resolve in and returns the previous one.
local log = [];
seterrorhandler(function(e) { log.append("handler:" + e); });
try { throw "caught"; } catch (x) { log.append("catch:" + x); }
local th = newthread(function() { throw "in thread"; });
try { th.call(); } catch (e) { log.append("outside:" + e); }
print(log.reduce(@(a, b) a + " " + b) + "\n");
//> catch:caught handler:in thread outside:in thread
local t = { marker = 1, print = print };
local old = setroottable(t);
print(("marker" in getroottable()) + " " + (old != t) + " " + marker + "\n");
//> true true 1
setroottable(old);
print(("marker" in getroottable()) + "\n");
//> false
