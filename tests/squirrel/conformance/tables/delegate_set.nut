// Assigning a slot the table lacks writes it where a read finds it: in the delegate chain,
// before any _set is asked. The _set of a delegate comes before the table's own.
local setter = { _set = function(k, v) { print("_set " + k + " on " + this.rawin("colour") + "\n"); } };
local proto = { colour = "red" };
proto.setdelegate(setter);
local t = { size = 1 };
t.setdelegate(proto);
t.colour = "blue";
print(t.colour + " " + proto.colour + " " + t.rawin("colour") + "\n");
//> blue blue false
t.weight = 3;
//> _set weight on true
local deeper = {}.setdelegate(t);
deeper.colour = "green";
print(proto.colour + "\n");
//> green
try { t.rawset("x", 1); local plain = {}; plain.missing = 1; } catch (e) { print(e + "\n"); }
//> the index 'missing' does not exist
