// Launching programs and opening documents, in place of the operating
// system's process and shell-open calls. No shell is ever involved: the
// arguments reach the program exactly as given, whatever quotes, blanks or
// shell characters they hold. Results are 0 or an errno value
// (os::ErrorText gives its text).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace os {

// Starts `program` (a path; no search of PATH) with `args` as its arguments
// and returns at once. The child is reaped in the background when it ends.
int LaunchProgram(const std::filesystem::path& program, std::span<const std::string> args);

// Starts `program` like LaunchProgram and waits for it to end. `exit_code`
// gets its exit status, or 128 plus the signal number that ended it.
int RunProgram(const std::filesystem::path& program, std::span<const std::string> args, int& exit_code);

// Opens a file or a web address with the desktop's default handler
// (xdg-open). A target that starts with '-' is refused (EINVAL), so it
// cannot pass for an option of the handler.
int OpenWithDefaultHandler(std::string_view target);

} // namespace os
