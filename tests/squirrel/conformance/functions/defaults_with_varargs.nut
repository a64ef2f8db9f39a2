// Default parameters and a variable number of parameters do not go together.
function f(a, b = 1, ...) { return a; }
//! function with default parameters cannot have variable number of parameters
