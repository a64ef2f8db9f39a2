// Once a class has instances, functions can still join it (its instances see them at once);
// new fields cannot.
class Box { size = 1; }
local b = Box();
Box.grow <- function() { size *= 2; return size; };
print(b.grow() + " " + Box().grow() + "\n");
//> 2 2
Box.describe <- function() { return "box " + size; };
print(b.describe() + "\n");
//> box 2
try { Box.colour <- "red"; } catch (e) { print(e + "\n"); }
//> trying to modify a class that has already been instantiated
