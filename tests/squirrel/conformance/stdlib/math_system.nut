print(sqrt(16) + " " + abs(-5) + " " + fabs(-2.5) + " " + floor(2.7) + " " + ceil(2.1) + " " + pow(2, 10) + "\n");
//> 4 5 2.5 2 3 1024
print((PI > 3.14 && PI < 3.15) + " " + RAND_MAX + "\n");
//> true 32767
srand(1);
local a = rand();
srand(1);
print((a == rand()) + " " + (a >= 0 && a <= RAND_MAX) + "\n");
//> true true
print(typeof clock() + " " + typeof time() + " " + (date().year >= 2000) + "\n");
//> float integer true
print((getenv("THIS_VARIABLE_IS_NOT_SET_ANYWHERE") == null) + " " + ("system" in getroottable()) + "\n");
//> true false
