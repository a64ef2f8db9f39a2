// The regexp class: search, capture, match, subexpcount, the documented syntax and bad patterns.
function show(t) { return t == null ? "null" : t.begin + "-" + t.end; }
local r = regexp("[a-z]+\\d*");
print(show(r.search("12 abc34 x")) + " " + show(r.search("12 abc34 x", 8)) + " " +
      show(r.search("123")) + "\n");
//> 3-8 9-10 null
local date = regexp("(\\d+)-(\\d+)(?:-(\\d+))?");
print(date.subexpcount() + "\n");
//> 4
local caps = date.capture("on 2024-05 ok");
local parts = [];
foreach (c in caps) parts.append(c.begin + ":" + c.end);
print(parts.len() + " " + parts[0] + " " + parts[1] + " " + parts[2] + " " + parts[3] + "\n");
//> 4 3:10 3:7 8:10 0:0
local text = "key = value";
local kv = regexp("^(\\w+)\\s*=\\s*(\\w+)$").capture(text);
print(text.slice(kv[1].begin, kv[1].end) + "|" + text.slice(kv[2].begin, kv[2].end) + "\n");
//> key|value
print(regexp("a|ab").match("ab") + " " + regexp("a|ab").match("abc") + " " +
      regexp("(ab)*c").match("ababc") + " " + regexp("x{2,3}").match("xxxx") + " " +
      regexp("x{2,}").match("xxxx") + " " + regexp("x{2}").match("xx") + "\n");
//> true false true false true true
print(regexp("colou?r").match("color") + " " + regexp("[^0-9]+").match("abc") + " " +
      regexp("[a\\-z]+").match("a-z") + " " + regexp("cat\\b").search("a cat dog").begin + " " +
      regexp("\\Bat").search("at cat").begin + " " + regexp("a.c").match("a\nc") + "\n");
//> true true true 2 4 true
print(regexp("(a*)*b").match("aaaab") + " " + regexp("(a*)*").match("aaaa") + " " +
      regexp("\\.\\*").search("x.*").begin + " " + regexp("[\\d\\s]+").match("1 2\t3") + "\n");
//> true true 1 true
foreach (bad in ["(", "a)", "[a-", "*a", "a**", "x{3,2}", "\\", "[z-a]"]) {
  try {
    regexp(bad);
    print("accepted " + bad + "\n");
  } catch (e) {
    print("refused\n");
  }
}
//> refused
//> refused
//> refused
//> refused
//> refused
//> refused
//> refused
//> refused
print(typeof r + " " + (r instanceof regexp) + "\n");
//> regexp true
