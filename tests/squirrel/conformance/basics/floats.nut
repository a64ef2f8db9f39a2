// Floats are 32 bits wide; printing uses six significant digits.
print(1.5 + 2 + "\n");
//> 3.5
print((1 / 2.0) + " " + (10.0 / 4) + "\n");
//> 0.5 2.5
print(3.0 + "\n");
//> 3
print((0.1 + 0.2) + "\n");
//> 0.3
print(1e10 + "\n");
//> 1e+10
print((16777217.0 == 16777216.0) + "\n");
//> true
print((7.5 % 2) + "\n");
//> 1.5
print((1 == 1.0) + " " + (2 < 2.5) + "\n");
//> true true
print(typeof (1 + 1.0) + "\n");
//> float
