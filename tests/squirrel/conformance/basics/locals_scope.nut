local x = 1;
{
  local x = 2;
  print(x + "\n");
}
print(x + "\n");
//> 2
//> 1
g <- 10;
function readGlobal() { return g; }
print(readGlobal() + "\n");
//> 10
g = 11;
print(::g + "\n");
//> 11
::h <- "root";
print(h + "\n");
//> root
print(__LINE__ + "\n");
//> 19
