// \m<open><close> matches a balanced pair; \b and \B are the language's boundaries between a
// space and a non-space.
local balanced = regexp(@"\m()");
local r = balanced.search("f(a, (b), c) + (d");
print(r.begin + "-" + r.end + " " + balanced.match("(()())") + " " + balanced.match("(()") + "\n");
//> 1-12 true false
local quoted = regexp("\\m\"\"");
local q = quoted.search("say \"hi\" now");
print(q.begin + "-" + q.end + "\n");
//> 4-8
foreach (p in [@"hello\b", @"\bhello", @"\bworld", @"world\b", @"o\b", @"o\B", @"\Bw"]) {
  local m = regexp(p).search("hello world");
  print(p + "=" + (m ? m.begin : "none") + " ");
}
print("\n");
//> hello\b=0 \bhello=0 \bworld=none world\b=6 o\b=4 o\B=7 \Bw=6 
