// Members without a value count on their own, whatever values the others were given.
enum E { A, B = 10, C, D = "d", F, G = 2.5, H }
print(E.A + " " + E.B + " " + E.C + " " + E.D + " " + E.F + " " + E.G + " " + E.H + "\n");
//> 0 10 1 d 2 2.5 3
