// The plugin's class and constant.
local adder = Adder();
print(adder.name() + " " + adder.add(20, 22) + " " + ADDER_BASE + ";");
