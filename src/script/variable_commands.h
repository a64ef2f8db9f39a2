// Registration of the own language's variable commands: int, string, cal, variableExist and
// variableErase.
#pragma once

namespace tsumugi::script {

void registerDeclarationCommands();  // "int", "string"
void registerVariableCommands();     // "variableExist", "variableErase", "cal"

}  // namespace tsumugi::script
