/*
 * Process entry: hands every argument, program name included, to the engine.
 */
#include <string>
#include <vector>

#include "app/engine.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return tsumugi::app::runEngine(args);
}
