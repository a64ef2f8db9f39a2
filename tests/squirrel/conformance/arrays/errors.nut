local a = [1, 2, 3];
local caught = 0;
try { a[5] = 1; } catch (e) { caught++; }
try { local x = a[-1]; } catch (e) { caught++; }
try { [].pop(); } catch (e) { caught++; }
print(caught + "\n");
//> 3
print(a[10]);
//! the index '10' does not exist
