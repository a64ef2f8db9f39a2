// A plugin library for the plugin tests: one exported function whose value shows that the
// library opened is this one.
extern "C" int tsumugiFixturePluginValue() {
  return 4201;
}
