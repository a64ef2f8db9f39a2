// A debug hook hears calls, new lines and returns of script functions, not its own, and stops
// when removed.
local events = [];
function hook(type, source, line, name) {
  events.append(type.tochar() + line + name);
}
function add(a, b) {
  local s = a + b;
  return s;
}
setdebughook(hook);
local r = add(1,
  2);
setdebughook(null);
add(3, 4);
local text = "";
foreach (e in events) text += e + " ";
print(r + ": " + text + "\n");
//> 3: l12main l13main c8add l8add r9add l14main 
