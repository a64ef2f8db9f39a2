// Makes the Squirrel machine the plugin registers its class on.
print("squ;");
