local big = "x";
for (local i = 0; i < 25; i++) big += big;
print("grown;");
local keep = [];
while (true) keep.append(big + keep.len());
