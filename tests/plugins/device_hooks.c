/* A plugin with both device hooks; each call prints the plugin's name (HOOKS_NAME) and the
 * hook on the standard output, where the game's own output goes. */
#include <stdio.h>

void DeviceLost(void) {
  printf("%s lost;", HOOKS_NAME);
  fflush(stdout);
}

void DeviceReset(void) {
  printf("%s reset;", HOOKS_NAME);
  fflush(stdout);
}
