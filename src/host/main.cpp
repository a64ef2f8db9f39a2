/*
 * Hands the arguments to the engine as strings and returns its result.
 */
#include <string>
#include <vector>

#include "host/engine.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return tsumugi::host::runEngine(args);
}
