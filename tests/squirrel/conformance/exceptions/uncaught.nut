print("before\n");
//> before
function deep() { throw "custom failure"; }
deep();
print("not reached\n");
//! custom failure
