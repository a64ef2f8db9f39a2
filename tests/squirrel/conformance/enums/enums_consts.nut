enum Color { Red, Green = 5, Blue }
const Answer = 42;
const Name = "const";
print(Color.Red + " " + Color.Green + " " + Color.Blue + " " + Answer + " " + Name + "\n");
//> 0 5 1 42 const
function usesConst() { return Answer * 2; }
print(usesConst() + "\n");
//> 84
print((getconsttable().Answer) + "\n");
//> 42
