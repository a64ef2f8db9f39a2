// The smallest plugin a game can load: one exported function, so a test can see that a library
// is loaded and released.
extern "C" int probePluginAnswer() {
  return 42;
}
