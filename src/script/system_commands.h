// Registration of every command of the own language's system part, in registration order:
// console and message boxes, variables, control flow. Called once at start-up before the
// engine commands.
#pragma once

namespace tsumugi::script {

void registerSystemCommands();

}  // namespace tsumugi::script
