// Errors are worded as the language words them.
local cases = [
  function() { return 1 < "x"; },
  function() { return 1.5 >= "y"; },
  function() { return {} < 2; },
  function() { return [1, 2, 3].slice(2, 1); },
  function() { return "abc".slice(3, 1); },
  function() { return [1, 2].slice(0, 5); },
  function() { return format("%d %d", 1); },
  function() { return split("a,b", ""); },
  function() { return newthread(function() {}).wakeup(); },
];
foreach (f in cases) {
  try { f(); print("no error\n"); } catch (e) { print(e + "\n"); }
}
//> comparison between '1' and 'x'
//> comparison between '1.5' and 'y'
//> comparison between 'table' and '2'
//> wrong indexes
//> wrong indexes
//> slice out of range
//> not enough paramters for the given format string
//> empty separators string
//> cannot wakeup a idle thread
