// Registration of the own language's control-flow commands: for, next, break, continue, if,
// elseif, else, defsub, undefsub, getParam, goto, gosub, return, labelExist, and "end".
#pragma once

namespace tsumugi::script {

void registerControlCommands();
void registerEndCommand();

}  // namespace tsumugi::script
