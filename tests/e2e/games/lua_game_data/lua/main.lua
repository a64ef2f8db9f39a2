-- Functions the own-language script binds with funcLua, and engine commands called from Lua.
function add(a, b)
  return a + b
end

function greet(name)
  local n = execLua("add", "40, 2", 1)
  return "hello " .. name .. " " .. n .. " " .. itos16(255)
end

print("lua;")
