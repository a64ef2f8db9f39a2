-- Makes the Lua state the plugin registers its function on.
print("lua;")
