function inner() {
  local t = null;
  return t.field;
}
inner();
