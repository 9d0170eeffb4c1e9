// The cause of a failed file operation as the user is told it.
#pragma once

#include <string>

// Why a file could not be made or written, as one sentence in the language
// in force: `error` is the system's errno value.
std::string FileErrorCause(int error);
