// Opening documents, URLs and programs for the script command shellExecute, without a shell:
// a URL or a document goes to the desktop's handler (xdg-open), an executable file runs
// itself, both through posix_spawn with an argument list, so no byte of a name or a parameter
// is ever interpreted by a shell. Started processes are not waited for; they are reaped when
// they have ended. Headless runs start nothing and say on stderr what they would have started.
// Main thread only.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tsumugi::platform {

// The parameter text as words: spaces and tabs separate words; a double quote starts or ends a
// quoted run, in which spaces and tabs are part of the word, and is itself removed; a pair of
// quotes with nothing between them makes an empty word. Nothing else is special: no escapes,
// no variables, no wildcards. An unclosed quote runs to the end of the text.
std::vector<std::string> splitParameterWords(std::string_view text);

// True when `target` starts with a URL scheme ("https:", "mailto:"; two characters or more).
bool isUrl(std::string_view target);

// shellExecute's results: above 32 means started.
inline constexpr int kShellStarted = 42;
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellAccessDenied = 5;
inline constexpr int kShellNoHandler = 31;

// Opens `target` (UTF-8): a URL or an existing document or folder through xdg-open (the
// parameters are not used), or runs an executable file with the parameters split into words.
// A relative path is found in `folder`. A missing file gives kShellFileNotFound.
int shellOpen(std::string_view target, std::string_view parameters,
              const std::filesystem::path& folder);

// posix_spawn of `program` (a path, or with `search` a name found on PATH) with argv `args`
// (args[0] included). The process's id; the caller waits for it.
Result<pid_t> spawnProcess(const std::string& program, const std::vector<std::string>& args,
                           bool search);

// Reaps the processes shellOpen started that have ended.
void reapOpenedProcesses();

}  // namespace tsumugi::platform
